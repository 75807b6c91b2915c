// Command lines split by the platform's rules, and GetCommandLineW's round trip.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <string>
#include <vector>

#include "windows.h"

namespace {

// Split copies each of the count strings from CommandLineToArgvW into owned strings. It also
// checks the array's contract: a null entry after the last argument, and LocalFree returning null
// once the block is released. If the call returns null, an empty vector comes back, so the case
// fails by comparison instead of reading through a null pointer.
std::vector<std::wstring> Split(const wchar_t* line) {
  int count = -1;
  LPWSTR* args = CommandLineToArgvW(line, &count);
  EXPECT_NE(args, nullptr);
  std::vector<std::wstring> out;
  if (!args) return out;
  for (int i = 0; i < count; ++i) out.push_back(args[i]);
  EXPECT_EQ(args[count], nullptr);
  EXPECT_EQ(LocalFree(args), nullptr);
  return out;
}

TEST(CommandLine, SplitsByThePlatformRules) {
  struct Case {
    const wchar_t* line;
    std::vector<std::wstring> args;
  };
  const Case cases[] = {
      {L"prog a b", {L"prog", L"a", L"b"}},
      {L"\"C:\\Program Files\\x.exe\" a", {L"C:\\Program Files\\x.exe", L"a"}},
      {L"p \"a b c\" d e", {L"p", L"a b c", L"d", L"e"}},
      {L"p \"ab\\\"c\" \"\\\\\" d", {L"p", L"ab\"c", L"\\", L"d"}},
      {L"p a\\\\\\b d\"e f\"g h", {L"p", L"a\\\\\\b", L"de fg", L"h"}},
      {L"p a\\\\\\\"b c d", {L"p", L"a\\\"b", L"c", L"d"}},
      {L"p a\\\\\\\\\"b c\" d e", {L"p", L"a\\\\b c", L"d", L"e"}},
      {L"p a\"b\"\" c d", {L"p", L"ab\" c d"}},
      {L"p \"\" b \"\"", {L"p", L"", L"b", L""}},
      {L"p\ta\t\t b  ", {L"p", L"a", L"b"}},
      {L"p \"a\\\\\" b", {L"p", L"a\\", L"b"}},
      {L"p C:\\dir\\ x", {L"p", L"C:\\dir\\", L"x"}},
      // The program name: quotes group, backslashes are plain.
      {L"\"a b\"c d", {L"a bc", L"d"}},
      {L"C:\\dir\\\"x y\" z", {L"C:\\dir\\x y", L"z"}},
      {L"  lead", {L"lead"}},
  };
  // Each case is compared on its own and prints its line on failure. Worked case: the source text
  // a\\\"b holds three backslashes before a quote; the pair gives one backslash and the odd one
  // escapes the quote, so the argument is a\"b and the quote does not open a group.
  for (const Case& c : cases) EXPECT_EQ(Split(c.line), c.args) << "line: " << testing::PrintToString(std::wstring(c.line));
}

// An empty line splits into one argument, the running program's own path, the same text
// GetModuleFileNameW(nullptr) reports.
TEST(CommandLine, EmptyLineGivesTheProgram) {
  wchar_t path[1024];
  ASSERT_GT(GetModuleFileNameW(nullptr, path, 1024), 0u);
  EXPECT_EQ(Split(L""), std::vector<std::wstring>{path});
  // A null count pointer is refused outright with ERROR_INVALID_PARAMETER rather than splitting.
  EXPECT_EQ(CommandLineToArgvW(L"x", nullptr), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST(CommandLine, OwnCommandLineSplitsIntoTheArguments) {
  // /proc/self/cmdline holds the arguments this test was started with.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  // The whole file is read as bytes; arguments in it are separated and ended by NUL bytes.
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::wstring> expected;
  // Each pass cuts at the next NUL and steps past it. For "a\0b\0" the first pass takes "a" and
  // moves start to 2, the second takes "b" and moves start to 4, which equals the size and ends
  // the loop, so the final NUL adds no empty argument.
  for (size_t start = 0; start < raw.size();) {
    size_t end = raw.find('\0', start);
    std::string arg = raw.substr(start, end - start);
    expected.emplace_back(arg.begin(), arg.end());  // ASCII here
    start = end + 1;
  }
  // The line the layer keeps for this process must split back into exactly the arguments the
  // process received.
  EXPECT_EQ(Split(GetCommandLineW()), expected);
}

}  // namespace
