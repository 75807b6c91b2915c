#include "UpdateLaunch.h"

#include <json/json.h>

#include "JsonText.h"
#include "Utils.h"

namespace {

constexpr DWORD kPathChars = 1024;

std::wstring TempFolder() {
  wchar_t temp[kPathChars] = {};
  DWORD n = GetTempPathW(kPathChars, temp);
  return n > 0 && n < kPathChars ? std::wstring(temp, n) : std::wstring();
}

// A key's text: true for a string or when the key is missing, false for any other type.
bool StringMember(const Json::Value& root, const char* key, std::string& text) {
  const Json::Value& value = root[key];
  if (value.isNull()) {
    text.clear();
    return true;
  }
  if (!value.isString()) return false;
  text = value.asString();
  return true;
}

}  // namespace

bool ParseSoftVersion(const std::string& reply, std::wstring& version, std::wstring& url) {
  Json::Value root;
  std::string v, u;
  if (!ParseReplyObject(reply, root)) return false;
  if (!StringMember(root, "version", v) || !StringMember(root, "url", u)) return false;
  version = AnsiToWide(v);
  url = AnsiToWide(u);
  TrimWhitespace(url);
  return true;
}

bool IsUpdateOffer(const std::wstring& ownVersion, const std::wstring& serverVersion, const std::wstring& url) {
  return !serverVersion.empty() && CompareVersion(ownVersion, serverVersion) == 0 && IsOpenableUrl(url);
}

std::wstring UpdaterCommandLine(const std::string& url, const std::string& exePath) {
  return L"\"" + AnsiToWide(url) + L"\" \"" + AnsiToWide(exePath) + L"\"";
}

int ExtractBinResource(const std::wstring& fileName, int id) {
  if (fileName.empty()) return 0;
  std::wstring path = fileName.find_first_of(L":\\/") == std::wstring::npos ? TempFolder() + fileName : fileName;
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(id), L"BIN");
  HGLOBAL loaded = resource ? LoadResource(module, resource) : nullptr;
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  DWORD size = resource ? SizeofResource(module, resource) : 0;
  if (!bytes || size == 0) return 0;
  // Not shared for writing: nobody changes the program between this write and its start.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  DWORD written = 0;
  BOOL ok = WriteFile(file, bytes, size, &written, nullptr);
  ok = CloseHandle(file) && ok && written == size;
  if (!ok) DeleteFileW(path.c_str());
  return ok ? 1 : 0;
}

unsigned __stdcall UpdaterLaunchThread(void* record) {
  const auto* job = static_cast<const UpdaterLaunchJob*>(record);
  std::string url = job->url, exePath = job->exePath;
  int resourceId = job->resourceId;
  if (url.empty() || exePath.empty()) return 0;
  std::wstring parameters = UpdaterCommandLine(url, exePath);
  std::wstring target = TempFolder() + kUpdaterFileName;
  if (!ExtractBinResource(target, resourceId)) {
    DeleteFileW(target.c_str());
    return 0;
  }
  Sleep(200);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_DOENVSUBST | SEE_MASK_NO_CONSOLE |
               SEE_MASK_FLAG_LOG_USAGE;
  info.lpVerb = L"open";
  info.lpFile = target.c_str();
  info.lpParameters = parameters.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (ShellExecuteExW(&info) && info.hProcess) {
    WaitForSingleObject(info.hProcess, INFINITE);
    CloseHandle(info.hProcess);
  }
  Sleep(50);
  return 0;
}
