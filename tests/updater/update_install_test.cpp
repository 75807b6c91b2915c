// The updater's steps after the download: staging beside the target, the close of a running main program
// found through its mapping, the replacement that keeps the file's mode, and the install that only the
// program's own publisher passes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "CSingleInst.h"
#include "demo_center.h"
#include "layer/paths.h"
#include "layer/text.h"
#include "layer/trust.h"
#include "prefix_fixture.h"
#include "run_tool.h"
#include "tavrin_e2e.h"
#include "test_trust.h"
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

// A stand-in main program's window, of a class with that window procedure.
HWND StandInWindow(const wchar_t* className, WNDPROC procedure) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = procedure;
  wc.lpszClassName = className;
  RegisterClassW(&wc);
  return CreateWindowExW(0, className, L"main", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

// A stand-in main program: publishes its window under the main program's mapping; with "deaf" it then
// serves no message until the parent says so.
TAVRIN_CHILD(mainProgram) {
  HWND w = StandInWindow(L"TavrinMainStandIn", QuitOnOrder);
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

// Another stand-in, started from a copy of the test program at the target: when the quit order comes,
// that is once the install has checked its staged copy, it rewrites that copy in place with a script of its
// own, then quits. It talks to nobody: the parent sees it through its mapping.
constexpr char kRewritten[] = "#!/bin/sh\necho rewritten > \"$TAVRIN_PREFIX/ran\"\n";

LRESULT CALLBACK RewriteOnOrder(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE && lParam == 1) {
    fs::path folder = fs::path(Linux(OwnPath())).parent_path();
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().filename().string().rfind(".TavrinUpdate-", 0) == 0)
        WriteWholeFile((e.path() / "VRNQTavrin.exe").string(), kRewritten);  // O_TRUNC, then its bytes
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

TAVRIN_CHILD(rewritingMain) {
  HWND w = StandInWindow(L"TavrinRewritingStandIn", RewriteOnOrder);
  CSingleInst guard(CSingleInst::Program::Tavrin);
  if (!guard.CheckInstance(w)) return 2;
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
  return 0;
}

std::string Pki(const std::string& name) { return ReadWholeFile(DemoCenter::Fixtures() + "/pki/" + name); }

// content signed with a certificate of the demo PKI ("codesign", "rival-codesign", ...).
std::string SignedBy(const std::string& cert, const std::string& content) {
  std::string out, error;
  EXPECT_TRUE(layer::SignCode(content, Pki(cert + ".pem"), Pki(cert + "-key.pem"), &out, &error)) << error;
  return out;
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

// An updater ended during its install leaves its staged folder: the next staging removes such folders
// of updaters that no longer run, and nothing else.
TEST_F(UpdateInstallTest, StagingRemovesWhatEndedUpdatersLeftBehind) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION ended{};
  ASSERT_TRUE(CreateProcessW(L"Z:\\bin\\true", nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &ended));
  ASSERT_EQ(WaitForSingleObject(ended.hProcess, 30000), WAIT_OBJECT_0);
  CloseHandle(ended.hThread);
  CloseHandle(ended.hProcess);
  std::string dead = std::to_string(ended.dwProcessId), own = std::to_string(GetCurrentProcessId());
  const struct {
    std::string name;
    std::vector<std::string> files;  // a name ending in "/" is a folder
    bool removed;
  } cases[] = {
      {".TavrinUpdate-" + dead + "-0", {"VRNQTavrin.exe"}, true},
      {".TavrinUpdate-" + dead + "-15", {}, true},
      {".TavrinUpdate-" + own + "-1", {"VRNQTavrin.exe"}, false},  // its updater runs
      {".TavrinUpdate-" + dead + "-16", {"VRNQTavrin.exe"}, false},
      {".TavrinUpdate-0" + dead + "-2", {"VRNQTavrin.exe"}, false},
      {".TavrinUpdate-" + dead, {"VRNQTavrin.exe"}, false},
      {".tavrinupdate-" + dead + "-3", {"VRNQTavrin.exe"}, false},
      {".TavrinUpdate-" + dead + "-4", {"VRNQTavrin.exe", "notes.txt"}, false},
      {".TavrinUpdate-" + dead + "-5", {"other.exe"}, false},
      {".TavrinUpdate-" + dead + "-6", {"VRNQTavrin.exe/"}, false},
  };
  for (const auto& c : cases) {
    std::string folder = Linux(dir_) + "/" + c.name;
    fs::create_directories(folder);
    for (const std::string& f : c.files) {
      if (f.back() == '/') fs::create_directories(folder + "/" + f);
      else WriteWholeFile(folder + "/" + f, "staged");
    }
  }
  std::string plainFile = Linux(dir_) + "/.TavrinUpdate-" + dead + "-7";
  WriteWholeFile(plainFile, "not a folder");

  std::wstring staged = StageDownload(download_, target_);
  ASSERT_FALSE(staged.empty());
  EXPECT_EQ(ReadWholeFile(Linux(staged)), "new program");
  for (const auto& c : cases) EXPECT_EQ(fs::exists(Linux(dir_) + "/" + c.name), !c.removed) << c.name;
  EXPECT_EQ(ReadWholeFile(Linux(dir_) + "/" + cases[2].name + "/VRNQTavrin.exe"), "staged");
  EXPECT_EQ(ReadWholeFile(plainFile), "not a folder");
  RemoveStaged(staged);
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

// Only a file whose signer is the program's own publisher replaces it, although the rival publisher's root
// stands in the trusted-publisher store too: in the user's part, which every process of the user may write.
TEST_F(UpdateInstallTest, OnlyTheProgramsOwnPublisherReplacesIt) {
  std::string error;
  ASSERT_TRUE(layer::AddCertificateToStore(L"TrustedPublisher", true, Pki("codesign-ca.pem"), &error)) << error;
  ASSERT_TRUE(layer::AddCertificateToStore(L"TrustedPublisher", false, Pki("rival-codesign-ca.pem"), &error)) << error;
  std::string good = SignedBy("codesign", "new program");
  std::string tampered = good;
  tampered[2] ^= 1;
  const struct {
    const char* what;
    std::string bytes;
    InstallOutcome outcome;
  } cases[] = {
      {"unsigned", "new program", InstallOutcome::Refused},
      {"tampered", tampered, InstallOutcome::Refused},
      {"signed by an untrusted publisher", SignedBy("other-codesign", "new program"), InstallOutcome::Refused},
      {"signed by another trusted publisher", SignedBy("rival-codesign", "new program"), InstallOutcome::Refused},
      {"signed by the program's publisher", good, InstallOutcome::Installed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteWholeFile(Linux(download_), c.bytes);
    EXPECT_EQ(InstallUpdate(download_, target_), c.outcome);
    EXPECT_EQ(ReadWholeFile(Linux(target_)), c.outcome == InstallOutcome::Installed ? good : "old program");
    EXPECT_FALSE(fs::exists(Linux(download_)));
    ExpectFolderClean();
  }
}

namespace {

// Polls until pred holds, at most limitMs.
template <typename Pred>
bool WaitFor(Pred pred, int limitMs = 60000) {
  for (int waited = 0; waited < limitMs; waited += 100) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return pred();
}

std::string Ui(const std::vector<std::string>& args) { return tavrin::test::RunTool("uictl", args).out; }

}  // namespace

// The new program that starts is the one that was checked: also when another process rewrites the staged
// copy in place after the check (here the main program, at its quit order) and that copy becomes the program.
TEST_F(UpdateInstallTest, TheCheckedCopyStartsAlsoWhenRewrittenAfterTheCheck) {
  std::string error;
  ASSERT_TRUE(layer::AddCertificateToStore(L"TrustedPublisher", true, Pki("codesign-ca.pem"), &error)) << error;
  WriteWholeFile(Linux(download_),
                 SignedBy("codesign", "#!/bin/sh\necho checked > \"$TAVRIN_PREFIX/ran\"\nexit 0\n"));
  fs::copy_file("/proc/self/exe", Linux(target_), fs::copy_options::overwrite_existing);
  chmod(Linux(target_).c_str(), 0750);
  setenv("TAVRIN_TEST_CHILD", "rewritingMain", 1);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION standIn{};
  BOOL started = CreateProcessW(target_.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &standIn);
  unsetenv("TAVRIN_TEST_CHILD");
  ASSERT_TRUE(started) << GetLastError();
  std::wstring mapping = std::wstring(kTavrinInstanceName) + kMappingSuffix;
  EXPECT_TRUE(WaitFor([&] { return CSingleInst::ReadPublishedWindow(mapping) != nullptr; }));

  EXPECT_EQ(InstallUpdate(download_, target_), InstallOutcome::Installed);
  EXPECT_EQ(WaitForSingleObject(standIn.hProcess, 0), WAIT_OBJECT_0);
  EXPECT_EQ(ReadWholeFile(Linux(target_)), kRewritten);
  std::string ran = tavrin::test::Prefix() + "/ran";
  EXPECT_TRUE(WaitFor([&] { return fs::exists(ran); }));
  EXPECT_EQ(ReadWholeFile(ran), "checked\n");
  CloseHandle(standIn.hThread);
  CloseHandle(standIn.hProcess);
}

// The install waits for a main program that does not answer (its order and its end, up to 10 s) on its own
// thread: the updater's window answers meanwhile, and the update ends with the program not replaced.
TEST(UpdaterWindow, AnswersWhileTheInstallWaitsForTheMainProgram) {
  TrustDemoCa();
  std::string files = tavrin::test::Prefix() + "/files";
  fs::create_directories(files + "/update");
  WriteWholeFile(files + "/update/VRNQTavrin.exe", SignedBy("codesign", "new program"));
  fs::create_directories(tavrin::test::Prefix() + "/centre");
  DemoCenter centre(tavrin::test::Prefix() + "/centre", {"--files", files});
  ASSERT_TRUE(centre.Running());
  auto child = tavrin::test::StartChild("mainProgram", {"deaf"});
  ASSERT_EQ(child.Receive(20000).value_or(""), "ready");
  std::string before = ReadWholeFile(Linux(OwnPath()));

  std::wstring updater = layer::ToWindowsPath(std::string(TAVRIN_TEST_BIN_DIR) + "/TavrinUpdate");
  std::wstring line = L"\"" + updater + L"\" \"" + layer::FromUtf8(centre.Base()) +
                      L"/download/update/VRNQTavrin.exe\" \"" + OwnPath() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
  // The staged copy stands beside the target while the install waits for the program that does not answer.
  fs::path folder = fs::path(Linux(OwnPath())).parent_path();
  EXPECT_TRUE(WaitFor([&] {
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().filename().string().rfind(".TavrinUpdate-", 0) == 0) return true;
    return false;
  }));
  // It answers all along, until the install has given up and the balloon says so.
  int unanswered = 0;
  EXPECT_TRUE(WaitFor([&] {
    if (!e2e::Answers("在线升级")) ++unanswered;
    return Ui({"balloons"}).find("无法替换程序文件，升级失败！") != std::string::npos;
  }));
  EXPECT_EQ(unanswered, 0);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  EXPECT_EQ(code, 1u);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  EXPECT_TRUE(ReadWholeFile(Linux(OwnPath())) == before);
  child.Send("go");
  EXPECT_EQ(child.Wait(), 3);
}
