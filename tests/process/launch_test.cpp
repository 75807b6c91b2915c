// URLs, documents and the browser go to the desktop: recorded, then handed to the opener as one argument.
#include "helpers.h"
#include "layer/launches.h"
#include "layer/text.h"
#include "prefix_fixture.h"

namespace {

using Launches = std::vector<layer::Launch>;

// PrefixTest gives each test a fresh prefix and empties the opener variable, so launches are only
// logged unless a test sets an opener itself.
class DesktopLaunches : public ptest::PrefixTest {};

TEST_F(DesktopLaunches, UrlGoesToTheOpenerAsOneArgument) {
  // The child stands in for xdg-open and writes down what it was given.
  std::string out = root() + "/opener-args.txt";
  // The opener becomes the child program, and PROCESS_CHILD_ARGS makes that child write its argv
  // to out.
  setenv("TAVRIN_URL_OPENER", ptest::ChildPath().c_str(), 1);
  setenv("PROCESS_CHILD_ARGS", out.c_str(), 1);
  // The URL carries a space, command substitution, backquotes, quotes and a tab. Any shell on the
  // way would split or run these instead of passing them through unchanged.
  const wchar_t* url = L"https://center.example/a b?x=$(id)&y=;`id`\"q\"\t";
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof info;
  // SEE_MASK_NOCLOSEPROCESS is what fills hProcess, so the test can wait for the opener to finish
  // before reading its file.
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = L"open";
  info.lpFile = url;
  info.nShow = SW_SHOWNORMAL;
  ASSERT_TRUE(ShellExecuteExW(&info)) << GetLastError();
  ASSERT_NE(info.hProcess, nullptr);
  EXPECT_EQ(ptest::WaitForExit(info.hProcess), 0u);
  CloseHandle(info.hProcess);
  // The environment outlives this test, so the variable is removed to stop later children from
  // writing to this file.
  unsetenv("PROCESS_CHILD_ARGS");
  std::string first = ptest::ReadText(out);
  // The child writes its argv one per line and then "--". The text before that separator must be
  // exactly the URL in UTF-8, which means it arrived as a single argument.
  EXPECT_EQ(first.substr(0, first.find("\n--\n")), layer::ToUtf8(url));
  // Each log entry pairs the launched file with the target taken from it; for a bare URL both are
  // the URL.
  EXPECT_TRUE((layer::ReadLaunches() == Launches{{url, url}}));
}

TEST_F(DesktopLaunches, BrowserProgramAndDocumentsAreRecorded) {
  std::string package = root() + "/Fix it.msi";
  ptest::WriteText(package, "not a program");
  std::wstring packageWin = layer::ToWindowsPath(package);
  struct Case {
    const wchar_t* file;
    const wchar_t* parameters;
    layer::Launch expected;
  };
  // Expected targets: a URL parameter passes as given; the -k option is dropped and the quoted URL
  // unquoted; no parameters gives an empty target; a file: URL gives an empty target; an
  // upper-case scheme still counts as a URL; a document gives its Linux path in wide form.
  const Case cases[] = {
      {L"iexplore.exe", L"https://a.example/n", {L"iexplore.exe", L"https://a.example/n"}},
      {L"C:\\Program Files\\Internet Explorer\\IEXPLORE.EXE", L"-k \"http://b.example/x y\"",
       {L"C:\\Program Files\\Internet Explorer\\IEXPLORE.EXE", L"http://b.example/x y"}},
      {L"iexplore.exe", nullptr, {L"iexplore.exe", L""}},
      {L"iexplore.exe", L"file:///etc/passwd", {L"iexplore.exe", L""}},
      {L"HTTP://c.example/", nullptr, {L"HTTP://c.example/", L"HTTP://c.example/"}},
      {packageWin.c_str(), nullptr, {packageWin, layer::FromUtf8(package)}},
  };
  Launches expected;
  for (const Case& c : cases) {
    HINSTANCE result = ShellExecuteW(nullptr, L"open", c.file, c.parameters, nullptr, SW_SHOWNORMAL);
    // ShellExecuteW signals success with a value above 32.
    EXPECT_GT(reinterpret_cast<INT_PTR>(result), 32) << layer::ToUtf8(c.file);
    expected.push_back(c.expected);
  }
  // The log must list the launches in the order they were made.
  EXPECT_TRUE(layer::ReadLaunches() == expected);
  // Nothing was started: the opener is switched off, and the launch log stays in the prefix.
  EXPECT_EQ(layer::LaunchLogPath().rfind(tavrin::test::Prefix(), 0), 0u);
}

// With no opener variable, xdg-open is looked up on PATH. A copy of the child under that name
// records what it is given.
TEST_F(DesktopLaunches, XdgOpenFromThePathByDefault) {
  std::string bin = root() + "/bin", out = root() + "/xdg-args.txt";
  std::filesystem::create_directories(bin);
  std::filesystem::copy_file(ptest::ChildPath(), bin + "/xdg-open");
  // The copy's folder is placed first so it is found before any other xdg-open.
  setenv("PATH", (bin + ":" + getenv("PATH")).c_str(), 1);
  unsetenv("TAVRIN_URL_OPENER");
  setenv("PROCESS_CHILD_ARGS", out.c_str(), 1);
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpFile = L"iexplore.exe";
  info.lpParameters = L"http://d.example/?q=1";
  ASSERT_TRUE(ShellExecuteExW(&info)) << GetLastError();
  ASSERT_NE(info.hProcess, nullptr);
  EXPECT_EQ(ptest::WaitForExit(info.hProcess), 0u);
  CloseHandle(info.hProcess);
  unsetenv("PROCESS_CHILD_ARGS");
  std::string args = ptest::ReadText(out);
  // For the browser, the opener receives the URL from the parameters, not the browser's file name.
  EXPECT_EQ(args.substr(0, args.find("\n--\n")), "http://d.example/?q=1");
}

// A fresh prefix has no log yet, and reading it gives an empty list rather than an error.
TEST_F(DesktopLaunches, NoLogBeforeTheFirstLaunch) { EXPECT_TRUE(layer::ReadLaunches().empty()); }

}  // namespace
