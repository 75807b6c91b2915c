// The update offer at start and the updater: accepted, declined, refused and too slow downloads, an address
// that starts nothing, and replies that offer nothing. The program runs from its own copy in the prefix, which
// the update replaces.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "layer/paths.h"
#include "layer/sealed.h"
#include "prefix_fixture.h"
#include "tavrin_e2e.h"

using namespace e2e;
namespace fs = std::filesystem;

namespace {

const std::wstring kProgram = L"C:\\Program Files (x86)\\VRNQTavrin\\VRNQTavrin.exe";
constexpr char kQuestion[] = "UIMessageBox", kUpdater[] = "在线升级";

std::string ProgramFile() { return layer::ToLinuxPath(kProgram).value_or(""); }

// The signed program of this version, installed where an update replaces it, with a mode of its own.
void InstallProgram(Demo& demo) {
  fs::create_directories(fs::path(ProgramFile()).parent_path());
  fs::copy_file(TAVRIN_CENTER_FILES "/update/VRNQTavrin-same.exe", ProgramFile());
  chmod(ProgramFile().c_str(), 0750);
  demo.SetProgram(ProgramFile());
  EXPECT_EQ(Reg({"add", kSettingsKey, "/v", "UpdateApp", "/t", "REG_DWORD", "/d", "1", "/reg:32", "/f"}), 0);
}

std::string FileVersion(const std::wstring& path) {
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
  std::string data(size, '\0');
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (!size || !GetFileVersionInfoW(path.c_str(), 0, size, data.data()) ||
      !VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) || !info)
    return "";
  return std::to_string(HIWORD(info->dwFileVersionMS)) + "." + std::to_string(LOWORD(info->dwFileVersionMS)) + "." +
         std::to_string(HIWORD(info->dwFileVersionLS)) + "." + std::to_string(LOWORD(info->dwFileVersionLS));
}

// A window of that caption or class, of another process than notPid.
bool HasWindow(const std::string& name, const std::string& notPid = "") {
  auto rows = Windows();
  return std::any_of(rows.begin(), rows.end(), [&](const WindowRow& w) {
    return (w.caption == name || w.cls == name) && w.pid != notPid;
  });
}

// A data folder of the centre whose "softversion" reply is reply.
std::string CentreData(const std::string& reply) {
  std::string data = tavrin::test::Prefix() + "/data";
  if (!fs::exists(data)) fs::copy(DemoCenter::Fixtures(), data, fs::copy_options::recursive);
  WriteWholeFile(data + "/actions/softversion.json", reply);
  return data;
}

// Answers the start-up question; the program then ends by itself 3 s later (exit code 1).
void Answer(Process& p, const char* button) {
  // A start of the program from its copy takes a while on a loaded machine in the sanitizer build.
  ASSERT_TRUE(BoxShown(kQuestion, 90000)) << p.Output();
  EXPECT_EQ(UictlOut({"text", kQuestion, "msgTitle"}), "更新提示");
  EXPECT_EQ(UictlOut({"text", kQuestion, "msgContent"}), "检测有新版本，是否更新？");
  std::string out;
  ASSERT_TRUE(UictlEnding({"button", kQuestion, button}, &out)) << out;
}

// A process of this machine runs the program file, also from a checked copy of it.
bool ProgramRuns() {
  std::error_code error;
  fs::path program = fs::canonical(ProgramFile(), error);
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    fs::path exe = fs::read_symlink(entry.path() / "exe", error);
    if (!error && layer::LinkedFile(exe.string()) == program.string()) return true;
  }
  return false;
}

// A file of that name somewhere on the prefix's drive C:.
bool OnDriveC(const std::string& name) {
  for (const auto& f : fs::recursive_directory_iterator(tavrin::test::Prefix() + "/drive_c"))
    if (f.path().filename() == name) return true;
  return false;
}

// The program that the updater started (not the one of process p) runs; it is closed and gone.
void ExpectRestartedAndClose(Process& p) {
  std::string old = std::to_string(p.Pid());
  ASSERT_TRUE(WaitUntil([&] { return HasWindow(kMain, old); }, 60000)) << p.Output();
  EXPECT_TRUE(UictlEnding({"send", kMain, "0x112", "0xF060", "1"}));
  EXPECT_TRUE(WaitUntil([] { return !HasWindow(kMain); }));
}

}  // namespace

TEST(Update, AcceptedReplacesTheProgramKeepingItsModeAndStartsTheNewOne) {
  Demo demo({"--files", TAVRIN_CENTER_FILES});
  InstallProgram(demo);
  auto p = demo.Start();
  Answer(*p, "是");
  ASSERT_TRUE(WaitUntil([] { return HasWindow(kUpdater); }, 90000)) << p->Output();
  EXPECT_EQ(UictlOut({"text", kUpdater, "down_current_name"}), "VRNQTavrin.exe");
  // The progress runs up while the file comes; "100%" stands only for the updater's last 3 s, which a poll
  // on a loaded machine may miss, so the replaced program is what ends the wait.
  int shown = -1;
  EXPECT_TRUE(WaitUntil([&] {
    std::string percent = UictlOut({"text", kUpdater, "down_progress_percent"});
    if (!percent.empty() && percent.back() == '%') shown = std::max(shown, atoi(percent.c_str()));
    return FileVersion(kProgram) == "2.0.1.6";
  }, 180000));
  EXPECT_GT(shown, 0) << "no progress shown";
  EXPECT_LE(shown, 100);
  EXPECT_EQ(p->Wait(), 1) << p->Output();
  struct stat st {};
  ASSERT_EQ(stat(ProgramFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);
  ExpectRestartedAndClose(*p);
  EXPECT_TRUE(WaitUntil([] { return !HasWindow(kUpdater); }));
  // Nothing of the download is left beside the program.
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(ProgramFile()).parent_path()), fs::directory_iterator()), 1);
}

TEST(Update, DeclinedChangesNothing) {
  Demo demo({"--files", TAVRIN_CENTER_FILES});
  InstallProgram(demo);
  auto p = demo.Start();
  Answer(*p, "否");
  ASSERT_TRUE(WaitUntil([] { return !TrayIcons130().empty(); }, 60000)) << p->Output();
  EXPECT_FALSE(HasWindow(kUpdater));
  auto actions = Actions(demo.Centre());
  EXPECT_EQ(std::count(actions.begin(), actions.end(), "update/VRNQTavrin.exe"), 0);
  EXPECT_EQ(FileVersion(kProgram), "2.0.1.5");
  CloseMain(*p);
}

// An accepted update that fails: the balloon, the program file as it was, and nothing started.
static void ExpectFailed(Demo& demo) {
  InstallProgram(demo);
  std::string before = ReadWholeFile(ProgramFile());
  auto p = demo.Start();
  Answer(*p, "是");
  // The download and the check of a program of this size take a while in the sanitizer build.
  EXPECT_TRUE(WaitUntil([] { return UictlOut({"balloons"}).find("下载错误，升级失败！") != std::string::npos; },
                        180000))
      << p->Output();
  EXPECT_EQ(p->Wait(), 1) << p->Output();
  EXPECT_TRUE(WaitUntil([] { return !HasWindow(kUpdater); }));
  EXPECT_TRUE(ReadWholeFile(ProgramFile()) == before);
  // The updater has ended: a program it had started would run now.
  EXPECT_FALSE(ProgramRuns());
}

// An offered file that fails the check.
static void ExpectRefused(const std::string& file) {
  std::string data = CentreData(R"({"version":"2.0.1.6","url":"{{base}}/download/update/)" + file + "\"}");
  Demo demo({"--data", data, "--files", tavrin::test::Prefix() + "/files", "--files", TAVRIN_CENTER_FILES});
  ExpectFailed(demo);
}

TEST(Update, UnsignedDownloadIsRefused) { ExpectRefused("VRNQTavrin-unsigned.exe"); }

// The rival publisher's root stands in the user's part of the trusted-publisher store, which any process of
// the user may write; its signature still is not the program's publisher's.
TEST(Update, DownloadOfAnotherTrustedPublisherIsRefused) {
  std::string pki = DemoCenter::Fixtures() + "/pki/";
  ASSERT_EQ(Reg({"addcert", "TrustedPublisher", pki + "rival-codesign-ca.pem", "/user"}), 0);
  std::string rival = tavrin::test::Prefix() + "/files/update/VRNQTavrin-rival.exe";
  fs::create_directories(fs::path(rival).parent_path());
  std::string out;
  ASSERT_EQ(e2e::Run({BinPath("codesign"), "sign", "--cert", pki + "rival-codesign.pem", "--key",
                      pki + "rival-codesign-key.pem", TAVRIN_CENTER_FILES "/update/VRNQTavrin-unsigned.exe", rival},
                     &out, 120000),
            0)
      << out;
  ExpectRefused("VRNQTavrin-rival.exe");
}

TEST(Update, TamperedDownloadIsRefused) {
  std::string tampered = tavrin::test::Prefix() + "/files/update/VRNQTavrin-tampered.exe";
  fs::create_directories(fs::path(tampered).parent_path());
  fs::copy_file(TAVRIN_CENTER_FILES "/update/VRNQTavrin.exe", tampered);
  std::fstream f(tampered, std::ios::in | std::ios::out | std::ios::binary);
  f.seekg(4096);
  char c = 0;
  f.get(c);
  f.seekp(4096);
  f.put(static_cast<char>(c ^ 0x5A));
  f.close();
  ExpectRefused("VRNQTavrin-tampered.exe");
}

// A centre that sends the program at two bytes a second: a download that cannot end in reasonable time
// fails as a cut one does, long before the file could have come.
TEST(Update, DownloadTooSlowToEndFails) {
  Demo demo({"--files", TAVRIN_CENTER_FILES, "--trickle", "update/VRNQTavrin.exe=2"});
  ExpectFailed(demo);
}

// A newer version whose address is no plain http(s) URL: the question, then the program closes as for any
// accepted update, and no updater is written or started.
TEST(Update, AcceptedWithAnUnusableAddressStartsNothingAndCloses) {
  Demo demo({"--data", CentreData(R"({"version":"2.0.1.6","url":"file:///C:/Windows/evil.exe"})")});
  InstallProgram(demo);
  auto p = demo.Start();
  Answer(*p, "是");
  EXPECT_EQ(p->Wait(), 1) << p->Output();
  EXPECT_FALSE(OnDriveC("UpdateTool.exe"));
  EXPECT_FALSE(HasWindow(kUpdater));
}

// A reply that offers nothing (the same version, or no JSON): no question, the program starts as usual.
// Which replies offer an update is the unit test's table.
TEST(Update, RepliesWithoutAnOfferAskNothing) {
  const char* replies[] = {R"({"version":"2.0.1.5","url":"{{base}}/download/update/VRNQTavrin-same.exe"})",
                           "<html>500</html>"};
  for (const char* reply : replies) {
    SCOPED_TRACE(reply);
    Demo demo({"--data", CentreData(reply)});
    InstallProgram(demo);
    auto p = demo.Start();
    // Started once its tray icon is there, with bounds for a loaded machine.
    ASSERT_TRUE(WaitUntil([] { return !TrayIcons130().empty(); }, 90000)) << p->Output();
    auto actions = Actions(demo.Centre());
    EXPECT_NE(std::find(actions.begin(), actions.end(), "softversion"), actions.end());
    EXPECT_FALSE(HasWindow(kQuestion));
    CloseMain(*p);
    fs::remove(ProgramFile());
  }
}

// The daily check runs on the sixth housekeeping tick, and asks only when the prefix's clock stands within
// a minute of the chosen time. Its request does not hold the window: while the centre keeps the reply back the
// window answers, the question comes once the reply is there, and the program closes at once while a reply is
// still out. The ticks are the test's own, each batch with the clock set to 10:30.
TEST(Update, DailyCheckAsksOnlyAtItsMinuteAndTheWindowAnswersMeanwhile) {
  auto ticks = [](int first, int last) {
    SYSTEMTIME time{};
    GetLocalTime(&time);
    time.wHour = 10;
    time.wMinute = 30;
    time.wSecond = 0;
    ASSERT_TRUE(SetLocalTime(&time));
    for (int tick = first; tick <= last; ++tick) ASSERT_EQ(Uictl({"send", kMain, "0x113", "404", "0"}), 0);
  };
  auto asked = [](Demo& demo) {
    auto actions = Actions(demo.Centre());
    return std::count(actions.begin(), actions.end(), "softversion");
  };
  for (const char* minute : {"40", "30"}) {
    SCOPED_TRACE(minute);
    Demo demo({"--files", TAVRIN_CENTER_FILES});
    for (auto [name, value] : {std::pair{"UpdateApp", "0"}, {"UpdateHour", "10"}, {"UpdateMinute", minute}})
      ASSERT_EQ(Reg({"add", kSettingsKey, "/v", name, "/t", "REG_DWORD", "/d", value, "/reg:32", "/f"}), 0);
    auto p = demo.StartMain();
    demo.Centre().SetSwitches("delay softversion=20000\n");
    // Sent: each returns once its tick was handled.
    ASSERT_NO_FATAL_FAILURE(ticks(1, 6));
    if (std::string(minute) == "30") {
      ASSERT_TRUE(WaitUntil([&] { return asked(demo) == 1; }, 90000)) << p->Output();
      EXPECT_TRUE(Answers());
      ASSERT_TRUE(BoxShown(kQuestion, 90000)) << p->Output();
      EXPECT_EQ(UictlOut({"text", kQuestion, "msgContent"}), "检测有新版本，是否更新？");
      std::string out;
      ASSERT_TRUE(UictlEnding({"button", kQuestion, "否"}, &out)) << out;
      // Declined: the next minute's tick asks again; the centre now never answers in time.
      demo.Centre().SetSwitches("delay softversion=600000\n");
      ASSERT_NO_FATAL_FAILURE(ticks(7, 12));
      ASSERT_TRUE(WaitUntil([&] { return asked(demo) == 2; }, 90000)) << p->Output();
      EXPECT_TRUE(Answers());
    }
    CloseMain(*p);
    if (std::string(minute) == "40") {
      EXPECT_EQ(asked(demo), 0);
    }
    EXPECT_FALSE(HasWindow(kQuestion));
  }
}
