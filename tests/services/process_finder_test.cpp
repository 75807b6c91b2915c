// The process finder on the real process list (the processes of the test's prefix): a copy of sleep named
// like the uninstallers' helper.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>

#include "ProcessFinder.h"
#include "prefix_fixture.h"

extern char** environ;

namespace {

TEST(ProcessFinder, FindsTheHelperProcessIgnoringCaseUntilItEnds) {
  ProcessFinder finder;
  ASSERT_TRUE(finder.HasToolhelp());
  DWORD id = 12345;
  EXPECT_EQ(finder.Find(&id), nullptr) << "no helper runs yet";

  const std::string helper = tavrin::test::Prefix() + "/AU_.EXE";
  std::filesystem::copy_file("/bin/sleep", helper);
  char arg0[] = "AU_.EXE", arg1[] = "30";
  char* argv[] = {arg0, arg1, nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, helper.c_str(), nullptr, nullptr, argv, environ), 0);

  HANDLE process = nullptr;
  for (int i = 0; i < 500 && !process; ++i) {  // until the new process shows its image
    process = finder.Find(&id);
    if (!process) Sleep(10);
  }
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(id, static_cast<DWORD>(pid));
  EXPECT_EQ(WaitForSingleObject(process, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(TerminateProcess(process, 1)) << "opened with PROCESS_TERMINATE";
  EXPECT_EQ(WaitForSingleObject(process, 10000), static_cast<DWORD>(WAIT_OBJECT_0)) << "opened with SYNCHRONIZE";
  CloseHandle(process);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(finder.Find(&id), nullptr) << "the helper has ended";
}

}  // namespace
