/*
 * Checks and repairs Internet Explorer security settings: the Internet zone's default level, the
 * trusted-site domains and address ranges, "SecureProtocols", three URL actions of the trusted
 * zone, the script patch, the ActiveX values of zone 2, and ActiveX filtering. Zone levels and
 * actions go through an IInternetZoneManager; everything else reads and writes values under
 * HKEY_CURRENT_USER through RegKey. Each Check/Repair pair sets text and returns 1 or 0. A pair
 * shares its row or table, so the ActiveX check and repair apply the same missing-value rule. The
 * ActiveX repair also sets the trusted zone to medium and runs the three action repairs before
 * writing its own values.
 */
#include "IeSecurityItems.h"

#include <windows.h>

#include <cstring>

#include "DeploymentSettings.h"
#include "RegKey.h"
#include "ShellOpen.h"
#include "UpdateLaunch.h"
#include "Utils.h"
#include "layer/wformat.h"

namespace {

constexpr wchar_t kDomainKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\ZoneMap\\Domains\\%s";
constexpr wchar_t kRangeKey[] = L"SoftWare\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\ZoneMap\\Ranges\\Range%d";
constexpr wchar_t kSettingsKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr wchar_t kStylesKey[] = L"Software\\Microsoft\\Internet Explorer\\Styles";
constexpr wchar_t kTrustedZoneKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Zones\\2";
constexpr wchar_t kFilteringKey[] = L"Software\\Microsoft\\Internet Explorer\\Safety\\ActiveXFiltering";
constexpr wchar_t kScriptPatchFile[] = L"MicrosoftFixit50403.msi";
constexpr DWORD kTrustedZoneNumber = 2;
// MaxScriptStatements must hold exactly this value. A missing key or value reads as 0 and counts
// as not installed.
constexpr DWORD kScriptPatchInstalled = 0xFFFFFFFF;
// A ":Range" text too long for this buffer makes the query fail, which ends the walk at that
// Range<n>.
constexpr size_t kRangeChars = 256;

// COM for the calling thread while the scope lasts (uninitialised only when the start-up succeeded).
struct ComScope {
  // S_FALSE, returned when COM already runs on the thread, also counts as success, so that extra
  // start is balanced too. A failure such as a different threading mode leaves COM untouched.
  HRESULT started = CoInitialize(nullptr);
  ~ComScope() {
    if (SUCCEEDED(started)) CoUninitialize();
  }
};

// Runs the operation on a zone manager made with CoCreateInstance under its own COM start-up.
template <typename Operation>
HRESULT WithZoneManager(Operation operation) {
  // If CoCreateInstance fails, the operation never runs and the creation's failure code is
  // returned. Otherwise the result is the operation's own.
  ComScope com;
  IInternetZoneManager* manager = nullptr;
  HRESULT result = CoCreateInstance(CLSID_InternetZoneManager, nullptr, CLSCTX_SERVER, IID_IInternetZoneManager,
                                    reinterpret_cast<void**>(&manager));
  if (FAILED(result)) return result;
  result = operation(manager);
  manager->Release();
  return result;
}

// Reads a zone's attributes into a record filled with zeros first (its size field too).
HRESULT ReadZoneAttributes(IInternetZoneManager* manager, DWORD zone, ZONEATTRIBUTES& attributes) {
  std::memset(&attributes, 0, sizeof(attributes));
  return manager->GetZoneAttributes(zone, &attributes);
}

// Items 15-17: one URL action of the trusted zone that must be allowed.
struct TrustedZoneAction {
  DWORD action;
  const wchar_t* passed;
  const wchar_t* failed;
  const wchar_t* repaired;
  const wchar_t* repairFailed;
};
constexpr TrustedZoneAction kMixedContent = {URLACTION_HTML_MIXED_CONTENT, L"已开启显示混合内容设置",
                                             L"未开启显示混合内容设置", L"显示混合内容设置修复成功",
                                             L"显示混合内容设置修复失败"};
constexpr TrustedZoneAction kCrossDomainData = {URLACTION_CROSS_DOMAIN_DATA, L"已开启通过域访问数据源设置",
                                                L"未开启通过域访问数据源", L"通过域访问数据源设置修复成功",
                                                L"通过域访问数据源设置修复失败"};
constexpr TrustedZoneAction kCrossDomainFrames = {
    URLACTION_HTML_SUBFRAME_NAVIGATE, L"已开启跨域浏览窗口和框架设置", L"未开启跨域浏览窗口和框架设置",
    L"跨域浏览窗口和框架设置修复成功", L"跨域浏览窗口和框架设置修复失败"};

// policy starts as URLPOLICY_DISALLOW so that an unread value fails. Only an exact URLPOLICY_ALLOW
// passes, so a prompting policy fails as well.
int CheckTrustedZoneAction(const TrustedZoneAction& item, std::wstring& text) {
  IInternetZoneManager* manager = nullptr;
  bool passed = false;
  if (SUCCEEDED(CoInternetCreateZoneManager(nullptr, &manager, 0))) {
    DWORD policy = URLPOLICY_DISALLOW;
    HRESULT result = manager->GetZoneActionPolicy(URLZONE_TRUSTED, item.action, reinterpret_cast<BYTE*>(&policy),
                                                  sizeof(policy), URLZONEREG_DEFAULT);
    manager->Release();
    passed = SUCCEEDED(result) && policy == URLPOLICY_ALLOW;
  }
  text = passed ? item.passed : item.failed;
  return passed ? 1 : 0;
}

// Writes URLPOLICY_ALLOW for the action into the trusted zone's default settings. Its texts come
// from the same row as the check's.
int RepairTrustedZoneAction(const TrustedZoneAction& item, std::wstring& text) {
  IInternetZoneManager* manager = nullptr;
  bool done = false;
  if (SUCCEEDED(CoInternetCreateZoneManager(nullptr, &manager, 0))) {
    DWORD policy = URLPOLICY_ALLOW;
    done = SUCCEEDED(manager->SetZoneActionPolicy(URLZONE_TRUSTED, item.action, reinterpret_cast<BYTE*>(&policy),
                                                   sizeof(policy), URLZONEREG_DEFAULT));
    manager->Release();
  }
  text = done ? item.repaired : item.repairFailed;
  return done ? 1 : 0;
}

// Item 20: which Internet Explorer majors accept a missing value.
enum class MissingPasses { Never, Below7, Below8, Below11, SixOrEight };

// For major 8, Below7 and Below8 reject a missing value, while Below11 and SixOrEight accept it.
// Never rejects it on every version.
bool MissingValuePasses(MissingPasses rule, int major) {
  switch (rule) {
    case MissingPasses::Never: return false;
    case MissingPasses::Below7: return major < 7;
    case MissingPasses::Below8: return major < 8;
    case MissingPasses::Below11: return major < 11;
    case MissingPasses::SixOrEight: return major == 6 || major == 8;
  }
  return false;
}

struct ActiveXSetting {
  const wchar_t* value;  // the URL action in hex
  // The DWORD the value must hold. Every row wants URLPOLICY_ALLOW except "120B", which wants
  // URLPOLICY_DISALLOW.
  DWORD wanted;
  MissingPasses missingPasses;
  const wchar_t* checkFailed;
  const wchar_t* repairFailed;  // with the error code
};

// Rows are checked and repaired in this order. The check reports the first failing row's text, and
// the repair stops at the first write that fails.
constexpr ActiveXSetting kActiveXTable[] = {
    {L"2201", URLPOLICY_ALLOW, MissingPasses::Below7, L"未启用ActiveX 控件自动提示功能",
     L"启用ActiveX 控件自动提示功能失败，错误码0x%08X"},
    {L"1405", URLPOLICY_ALLOW, MissingPasses::Never, L"未启用对标记为可安全执行脚本的 ActiveX 控件执行脚本功能",
     L"启用对标记为可安全执行脚本的 ActiveX 控件执行脚本功能失败，错误码0x%08X"},
    {L"1201", URLPOLICY_ALLOW, MissingPasses::Never,
     L"未启用对未标记为可安全执行脚本的 ActiveX 控件进行初始化并执行脚本功能",
     L"启用对未标记为可安全执行脚本的 ActiveX 控件进行初始化并执行脚本功能失败，错误码0x%08X"},
    {L"2000", URLPOLICY_ALLOW, MissingPasses::Below7, L"未启用二进制和脚本行为功能",
     L"启用二进制和脚本行为功能失败，错误码0x%08X"},
    {L"120B", URLPOLICY_DISALLOW, MissingPasses::Below8,
     L"未启用仅允许经过批准的域在未经提示的情况下使用ActiveX功能",
     L"启用仅允许经过批准的域在未经提示的情况下使用ActiveX功能失败，错误码0x%08X"},
    {L"1004", URLPOLICY_ALLOW, MissingPasses::Never, L"未启用下载未签名的 ActiveX 控件功能",
     L"启用下载未签名的 ActiveX 控件功能失败，错误码0x%08X"},
    {L"1001", URLPOLICY_ALLOW, MissingPasses::Never, L"未启用下载已签名的 ActiveX 控件功能",
     L"启用下载已签名的 ActiveX 控件功能失败，错误码0x%08X"},
    {L"2702", URLPOLICY_ALLOW, MissingPasses::SixOrEight, L"未启用允许ActiveX筛选功能",
     L"启用允许ActiveX筛选功能失败，错误码0x%08X"},
    {L"1209", URLPOLICY_ALLOW, MissingPasses::Below7, L"未启用允许Scriptlet功能",
     L"启用允许Scriptlet功能失败，错误码0x%08X"},
    {L"1208", URLPOLICY_ALLOW, MissingPasses::Below7, L"未启用允许运行以前未使用的 ActiveX 控件而不提示功能",
     L"启用允许运行以前未使用的 ActiveX 控件而不提示功能失败，错误码0x%08X"},
    {L"1200", URLPOLICY_ALLOW, MissingPasses::Never, L"未启用运行ActiveX控件和插件功能",
     L"启用运行ActiveX控件和插件功能失败，错误码0x%08X"},
    {L"270C", URLPOLICY_ALLOW, MissingPasses::Below11, L"未启用在 Activex 控件上运行反恶意软件功能",
     L"启用在 Activex 控件上运行反恶意软件功能失败，错误码0x%08X"},
    {L"120A", URLPOLICY_ALLOW, MissingPasses::Below7, L"未启用在没有使用外部媒体播放机的网页上显示视频和动画功能",
     L"启用在没有使用外部媒体播放机的网页上显示视频和动画功能失败，错误码0x%08X"},
};

constexpr wchar_t kActiveXOpenFailed[] = L"打开ActiveX设置失败，错误码0x%08X";
constexpr wchar_t kActiveXAllEnabled[] = L"已全部启用ActiveX控件和插件";

// A missing ":Range" of Range<n> ends the walk; the result is the n where it ended or the one that matched.
bool WalkRanges(const std::wstring& address, int& where) {
  // where is set before each probe, so on a miss it names the first Range<n> whose key cannot be
  // opened or whose ":Range" is not a readable REG_SZ. With Range1 and Range2 holding other
  // addresses and no Range3, the walk returns false with where = 3.
  for (int n = 1;; ++n) {
    where = n;
    RegKey key(HKEY_CURRENT_USER, layer::Format(kRangeKey, n).c_str(), KEY_READ);
    if (!key.IsOpen()) return false;
    wchar_t range[kRangeChars];
    DWORD size = sizeof(range);
    DWORD type = 0;
    if (RegQueryValueExW(key.handle, L":Range", nullptr, &type, reinterpret_cast<BYTE*>(range), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
      return false;
    // Forces a terminator in case the stored text filled the buffer without one. The comparison
    // that follows is exact and case-sensitive.
    range[kRangeChars - 1] = 0;
    if (address == range) return true;
  }
}

// Without either setting there is nothing to trust: the item cannot pass.
bool HasTrustedSiteSettings(const std::vector<std::wstring>& domains, const std::vector<std::wstring>& addresses) {
  return !domains.empty() || !addresses.empty();
}

}  // namespace

int CheckDefaultSecurityLevelItem(std::wstring& text) {
  bool passed = false;
  HRESULT result = WithZoneManager([&](IInternetZoneManager* manager) {
    ZONEATTRIBUTES attributes;
    HRESULT read = ReadZoneAttributes(manager, URLZONE_INTERNET, attributes);
    // Passes when the Internet zone's current template equals its recommended one. If the zone
    // manager cannot be made, the lambda never runs and passed stays false.
    passed = SUCCEEDED(read) && attributes.dwTemplateCurrentLevel == attributes.dwTemplateRecommended;
    return read;
  });
  passed = passed && SUCCEEDED(result);
  text = passed ? L"当前为默认安全级别" : L"浏览器不是默认安全级别";
  return passed ? 1 : 0;
}

int RepairDefaultSecurityLevelItem(std::wstring& text) {
  HRESULT result = WithZoneManager([](IInternetZoneManager* manager) {
    ZONEATTRIBUTES attributes;
    HRESULT read = ReadZoneAttributes(manager, URLZONE_INTERNET, attributes);
    if (FAILED(read)) return read;
    attributes.dwTemplateCurrentLevel = attributes.dwTemplateRecommended;
    return manager->SetZoneAttributes(URLZONE_INTERNET, &attributes);
  });
  // Only S_OK counts; any other success code is reported as a failure.
  bool done = result == S_OK;
  text = done ? L"默认安全级别修复成功" : L"默认安全级别修复失败";
  return done ? 1 : 0;
}

// Called by RepairActiveXItem before it writes the ActiveX values. Returns 1 only on S_OK.
int SetTrustedZoneMediumLevel() {
  HRESULT result = WithZoneManager([](IInternetZoneManager* manager) {
    ZONEATTRIBUTES attributes;
    HRESULT read = ReadZoneAttributes(manager, URLZONE_TRUSTED, attributes);
    if (FAILED(read)) return read;  // attributes that were not read are never written back
    attributes.dwTemplateCurrentLevel = URLTEMPLATE_MEDIUM;
    return manager->SetZoneAttributes(URLZONE_TRUSTED, &attributes);
  });
  return result == S_OK ? 1 : 0;
}

bool IsTrustedDomain(const std::wstring& domain) {
  RegKey key(HKEY_CURRENT_USER, layer::Format(kDomainKey, domain.c_str()).c_str(), KEY_READ);
  if (!key.IsOpen()) return false;
  DWORD zone = 0;
  // Both "http" and "https" must read as DWORDs, whatever number they hold.
  return key.ReadDword(L"http", zone) == ERROR_SUCCESS && key.ReadDword(L"https", zone) == ERROR_SUCCESS;
}

bool IsTrustedRange(const std::wstring& address) {
  int where = 0;
  return WalkRanges(address, where);
}

// Creates the key if needed and writes zone 2 for both schemes. A failed "http" write skips the
// "https" one.
bool AddTrustedDomain(const std::wstring& domain) {
  RegKey key;
  key.Create(HKEY_CURRENT_USER, layer::Format(kDomainKey, domain.c_str()).c_str());
  return key.IsOpen() && key.WriteDword(L"http", kTrustedZoneNumber) == ERROR_SUCCESS &&
         key.WriteDword(L"https", kTrustedZoneNumber) == ERROR_SUCCESS;
}

bool AddTrustedRange(const std::wstring& address) {
  int where = 0;
  // An address already in some Range<n> is left as it is. Otherwise the key written is the walk's
  // stopping n, with zone 2 for both schemes and the address as ":Range", terminator included.
  if (WalkRanges(address, where)) return true;
  RegKey key;
  key.Create(HKEY_CURRENT_USER, layer::Format(kRangeKey, where).c_str());
  return key.IsOpen() && key.WriteDword(L"http", kTrustedZoneNumber) == ERROR_SUCCESS &&
         key.WriteDword(L"https", kTrustedZoneNumber) == ERROR_SUCCESS &&
         RegSetValueExW(key.handle, L":Range", 0, REG_SZ, reinterpret_cast<const BYTE*>(address.c_str()),
                        static_cast<DWORD>((address.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

int CheckTrustedSitesItem(std::wstring& text) {
  std::vector<std::wstring> domains = TrustedSiteDomains();
  std::vector<std::wstring> addresses = TrustedSiteAddresses();
  // present starts false when there is nothing to check. The && chain stops querying after the
  // first missing entry.
  bool present = HasTrustedSiteSettings(domains, addresses);
  for (const std::wstring& domain : domains) present = present && IsTrustedDomain(domain);
  for (const std::wstring& address : addresses) present = present && IsTrustedRange(address);
  text = present ? L"已加入可信任站点" : L"未加入可信任站点";
  return present ? 1 : 0;
}

int RepairTrustedSitesItem(std::wstring& text) {
  std::vector<std::wstring> domains = TrustedSiteDomains();
  std::vector<std::wstring> addresses = TrustedSiteAddresses();
  bool done = HasTrustedSiteSettings(domains, addresses);
  // Every entry is tried, also after a failure.
  for (const std::wstring& domain : domains) done = AddTrustedDomain(domain) && done;
  for (const std::wstring& address : addresses) done = AddTrustedRange(address) && done;
  text = done ? L"信任站点修复成功" : L"信任站点修复失败";
  return done ? 1 : 0;
}

int CheckSecureProtocolsItem(std::wstring& text) {
  RegKey key(HKEY_CURRENT_USER, kSettingsKey, KEY_READ);
  if (!key.IsOpen()) {
    text = layer::Format(L"打开注册表时发生错误：0x%08x", static_cast<DWORD>(key.status));
    return 0;
  }
  DWORD protocols = 0;
  LSTATUS status = key.ReadDword(L"SecureProtocols", protocols);
  if (status != ERROR_SUCCESS) {
    text = layer::Format(L"查询注册表时发生错误：0x%08x", static_cast<DWORD>(status));
    return 0;
  }
  // The value must equal SECURE_PROTOCOLS_WANTED exactly, so extra or missing protocol bits fail
  // alike.
  bool set = protocols == SECURE_PROTOCOLS_WANTED;
  text = set ? L"已设置SSL/TLS" : L"未设置SSL/TLS";
  return set ? 1 : 0;
}

int RepairSecureProtocolsItem(std::wstring& text) {
  RegKey key(HKEY_CURRENT_USER, kSettingsKey, KEY_READ | KEY_WRITE);
  if (!key.IsOpen()) {
    text = layer::Format(L"打开注册表时发生错误：0x%08x", static_cast<DWORD>(key.status));
    return 0;
  }
  // Overwrites the whole mask, dropping any other protocol bits that were set.
  LSTATUS status = key.WriteDword(L"SecureProtocols", SECURE_PROTOCOLS_WANTED);
  if (status != ERROR_SUCCESS) {
    text = layer::Format(L"修复SSL/TLS错误：0x%08x", static_cast<DWORD>(status));
    return 0;
  }
  text = L"修复TLS/SSL成功";
  return 1;
}

int CheckMixedContentItem(std::wstring& text) { return CheckTrustedZoneAction(kMixedContent, text); }
int RepairMixedContentItem(std::wstring& text) { return RepairTrustedZoneAction(kMixedContent, text); }
int CheckCrossDomainDataItem(std::wstring& text) { return CheckTrustedZoneAction(kCrossDomainData, text); }
int RepairCrossDomainDataItem(std::wstring& text) { return RepairTrustedZoneAction(kCrossDomainData, text); }
int CheckCrossDomainFramesItem(std::wstring& text) { return CheckTrustedZoneAction(kCrossDomainFrames, text); }
int RepairCrossDomainFramesItem(std::wstring& text) { return RepairTrustedZoneAction(kCrossDomainFrames, text); }

bool IsScriptPatchInstalled() {
  RegKey key(HKEY_CURRENT_USER, kStylesKey, KEY_READ);
  if (!key.IsOpen()) return false;
  DWORD statements = 0;
  if (key.ReadDword(L"MaxScriptStatements", statements) != ERROR_SUCCESS) statements = 0;
  return statements == kScriptPatchInstalled;
}

int CheckScriptPatchItem(std::wstring& text) {
  // When GetOsClass returns 3 or Internet Explorer is newer than 8, the item passes without
  // reading the registry.
  if (GetOsClass() == 3 || GetIeMajorVersion() > 8) {
    text = L"无需安装脚本补丁程序";
    return 1;
  }
  bool installed = IsScriptPatchInstalled();
  text = installed ? L"已安装脚本补丁程序" : L"未安装脚本补丁程序";
  return installed ? 1 : 0;
}

int RepairScriptPatchItem(std::wstring& text) {
  // Written to the program's private folder and opened only while its bytes are still the package's.
  std::wstring path = PrivateTempPath(kScriptPatchFile);
  // The package comes from the binary resource IDR_SCRIPT_PATCH_MSI. An empty private path or a
  // failed extraction ends the repair before anything is opened.
  if (path.empty() || !ExtractBinResource(path, IDR_SCRIPT_PATCH_MSI)) {
    text = L"创建补丁程序时发生错误";
    return 0;
  }
  Sleep(200);
  // The open's result only adds a short wait. Success is judged by IsScriptPatchInstalled alone,
  // so a package that was not opened or did not finish reports 补丁程序安装失败.
  if (OpenCheckedAndWait(path, L"", [](HANDLE file) { return MatchesBinResource(file, IDR_SCRIPT_PATCH_MSI); }))
    Sleep(20);
  bool installed = IsScriptPatchInstalled();
  text = installed ? L"补丁程序安装成功" : L"补丁程序安装失败";
  return installed ? 1 : 0;
}

int CheckActiveXItem(std::wstring& text) {
  RegKey key(HKEY_CURRENT_USER, kTrustedZoneKey, KEY_READ);
  if (!key.IsOpen()) {
    text = layer::Format(kActiveXOpenFailed, static_cast<DWORD>(key.status));
    return 0;
  }
  // For example, on IE 8 a missing "270C" passes (Below11) and a missing "2702" passes
  // (SixOrEight). On IE 9 the missing "2702" fails with its row's text.
  int major = GetIeMajorVersion();
  for (const ActiveXSetting& row : kActiveXTable) {
    DWORD value = 0;
    LSTATUS status = key.ReadDword(row.value, value);
    // A value that is there but does not read as four bytes counts as a wrong one.
    bool passes = status == ERROR_FILE_NOT_FOUND ? MissingValuePasses(row.missingPasses, major)
                                                 : status == ERROR_SUCCESS && value == row.wanted;
    if (!passes) {
      text = row.checkFailed;
      return 0;
    }
  }
  text = kActiveXAllEnabled;
  return 1;
}

int RepairActiveXItem(std::wstring& text) {
  // The trusted zone is set to medium first, and only when that succeeds do the three trusted-zone
  // action repairs run. Their texts and results are discarded, so they never change this item's
  // outcome.
  if (SetTrustedZoneMediumLevel() == 1) {
    std::wstring scratch;
    RepairMixedContentItem(scratch);
    RepairCrossDomainDataItem(scratch);
    RepairCrossDomainFramesItem(scratch);
  }
  RegKey key(HKEY_CURRENT_USER, kTrustedZoneKey, KEY_READ | KEY_WRITE);
  if (!key.IsOpen()) {
    text = layer::Format(kActiveXOpenFailed, static_cast<DWORD>(key.status));
    return 0;
  }
  int major = GetIeMajorVersion();
  for (const ActiveXSetting& row : kActiveXTable) {
    DWORD value = 0;
    LSTATUS status = key.ReadDword(row.value, value);
    // A missing value is created whenever the check would not accept it missing.
    bool write = status == ERROR_FILE_NOT_FOUND ? !MissingValuePasses(row.missingPasses, major)
                                                : status != ERROR_SUCCESS || value != row.wanted;
    if (!write) continue;
    LSTATUS written = key.WriteDword(row.value, row.wanted);
    // A write failure returns that row's text with the error code. Rows already written stay
    // written.
    if (written != ERROR_SUCCESS) {
      text = layer::Format(row.repairFailed, static_cast<DWORD>(written));
      return 0;
    }
  }
  text = kActiveXAllEnabled;
  return 1;
}

int CheckActiveXFilterItem(std::wstring& text) {
  // Before Internet Explorer 9 the item passes as unused.
  if (GetIeMajorVersion() < 9) {
    text = L"未使用";
    return 1;
  }
  RegKey key(HKEY_CURRENT_USER, kFilteringKey, KEY_READ);
  DWORD enabled = 0;
  // The item passes when filtering is off: a missing key, a missing or unreadable value, or 0.
  // Only a readable non-zero IsEnabled fails, so the return is the inverse of on.
  bool on = key.IsOpen() && key.ReadDword(L"IsEnabled", enabled) == ERROR_SUCCESS && enabled != 0;
  text = on ? L"未关闭" : L"已关闭";
  return on ? 0 : 1;
}

int RepairActiveXFilterItem(std::wstring& text) {
  RegKey key(HKEY_CURRENT_USER, kFilteringKey, KEY_READ | KEY_WRITE);
  // Only a key that does not exist needs nothing; any other refusal is a failure.
  if (key.status == ERROR_FILE_NOT_FOUND) {
    text = L"已关闭";
    return 1;
  }
  // If the open failed for any reason other than a missing key, that status is reported as the
  // error code. Otherwise IsEnabled is set to 0.
  LSTATUS status = key.IsOpen() ? key.WriteDword(L"IsEnabled", 0) : key.status;
  if (status != ERROR_SUCCESS) {
    text = layer::Format(L"设置ActiveX筛选失败，错误码0x%08X", static_cast<DWORD>(status));
    return 0;
  }
  text = L"已关闭";
  return 1;
}
