// Shared by the process tests: a temporary prefix for each test and the paths of the helpers.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "layer/paths.h"
#include "windows.h"

namespace ptest {

inline std::string TestDir() {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string path(exe, n > 0 ? size_t(n) : 0);
  return path.substr(0, path.find_last_of('/'));
}

inline std::string ChildPath() { return TestDir() + "/process_child"; }
inline std::wstring ChildWinPath() { return layer::ToWindowsPath(ChildPath()); }

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Waits (bounded) for a process and gives its exit code.
inline DWORD WaitForExit(HANDLE process) {
  EXPECT_EQ(WaitForSingleObject(process, 30000), DWORD(WAIT_OBJECT_0));
  DWORD code = 0xDEADBEEF;
  EXPECT_TRUE(GetExitCodeProcess(process, &code));
  return code;
}

// Every test has its own prefix (tests/support) and a scratch folder outside it; launches are only recorded.
class PrefixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/tavrin-process-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    setenv("TAVRIN_URL_OPENER", "", 1);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

}  // namespace ptest
