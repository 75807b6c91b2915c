// The check log: line format, limits, order and the lock.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "CheckLog.h"

namespace {

// Clears the global log before and after each test, so each test sees only its own lines and
// leaves none behind.
class CheckLogTest : public ::testing::Test {
 protected:
  void SetUp() override { g_checkLog.clear(); }
  void TearDown() override { g_checkLog.clear(); }

  // Splits on CRLF. Text after the last CRLF fails the expectation and is left out of the result,
  // so every line must end with CRLF.
  static std::vector<std::wstring> Lines() {
    std::vector<std::wstring> lines;
    size_t start = 0, end;
    while ((end = g_checkLog.find(L"\r\n", start)) != std::wstring::npos) {
      lines.push_back(g_checkLog.substr(start, end - start));
      start = end + 2;
    }
    EXPECT_EQ(start, g_checkLog.size()) << "text after the last line end";
    return lines;
  }

  static std::wstring ProgramPath() {
    wchar_t path[1024] = {};
    // The call returns the number of characters copied, or 0 on failure; on failure the expected
    // path is "Unknown name".
    DWORD n = GetModuleFileNameW(nullptr, path, 1024);
    return n ? std::wstring(path, n) : L"Unknown name";
  }

  // Everything after "------------>" of a line.
  static std::wstring MessageOf(const std::wstring& line) {
    size_t at = line.find(L"------------>");
    // Thirteen is the arrow's length. A line without the arrow gives an empty message.
    return at == std::wstring::npos ? L"" : line.substr(at + 13);
  }
};

TEST_F(CheckLogTest, LineHasPathPidTimeRightAlignedTagAndMessage) {
  // The message holds % signs but is passed as an argument to "%s", so it must appear verbatim and
  // not be formatted again.
  WriteLogLine(L"IE浏览器版本", L"%s", L"100%s%n");
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  const std::wstring prefix = ProgramPath() + L" " + std::to_wstring(GetCurrentProcessId()) + L" ";
  ASSERT_EQ(lines[0].compare(0, prefix.size(), prefix), 0) << "line: " << lines[0].size() << " characters";
  // "YYYY-MM-DD hh:mm:ss|", the tag right-aligned in 30 characters, the message as given.
  const std::wstring rest = lines[0].substr(prefix.size());
  // Each 'd' stands for any digit; every other character must match exactly.
  const std::wstring shape = L"dddd-dd-dd dd:dd:dd|";
  ASSERT_GT(rest.size(), shape.size());
  for (size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == L'd') EXPECT_TRUE(rest[i] >= L'0' && rest[i] <= L'9') << "time character " << i;
    else EXPECT_EQ(rest[i], shape[i]) << "time character " << i;
  }
  // The tag has 7 characters, so 23 spaces pad it to 30.
  EXPECT_EQ(rest.substr(shape.size()), std::wstring(23, L' ') + L"IE浏览器版本------------>100%s%n");
}

TEST_F(CheckLogTest, FormatArgumentsAreFilledWithThePlatformsConventions) {
  // Under the Windows conventions of wide formatting, %s takes a wide string and %S a narrow one.
  WriteLogLine(L"tag", L"%s(%d) %S", L"中文", 42, "narrow");
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(MessageOf(lines[0]), L"中文(42) narrow");
}

TEST_F(CheckLogTest, TwoCallsAppendTwoLinesInCallOrder) {
  WriteLogLine(L"first", L"%s", L"one");
  WriteLogLine(L"second", L"%s", L"two");
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(MessageOf(lines[0]), L"one");
  EXPECT_EQ(MessageOf(lines[1]), L"two");
  // "second" has 6 characters, so 24 spaces follow the bar to right-align it in 30.
  EXPECT_NE(lines[1].find(L"|                        second-"), std::wstring::npos);
}

// A 40-character tag is longer than the 30-character column and must appear whole, while the
// 2000-character message is cut to 1023.
TEST_F(CheckLogTest, LimitsOfTagMessageAndLine) {
  const std::wstring longTag(40, L'T');
  WriteLogLine(longTag.c_str(), L"%s", std::wstring(2000, L'm').c_str());
  // A line over 2047 characters: long path-like tag and a full message.
  WriteLogLine(std::wstring(1500, L'x').c_str(), L"%s", std::wstring(1500, L'y').c_str());
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(L"|" + longTag + L"------------>"), std::wstring::npos) << "a long tag is not cut";
  EXPECT_EQ(MessageOf(lines[0]), std::wstring(1023, L'm'));
  // The whole line, counted with its CRLF, is capped at 2047 characters.
  EXPECT_EQ(lines[1].size() + 2, 2047u);
}

// Two threads write 200 lines each. Every line must come out whole, and each writer's numbers must
// appear in the order it wrote them.
TEST_F(CheckLogTest, ConcurrentWritersKeepWholeLines) {
  constexpr int kPerThread = 200;
  auto writer = [](const wchar_t* tag) {
    for (int i = 0; i < kPerThread; ++i) WriteLogLine(tag, L"%d", i);
  };
  std::thread a(writer, L"A"), b(writer, L"B");
  a.join();
  b.join();
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 2u * kPerThread);
  int nextA = 0, nextB = 0;
  for (const auto& line : lines) {
    // Any line without "A------------>" is counted as writer B's.
    bool isA = line.find(L"A------------>") != std::wstring::npos;
    int& next = isA ? nextA : nextB;
    EXPECT_EQ(MessageOf(line), std::to_wstring(next++));
  }
  EXPECT_EQ(nextA, kPerThread);
  EXPECT_EQ(nextB, kPerThread);
}

}  // namespace
