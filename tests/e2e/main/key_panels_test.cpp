// The USB-key rows and panels of the real program: a key with a SoftHSM2 token (its module installed under
// the key type's name) plugged in and out through the prefix's sysfs tree and uictl's device events,
// a check run with it, the driver repair through the software manager, and a key removed during a run.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../registry/cert_fixture.h"
#include "layer/paths.h"
#include "prefix_fixture.h"
#include "softhsm_token.h"
#include "tavrin_e2e.h"

using namespace e2e;

namespace {

constexpr int64_t kDay = 86400;
constexpr char kPassed[] = "bkimage=file='check_small_icons.png' source='0,0,16,16' ";
constexpr char kFailed[] = "bkimage=file='check_small_icons.png' source='32,0,48,16' ";
constexpr int kSlow = 90000;  // a run, a download and an installer of a sanitizer build on a busy machine

std::string Row(int item) { return UictlOut({"text", kMain, "sys_check_item" + std::to_string(item)}); }
std::string Look(const std::string& control) { return UictlOut({"look", kMain, control}); }
std::string State(const std::string& control) { return UictlOut({"state", kMain, control}); }
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
bool Icon(int item, const char* icon) { return Has(Look("loading_gif" + std::to_string(item)), std::string(icon) + "\n"); }

// A control's laid-out height ("find" answers x y w h visible enabled).
int Height(const std::string& control) {
  std::istringstream in(UictlOut({"find", kMain, control}));
  int x = 0, y = 0, w = 0, h = -1;
  in >> x >> y >> w >> h;
  return h;
}

std::vector<std::string> Lines(const std::string& control) {
  std::vector<std::string> lines;
  std::istringstream in(UictlOut({"list", kMain, control}));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<unsigned char> Cert(const std::string& cn, int64_t notAfterFromNow) {
  certfix::Spec spec;
  spec.subject = {{"C", "CN"}, {"CN", cn}};
  spec.issuer = {{"C", "CN"}, {"CN", "Operation CA01"}};
  spec.notBefore = time(nullptr) - 100 * kDay;
  spec.notAfter = time(nullptr) + notAfterFromNow;
  spec.keyUsage = "digitalSignature";
  return certfix::Make(spec);
}

// The ePass3003 key's token with a valid, an expiring and an expired certificate; its module and CSP
// installed as the maker's driver would.
void MakeKeyToken() {
  keyfix::SoftHsmToken::InstallModule(L"PelvanorthCsp11_3003.dll");
  keyfix::SoftHsmToken::RegisterCsp(L"EnterSafe ePass3003 CSP for PELVANORTH v1.0");
  static std::unique_ptr<keyfix::SoftHsmToken> token;
  token = std::make_unique<keyfix::SoftHsmToken>("key0");
  token->WriteCertificate(Cert("Valid", 200 * kDay + 3600), "valid");
  token->WriteCertificate(Cert("Expiring", 30 * kDay + 3600), "expiring");
  token->WriteCertificate(Cert("Expired", -5 * kDay - 60), "expired");
  ASSERT_EQ(token->SlotIndex(), 0) << "the first key of its family reads slot 0";
}

// A key's device in the program's sysfs tree (Demo::Start points TAVRIN_USB_SYSFS at it), and its path.
struct Device {
  const char* folder;
  const char* product;
  const char* serial;
};
constexpr Device kEpass3003{"1-1", "0703", "DEMO0001"}, kEpass3000Gm{"1-2", "0811", "DEMO0002"};

std::string FolderOf(const Device& d) { return tavrin::test::Prefix() + "/usb-sysfs/" + d.folder; }
std::string PathOf(const Device& d) {
  return std::string("\\\\?\\USB#VID_096E&PID_") + d.product + "#" + d.serial + "#{A5DCBF10-6530-11D2-901F-00C04FB951ED}";
}
void AddDevice(const Device& d = kEpass3003) {
  std::filesystem::create_directories(FolderOf(d));
  for (auto [file, value] : {std::pair{"idVendor", "096e"}, {"idProduct", d.product}, {"bcdDevice", "0100"}, {"serial", d.serial}})
    std::ofstream(FolderOf(d) + "/" + file) << value << "\n";
}
void PlugIn(const Device& d = kEpass3003) {
  AddDevice(d);
  ASSERT_EQ(Uictl({"usb", kMain, "arrival", PathOf(d)}), 0);
}
void Unplug(const Device& d = kEpass3003) {
  std::filesystem::remove_all(FolderOf(d));
  ASSERT_EQ(Uictl({"usb", kMain, "removal", PathOf(d)}), 0);
}

void WaitForDriverList(const DemoCenter& centre) {
  ASSERT_TRUE(WaitUntil([&] {
    std::vector<std::string> a = Actions(centre);
    return std::find(a.begin(), a.end(), "help") != a.end();
  }, 30000));
}

void RunCheck() {
  ASSERT_EQ(Uictl({"click", kMain, "btn_check"}), 0);
  ASSERT_TRUE(WaitUntil([] { return Has(UictlOut({"text", kMain, "sys_check_tip"}), "检测完毕"); }, kSlow))
      << UictlOut({"text", kMain, "sys_check_tip"});
}

// A key type's module made the inflating module of the key tests (SoftHSM2's, so the same token): held, a
// read of a key of that type waits in its C_Initialize, as in a module that takes long or hangs.
class HeldModule {
 public:
  explicit HeldModule(const std::wstring& dll) : file_(*layer::ToLinuxPath(L"C:\\Windows\\System32\\" + dll)) {
    keyfix::SoftHsmToken::InstallModule(dll, INFLATING_P11_MODULE);
  }
  ~HeldModule() { Release(); }
  void Hold() {
    std::filesystem::remove(file_ + ".held");
    std::ofstream(file_ + ".hold") << "1";
  }
  void Release() { std::filesystem::remove(file_ + ".hold"); }
  bool Waiting() const { return std::filesystem::exists(file_ + ".held"); }  // a read waits in it

 private:
  std::string file_;
};

// The program has ended as a user sees it: no window and no tray icon left.
void ExpectNothingLeft() {
  EXPECT_TRUE(Windows().empty());
  EXPECT_TRUE(TrayIcons130().empty());
}

const char kHeader[] = "瓦兰特科技(型号: ePass3003)";

// The certificate panel: the key's header, then its list with one row per certificate.
void ExpectThreeCertificates() {
  std::vector<std::string> cert = Lines("detail_info_layout1");
  ASSERT_EQ(cert.size(), 2u) << UictlOut({"list", kMain, "detail_info_layout1"});
  EXPECT_EQ(cert[0], kHeader);
  for (const char* part : {"Valid 有效期至: ", " 您的证书状态正常",
                           " {c #ea9066}您的证书有效期还有30天过期，请登录系统并更新证书{c}",
                           " {c #ff0000}您的证书已过期，请重新申请{c}", "Expired 有效期至: "})
    EXPECT_TRUE(Has(cert[1], part)) << part << "\n" << cert[1];
  EXPECT_TRUE(Has(State("ukey_cert_panel"), "visible=1"));
  EXPECT_TRUE(Has(State("cert_detail_info_checkbox"), "visible=1 enabled=1 selected=1"));
}

}  // namespace

// Before any run: plugging the key in shows row 0 and the first two panels once its certificates are
// read; the expander folds the key's list; unplugging empties them; an arrival just before the end.
TEST(KeyPanels, KeyPluggedInAndOutBeforeARun) {
  MakeKeyToken();
  Demo demo;
  auto p = demo.StartMain();
  WaitForDriverList(demo.Centre());
  EXPECT_TRUE(Has(State("ukey_cert_panel"), "visible=0"));

  PlugIn();
  ASSERT_TRUE(WaitUntil([] { return Row(0) == "USBKey连接状态(USBKey已连接)"; })) << p->Output();
  EXPECT_TRUE(Icon(0, kPassed));
  EXPECT_EQ(Lines("detail_info_layout0"), std::vector<std::string>{"型号：ePass3003"});
  EXPECT_TRUE(Has(State("ukey_device_panel"), "visible=1"));
  EXPECT_TRUE(Has(State("ukey_detail_info_checkbox"), "visible=1 enabled=1 selected=1"));
  ExpectThreeCertificates();
  EXPECT_EQ(Row(1), "USBKey中证书状态") << "no run yet: the row stays";
  EXPECT_TRUE(Has(p->Output(), "KeyInserted \n"));

  // Folding the key's list shrinks the panel by the list's height; the device panel's check box.
  ASSERT_TRUE(WaitUntil([] { return Height("ukey_cert_panel") == 25 + 3 * 25; })) << Height("ukey_cert_panel");
  ASSERT_EQ(Uictl({"click", kMain, "ukey_cert_list"}), 0);
  ASSERT_TRUE(WaitUntil([] { return Has(State("ukey_cert_list"), "selected=0"); }));
  ASSERT_TRUE(WaitUntil([] { return Height("ukey_cert_panel") == 25; })) << Height("ukey_cert_panel");
  ASSERT_EQ(Uictl({"click", kMain, "ukey_cert_list"}), 0);
  ASSERT_TRUE(WaitUntil([] { return Height("ukey_cert_panel") == 100; })) << Height("ukey_cert_panel");
  ASSERT_EQ(Uictl({"click", kMain, "ukey_detail_info_checkbox"}), 0);
  ASSERT_TRUE(WaitUntil([] { return Has(State("ukey_device_panel"), "visible=0"); }));
  ASSERT_EQ(Uictl({"click", kMain, "ukey_detail_info_checkbox"}), 0);
  ASSERT_TRUE(WaitUntil([] { return Has(State("ukey_device_panel"), "visible=1"); }));

  Unplug();
  ASSERT_TRUE(WaitUntil([] { return Row(0) == "USBKey连接状态(USBKey未连接)"; }));
  EXPECT_TRUE(Icon(0, kFailed));
  for (const char* hidden : {"ukey_device_panel", "ukey_detail_info_checkbox", "ukey_cert_panel", "cert_detail_info_checkbox"})
    EXPECT_TRUE(Has(State(hidden), "visible=0")) << hidden;
  EXPECT_EQ(Row(1), "USBKey中证书状态");

  // A refresh thread may still read the token when the program ends: the end stays clean, with the exit
  // code and nothing left on the screen.
  PlugIn();
  CloseMain(*p);
  ExpectNothingLeft();
  EXPECT_FALSE(Has(p->Output(), "Sanitizer")) << p->Output();
}

// A run with the key attached: its certificate states in row 1 and its panel, its driver missing in rows
// 2 and 3; the panel's "修复" installs the driver through the software manager; a second run loses the key
// half-way and rows 0 and 1 follow the removal.
TEST(KeyPanels, RunWithTheKeyRepairOfItsDriverAndRemovalDuringARun) {
  MakeKeyToken();
  Demo demo({"--files", TAVRIN_CENTER_FILES});
  AddDevice();
  auto p = demo.StartMain();
  WaitForDriverList(demo.Centre());
  RunCheck();

  EXPECT_EQ(Row(0), "USBKey连接状态(USBKey已连接)");
  EXPECT_TRUE(Icon(0, kPassed));
  EXPECT_EQ(Row(1), "USBKey中证书状态(证书状态异常，存在即将到期的证书，存在已到期的证书)");
  EXPECT_TRUE(Icon(1, kFailed));
  ExpectThreeCertificates();
  EXPECT_EQ(Lines("detail_info_layout0"), std::vector<std::string>{"型号：ePass3003"});
  // Only the attached key's driver gets a row: it is not installed.
  const std::string missing = "ePass3003驱动程序{c #ea9066}(驱动未安装){c}";
  EXPECT_EQ(Lines("detail_info_layout2"), std::vector<std::string>{missing + " 修复"});
  EXPECT_EQ(Row(2), "USBKey驱动是否安装(未安装ePass3003驱动程序 )");
  EXPECT_TRUE(Has(Look("sys_check_item2"), "tooltip=USBKey驱动是否安装(未安装ePass3003驱动程序 )"));
  EXPECT_TRUE(Icon(2, kFailed));
  EXPECT_TRUE(Has(State("repair_driver_btn"), "visible=1 enabled=1"));
  EXPECT_EQ(Row(3), "USBKey驱动状态(未检测到已安装的驱动，请先安装驱动)");
  EXPECT_TRUE(Icon(3, kFailed));
  EXPECT_TRUE(Has(State("ukey_driver_status_panel"), "visible=0"));
  EXPECT_EQ(UictlOut({"text", kMain, "sys_check_tip"}), "检测完毕，您的环境检测异常，请立即修复");

  ASSERT_EQ(Uictl({"click", kMain, "repair_driver_btn"}), 0);
  ASSERT_TRUE(WaitUntil([] { return Row(2) == "USBKey驱动是否安装(驱动已安装)"; }, kSlow)) << Row(2) << p->Output();
  EXPECT_TRUE(Icon(2, kPassed));
  EXPECT_EQ(Lines("detail_info_layout2"), std::vector<std::string>{"ePass3003驱动程序(驱动已安装) 修复"});
  EXPECT_TRUE(Has(State("repair_driver_btn"), "visible=0"));
  EXPECT_EQ(Reg({"query", "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ePass3003-Pelvanorth", "/reg:32"}), 0);

  // The key goes once row 1 has its result; the run goes on with items 2-21.
  ASSERT_EQ(Uictl({"click", kMain, "btn_check"}), 0);
  ASSERT_TRUE(WaitUntil([] { return Has(Row(1), "证书状态异常"); }, kSlow)) << Row(1);
  Unplug();
  ASSERT_TRUE(WaitUntil([] { return Row(0) == "USBKey连接状态(USBKey未连接)"; }));
  ASSERT_TRUE(WaitUntil([] { return Has(UictlOut({"text", kMain, "sys_check_tip"}), "检测完毕"); }, kSlow));
  EXPECT_EQ(Row(0), "USBKey连接状态(USBKey未连接)");
  EXPECT_TRUE(Icon(0, kFailed));
  EXPECT_EQ(Row(1), "USBKey中证书状态(未检测到USBKey设备)");
  EXPECT_TRUE(Icon(1, kFailed));
  for (const char* hidden : {"ukey_device_panel", "ukey_cert_panel"}) EXPECT_TRUE(Has(State(hidden), "visible=0")) << hidden;
  CloseMain(*p);
}

// Two keys before any run; one goes. The enumeration empties the certificates of the key that stays, and
// nothing of a run reads them again: they are read anew and shown again.
TEST(KeyPanels, KeyLeftAfterAnotherIsRemovedShowsItsCertificatesAgain) {
  MakeKeyToken();
  // The ePass3000GM key's module shows the same token (the first of its family reads slot 0 too).
  keyfix::SoftHsmToken::InstallModule(L"Pelvanorth_3000GM.dll");
  keyfix::SoftHsmToken::RegisterCsp(L"EnterSafe ePass3000GM For Pelvanorth CSP v1.0");
  Demo demo;
  auto p = demo.StartMain();
  WaitForDriverList(demo.Centre());
  PlugIn(kEpass3003);
  PlugIn(kEpass3000Gm);
  ASSERT_TRUE(WaitUntil([] { return Lines("detail_info_layout0").size() == 2 && Lines("detail_info_layout1").size() == 4; }))
      << UictlOut({"list", kMain, "detail_info_layout1"});
  EXPECT_EQ(Lines("detail_info_layout1")[2], "瓦兰特科技(型号: ePass3000GM)");

  Unplug(kEpass3000Gm);
  ASSERT_TRUE(WaitUntil([] {
    std::vector<std::string> cert = Lines("detail_info_layout1");
    return cert.size() == 2 && Has(cert[1], "Valid 有效期至: ");
  })) << UictlOut({"list", kMain, "detail_info_layout1"});
  ExpectThreeCertificates();
  EXPECT_EQ(Lines("detail_info_layout0"), std::vector<std::string>{"型号：ePass3003"});
  EXPECT_EQ(Row(0), "USBKey连接状态(USBKey已连接)");
  CloseMain(*p);
}

// A key whose module takes long to read: the window answers at every step (the usage report's read at the
// start, a second key's arrival and its removal while that read waits, a removal after a run, whose
// certificate-state item reads the key), and the rows show the result once the reads end.
TEST(KeyPanels, WindowAnswersWhileAKeyModuleReads) {
  MakeKeyToken();
  HeldModule module(L"PelvanorthCsp11_3003.dll");
  keyfix::SoftHsmToken::InstallModule(L"Pelvanorth_3000GM.dll");
  keyfix::SoftHsmToken::RegisterCsp(L"EnterSafe ePass3000GM For Pelvanorth CSP v1.0");
  Demo demo;
  AddDevice();  // there at the start: the usage report reads it
  module.Hold();
  auto p = demo.StartMain();
  ASSERT_TRUE(WaitUntil([&] { return module.Waiting(); })) << p->Output();
  EXPECT_TRUE(Answers()) << "the usage report's read";
  PlugIn(kEpass3000Gm);
  EXPECT_TRUE(Answers()) << "a second arrival";
  Unplug(kEpass3000Gm);
  EXPECT_TRUE(Answers()) << "a removal";
  EXPECT_EQ(Row(0), "USBKey连接状态") << "nothing read yet";

  module.Release();
  ASSERT_TRUE(WaitUntil([] {
    std::vector<std::string> cert = Lines("detail_info_layout1");
    return Row(0) == "USBKey连接状态(USBKey已连接)" && cert.size() == 2 && Has(cert[1], "Valid 有效期至: ");
  })) << UictlOut({"list", kMain, "detail_info_layout1"});
  ExpectThreeCertificates();
  EXPECT_EQ(Lines("detail_info_layout0"), std::vector<std::string>{"型号：ePass3003"});
  std::string report;
  ASSERT_TRUE(WaitUntil([&] {
    for (const CenterLogLine& l : demo.Centre().Log())
      if (l.name == "dataRecord") report = l.body;
    return !report.empty();
  })) << p->Output();
  const std::string cert = report.substr(report.find("&certinfo=") + 10);
  EXPECT_TRUE(cert == "Valid" || cert == "Expiring" || cert == "Expired") << report;

  RunCheck();
  PlugIn(kEpass3000Gm);
  ASSERT_TRUE(WaitUntil([] { return Lines("detail_info_layout0").size() == 2; }));
  module.Hold();
  Unplug(kEpass3000Gm);
  ASSERT_TRUE(WaitUntil([&] { return module.Waiting(); }));
  EXPECT_TRUE(Answers()) << "a removal after a run";
  module.Release();
  ASSERT_TRUE(WaitUntil([] { return Lines("detail_info_layout0").size() == 1; }));
  EXPECT_EQ(Row(1), "USBKey中证书状态(证书状态异常，存在即将到期的证书，存在已到期的证书)");
  EXPECT_TRUE(Icon(1, kFailed));
  ExpectThreeCertificates();
  CloseMain(*p);
}

// A key whose module hangs: either quit order ends the program within its bound all the same, and a new
// start shows its window while the read would still wait.
TEST(KeyPanels, QuitOrderEndsTheProgramWhileAKeyModuleHangs) {
  MakeKeyToken();
  HeldModule module(L"PelvanorthCsp11_3003.dll");
  Demo demo;
  const struct {
    const char* name;
    std::function<bool(std::string*)> quit;
  } orders[] = {
      {"SC_CLOSE lParam 1", [](std::string* out) { return UictlEnding({"send", kMain, "0x112", "0xF060", "1"}, out); }},
      {"tray exit", [](std::string* out) { return ChooseTrayCommand("exit", out); }},
  };
  for (const auto& order : orders) {
    SCOPED_TRACE(order.name);
    auto p = demo.StartMain();
    module.Hold();
    PlugIn();
    ASSERT_TRUE(WaitUntil([&] { return module.Waiting(); })) << p->Output();
    std::string out;
    ASSERT_TRUE(order.quit(&out)) << out;
    // Far beyond the end's bound, far below a wait for the module.
    EXPECT_EQ(p->Wait(30000), 1) << p->Output();
    ExpectNothingLeft();
  }
  auto p = demo.StartMain();
  EXPECT_TRUE(Answers());
  CloseMain(*p);
}
