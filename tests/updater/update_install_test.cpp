// The updater's steps after the download: staging beside the target, the close of a running main program
// found through its mapping, and the replacement that keeps the file's mode.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <windows.h>

#include <filesystem>

#include "CSingleInst.h"
#include "demo_center.h"
#include "layer/paths.h"
#include "prefix_fixture.h"
#include "UpdateInstall.h"

namespace fs = std::filesystem;

namespace {

std::string Linux(const std::wstring& path) { return layer::ToLinuxPath(path).value_or(""); }

std::wstring OwnPath() {
  wchar_t path[1024] = {};
  GetModuleFileNameW(nullptr, path, 1024);
  return path;
}

LRESULT CALLBACK QuitOnOrder(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE && lParam == 1) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// A stand-in main program: publishes its window under the main program's mapping; with "deaf" it then
// serves no message until the parent says so.
TAVRIN_CHILD(mainProgram) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = QuitOnOrder;
  wc.lpszClassName = L"TavrinMainStandIn";
  RegisterClassW(&wc);
  HWND w = CreateWindowExW(0, L"TavrinMainStandIn", L"main", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                           nullptr);
  CSingleInst guard(CSingleInst::Program::Tavrin);
  if (!guard.CheckInstance(w)) return 2;
  tavrin::test::ToParent("ready");
  if (!args.empty() && args[0] == "deaf") {
    tavrin::test::FromParent(60000);
    return 3;
  }
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
  return 0;
}

class UpdateInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = L"C:\\Program Files (x86)\\VRNQTavrin";
    fs::create_directories(Linux(dir_));
    target_ = dir_ + L"\\VRNQTavrin.exe";
    download_ = GetTempDir() + L"VRNQTavrin.exe";
    WriteWholeFile(Linux(target_), "old program");
    chmod(Linux(target_).c_str(), 0750);
    WriteWholeFile(Linux(download_), "new program");
  }
  // Only the target is left in its folder.
  void ExpectFolderClean() {
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(Linux(dir_))) ++entries;
    EXPECT_EQ(entries, 1u);
  }

  std::wstring dir_, target_, download_;
};

}  // namespace

TEST(UpdateInstall, Paths) {
  EXPECT_EQ(FileNamePart(L"C:\\Program Files\\X\\VRNQTavrin.exe"), L"VRNQTavrin.exe");
  EXPECT_EQ(FileNamePart(L"/opt/x/VRNQTavrin"), L"VRNQTavrin");
  EXPECT_EQ(FileNamePart(L"VRNQTavrin"), L"VRNQTavrin");
  std::wstring temp = GetTempDir();
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(temp.back(), L'\\');
}

TEST_F(UpdateInstallTest, StagedCopyIsPrivateAndReplacesKeepingTheMode) {
  std::wstring staged = StageDownload(download_, target_);
  ASSERT_FALSE(staged.empty());
  EXPECT_EQ(ReadWholeFile(Linux(staged)), "new program");
  struct stat folder {};
  ASSERT_EQ(stat(fs::path(Linux(staged)).parent_path().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  EXPECT_EQ(fs::path(Linux(staged)).parent_path().parent_path(), fs::path(Linux(dir_)));

  ASSERT_TRUE(ReplaceProgram(staged, target_));
  EXPECT_EQ(ReadWholeFile(Linux(target_)), "new program");
  struct stat st {};
  ASSERT_EQ(stat(Linux(target_).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);
  ExpectFolderClean();
}

TEST_F(UpdateInstallTest, FailuresLeaveTheOldFileAndNothingElse) {
  // No download: nothing staged.
  EXPECT_EQ(StageDownload(GetTempDir() + L"missing.exe", target_), L"");
  ExpectFolderClean();
  // A target that cannot be replaced (a folder in its place): it stays, the staged copy goes.
  std::wstring folderTarget = dir_ + L"\\VRNQTavrin.exe.d";
  fs::create_directories(Linux(folderTarget) + "/keep");
  std::wstring staged = StageDownload(download_, folderTarget);
  ASSERT_FALSE(staged.empty());
  EXPECT_FALSE(ReplaceProgram(staged, folderTarget));
  EXPECT_TRUE(fs::exists(Linux(folderTarget) + "/keep"));
  EXPECT_FALSE(fs::exists(Linux(staged)));
  fs::remove_all(Linux(folderTarget));
  EXPECT_EQ(ReadWholeFile(Linux(target_)), "old program");
  ExpectFolderClean();
}

TEST(UpdateInstall, ClosesOnlyTheTargetsOwnRunningProgram) {
  EXPECT_EQ(CloseMainProgram(OwnPath()), CloseResult::NotRunning);  // no mapping

  auto child = tavrin::test::StartChild("mainProgram");
  ASSERT_EQ(child.Receive(20000).value_or(""), "ready");
  // A window whose process runs another program is left alone.
  EXPECT_EQ(CloseMainProgram(L"C:\\Program Files (x86)\\VRNQTavrin\\VRNQTavrin.exe"), CloseResult::NotRunning);
  EXPECT_EQ(child.Wait(0), -1);
  EXPECT_EQ(CloseMainProgram(OwnPath()), CloseResult::Closed);
  EXPECT_EQ(child.Wait(0), 0);  // already ended when the call returned
}

TEST(UpdateInstall, AProgramThatDoesNotAnswerIsReported) {
  auto child = tavrin::test::StartChild("mainProgram", {"deaf"});
  ASSERT_EQ(child.Receive(20000).value_or(""), "ready");
  EXPECT_EQ(CloseMainProgram(OwnPath()), CloseResult::NoAnswer);
  child.Send("go");
  EXPECT_EQ(child.Wait(), 3);
}
