/*
 * Parses the server's tool list, finds where and in which version each tool is installed from the
 * registry and the disk, and keeps the shared list. ParseToolRecords turns reply elements into
 * ToolInfo records. ProbeTool picks one of three lookups by the record's csp; most go through
 * GetUninstallInfo, which normalises the registry path with UninstallKeyOf. Ended jobs are counted
 * by SignalToolJobDone and awaited against a target count by WaitToolJobsDone. CopyServerTools and
 * ReplaceServerTools copy the whole list under g_serverToolsLock.
 */
#include "ToolList.h"

#include <json/json.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cwctype>

#include "FileVersion.h"
#include "ServerLists.h"
#include "Utils.h"

std::vector<ToolInfo> g_serverTools;
CRITICAL_SECTION g_serverToolsLock;
// Null here; it must hold an event before any job signals or anyone waits.
HANDLE g_toolJobDone = nullptr;

namespace {

// Made with the list and never deleted: a worker may still take it while the program ends.
const bool kLockMade = [] {
  // Runs during static initialisation of this file, so the lock exists before code in main can use
  // it.
  InitializeCriticalSection(&g_serverToolsLock);
  return true;
}();

// A count that only grows; it is atomic because it is raised on job threads and read by waiters.
std::atomic<long> g_toolJobsEnded{0};

constexpr size_t kMaxPath = 260;
const wchar_t kUninstallKey[] = L"software\\microsoft\\windows\\currentversion\\uninstall";

// "thesize": absent or null 0, a real number truncated (within int), true 1, false 0; false for other kinds.
bool KeySize(const Json::Value& element, int& size) {
  const Json::Value& value = element["thesize"];
  if (value.isNull()) {
    size = 0;
  } else if (value.isBool()) {
    size = value.asBool() ? 1 : 0;
  } else if (value.isNumeric()) {
    double d = value.asDouble();
    // Clamps before the cast: 3e10 gives INT_MAX, and 12.9 gives 12.
    size = d >= INT_MAX ? INT_MAX : d <= INT_MIN ? INT_MIN : static_cast<int>(d);
  } else {
    return false;
  }
  return true;
}

void ReplaceAll(std::wstring& text, const std::wstring& what, const std::wstring& with) {
  // Each search resumes after the inserted text, so three backslashes in a row become two, not
  // one, when two are replaced by one.
  for (size_t at = text.find(what); at != std::wstring::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

std::wstring WithoutQuotes(std::wstring text) {
  text.erase(std::remove(text.begin(), text.end(), L'"'), text.end());
  return text;
}

// A REG_SZ value of up to 511 characters; false when absent, of another size or type.
bool ReadText(HKEY key, const wchar_t* name, std::wstring& text) {
  WCHAR buffer[512] = {};
  DWORD size = sizeof(buffer), type = 0;
  // Up to 512 characters may be stored; wcsnlen stops at the first zero or at 511, so data without
  // a terminator is still bounded.
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return false;
  text.assign(buffer, wcsnlen(buffer, 511));
  return true;
}

std::wstring VersionOf(const std::wstring& path) { return GetFileVersionText(path.c_str()).GetData(); }

}  // namespace

bool ParseToolRecords(const std::string& reply, std::vector<ToolInfo>& records) {
  Json::Value root;
  if (!ParseReplyObject(reply, root)) return false;
  // Cleared only after the reply parses, so a bad reply leaves records as they were.
  records.clear();
  const Json::Value& data = root["data"];
  // A non-array "data" gives an empty list and still succeeds; at most kMaxToolRecords elements
  // are read.
  Json::ArrayIndex count = data.isArray() ? std::min<Json::ArrayIndex>(data.size(), kMaxToolRecords) : 0;
  for (Json::ArrayIndex i = 0; i < count; ++i) {
    const Json::Value& element = data[i];
    if (!element.isObject()) continue;
    // The order of the keys is the order of the texts indices used below.
    static const char* const kKeys[] = {"name", "firm",   "version", "uploadurl", "reisterurl", "csp",
                                        "cspdll", "pid", "vid",     "type",      "filename"};
    std::wstring texts[std::size(kKeys)];
    bool ok = true;
    for (size_t k = 0; k < std::size(kKeys) && ok; ++k) {
      std::string text;
      ok = KeyText(element, kKeys[k], text);
      texts[k] = AnsiToWide(text);
    }
    ToolInfo tool;
    // An element is skipped when a key holds a number, array or object, or when "thesize" is a
    // string, array or object.
    if (!ok || !KeySize(element, tool.thesize)) continue;
    tool.name = texts[0];
    tool.firm = texts[1];
    tool.version = texts[2];
    tool.uploadurl = TrimWhitespace(texts[3]);
    tool.reisterurl = texts[4];
    tool.csp = TrimWhitespace(texts[5]);
    tool.cspdll = texts[6];
    tool.pid = TrimWhitespace(texts[7]);
    tool.vid = TrimWhitespace(texts[8]);
    tool.type = texts[9];
    tool.filename = texts[10];
    // Without a filename, these two csp values get fixed installer names.
    if (tool.filename.empty() && tool.csp == kCspEpass3003) tool.filename = L"Pelvanorth_certd3003.exe";
    if (tool.filename.empty() && tool.csp == kCspEpass3000Gm) tool.filename = L"certd3kGM_Pelvanorth.exe";
    records.push_back(std::move(tool));
  }
  return true;
}

void SignalToolJobDone() {
  // The count rises before the event is set, so a woken waiter sees the new count.
  ++g_toolJobsEnded;
  SetEvent(g_toolJobDone);
}

long ToolJobsDone() { return g_toolJobsEnded; }

bool WaitToolJobsDone(long target) {
  // Loops because one set event may stand for several ended jobs, or for fewer than target;
  // resetting after each wake arms the event for the next end.
  while (g_toolJobsEnded < target) {
    if (WaitForSingleObject(g_toolJobDone, INFINITE) != WAIT_OBJECT_0) return false;
    ResetEvent(g_toolJobDone);
  }
  return true;
}

// Example: vid "1234" and pid "ABCD" give "USB\VID_1234&PID_ABCD".
std::wstring HardwareIdOf(const ToolInfo& tool) { return L"USB\\VID_" + tool.vid + L"&PID_" + tool.pid; }

std::wstring ToolFileName(const std::wstring& uploadurl) {
  std::wstring lower = uploadurl;
  for (wchar_t& ch : lower) ch = static_cast<wchar_t>(std::towlower(ch));
  // The scheme check is case-insensitive; anything that is not http or https gives "".
  if (lower.rfind(L"http://", 0) != 0 && lower.rfind(L"https://", 0) != 0) return L"";
  size_t slash = uploadurl.rfind(L'/');
  std::wstring name = uploadurl.substr(slash + 1);
  if (name.empty() || name == L"." || name == L".." || slash < lower.find(L"//") + 2) return L"";
  for (wchar_t ch : name) {
    // Control characters and characters not allowed in file names reject the name; ".../a?b.exe"
    // gives "".
    if (ch < 0x20 || ch == 0x7f || std::wcschr(L"\\:*?\"<>|#", ch)) return L"";
  }
  return name;
}

std::wstring UninstallKeyOf(const std::wstring& keyPath) {
  std::wstring k = keyPath;
  for (wchar_t& ch : k) ch = static_cast<wchar_t>(std::towlower(ch));
  size_t at = k.find(L"wow6432node");
  if (at != std::wstring::npos) k.erase(at, 11);
  // The doubled backslash left by the removal would hide the Uninstall path from the search below.
  ReplaceAll(k, L"\\\\", L"\\");
  at = k.find(kUninstallKey);
  if (at != std::wstring::npos) k.erase(0, at);
  // Example: a bare "ToolX" has no "uninstall" and becomes the Uninstall key plus "\toolx"; a path
  // that already holds every part is left as it is.
  if (k.find(L"uninstall") == std::wstring::npos)
    k = std::wstring(kUninstallKey) + L"\\" + k;
  else if (k.find(L"currentversion") == std::wstring::npos)
    k = L"software\\microsoft\\windows\\currentversion\\" + k;
  else if (k.find(L"windows") == std::wstring::npos)
    k = L"software\\microsoft\\windows\\" + k;
  else if (k.find(L"microsoft") == std::wstring::npos)
    k = L"software\\microsoft\\" + k;
  else if (k.find(L"software") == std::wstring::npos)
    k = L"software\\" + k;
  ReplaceAll(k, L"\\\\", L"\\");
  size_t first = k.find_first_not_of(L' '), last = k.find_last_not_of(L' ');
  // Trims spaces at both ends; a text of only spaces gives "".
  return first == std::wstring::npos ? L"" : k.substr(first, last - first + 1);
}

int GetUninstallInfo(const std::wstring& keyPath, std::wstring& path, std::wstring& version) {
  path.clear();
  version.clear();
  HKEY key = nullptr;
  // KEY_WOW64_32KEY reads the 32-bit view, so the path is opened without any wow6432node part.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, UninstallKeyOf(keyPath).c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &key) !=
      ERROR_SUCCESS)
    return 0;
  std::wstring text;
  // Returns 1 once the key opens, even when path and version both stay empty.
  if (ReadText(key, L"UninstallString", text)) path = WithoutQuotes(text);
  std::wstring icon;
  // Version order: DisplayVersion; without DisplayIcon, the uninstaller's file version; for an
  // .exe icon, that file's version if it exists, else the uninstaller's when it names an .exe.
  if (ReadText(key, L"DisplayVersion", text)) {
    version = text;
  } else if (!ReadText(key, L"DisplayIcon", icon)) {
    version = VersionOf(path);
  } else if ((icon = WithoutQuotes(icon)).find(L".exe") != std::wstring::npos) {
    if (FileExists(icon)) {
      version = VersionOf(icon);
    } else if (ReadText(key, L"UninstallString", text) &&
               (text = WithoutQuotes(text)).find(L".exe") != std::wstring::npos) {
      version = VersionOf(text);
    }
  }
  RegCloseKey(key);
  return 1;
}

int GetMwKeyToolInfo(std::wstring& version, std::wstring& path) {
  WCHAR folder[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, folder))) return 0;
  std::wstring base = folder;
  if (base.empty() || base.back() != L'\\') base += L'\\';
  base += L"mingwah_fg\\";
  // path is set only once Uninstall.exe exists; a missing MWkeyTool.exe then returns 0 with path
  // already set.
  if (!FileExists(base + L"Uninstall.exe")) return 0;
  path = base + L"Uninstall.exe";
  if (!FileExists(base + L"MWkeyTool.exe")) return 0;
  version = VersionOf(base + L"MWkeyTool.exe");
  return 1;
}

int GetEpass3000GmToolInfo(std::wstring& path, std::wstring& version) {
  // The two spellings are tried in order; the first whose uninstaller file exists wins.
  for (const wchar_t* name :
       {L"ePass3000GM-4FE7-A218-48BDAE051E2B_Pelvanorth", L"ePass3000GM-4FE7-A218-48BDAE051E2B-Pelvanorth"}) {
    if (GetUninstallInfo(name, path, version) && FileExists(path)) return 1;
  }
  return 0;
}

int ProbeTool(const ToolInfo& tool, std::wstring& path, std::wstring& version) {
  path.clear();
  version.clear();
  // This lookup takes version first and path second, the reverse of the other two.
  if (tool.csp == kCspMwFingerKey) return GetMwKeyToolInfo(version, path);
  if (tool.csp == kCspEpass3000Gm) return GetEpass3000GmToolInfo(path, version);
  return GetUninstallInfo(tool.reisterurl, path, version);
}

std::wstring InstallFolderOf(const std::wstring& path) {
  // Paths of kMaxPath characters or more give "".
  if (path.size() >= kMaxPath) return L"";
  // Example: "C:\Tools\a.exe" gives "C:\Tools"; a backslash found only at position 0, or none at
  // all, gives "".
  for (size_t i = path.size(); i-- > 1;) {
    if (path[i] == L'\\') return path.substr(0, i);
  }
  return L"";
}

std::vector<ToolInfo> CopyServerTools() {
  EnterCriticalSection(&g_serverToolsLock);
  std::vector<ToolInfo> copy = g_serverTools;
  LeaveCriticalSection(&g_serverToolsLock);
  return copy;
}

void ReplaceServerTools(const std::vector<ToolInfo>& tools) {
  EnterCriticalSection(&g_serverToolsLock);
  g_serverTools = tools;
  LeaveCriticalSection(&g_serverToolsLock);
}
