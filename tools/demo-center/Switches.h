// Per-name switches of the demo centre: hold, delay, fail, reset, cut, trickle, garble, empty reply, no Range
// support.
#pragma once

#include <map>
#include <set>
#include <string>

struct Switches {
  std::map<std::string, long> delayMs;
  std::map<std::string, long> failStatus;
  std::map<std::string, long> cutBytes;
  std::map<std::string, long> trickleBytes;  // a download's bytes a second
  std::set<std::string> hold;  // answered once the switches file no longer holds the name
  std::set<std::string> reset;
  std::set<std::string> garble;
  std::set<std::string> empty;
  std::set<std::string> noRange;
  long timeOffset = 0;  // seconds added to the "{{now}}" of replies

  // kind is one of delay, fail, cut, trickle (argument "name=number"), hold, reset, garble, empty, norange
  // (argument "name") or time-offset (argument "seconds"). The name "*" stands for every name.
  bool Add(const std::string& kind, const std::string& argument, std::string& error);
  // Lines of the form "kind argument"; blank lines and lines starting with "#" are skipped.
  bool AddFile(const std::string& path, std::string& error);

  const long* Delay(const std::string& name) const { return Find(delayMs, name); }
  const long* Fail(const std::string& name) const { return Find(failStatus, name); }
  const long* Cut(const std::string& name) const { return Find(cutBytes, name); }
  const long* Trickle(const std::string& name) const { return Find(trickleBytes, name); }
  bool Has(const std::set<std::string>& set, const std::string& name) const {
    return set.count(name) || set.count("*");
  }

 private:
  static const long* Find(const std::map<std::string, long>& map, const std::string& name);
};
