/*
 * Builds the switch tables from "kind argument" pairs. Add validates one pair and stores it in the
 * set or name-to-number map its kind selects. AddFile feeds Add every meaningful line of a text
 * file. Find answers lookups, trying the exact name before the "*" wildcard.
 */
#include "Switches.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>

namespace {

// Uses base-10 strtol and rejects empty text, overflow (errno) and any trailing character, so
// "12ms" fails. A sign is accepted, so a time-offset may be negative.
bool ParseNumber(const std::string& text, long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text.c_str(), &end, 10);
  return errno == 0 && *end == '\0';
}

}  // namespace

bool Switches::Add(const std::string& kind, const std::string& argument, std::string& error) {
  // The prefix is set up front so each failure only appends its reason; on success error still
  // holds the prefix.
  error = kind + " " + argument + ": ";
  if (kind == "time-offset") {
    if (ParseNumber(argument, timeOffset)) return true;
    error += "expected a number of seconds";
    return false;
  }
  std::set<std::string>* flag = kind == "hold"      ? &hold
                                : kind == "reset"   ? &reset
                                : kind == "garble"  ? &garble
                                : kind == "empty"   ? &empty
                                : kind == "norange" ? &noRange
                                                    : nullptr;
  if (flag) {
    if (argument.empty() || argument.find('=') != std::string::npos) {
      error += "expected a name";
      return false;
    }
    flag->insert(argument);
    return true;
  }
  std::map<std::string, long>* numbered = kind == "delay"  ? &delayMs
                                          : kind == "fail" ? &failStatus
                                          : kind == "cut"  ? &cutBytes
                                          : kind == "trickle" ? &trickleBytes
                                                           : nullptr;
  if (!numbered) {
    error += "unknown switch";
    return false;
  }
  size_t eq = argument.find('=');
  long value = 0;
  // For example, "delay help=250" gives eq 4, name "help" and value 250. Rejected are a missing
  // "=", an empty name ("=5"), negatives, fail statuses outside 400–599 and a zero trickle rate. A
  // repeated name keeps the last value.
  if (eq == 0 || eq == std::string::npos || !ParseNumber(argument.substr(eq + 1), value) || value < 0 ||
      (numbered == &failStatus && (value < 400 || value > 599)) || (numbered == &trickleBytes && value == 0)) {
    error += "expected name=number";
    return false;
  }
  (*numbered)[argument.substr(0, eq)] = value;
  return true;
}

bool Switches::AddFile(const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (!in) return true;  // no switches file: nothing switched
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    size_t space = line.find_first_of(" \t", start);
    std::string kind = line.substr(start, space == std::string::npos ? std::string::npos : space - start);
    std::string argument;
    if (space != std::string::npos) {
      size_t arg = line.find_first_not_of(" \t", space);
      if (arg != std::string::npos) argument = line.substr(arg);
    }
    // The first bad line stops the read, and pairs from earlier lines stay added.
    if (!Add(kind, argument, error)) {
      error = path + ": " + error;
      return false;
    }
  }
  return true;
}

// Returns a pointer into the map, valid only while that map is unchanged, or null when neither the
// name nor "*" is present.
const long* Switches::Find(const std::map<std::string, long>& map, const std::string& name) {
  auto it = map.find(name);
  if (it == map.end()) it = map.find("*");
  return it == map.end() ? nullptr : &it->second;
}
