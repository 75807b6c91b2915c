/*
 * Carries out the system check items and the autoplay and time repairs. Each one reads the
 * registry, the Windows version, a ping, the interface centre's "timeinfo" reply or DNS answers,
 * then overwrites the caller's text and returns its verdict. Registry reads go through RegKey and
 * QueryString, and any open or query failure becomes a text with the status in hex. The two time
 * items share TimeInfoReply and ServerTimeText and read the reply's "data" field as a date. The
 * autoplay check and repair both branch on GetOsClass: class 1 works on the NoDriveTypeAutoRun
 * policy, and classes 2 and 3 work on DisableAutoplay.
 */
#include "SystemItems.h"

#include <windows.h>
#include <json/json.h>

#include <cmath>
#include <cstdint>

#include "CNetPing.h"
#include "DeploymentSettings.h"
#include "HttpClient.h"
#include "ServerLists.h"
#include "ServerRequest.h"
#include "RegKey.h"
#include "Utils.h"

namespace {

constexpr wchar_t kCurrentVersionKey[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion";
constexpr wchar_t kIeKey[] = L"SOFTWARE\\Microsoft\\Internet Explorer";
constexpr wchar_t kCdRomKey[] = L"System\\CurrentControlSet\\Services\\CDRom";
constexpr wchar_t kPoliciesKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\policies\\Explorer";
constexpr wchar_t kAutoplayHandlersKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\AutoplayHandlers";
constexpr wchar_t kAutoplayOff[] = L"自动播放功能未开启";
// A DATE counts days, so half a second is 1/(2*86400) of a day. The time check moves the span this
// far away from zero before truncating it to whole minutes. A server 359.7 seconds ahead gives
// 5.995 minutes, which becomes 6.003 and counts as 6, outside the 5-minute tolerance.
constexpr double kHalfSecondInDays = 1.0 / 172800;

// Writes the status as eight hex digits into the format; the formats used here leave the
// 96-character buffer room for them.
std::wstring ErrorText(const wchar_t* format, LONG code) {
  wchar_t text[96];
  swprintf_s(text, 96, format, static_cast<unsigned>(code));
  return text;
}
std::wstring OpenError(LONG code) { return ErrorText(L"打开注册表时发生错误：0x%08x", code); }
std::wstring QueryError(LONG code) { return ErrorText(L"查询注册表时发生错误：0x%08x", code); }

// Reads at most 256 wide characters. A value of any type other than REG_SZ is reported as
// ERROR_INVALID_DATA, and a longer value fails with the status RegQueryValueExW gives. The text
// ends at the first null within the returned size, so a value with or without a terminating null
// gives the same text.
LONG QueryString(HKEY key, const wchar_t* name, std::wstring& value) {
  wchar_t buffer[256] = {};
  DWORD type = 0, size = sizeof(buffer);
  LONG status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  if (status == ERROR_SUCCESS && type != REG_SZ) status = ERROR_INVALID_DATA;
  if (status == ERROR_SUCCESS) value.assign(buffer, wcsnlen(buffer, size / sizeof(wchar_t)));
  return status;
}

bool ReadVersion(OSVERSIONINFOEXW& version) {
  // The zeroed record with its size set lets GetVersionExW fill the extended fields that the OS
  // check reads, wProductType and szCSDVersion.
  version = OSVERSIONINFOEXW{};
  version.dwOSVersionInfoSize = sizeof(version);
  return GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&version)) != FALSE;
}

// The number before the first "." (each character counts as its code minus that of "0"); a text without
// "." counts whole. Bounded, so that no text overflows it.
long long VersionMajor(const std::wstring& version) {
  long long major = 0;
  // Example: "11.0.9600" keeps "11" and gives 1*10 + 1 = 11; "9" with no dot gives 9.
  for (wchar_t ch : version.substr(0, version.find(L'.'))) {
    major = major * 10 + (static_cast<long long>(ch) - L'0');
    // Once the running value passes one million in either direction, the result is one million,
    // which never equals 10 or 11 in the browser check.
    if (std::llabs(major) > 1000000) return 1000000;
  }
  return major;
}

// Removing a value (or a key's value) that is already gone reaches the repair's goal.
bool DeleteValueGone(HKEY root, const wchar_t* path, const wchar_t* name, REGSAM access) {
  RegKey key;
  LONG status = key.Open(root, path, access);
  // A missing key counts as success; any other open failure does not.
  if (status == ERROR_FILE_NOT_FOUND) return true;
  if (status != ERROR_SUCCESS) return false;
  status = RegDeleteValueW(key.handle, name);
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

// The server's local time text of a decoded "timeinfo" reply: "data" when it is a non-empty text.
std::string ServerTimeText(const std::string& decoded) {
  Json::Value root;
  if (!ParseReplyObject(decoded, root)) return {};
  const Json::Value& data = root["data"];
  return data.isString() ? data.asString() : std::string();
}

std::string TimeInfoReply() {
  std::string reply;
  HttpGet(InterfaceCenterUrl("timeinfo"), reply);  // a failed request leaves what arrived, maybe nothing
  return reply;
}

bool ParseServerDate(const std::string& text, DATE& date) {
  return SUCCEEDED(VarDateFromStr(AnsiToWide(text).c_str(), LOCALE_USER_DEFAULT, 0, &date));
}

}  // namespace

int CheckOsVersionItem(std::wstring& text) {
  OSVERSIONINFOEXW version;
  // Only an NT-family system with a major version above 4 passes; anything else ends here without
  // touching the registry.
  if (!ReadVersion(version) || version.dwPlatformId != VER_PLATFORM_WIN32_NT || version.dwMajorVersion <= 4) {
    text = L"不满足系统最低版本2000及以上要求";
    return 0;
  }
  std::wstring product;
  {
    RegKey key;
    // The product name comes from the registry; a missing key or value ends the item with the hex
    // status as its text.
    if (LONG status = key.Open(HKEY_LOCAL_MACHINE, kCurrentVersionKey); status != ERROR_SUCCESS) {
      text = OpenError(status);
      return 0;
    }
    if (LONG status = QueryString(key.handle, L"ProductName", product); status != ERROR_SUCCESS) {
      text = QueryError(status);
      return 0;
    }
  }
  if (!ReadVersion(version)) {
    text = ErrorText(L"获取系统版本时发生错误：0x%08x", static_cast<LONG>(GetLastError()));
    return 0;
  }
  // Only 6.1 and 10.0 pass, and only as a workstation, so a server edition with the same numbers
  // fails.
  bool win7 = version.dwMajorVersion == 6 && version.dwMinorVersion == 1;
  bool win10 = version.dwMajorVersion == 10 && version.dwMinorVersion == 0;
  if ((win7 || win10) && version.wProductType == VER_NT_WORKSTATION) {
    std::wstring servicePack(version.szCSDVersion, wcsnlen(version.szCSDVersion, 128));
    // Example: product "Windows 7 Professional" with the service pack text "Service Pack 1" gives
    // "Windows 7 Professional(Service Pack 1)"; without a service pack the product name stands
    // alone.
    text = servicePack.empty() ? product : product + L"(" + servicePack + L")";
    return 1;
  }
  text = L"暂不支持您的操作系统，请使用WIN7或WIN10操作系统便于获得最佳使用体验";
  return 0;
}

int CheckIeVersionItem(std::wstring& text) {
  std::wstring version;
  long long major = 0;
  {
    RegKey key;
    if (LONG status = key.Open(HKEY_LOCAL_MACHINE, kIeKey); status != ERROR_SUCCESS) {
      text = OpenError(status);
      return 0;
    }
    if (LONG status = QueryString(key.handle, L"Version", version); status != ERROR_SUCCESS) {
      text = QueryError(status);
      return 0;
    }
    major = VersionMajor(version);
    size_t dot = version.find(L'.');
    // A Version whose major is above 8 and whose digit after the first dot is not 0 is replaced by
    // svcVersion when that value reads. For example, "9.11.19041.0" with svcVersion "11.1.19041.0"
    // gives major 11 and passes, while "9.0.8112" stays 9 and fails. A missing svcVersion keeps
    // the first text.
    if (major > 8 && dot != std::wstring::npos && dot + 1 < version.size() && version[dot + 1] != L'0') {
      std::wstring service;
      if (QueryString(key.handle, L"svcVersion", service) == ERROR_SUCCESS) {
        version = service;
        major = VersionMajor(service);
      }
    }
  }
  if (major == 10 || major == 11) {
    text = L"Internet Explorer " + version;
    return 1;
  }
  text = L"暂不支持您的IE浏览器，请使用IE10或IE11浏览器便于获得最佳使用体验";
  return 0;
}

int CheckNetworkItem(std::wstring& text) { return CheckNetworkHosts(NetworkProbeHosts(), text); }

int CheckNetworkHosts(const std::vector<std::wstring>& hosts, std::wstring& text) {
  CNetPing ping;
  std::string outcome;
  // Without the setting there is nothing to ping: the network counts as not connected.
  for (size_t i = 0; i < hosts.size() && i < 2; ++i) {
    // Only the first two hosts are tried, and the first one that answers ends the loop.
    if (ping.Ping(outcome, WideToAnsi(hosts[i]))) {
      text = L"已连接网络";
      return 1;
    }
  }
  text = L"未连接网络";
  return 0;
}

int CheckAutoPlayItem(std::wstring& text) {
  {
    RegKey key;
    DWORD autoRun = 0;
    if (LONG status = key.Open(HKEY_LOCAL_MACHINE, kCdRomKey); status != ERROR_SUCCESS) {
      text = OpenError(status);
      return 0;
    }
    // AutoRun must read and equal 1 exactly; a missing value is reported as a query error, not as
    // autoplay off.
    if (LONG status = key.ReadDword(L"AutoRun", autoRun); status != ERROR_SUCCESS) {
      text = QueryError(status);
      return 0;
    }
    if (autoRun != 1) {
      text = kAutoplayOff;
      return 0;
    }
  }
  int osClass = GetOsClass();
  if (osClass == 1) {
    DWORD value = 0;
    {
      RegKey user;
      if (LONG status = user.Open(HKEY_CURRENT_USER, kPoliciesKey); status != ERROR_SUCCESS) {
        text = OpenError(status);
        return 0;
      }
      // Under class 1 the user's value must exist: a missing key or value ends the item as an
      // error.
      if (LONG status = user.ReadDword(L"NoDriveTypeAutoRun", value); status != ERROR_SUCCESS) {
        text = QueryError(status);
        return 0;
      }
    }
    // Only 181 and 255 count as off; any other value, including the repair's 145, lets the check
    // go on.
    if (value == 181 || value == 255) {
      text = kAutoplayOff;
      return 0;
    }
    RegKey machine;
    // The machine's value counts only when both its key and its value read, so their absence
    // leaves autoplay on.
    if (machine.Open(HKEY_LOCAL_MACHINE, kPoliciesKey) == ERROR_SUCCESS &&
        machine.ReadDword(L"NoDriveTypeAutoRun", value) == ERROR_SUCCESS && (value == 181 || value == 255)) {
      text = kAutoplayOff;
      return 0;
    }
  } else if (osClass == 2 || osClass == 3) {
    RegKey handlers;
    DWORD disabled = 0;
    // A missing key or value counts as autoplay on; only a nonzero DisableAutoplay turns it off.
    if (handlers.Open(HKEY_CURRENT_USER, kAutoplayHandlersKey) == ERROR_SUCCESS &&
        handlers.ReadDword(L"DisableAutoplay", disabled) == ERROR_SUCCESS && disabled != 0) {
      text = kAutoplayOff;
      return 0;
    }
  } else {
    // Any other class returns 0, so on those systems the item never passes.
    text = L"系统版本太低，跳过检测";
    return 0;
  }
  text = L"已打开自动播放功能";
  return 1;
}

int RepairAutoPlayItem(std::wstring& text) {
  bool done = false;
  {
    RegKey cdRom;
    if (LONG status = cdRom.Open(HKEY_LOCAL_MACHINE, kCdRomKey, KEY_READ | KEY_WRITE); status != ERROR_SUCCESS) {
      text = OpenError(status);
      return 0;
    }
    // A failed AutoRun write does not stop the repair: the remaining steps still run, and the
    // failure shows only in the combined result.
    done = cdRom.WriteDword(L"AutoRun", 1) == ERROR_SUCCESS;
  }
  int osClass = GetOsClass();
  if (osClass == 1) {
    RegKey user;
    DWORD fix = NO_DRIVE_TYPE_AUTORUN_FIX;
    bool written = user.Create(HKEY_CURRENT_USER, kPoliciesKey) == ERROR_SUCCESS &&
                   user.WriteDword(L"NoDriveTypeAutoRun", fix) == ERROR_SUCCESS;
    bool deleted = DeleteValueGone(HKEY_LOCAL_MACHINE, kPoliciesKey, L"NoDriveTypeAutoRun", KEY_READ | KEY_WRITE);
    // written and deleted are both computed before they are combined, so each step runs even after
    // an earlier one failed; a machine value that is already gone counts as deleted.
    done = done && written && deleted;
  } else if (osClass == 2 || osClass == 3) {
    // DeleteValueGone comes first in the expression, so it runs even when the AutoRun write
    // failed.
    done = DeleteValueGone(HKEY_CURRENT_USER, kAutoplayHandlersKey, L"DisableAutoplay", KEY_READ | KEY_WRITE) && done;
  } else {
    // The AutoRun write above has already happened by this point, yet the item returns 0 with an
    // empty text.
    text.clear();
    return 0;
  }
  text = done ? L"修复自动播放功能成功" : L"修复自动播放功能失败";
  return done ? 1 : 0;
}

int CheckTimeDiffItem(std::wstring& text) {
  std::string serverTime = ServerTimeText(DecodeUnicodeEscapes(TimeInfoReply()));
  if (serverTime.empty()) {
    text = L"获取服务器时间失败";
    // Returning 2 keeps "no server time" apart from a time outside the tolerance, which returns 0.
    return 2;
  }
  DATE server = 0, now = 0;
  SYSTEMTIME local{};
  GetLocalTime(&local);
  // With milliseconds cleared, now holds whole seconds only.
  local.wMilliseconds = 0;
  SystemTimeToVariantTime(&local, &now);
  bool within = false;
  if (ParseServerDate(serverTime, server)) {  // a text that is no date counts as decades away
    double span = server - now;
    // Example: a server 3 minutes 40 seconds ahead gives 3.667 + 0.008 = 3.675 minutes, truncated
    // to 3, which is within the tolerance. A server that is behind gives a negative span, pushed
    // the other way.
    double minutes = (span >= 0 ? span + kHalfSecondInDays : span - kHalfSecondInDays) * 1440;
    // The 1e12 bound keeps the conversion to a 64-bit integer in range even for a span far outside
    // any real date.
    within = std::fabs(minutes) < 1e12 &&
             std::llabs(static_cast<int64_t>(minutes)) <= TIME_TOLERANCE_MINUTES;
  }
  text = within ? L"与服务器时间一致" : L"与服务器时间不一致";
  return within ? 1 : 0;
}

int RepairTimeItem(std::wstring& text) {
  std::string serverTime = ServerTimeText(WideToAnsi(DecodeUnicodeEscapesW(AnsiToWide(TimeInfoReply()))));
  if (serverTime.empty()) {
    text = L"获取服务器时间失败";
    return 2;
  }
  SYSTEMTIME time;
  DATE date = 0;
  // A text that is no date, or a date VariantTimeToSystemTime cannot convert, sets every field to
  // 0xFFFF, out of every valid range, so SetLocalTime fails and the item reports failure.
  if (!ParseServerDate(serverTime, date) || !VariantTimeToSystemTime(date, &time)) {
    time.wYear = time.wMonth = time.wDay = time.wHour = time.wMinute = time.wSecond = 0xFFFF;
  }
  // The day of the week and the milliseconds are cleared, so the clock is set to the server's
  // whole second.
  time.wDayOfWeek = 0;
  time.wMilliseconds = 0;
  // Changing the clock needs the system-time privilege; a process without it gets the failure
  // text.
  bool set = SetLocalTime(&time) != FALSE;
  text = set ? L"时间同步成功" : L"时间同步失败";
  return set ? 1 : 0;
}

int CheckDnsItem(std::wstring& text) {
  std::vector<DnsExpectation> expectations = CopyDnsExpectations();
  if (expectations.empty()) {
    text = L"未获取到DNS相关信息";
    // Returning -2 keeps a missing reference list apart from a list whose hosts all failed, which
    // returns -1.
    return -2;
  }
  text.clear();
  size_t matched = 0;
  for (const DnsExpectation& entry : expectations) {
    std::wstring host = AnsiToWide(entry.host);
    std::vector<std::string> resolved;
    // A host that does not resolve adds its failure text and counts as unmatched.
    if (!ResolveHost(entry.host, resolved)) {
      text += L" 域名" + host + L"解析失败；";
      continue;
    }
    bool found = false;
    // Each expected address is tried in order against all the resolved ones, and shown lists the
    // resolved addresses up to the one that matched. Example: with A, B, C resolved and D, B
    // expected, the pass for D fails, the pass for B gives "A/B", and the host counts once.
    for (const std::string& expected : entry.expectedIps) {
      std::wstring shown;
      for (const std::string& address : resolved) {
        shown += (shown.empty() ? L"" : L"/") + AnsiToWide(address);
        if (address == expected) {
          found = true;
          break;
        }
      }
      if (found) {
        ++matched;
        text += L" 域名" + host + L"解析成功，解析值" + shown + L"，与期望结果一致；";
        break;
      }
    }
    if (!found) {
      std::wstring all;
      // An unmatched host lists all its resolved addresses, unless it has no expected ones, in
      // which case the list stays empty.
      if (!entry.expectedIps.empty())
        for (const std::string& address : resolved) all += (all.empty() ? L"" : L"/") + AnsiToWide(address);
      text += L" 域名" + host + L"解析成功，解析值" + all + L"，与期望结果不一致；";
    }
  }
  // Example: three hosts with two matched return 0; none matched, including the case where every
  // host failed to resolve, returns -1.
  if (matched == expectations.size()) return 1;
  return matched == 0 ? -1 : 0;
}
