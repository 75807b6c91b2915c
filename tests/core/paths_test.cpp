// The prefix, Windows <-> Linux paths, the program's path and the known folders.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "layer/paths.h"
#include "layer/prefix.h"
#include "prefix_fixture.h"
#include "windows.h"

namespace {

// Root returns the prefix folder that the test fixture set up, and the tests compare the layer's
// answers against it.
std::string Root() { return tavrin::test::Prefix(); }

// This is true only when stat succeeds and the entry is a directory, so a missing path and a plain
// file both give false.
bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The prefix tree must exist under the root: the run folder, System32 and both Program Files
// folders, and also the folder that GetTempPathW reports once it is mapped back to Linux.
TEST(Prefix, CreatedWithItsStandardTree) {
  EXPECT_EQ(layer::PrefixRoot(), Root());
  for (const char* folder : {"/run", "/drive_c/Windows/System32", "/drive_c/Program Files",
                             "/drive_c/Program Files (x86)"}) {
    EXPECT_TRUE(IsDirectory(Root() + folder)) << folder;
  }
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  // value() throws when ToLinuxPath refuses the path, so a failed mapping fails the test rather
  // than comparing an empty path.
  EXPECT_TRUE(IsDirectory(layer::ToLinuxPath(temp).value()));
}

// With TAVRIN_PREFIX unset, PrefixRoot falls back to a VRNQTavrin folder under XDG_DATA_HOME and
// builds the drive_c tree there as well.
TEST(Prefix, DefaultIsUnderXdgDataHome) {
  std::string saved = Root();
  setenv("XDG_DATA_HOME", (saved + "/xdg").c_str(), 1);
  unsetenv("TAVRIN_PREFIX");
  EXPECT_EQ(layer::PrefixRoot(), saved + "/xdg/VRNQTavrin");
  EXPECT_TRUE(IsDirectory(saved + "/xdg/VRNQTavrin/drive_c/Windows/System32"));
  // This points TAVRIN_PREFIX back at the fixture root and clears XDG_DATA_HOME, undoing this
  // test's changes to the environment.
  setenv("TAVRIN_PREFIX", saved.c_str(), 1);
  unsetenv("XDG_DATA_HOME");
}

// The second call runs after chdir("/") and must still give saved + "/relative", so the relative
// value is resolved against the folder that was current at the first call, not at each call.
TEST(Prefix, RelativeRootIsFixedAtFirstUse) {
  std::string saved = Root();
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(saved.c_str()), 0);
  setenv("TAVRIN_PREFIX", "relative", 1);
  EXPECT_EQ(layer::PrefixRoot(), saved + "/relative");
  ASSERT_EQ(chdir("/"), 0);
  EXPECT_EQ(layer::PrefixRoot(), saved + "/relative");
  setenv("TAVRIN_PREFIX", saved.c_str(), 1);
  ASSERT_EQ(chdir(cwd), 0);
}

TEST(Paths, WindowsToLinuxTable) {
  // PrefixRoot is called for its side effect: it builds the tree, so drive_c exists before the
  // folders below are made inside it.
  layer::PrefixRoot();
  // These folders exist on disk with mixed case, so the table can show that an existing component
  // takes its on-disk spelling, while a missing one such as "missing\DEEPER" keeps the spelling it
  // was given.
  mkdir((Root() + "/drive_c/MixedCase").c_str(), 0755);
  mkdir((Root() + "/drive_c/MixedCase/Inner").c_str(), 0755);
  std::string c = Root() + "/drive_c";
  struct Case {
    std::wstring windows;
    std::string linux;
  } cases[] = {
      {L"C:\\Windows\\System32", c + "/Windows/System32"},
      {L"c:/windows/SYSTEM32/", c + "/Windows/System32"},
      {L"C:\\mixedcase\\INNER\\New File.txt", c + "/MixedCase/Inner/New File.txt"},
      {L"C:\\missing\\DEEPER", c + "/missing/DEEPER"},
      {L"C:\\a\\.\\b\\..\\c", c + "/a/c"},
      {L"C:\\..\\..\\escape", c + "/escape"},
      {L"C:\\", c},
      {L"Z:\\", "/"},
      {L"Z:\\proc\\self", "/proc/self"},
      {L"z:/proc/../proc", "/proc"},
      {L"\\\\?\\C:\\Windows", c + "/Windows"},
  };
  for (const Case& k : cases) {
    auto linux = layer::ToLinuxPath(k.windows);
    // The narrowing copy turns each wchar_t into a char, which is enough to label these ASCII
    // paths in a failure message.
    ASSERT_TRUE(linux.has_value()) << std::string(k.windows.begin(), k.windows.end());
    EXPECT_EQ(*linux, k.linux);
  }
}

// The error is cleared before each refused path, so a stale code cannot pass. The MAX_PATH row has
// 263 characters, and the long-form row fails because one 300-character name is over the limit of
// 255 per name.
TEST(Paths, RefusedPathsAndTheirErrors) {
  struct Case {
    std::wstring windows;
    DWORD error;
  } cases[] = {
      {L"Q:\\x", ERROR_PATH_NOT_FOUND},
      {L"\\\\server\\share\\x", ERROR_PATH_NOT_FOUND},
      {L"C:\\a<b", ERROR_INVALID_NAME},
      {L"C:\\a|b\\c", ERROR_INVALID_NAME},
      {L"", ERROR_PATH_NOT_FOUND},
      {L"C:\\" + std::wstring(MAX_PATH, L'a'), ERROR_FILENAME_EXCED_RANGE},
      {L"\\\\?\\C:\\" + std::wstring(300, L'a'), ERROR_FILENAME_EXCED_RANGE},  // one name over 255
  };
  for (const Case& k : cases) {
    SetLastError(0);
    EXPECT_FALSE(layer::ToLinuxPath(k.windows).has_value());
    EXPECT_EQ(GetLastError(), k.error) << k.windows.size();
  }
  // The long form lifts the MAX_PATH limit.
  std::wstring longPath = L"\\\\?\\C:";
  // Four 100-character names give 6 + 4 × 101 = 410 characters, well past MAX_PATH, yet each name
  // is under 255, so only the long form lets this path through.
  for (int i = 0; i < 4; ++i) longPath += L"\\" + std::wstring(100, L'd');
  EXPECT_TRUE(layer::ToLinuxPath(longPath).has_value());
}

// The Linux working directory is saved and restored because the Windows current folder is changed
// here. "C:\Program Files" is 16 characters, and a buffer that is too small gets back 17, the size
// that includes the terminator.
TEST(Paths, RelativeToTheCurrentFolder) {
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\Program Files"));
  wchar_t current[MAX_PATH];
  EXPECT_EQ(GetCurrentDirectoryW(MAX_PATH, current), 16u);
  EXPECT_STREQ(current, L"C:\\Program Files");
  EXPECT_EQ(GetCurrentDirectoryW(5, current), 17u);  // the size with the terminator
  std::string c = Root() + "/drive_c";
  EXPECT_EQ(layer::ToLinuxPath(L".\\tools\\").value(), c + "/Program Files/tools");
  EXPECT_EQ(layer::ToLinuxPath(L"..\\Windows").value(), c + "/Windows");
  EXPECT_EQ(layer::ToLinuxPath(L"\\Users").value(), c + "/Users");
  // "C:x" has no separator after the drive, so it is taken relative to the current folder on C:,
  // not to the root of C:.
  EXPECT_EQ(layer::ToLinuxPath(L"C:x").value(), c + "/Program Files/x");
  EXPECT_FALSE(SetCurrentDirectoryW(L"C:\\no such folder"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  ASSERT_EQ(chdir(saved), 0);
}

// Paths under drive_c map to C:, and every other path maps to Z:. Duplicate slashes, "." and the
// trailing slash are dropped.
TEST(Paths, LinuxToWindows) {
  EXPECT_EQ(layer::ToWindowsPath(Root() + "/drive_c/Users"), L"C:\\Users");
  EXPECT_EQ(layer::ToWindowsPath(Root() + "/drive_c"), L"C:\\");
  EXPECT_EQ(layer::ToWindowsPath("/usr//bin/./"), L"Z:\\usr\\bin");
  EXPECT_EQ(layer::ToWindowsPath("/"), L"Z:\\");
  // A sibling of drive_c whose name starts the same is not on C:.
  std::string narrowRoot = Root();
  // The expected Z: form is the root widened character by character with its slashes flipped to
  // backslashes.
  std::wstring root(narrowRoot.begin(), narrowRoot.end());
  for (wchar_t& ch : root) ch = ch == L'/' ? L'\\' : ch;
  // "drive_cx" only begins like drive_c. It has to stay a Z: path, so the match must be on a whole
  // component.
  EXPECT_EQ(layer::ToWindowsPath(Root() + "/drive_cx"), L"Z:" + root + L"\\drive_cx");
}

TEST(Paths, ModuleFileNameIsTheProgramAsZPath) {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  ASSERT_GT(n, 3u);
  EXPECT_EQ(wcslen(path), n);
  std::wstring text = path;
  EXPECT_EQ(text.substr(0, 3), L"Z:\\");
  char exe[4096] = {};
  // The buffer keeps one byte back, and the zeroed array terminates what readlink writes, because
  // readlink itself adds no terminator.
  ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  EXPECT_EQ(text, layer::ToWindowsPath(exe));
  EXPECT_EQ(layer::ToLinuxPath(text).value(), exe);
  // The '#' fill shows which slots the truncated call writes. The test expects four characters
  // plus a terminator, a return of 5 and ERROR_INSUFFICIENT_BUFFER.
  wchar_t small[5] = {L'#', L'#', L'#', L'#', L'#'};
  EXPECT_EQ(GetModuleFileNameW(nullptr, small, 5), 5u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::wstring(small, 5), text.substr(0, 4) + L'\0');
}

TEST(Folders, TempAndKnownFolders) {
  std::wstring expected = L"C:\\Users\\" + layer::UserName() + L"\\AppData\\Local\\Temp\\";
  wchar_t temp[MAX_PATH];
  // When the buffer is large enough, the return is the length without the terminator. With a
  // buffer of 3 the return is that length plus 1, the size needed.
  EXPECT_EQ(GetTempPathW(MAX_PATH, temp), expected.size());
  EXPECT_EQ(temp, expected);
  EXPECT_EQ(GetTempPathW(3, temp), expected.size() + 1);
  char narrow[MAX_PATH];
  EXPECT_EQ(GetTempPathA(MAX_PATH, narrow), expected.size());

  wchar_t folder[MAX_PATH];
  EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, folder), S_OK);
  EXPECT_STREQ(folder, L"C:\\Program Files (x86)");
  EXPECT_TRUE(SHGetSpecialFolderPathW(nullptr, folder, CSIDL_SYSTEM, FALSE));
  EXPECT_STREQ(folder, L"C:\\Windows\\System32");
  // An unknown folder id is rejected with E_INVALIDARG.
  EXPECT_EQ(SHGetFolderPathW(nullptr, 0x7777, nullptr, 0, folder), E_INVALIDARG);
}

}  // namespace
