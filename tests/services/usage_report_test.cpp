// The usage report's pieces and the browser helpers: the adapter address, the form body, the browser's
// tab-process values, and the closing of the prefix's browser processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "UsageReport.h"
#include "layer/registry.h"
#include "prefix_fixture.h"

// Passed to posix_spawn, so each child gets this process's environment as it stands at the moment
// of the call.
extern char** environ;

namespace {

// Writes a fake sysfs network entry with an index, type 1 (Ethernet) and an address; a phy80211
// folder marks the adapter as wireless.
void Interface(const std::string& root, const std::string& name, int index, const std::string& address,
               bool wireless) {
  std::string dir = root + "/" + name;
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/ifindex") << index << "\n";
  std::ofstream(dir + "/type") << "1\n";
  std::ofstream(dir + "/address") << address << "\n";
  if (wireless) std::filesystem::create_directories(dir + "/phy80211");
}

TEST(UsageReport, MacAddressOfTheFirstWiredAdapterOnly) {
  std::string root = tavrin::test::Prefix() + "/net";
  Interface(root, "wlan0", 2, "aa:bb:cc:dd:ee:ff", true);
  // GetMacAddress reads adapters from the root named by TAVRIN_NET_SYSFS.
  setenv("TAVRIN_NET_SYSFS", root.c_str(), 1);
  std::string mac = "kept";
  // A wireless adapter alone gives false and leaves the output unchanged.
  EXPECT_FALSE(GetMacAddress(mac));
  EXPECT_EQ(mac, "kept");
  Interface(root, "eth0", 3, "00:1a:2b:3c:4d:5e", false);
  Interface(root, "eth1", 4, "0a:0b:0c:0d:0e:0f", false);
  EXPECT_TRUE(GetMacAddress(mac));
  // eth0, which comes first by both name and index, wins over eth1; the address is upper-cased and
  // its colons become dashes.
  EXPECT_EQ(mac, "00-1A-2B-3C-4D-5E");
  // Unset so that later tests read the default root again.
  unsetenv("TAVRIN_NET_SYSFS");
}

TEST(UsageReport, BodyEncodesEachValue) {
  // Fields come in a fixed order. Each value is percent-encoded as UTF-8, with blanks as %20 and
  // not as '+'; an empty value leaves an empty field.
  EXPECT_EQ(UsageReportBody("00-1A-2B-3C-4D-5E", L"Internet Explorer 11.0.9600.18860", L"Windows 10 Pro", L""),
            "macaddress=00-1A-2B-3C-4D-5E&browserversion=Internet%20Explorer%2011.0.9600.18860"
            "&systemversion=Windows%2010%20Pro&certinfo=");
  EXPECT_EQ(UsageReportBody("", L"", L"Windows 7 Ultimate(Service Pack 1)", L"张三"),
            "macaddress=&browserversion=&systemversion=Windows%207%20Ultimate%28Service%20Pack%201%29"
            "&certinfo=%E5%BC%A0%E4%B8%89");
  // Underscore, blank, '&', '=' and '+' are all encoded, so a value cannot add fields of its own.
  EXPECT_EQ(UsageReportBody("", L"", L"", L"a_b c&d=e+f"), "macaddress=&browserversion=&systemversion="
                                                            "&certinfo=a%5Fb%20c%26d%3De%2Bf");
}

// Reads the DWORD TabProcGrowth in the given view, or 0 when the key cannot be opened or has no
// such value, since value starts at 0.
DWORD TabProcGrowth(const wchar_t* key, REGSAM view) {
  HKEY k = nullptr;
  DWORD value = 0, size = sizeof value;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ | view, &k) != ERROR_SUCCESS) return 0;
  RegQueryValueExW(k, L"TabProcGrowth", nullptr, nullptr, reinterpret_cast<LPBYTE>(&value), &size);
  RegCloseKey(k);
  return value;
}

TEST(UsageReport, TabProcGrowthInThreeKeysEachSkippedAlone) {
  const wchar_t kPolicy[] = L"SOFTWARE\\Policies\\Microsoft\\Internet Explorer\\Main";
  const wchar_t kMain[] = L"SOFTWARE\\Microsoft\\Internet Explorer\\Main";
  // Writes to the 64-bit policy key now fail.
  ASSERT_EQ(layer::DenyRegistryWrites(HKEY_LOCAL_MACHINE, kPolicy, KEY_WOW64_64KEY, true), ERROR_SUCCESS);
  SetIeTabProcGrowth();
  // The refused policy write does not stop the two Main writes that follow, one in each view.
  EXPECT_EQ(TabProcGrowth(kPolicy, KEY_WOW64_64KEY), 0u);
  EXPECT_EQ(TabProcGrowth(kMain, KEY_WOW64_64KEY), 1u);
  EXPECT_EQ(TabProcGrowth(kMain, KEY_WOW64_32KEY), 1u);
  ASSERT_EQ(layer::DenyRegistryWrites(HKEY_LOCAL_MACHINE, kPolicy, KEY_WOW64_64KEY, false), ERROR_SUCCESS);
  // After the denial is lifted, a second call writes the policy key too.
  SetIeTabProcGrowth();
  EXPECT_EQ(TabProcGrowth(kPolicy, KEY_WOW64_64KEY), 1u);
}

// A copy of sleep as folder/name, started with this process's TAVRIN_PREFIX.
pid_t StartNamed(const std::string& folder, const std::string& name) {
  std::string path = folder + "/" + name;
  // A copy of sleep under the given name makes /proc/<pid>/exe name that copy, which is what the
  // browser search sees.
  std::filesystem::copy_file("/bin/sleep", path, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(path, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
  char* argv[] = {path.data(), const_cast<char*>("60"), nullptr};
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);
  return pid;
}

// The child's end status, or -1 when it still runs after 10 s.
int Reap(pid_t pid) {
  // Polls waitpid without blocking every 20 ms until the child is reaped or the deadline has
  // passed.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return status;
}

TEST(UsageReport, CloseIeWindowsEndsTheBrowsersOfThePrefixOnly) {
  // With no browser running, the thread returns 0 at once.
  EXPECT_EQ(CloseIeWindowsThread(nullptr), 0u);  // none open: nothing to do
  const std::string folder = tavrin::test::Prefix();
  pid_t first = StartNamed(folder, "iexplore.exe");
  pid_t other = StartNamed(folder, "notepad.exe");
  std::filesystem::create_directories(folder + "/b");
  // Same folder, upper-case name: on a case-sensitive file system this is a separate file, and it
  // must still count as the browser.
  pid_t second = StartNamed(folder, "IEXPLORE.EXE");
  // A browser of another prefix stays.
  std::string own = getenv("TAVRIN_PREFIX");
  // The foreign copy is spawned while TAVRIN_PREFIX names another prefix, then the value is
  // restored before anything else starts.
  setenv("TAVRIN_PREFIX", (own + "-elsewhere").c_str(), 1);
  pid_t foreign = StartNamed(folder + "/b", "iexplore.exe");
  setenv("TAVRIN_PREFIX", own.c_str(), 1);
  // Started and running their image: /proc shows the copy once exec is done.
  auto runs = [](pid_t pid, const char* image) {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).filename() == image;
  };
  for (int i = 0; i < 500 && !(runs(first, "iexplore.exe") && runs(second, "IEXPLORE.EXE") &&
                               runs(foreign, "iexplore.exe"));
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));

  // Run on a separate thread and joined, so the closing has finished before the checks.
  std::thread closer([] { CloseIeWindowsThread(nullptr); });
  closer.join();
  for (pid_t browser : {first, second}) {
    int status = Reap(browser);
    // Both browsers of this prefix, whatever the case of their name, end by SIGTERM.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  }
  EXPECT_EQ(waitpid(other, nullptr, WNOHANG), 0) << "not a browser";
  EXPECT_EQ(waitpid(foreign, nullptr, WNOHANG), 0) << "another prefix's browser";
  for (pid_t pid : {other, foreign}) {
    // The two survivors are killed and reaped, so no children outlive the test.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

}  // namespace
