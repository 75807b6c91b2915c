// The browser security items over the prefix's registry: each item's pass, fail and repair, refused writes,
// and the Internet Explorer versions that decide the ActiveX, script-patch and filtering items.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "IeSecurityItems.h"
#include "UpdateLaunch.h"
#include "layer/paths.h"
#include "prefix_fixture.h"
#include "registry_seed.h"

namespace {

// The Internet Settings key that every zone and zone-map path below is built from, used under both
// HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE.
const std::wstring kSettings = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
// Ends in a backslash so a zone number can be appended: zone 3 for the security level item, zone 2
// for the trusted-zone items.
const std::wstring kZones = kSettings + L"\\Zones\\";
const std::wstring kTrustedZone = kZones + L"2";
// One key per host under this prefix, holding one DWORD per scheme.
const std::wstring kDomains = kSettings + L"\\ZoneMap\\Domains\\";
// Range keys are numbered, so the tests append 1, 2, 3 or 4 to this prefix.
const std::wstring kRanges = kSettings + L"\\ZoneMap\\Ranges\\Range";
const std::wstring kStyles = L"Software\\Microsoft\\Internet Explorer\\Styles";
const std::wstring kFiltering = L"Software\\Microsoft\\Internet Explorer\\Safety\\ActiveXFiltering";
// The trusted-zone values the ActiveX item covers; after its repair 120B holds 3 and every other
// one holds 0.
const wchar_t* const kActiveXValues[] = {L"2201", L"1405", L"1201", L"2000", L"120B", L"1004", L"1001",
                                         L"2702", L"1209", L"1208", L"1200", L"270C", L"120A"};

using Item = int (*)(std::wstring&);

// The text starts as "old" so that an item which leaves the message untouched fails the
// comparison; the result is checked here and the message handed back for the caller to compare.
std::wstring Result(Item item, int expected) {
  std::wstring text = L"old";
  EXPECT_EQ(item(text), expected);
  return text;
}

// The machine-wide RecommendedLevel is the target: the repair copies it into the user's
// CurrentLevel, and only then does the check pass.
TEST(SecurityLevelItem, InternetZoneAtItsRecommendedLevel) {
  seed::Dword(HKEY_LOCAL_MACHINE, kZones + L"3", L"RecommendedLevel", URLTEMPLATE_MEDHIGH);
  seed::Dword(HKEY_CURRENT_USER, kZones + L"3", L"CurrentLevel", URLTEMPLATE_HIGH);
  EXPECT_EQ(Result(CheckDefaultSecurityLevelItem, 0), L"浏览器不是默认安全级别");
  EXPECT_EQ(Result(RepairDefaultSecurityLevelItem, 1), L"默认安全级别修复成功");
  EXPECT_EQ(seed::ReadDword(HKEY_CURRENT_USER, kZones + L"3", L"CurrentLevel"), DWORD(URLTEMPLATE_MEDHIGH));
  EXPECT_EQ(Result(CheckDefaultSecurityLevelItem, 1), L"当前为默认安全级别");
}

// With no zone key both the check and the repair fail; then, with the key present but writes
// refused, the repair fails and CurrentLevel keeps its old value.
TEST(SecurityLevelItem, NoZoneOrARefusedWriteFails) {
  EXPECT_EQ(Result(CheckDefaultSecurityLevelItem, 0), L"浏览器不是默认安全级别");
  EXPECT_EQ(Result(RepairDefaultSecurityLevelItem, 0), L"默认安全级别修复失败");

  seed::Dword(HKEY_CURRENT_USER, kZones + L"3", L"CurrentLevel", URLTEMPLATE_HIGH);
  seed::Dword(HKEY_CURRENT_USER, kZones + L"3", L"RecommendedLevel", URLTEMPLATE_MEDHIGH);
  seed::Deny(HKEY_CURRENT_USER, kZones + L"3");
  EXPECT_EQ(Result(RepairDefaultSecurityLevelItem, 0), L"默认安全级别修复失败");
  EXPECT_EQ(seed::ReadDword(HKEY_CURRENT_USER, kZones + L"3", L"CurrentLevel"), DWORD(URLTEMPLATE_HIGH));
}

// Seeds the wanted domains and addresses as REG_MULTI_SZ lists under the tool key in
// HKEY_LOCAL_MACHINE, which the trusted-site check and repair compare against.
void TrustedSiteSettings() {
  seed::Strings(HKEY_LOCAL_MACHINE, seed::kToolKey, L"TrustedSiteDomains", REG_MULTI_SZ,
                {L"a.example", L"b.example"});
  seed::Strings(HKEY_LOCAL_MACHINE, seed::kToolKey, L"TrustedSiteAddresses", REG_MULTI_SZ,
                {L"192.0.2.10", L"192.0.2.11"});
}

TEST(TrustedSitesItem, RepairFillsTheGapsOfDomainsAndRanges) {
  TrustedSiteSettings();
  // a.example is there (in the restricted zone, which still counts); 192.0.2.10 only after a gap.
  seed::Dword(HKEY_CURRENT_USER, kDomains + L"a.example", L"http", 4);
  seed::Dword(HKEY_CURRENT_USER, kDomains + L"a.example", L"https", 4);
  seed::Strings(HKEY_CURRENT_USER, kRanges + L"1", L":Range", REG_SZ, {L"192.0.2.99"});
  seed::Strings(HKEY_CURRENT_USER, kRanges + L"3", L":Range", REG_SZ, {L"192.0.2.10"});
  EXPECT_TRUE(IsTrustedDomain(L"a.example"));
  EXPECT_FALSE(IsTrustedDomain(L"b.example"));
  EXPECT_FALSE(IsTrustedRange(L"192.0.2.10"));
  EXPECT_EQ(Result(CheckTrustedSitesItem, 0), L"未加入可信任站点");

  EXPECT_EQ(Result(RepairTrustedSitesItem, 1), L"信任站点修复成功");
  for (const wchar_t* domain : {L"a.example", L"b.example"})
    for (const wchar_t* scheme : {L"http", L"https"})
      EXPECT_EQ(seed::ReadDword(HKEY_CURRENT_USER, kDomains + domain, scheme), 2u) << domain << scheme;
  EXPECT_EQ(seed::ReadText(HKEY_CURRENT_USER, kRanges + L"2", L":Range"), L"192.0.2.10");
  EXPECT_EQ(seed::ReadDword(HKEY_CURRENT_USER, kRanges + L"2", L"https"), 2u);
  EXPECT_EQ(seed::ReadText(HKEY_CURRENT_USER, kRanges + L"4", L":Range"), L"192.0.2.11");
  EXPECT_EQ(Result(CheckTrustedSitesItem, 1), L"已加入可信任站点");
}

TEST(TrustedSitesItem, EveryEntryIsTriedAfterARefusal) {
  TrustedSiteSettings();
  // Only a.example's key is refused; the repair reports failure but still writes b.example and
  // both ranges, so one refused entry does not stop the rest.
  seed::Deny(HKEY_CURRENT_USER, kDomains + L"a.example");
  EXPECT_EQ(Result(RepairTrustedSitesItem, 0), L"信任站点修复失败");
  EXPECT_FALSE(seed::KeyExists(HKEY_CURRENT_USER, kDomains + L"a.example"));
  EXPECT_TRUE(IsTrustedDomain(L"b.example"));
  EXPECT_TRUE(IsTrustedRange(L"192.0.2.10"));
  EXPECT_TRUE(IsTrustedRange(L"192.0.2.11"));
}

// Without the tool's lists nothing can be trusted, so the check fails and the repair cannot
// succeed either.
TEST(TrustedSitesItem, WithoutTheSettingsNothingIsTrusted) {
  EXPECT_EQ(Result(CheckTrustedSitesItem, 0), L"未加入可信任站点");
  EXPECT_EQ(Result(RepairTrustedSitesItem, 0), L"信任站点修复失败");
}

// Error texts carry the code in hex: 0x00000002 first because the Internet Settings key is absent,
// then, once ProxyEnable has created the key, because SecureProtocols is missing.
TEST(SecureProtocolsItem, ChecksAndRepairsTheWantedVersions) {
  EXPECT_EQ(Result(CheckSecureProtocolsItem, 0), L"打开注册表时发生错误：0x00000002");
  EXPECT_EQ(Result(RepairSecureProtocolsItem, 0), L"打开注册表时发生错误：0x00000002");
  seed::Dword(HKEY_CURRENT_USER, kSettings, L"ProxyEnable", 0);
  EXPECT_EQ(Result(CheckSecureProtocolsItem, 0), L"查询注册表时发生错误：0x00000002");
  seed::Dword(HKEY_CURRENT_USER, kSettings, L"SecureProtocols", 0xA0);
  EXPECT_EQ(Result(CheckSecureProtocolsItem, 0), L"未设置SSL/TLS");
  EXPECT_EQ(Result(RepairSecureProtocolsItem, 1), L"修复TLS/SSL成功");
  // 2688 is 0xA80, the value the demo prefix export test also expects.
  EXPECT_EQ(seed::ReadDword(HKEY_CURRENT_USER, kSettings, L"SecureProtocols"), 2688u);
  EXPECT_EQ(Result(CheckSecureProtocolsItem, 1), L"已设置SSL/TLS");

  seed::Dword(HKEY_CURRENT_USER, kSettings, L"SecureProtocols", 0xA0);
  // Refused writes make the repair fail with 0x00000005, and the old 0xA0 must survive it.
  seed::Deny(HKEY_CURRENT_USER, kSettings);
  EXPECT_EQ(Result(RepairSecureProtocolsItem, 0), L"修复SSL/TLS错误：0x00000005");
  EXPECT_EQ(seed::ReadDword(HKEY_CURRENT_USER, kSettings, L"SecureProtocols"), 0xA0u);
}

// The three items share the trusted-zone key and differ only in the action value they read and the
// texts they give.
TEST(TrustedZoneActionItems, EachActionMustBeAllowed) {
  struct Case {
    Item check, repair;
    const wchar_t* value;
    const wchar_t *passed, *failed, *repaired, *repairFailed;
  } cases[] = {
      {CheckMixedContentItem, RepairMixedContentItem, L"1609", L"已开启显示混合内容设置", L"未开启显示混合内容设置",
       L"显示混合内容设置修复成功", L"显示混合内容设置修复失败"},
      {CheckCrossDomainDataItem, RepairCrossDomainDataItem, L"1406", L"已开启通过域访问数据源设置",
       L"未开启通过域访问数据源", L"通过域访问数据源设置修复成功", L"通过域访问数据源设置修复失败"},
      {CheckCrossDomainFramesItem, RepairCrossDomainFramesItem, L"1607", L"已开启跨域浏览窗口和框架设置",
       L"未开启跨域浏览窗口和框架设置", L"跨域浏览窗口和框架设置修复成功", L"跨域浏览窗口和框架设置修复失败"},
  };
  // CurrentLevel is seeded first so that the zone key exists and the first check sees only the
  // action value missing.
  seed::Dword(HKEY_CURRENT_USER, kTrustedZone, L"CurrentLevel", URLTEMPLATE_MEDIUM);
  for (const Case& c : cases) {
    EXPECT_EQ(Result(c.check, 0), c.failed);  // missing: the browser would ask
    // An explicit disallow fails just like a missing value; the repair writes 0, and only then
    // does the check pass.
    seed::Dword(HKEY_CURRENT_USER, kTrustedZone, c.value, URLPOLICY_DISALLOW);
    EXPECT_EQ(Result(c.check, 0), c.failed);
    EXPECT_EQ(Result(c.repair, 1), c.repaired);
    EXPECT_EQ(seed::ReadDword(HKEY_CURRENT_USER, kTrustedZone, c.value), 0u);
    EXPECT_EQ(Result(c.check, 1), c.passed);
  }
  // With the zone key refused after all three repairs, each item's repair gives its own failure
  // text.
  seed::Deny(HKEY_CURRENT_USER, kTrustedZone);
  for (const Case& c : cases) EXPECT_EQ(Result(c.repair, 0), c.repairFailed);
}

// Each case seeds the Windows version, the IE version and MaxScriptStatements; a value of
// 0xFFFFFFFF counts as patched, and only Windows 6.1 with IE 8 and the default 5000000 fails.
TEST(ScriptPatchItem, NeededOnlyBeforeWindows8WithInternetExplorer8OrOlder) {
  struct Case {
    int windowsMajor, windowsMinor, ie;
    bool patched;
    int result;
    const wchar_t* text;
  } cases[] = {
      {6, 1, 9, false, 1, L"无需安装脚本补丁程序"},
      {10, 0, 8, false, 1, L"无需安装脚本补丁程序"},
      {6, 1, 8, false, 0, L"未安装脚本补丁程序"},
      {6, 1, 8, true, 1, L"已安装脚本补丁程序"},
  };
  for (const Case& c : cases) {
    seed::WindowsVersion(c.windowsMajor, c.windowsMinor);
    seed::IeVersion(c.ie);
    seed::Dword(HKEY_CURRENT_USER, kStyles, L"MaxScriptStatements", c.patched ? 0xFFFFFFFF : 5000000);
    EXPECT_EQ(Result(CheckScriptPatchItem, c.result), c.text) << c.windowsMajor << " " << c.ie;
  }
}

// The package is opened on the desktop: the opener stands in for the installer.
void UseOpener(const std::string& script) {
  // The script is written into the prefix as an executable shell file, and TAVRIN_URL_OPENER
  // points at it, so the repair's opening of the package runs this script with the package as $1.
  std::string path = tavrin::test::Prefix() + "/opener.sh";
  std::ofstream(path) << "#!/bin/sh\n" << script << "\n";
  ASSERT_EQ(chmod(path.c_str(), 0755), 0);
  setenv("TAVRIN_URL_OPENER", path.c_str(), 1);
}

TEST(ScriptPatchItem, RepairWritesThePackageOpensItAndJudgesByTheRegistry) {
  seed::WindowsVersion(6, 1);
  seed::IeVersion(8);
  // The test build's reg tool, used by the opener to set MaxScriptStatements as the installer
  // would, so that the repair's own look at the registry finds the patch.
  std::string reg = std::string(TAVRIN_TEST_BIN_DIR) + "/reg";
  // The opener is given the checked copy's descriptor, whose name resolves to no folder.
  UseOpener("cp \"$1\" \"$TAVRIN_PREFIX/opened.msi\" && \"" + reg +
            "\" add \"HKCU\\Software\\Microsoft\\Internet Explorer\\Styles\" /v MaxScriptStatements /t REG_DWORD "
            "/d 0xffffffff /f >/dev/null");
  EXPECT_EQ(Result(RepairScriptPatchItem, 1), L"补丁程序安装成功");
  // The package stored in the binary's resources, which the opener's copy must match byte for
  // byte.
  HRSRC package = FindResourceW(nullptr, MAKEINTRESOURCEW(IDR_SCRIPT_PATCH_MSI), L"BIN");
  ASSERT_TRUE(package);
  std::string bytes(static_cast<const char*>(LockResource(LoadResource(nullptr, package))),
                    SizeofResource(nullptr, package));
  std::ifstream opened(tavrin::test::Prefix() + "/opened.msi", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(opened), {}), bytes);
  // Written into the folder that only its user may open, as the checked open requires.
  struct stat folder {};
  // The folder the package was written into must have mode 0700.
  ASSERT_EQ(stat(layer::ToLinuxPath(PrivateTempPath(L"")).value_or("").c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  EXPECT_EQ(Result(CheckScriptPatchItem, 1), L"已安装脚本补丁程序");
}

// The opener exits 0 but sets nothing, so the registry still shows the old limit and the repair
// reports failure: the opener's exit status alone does not decide the result.
TEST(ScriptPatchItem, AnInstallerThatChangesNothingFails) {
  seed::WindowsVersion(6, 1);
  seed::IeVersion(8);
  UseOpener("exit 0");
  EXPECT_EQ(Result(RepairScriptPatchItem, 0), L"补丁程序安装失败");
}

// Writes the given policy into every ActiveX value except 120B, which always gets
// URLPOLICY_DISALLOW.
void SetActiveX(DWORD value) {
  for (const wchar_t* name : kActiveXValues)
    seed::Dword(HKEY_CURRENT_USER, kTrustedZone, name, std::wstring(name) == L"120B" ? URLPOLICY_DISALLOW : value);
}

// Starting from a zone at high level with none of the values present, the repair creates them all:
// 120B as 3 and the rest as 0.
TEST(ActiveXItem, RepairWritesEveryMissingValueForInternetExplorer11) {
  seed::IeVersion(11);
  seed::Dword(HKEY_CURRENT_USER, kTrustedZone, L"CurrentLevel", URLTEMPLATE_HIGH);
  EXPECT_EQ(Result(CheckActiveXItem, 0), L"未启用ActiveX 控件自动提示功能");
  EXPECT_EQ(Result(RepairActiveXItem, 1), L"已全部启用ActiveX控件和插件");
  for (const wchar_t* name : kActiveXValues)
    EXPECT_EQ(seed::ReadDword(HKEY_CURRENT_USER, kTrustedZone, name), std::wstring(name) == L"120B" ? 3u : 0u) << name;
  // The zone is set to medium first and the three URL actions of the zone are repaired with it.
  EXPECT_EQ(seed::ReadDword(HKEY_CURRENT_USER, kTrustedZone, L"CurrentLevel"), DWORD(URLTEMPLATE_MEDIUM));
  // The action values of the mixed content, cross-domain data and cross-domain frames items.
  for (const wchar_t* name : {L"1609", L"1406", L"1607"})
    EXPECT_EQ(seed::ReadDword(HKEY_CURRENT_USER, kTrustedZone, name), 0u) << name;
  EXPECT_EQ(Result(CheckActiveXItem, 1), L"已全部启用ActiveX控件和插件");
}

// Each case clears the IE key, sets the version unless it is 0, fills every value and then deletes
// one; whether that absence fails depends on the version, and only a failing absence is created by
// the repair.
TEST(ActiveXItem, MissingValuesPassByInternetExplorerVersion) {
  struct Case {
    int ie;  // 0: the version cannot be read
    const wchar_t* missing;
    const wchar_t* failure;  // empty when the check passes
  } cases[] = {
      {8, L"2702", L""},
      {7, L"2702", L"未启用允许ActiveX筛选功能"},
      {6, L"2702", L""},
      {9, L"2702", L"未启用允许ActiveX筛选功能"},
      {7, L"120B", L""},
      {8, L"120B", L"未启用仅允许经过批准的域在未经提示的情况下使用ActiveX功能"},
      {10, L"270C", L""},
      {11, L"270C", L"未启用在 Activex 控件上运行反恶意软件功能"},
      {6, L"2201", L""},
      {11, L"1200", L"未启用运行ActiveX控件和插件功能"},
      {0, L"1405", L"未启用对标记为可安全执行脚本的 ActiveX 控件执行脚本功能"},
      {0, L"2000", L""},
  };
  for (const Case& c : cases) {
    // A minus before a .reg section name deletes the whole key, so each case starts with no IE
    // version to read.
    seed::Reg("[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Internet Explorer]\r\n");
    if (c.ie) seed::IeVersion(c.ie);
    SetActiveX(0);
    // The "name"=- line deletes only that one value from zone 2.
    seed::Reg("[HKEY_CURRENT_USER\\" + std::string("Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Zones\\2") +
              "]\r\n\"" + std::string(c.missing, c.missing + wcslen(c.missing)) + "\"=-\r\n");
    // An empty failure text marks a case where the missing value passes.
    bool passes = *c.failure == 0;
    std::wstring text;
    EXPECT_EQ(CheckActiveXItem(text), passes ? 1 : 0) << c.ie << " " << c.missing;
    EXPECT_EQ(text, passes ? L"已全部启用ActiveX控件和插件" : c.failure) << c.ie << " " << c.missing;
    // A value the check refuses missing is created by the repair (also when the version is unknown).
    EXPECT_EQ(Result(RepairActiveXItem, 1), L"已全部启用ActiveX控件和插件");
    // After the repair the value exists exactly when its absence had failed the check; one whose
    // absence passes is left absent.
    EXPECT_EQ(seed::ReadDword(HKEY_CURRENT_USER, kTrustedZone, c.missing).has_value(), !passes) << c.missing;
    EXPECT_EQ(Result(CheckActiveXItem, 1), L"已全部启用ActiveX控件和插件") << c.ie << " " << c.missing;
  }
}

// 120B at 0 fails and is rewritten to 3; then 1201 at 3 with writes refused: the check names that
// row, and the repair's failure text names the same row with code 0x00000005.
TEST(ActiveXItem, WrongValuesAreRewrittenAndARefusalNamesTheRow) {
  seed::IeVersion(11);
  SetActiveX(0);
  seed::Dword(HKEY_CURRENT_USER, kTrustedZone, L"120B", 0);
  EXPECT_EQ(Result(CheckActiveXItem, 0), L"未启用仅允许经过批准的域在未经提示的情况下使用ActiveX功能");
  EXPECT_EQ(Result(RepairActiveXItem, 1), L"已全部启用ActiveX控件和插件");
  EXPECT_EQ(seed::ReadDword(HKEY_CURRENT_USER, kTrustedZone, L"120B"), 3u);

  seed::Dword(HKEY_CURRENT_USER, kTrustedZone, L"1201", 3);
  seed::Deny(HKEY_CURRENT_USER, kTrustedZone);
  EXPECT_EQ(Result(CheckActiveXItem, 0), L"未启用对未标记为可安全执行脚本的 ActiveX 控件进行初始化并执行脚本功能");
  EXPECT_EQ(Result(RepairActiveXItem, 0),
            L"启用对未标记为可安全执行脚本的 ActiveX 控件进行初始化并执行脚本功能失败，错误码0x00000005");
  EXPECT_EQ(seed::ReadDword(HKEY_CURRENT_USER, kTrustedZone, L"1201"), 3u);
}

// Without the trusted-zone key the open fails with code 2, and the text carries it.
TEST(ActiveXItem, NoTrustedZoneKey) {
  EXPECT_EQ(Result(CheckActiveXItem, 0), L"打开ActiveX设置失败，错误码0x00000002");
}

// At IE 8 the filter is reported unused and passes even with IsEnabled at 1; at IE 11 the same
// value fails until the repair writes 0.
TEST(ActiveXFilterItem, OffOrUnusedPasses) {
  seed::IeVersion(8);
  seed::Dword(HKEY_CURRENT_USER, kFiltering, L"IsEnabled", 1);
  EXPECT_EQ(Result(CheckActiveXFilterItem, 1), L"未使用");
  seed::IeVersion(11);
  EXPECT_EQ(Result(CheckActiveXFilterItem, 0), L"未关闭");
  EXPECT_EQ(Result(RepairActiveXFilterItem, 1), L"已关闭");
  EXPECT_EQ(seed::ReadDword(HKEY_CURRENT_USER, kFiltering, L"IsEnabled"), 0u);
  EXPECT_EQ(Result(CheckActiveXFilterItem, 1), L"已关闭");

  seed::Dword(HKEY_CURRENT_USER, kFiltering, L"IsEnabled", 1);
  // With writes refused the repair fails with code 5, and IsEnabled stays 1.
  seed::Deny(HKEY_CURRENT_USER, kFiltering);
  EXPECT_EQ(Result(RepairActiveXFilterItem, 0), L"设置ActiveX筛选失败，错误码0x00000005");
  EXPECT_EQ(seed::ReadDword(HKEY_CURRENT_USER, kFiltering, L"IsEnabled"), 1u);
}

// A missing key passes, and the repair does not create it.
TEST(ActiveXFilterItem, AMissingKeyNeedsNothing) {
  seed::IeVersion(11);
  EXPECT_EQ(Result(CheckActiveXFilterItem, 1), L"已关闭");
  EXPECT_EQ(Result(RepairActiveXFilterItem, 1), L"已关闭");
  EXPECT_FALSE(seed::KeyExists(HKEY_CURRENT_USER, kFiltering));
}

}  // namespace
