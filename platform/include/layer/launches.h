// Launches handed to the desktop by ShellExecuteW/ShellExecuteExW: http(s) URLs, documents and the
// browser program (any path ending in iexplore.exe, with its first http(s) argument). Each is recorded,
// one line per launch, in <prefix>/run/launches.log, then opened with xdg-open (an argument vector,
// never a shell) when it is installed. The environment variable TAVRIN_URL_OPENER names another opener
// program instead; set empty, launches are only recorded (tests).
#pragma once

#include <string>
#include <vector>

namespace layer {

struct Launch {
  std::wstring file;    // what the system asked to open: the URL, the document, or the browser program
  std::wstring target;  // what the desktop was given: the URL, or the document's Linux path (its
                        // descriptor's name when this process holds it open without write sharing)
  bool operator==(const Launch&) const = default;
};

std::string LaunchLogPath();
// The recorded launches, oldest first (none when the log does not exist).
std::vector<Launch> ReadLaunches();

}  // namespace layer
