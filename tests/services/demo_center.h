// A demo-center process for a test: port 0, its own log and switches file in the test's folder.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct CenterLogLine {
  double seconds = 0;  // time of day of the arrival
  std::string method, name, query, body, contentType, range;
};

class DemoCenter {
 public:
  // dir: the test's own folder (log, switches); args: further options of demo-center.
  explicit DemoCenter(const std::string& dir, const std::vector<std::string>& args = {});
  ~DemoCenter();
  DemoCenter(const DemoCenter&) = delete;
  DemoCenter& operator=(const DemoCenter&) = delete;

  bool Running() const { return port_ > 0; }
  int Port() const { return port_; }
  std::string Base(const char* host = "127.0.0.1") const;  // https://host:port
  std::string Url(const char* action) const;               // the action's URL
  // Replaces the switches file, which the centre reads on every request.
  void SetSwitches(const std::string& text) const;
  std::vector<CenterLogLine> Log() const;

  static std::string Fixtures();  // tests/fixtures/center of the source tree

 private:
  std::string dir_;
  pid_t pid_ = -1;
  int port_ = -1;
};

// A fresh folder under the temporary folder, removed with everything in it when the object ends.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& content);
