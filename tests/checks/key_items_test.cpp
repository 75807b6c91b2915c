// The process tests and items 0 and 1: a key found over a fake sysfs tree, its certificates read from a
// SoftHSM2 token through the module name of its key type.
#include <gtest/gtest.h>

#include <ctime>

#include "../registry/cert_fixture.h"
#include "KeyItems.h"
#include "key_fixture.h"
#include "prefix_fixture.h"
#include "softhsm_token.h"
#include "usb_fixture.h"

namespace {

using keyitems::RunningProgram;

// The resident program runs at this path for the whole test. The cases show IsProcessRunning
// matching the whole path with its case but the file name without it; a path without the extension
// or in another folder does not match.
TEST(ProcessTests, PathIsExactAndTheFileNameIgnoresCase) {
  RunningProgram app(L"C:\\Drv\\App.exe");
  struct Case {
    const wchar_t* path;
    const wchar_t* exe;
    bool running;
  } cases[] = {
      {L"C:\\Drv\\App.exe", L"App.exe", true},
      {L"C:\\Drv\\App.exe", L"app.EXE", true},
      {L"c:\\drv\\App.exe", L"App.exe", false},  // the path is compared with its case
      {L"C:\\Drv\\App.exe", L"Other.exe", false},
      {L"C:\\Drv\\App", L"App", false},
      {L"C:\\Other\\App.exe", L"App.exe", false},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(IsProcessRunning(cases[i].path, cases[i].exe), cases[i].running) << "case " << i;
  // With only App.exe running, no browser is reported.
  EXPECT_FALSE(IsIeRunning());
}

TEST(ProcessTests, BrowserFoundByItsFileNameInAnyCase) {
  // The file name is in upper case here, so IsIeRunning must compare it without case.
  RunningProgram ie(L"C:\\Program Files\\Internet Explorer\\IEXPLORE.EXE");
  EXPECT_TRUE(IsIeRunning());
}

// Seconds in a day; the validity times below are whole seconds counted from time(nullptr).
constexpr int64_t kDay = 86400;

// Builds a DER certificate for a fixed subject issued by `issuer`, valid from 100 days ago until
// `notAfterFromNow` seconds from now; a negative value gives one that has already expired.
std::vector<unsigned char> Cert(int64_t notAfterFromNow, const std::string& issuer) {
  certfix::Spec spec;
  spec.subject = {{"C", "CN"}, {"CN", "Zhang San"}};
  spec.issuer = {{"C", "CN"}, {"CN", issuer}};
  spec.notBefore = time(nullptr) - 100 * kDay;
  spec.notAfter = time(nullptr) + notAfterFromNow;
  spec.keyUsage = "digitalSignature";
  return certfix::Make(spec);
}

// A mouse is the only USB device, so no built-in key type matches its vendor and product ids, and
// both items fail with their no-key texts.
TEST(KeyConnectItem, NoKeyFailsItemsZeroAndOne) {
  UsbFixture usb;
  usb.AddDevice("1-1", "046d", "c52b");  // a mouse
  AddBuiltInKeyTypes();
  std::wstring text;
  EXPECT_EQ(CheckKeyConnectItem(text), 0);
  EXPECT_EQ(text, L"USBKey未连接");
  EXPECT_EQ(CheckKeyCertStatusItem(text), 0);
  EXPECT_EQ(text, L"未检测到USBKey设备");
}

struct CertCase {
  const char* what;
  std::vector<std::pair<int64_t, const char*>> certs;  // days left (in seconds), issuer
  bool cspRegistered;
  int result;
  const wchar_t* text;
};

// Names a parameter by its `what` in gtest output instead of a dump of its bytes.
void PrintTo(const CertCase& c, std::ostream* os) { *os << c.what; }

class KeyCertItem : public testing::TestWithParam<CertCase> {};

// The plugged key has vid 096e and pid 0703, the ids of Record3003; its module is installed under
// that record's CSP dll name, and the item reads the certificates from the SoftHSM2 token "key0".
TEST_P(KeyCertItem, SumsTheStatesOfTheTokensCertificates) {
  const CertCase& c = GetParam();
  UsbFixture usb;
  usb.AddDevice("1-1", "096e", "0703");
  AddBuiltInKeyTypes();
  keyfix::SoftHsmToken::InstallModule(L"PelvanorthCsp11_3003.dll");
  // Without the CSP registered the item cannot reach the token, which the "no CSP" case checks.
  if (c.cspRegistered) keyfix::SoftHsmToken::RegisterCsp(kCspEpass3003);
  keyfix::SoftHsmToken token("key0");
  int n = 0;
  // Each certificate is stored under its own label: cert0, cert1 and so on.
  for (const auto& [left, issuer] : c.certs) token.WriteCertificate(Cert(left, issuer), "cert" + std::to_string(n++));

  std::wstring text;
  // The connect item passes in every case, whatever the token holds.
  EXPECT_EQ(CheckKeyConnectItem(text), 1);
  EXPECT_EQ(text, L"USBKey已连接");
  EXPECT_EQ(CheckKeyCertStatusItem(text), c.result);
  EXPECT_EQ(text, c.text);
}

// kExpiring is 30 days and an hour ahead, which the "expiring" case expects to be reported as
// about to expire; kExpired lies five days and a minute in the past.
const int64_t kValid = 400 * kDay, kExpiring = 30 * kDay + 3600, kExpired = -5 * kDay - 60;

// "Operation CA01", "Root CA" and "VRNQ" pass as issuers, while "Operation CA01 Test" and
// "Someone" make a certificate invalid; the "all faults" case fixes the order of the faults in the
// text: expiring, expired, invalid.
INSTANTIATE_TEST_SUITE_P(
    Tokens, KeyCertItem,
    testing::Values(
        CertCase{"valid", {{kValid, "Operation CA01"}, {kValid, "Root CA"}}, true, 1, L"所有证书状态正常"},
        CertCase{"expiring", {{kValid, "Operation CA01"}, {kExpiring, "VRNQ"}}, true, 0,
                 L"证书状态异常，存在即将到期的证书"},
        CertCase{"foreign issuer", {{kValid, "Operation CA01 Test"}}, true, 0, L"证书状态异常，存在无效的证书"},
        CertCase{"all faults",
                 {{kExpired, "Operation CA01"}, {kExpiring, "Operation CA01"}, {kValid, "Someone"}},
                 true,
                 0,
                 L"证书状态异常，存在即将到期的证书，存在已到期的证书，存在无效的证书"},
        CertCase{"empty token", {}, true, 0, L"未读取到USBKey证书，存在证书为空的USBKey"},
        CertCase{"no CSP", {{kValid, "Operation CA01"}}, false, 0, L"未读取到USBKey证书"}),
    [](const testing::TestParamInfo<CertCase>& info) {
      // Test names take only letters, digits and underscores, so "foreign issuer" becomes
      // "foreign_issuer".
      std::string name = info.param.what;
      for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

// Two keys of vendor 096e, pids 0703 and 0702, have tokens key0 and key1; key1 holds no
// certificate, so the item fails though key0's certificate is valid.
TEST(KeyCertItem, AnEmptyKeyBesideAFullOneIsNamed) {
  UsbFixture usb;
  usb.AddDevice("1-1", "096e", "0703");
  usb.AddDevice("1-2", "096e", "0702");
  AddBuiltInKeyTypes();
  keyfix::SoftHsmToken::InstallModule(L"PelvanorthCsp11_3003.dll");
  keyfix::SoftHsmToken::RegisterCsp(kCspEpass3003);
  keyfix::SoftHsmToken full("key0");
  full.WriteCertificate(Cert(kValid, "Operation CA01"), "sign");
  keyfix::SoftHsmToken empty("key1");
  std::wstring text;
  EXPECT_EQ(CheckKeyCertStatusItem(text), 0);
  EXPECT_EQ(text, L"证书状态异常，存在证书为空的USBKey");
}

}  // namespace
