/*
 * Records launches as lines of an append-only log in the run directory and reads them back.
 * RecordLaunch writes a file and target pair as two escaped fields joined by a tab. ReadLaunches
 * splits each line at its first tab and unescapes both fields. Because escaping turns a tab into
 * \x09 and a newline into \x0A, the tab and the line break remain the only separators.
 */
#include "launches.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "layer/launches.h"
#include "layer/prefix.h"
#include "layer/text.h"

namespace proc {
namespace {

// One field of a log line: backslash, tab and control characters are escaped.
std::string Escape(const std::wstring& text) {
  std::string out;
  for (char c : layer::ToUtf8(text)) {
    unsigned char u = static_cast<unsigned char>(c);
    // A tab is a control character, so it is written as \x09 and can never be mistaken for the
    // field separator.
    if (c == '\\') {
      out += "\\\\";
    } else if (u < 0x20 || u == 0x7F) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

std::wstring Unescape(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\' || i + 1 >= field.size()) {
      out += field[i];
    } else if (field[i + 1] == 'x' && i + 3 < field.size() && std::isxdigit(static_cast<unsigned char>(field[i + 2])) &&
               std::isxdigit(static_cast<unsigned char>(field[i + 3]))) {
      out += char(std::strtol(field.substr(i + 2, 2).c_str(), nullptr, 16));
      i += 3;
    } else {
      out += field[++i];
    }
  }
  return layer::FromUtf8(out);
}

}  // namespace

bool RecordLaunch(const layer::Launch& launch) {
  std::string line = Escape(launch.file) + "\t" + Escape(launch.target) + "\n";
  // A missing log is created with kPrivateFileMode.
  int fd = open(layer::LaunchLogPath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, layer::kPrivateFileMode);
  if (fd < 0) return false;
  bool ok = write(fd, line.data(), line.size()) == ssize_t(line.size());  // one write: lines never mix
  close(fd);
  return ok;
}

}  // namespace proc

namespace layer {

std::string LaunchLogPath() { return RunDir() + "/launches.log"; }

std::vector<Launch> ReadLaunches() {
  std::vector<Launch> launches;
  std::ifstream in(LaunchLogPath());
  std::string line;
  while (std::getline(in, line)) {
    size_t tab = line.find('\t');
    // Lines without a tab are skipped, and a missing log gives an empty list.
    if (tab == std::string::npos) continue;
    launches.push_back({proc::Unescape(line.substr(0, tab)), proc::Unescape(line.substr(tab + 1))});
  }
  return launches;
}

}  // namespace layer
