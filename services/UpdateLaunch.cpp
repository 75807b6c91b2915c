/*
 * Checks the server's "softversion" reply for a newer version and starts the updater embedded in
 * the program. The updater's bytes come from the program's own "BIN" resource and are written into
 * a private folder under the temporary folder. OpenChecked then gets a callback that compares the
 * file, read through its handle, with the resource again. UpdaterLaunchThread copies its job
 * record first and runs LaunchUpdater. It sets the job's launched event whether or not a process
 * started, and only then waits for the updater to end. ParseSoftVersion and IsUpdateOffer decide
 * whether that thread is needed.
 */
#include "UpdateLaunch.h"

#include <json/json.h>

#include <string_view>

#include "FileTrust.h"
#include "JsonText.h"
#include "ShellOpen.h"
#include "Utils.h"

namespace {

constexpr DWORD kPathChars = 1024;

// The temporary folder with the trailing backslash GetTempPathW gives it. The result is empty when
// the call fails (0) or when the path needs kPathChars characters or more, because the API then
// returns the size it needs instead of copying.
std::wstring TempFolder() {
  wchar_t temp[kPathChars] = {};
  DWORD n = GetTempPathW(kPathChars, temp);
  return n > 0 && n < kPathChars ? std::wstring(temp, n) : std::wstring();
}

// This is appended directly to TempFolder(), which already ends in a backslash. The trailing
// backslash here lets a file name be appended in turn.
constexpr wchar_t kPrivateFolder[] = L"VRNQTavrin\\";

// The bytes of the own program's "BIN" resource id; empty when there is none.
std::string_view BinResource(int id) {
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(id), L"BIN");
  HGLOBAL loaded = resource ? LoadResource(module, resource) : nullptr;
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  // The size comes from the resource handle, and the locked pointer decides whether it is used.
  // With no bytes the result is an empty view, which every caller reads as "no resource".
  DWORD size = resource ? SizeofResource(module, resource) : 0;
  return bytes ? std::string_view(static_cast<const char*>(bytes), size) : std::string_view();
}

// A key's text: true for a string or when the key is missing, false for any other type.
bool StringMember(const Json::Value& root, const char* key, std::string& text) {
  // On a const value, a missing key yields a null value. An absent key and an explicit JSON null
  // therefore both read as empty text.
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
  // Both keys are checked before either output is written, so on failure version and url keep
  // their previous contents.
  if (!StringMember(root, "version", v) || !StringMember(root, "url", u)) return false;
  version = AnsiToWide(v);
  url = AnsiToWide(u);
  // Only the URL is trimmed. The version goes to CompareVersion, which drops non-digits anyway.
  TrimWhitespace(url);
  return true;
}

bool IsUpdateOffer(const std::wstring& ownVersion, const std::wstring& serverVersion) {
  // CompareVersion gives 0 only when the own version is older. For example, own "2.1.9" against
  // server "2.1.10": the third components 9 and 10 compare by length, the result is 0, and an
  // update is offered.
  return !serverVersion.empty() && CompareVersion(ownVersion, serverVersion) == 0;
}

std::wstring UpdaterCommandLine(const std::string& url, const std::string& exePath) {
  return L"\"" + AnsiToWide(url) + L"\" \"" + AnsiToWide(exePath) + L"\"";
}

int ExtractBinResource(const std::wstring& fileName, int id) {
  if (fileName.empty()) return 0;
  // A name with no colon or separator goes into the temporary folder: "UpdateTool.exe" becomes
  // "<temp>\UpdateTool.exe", while "C:\x\a.exe" is used as given. If TempFolder fails, the bare
  // name stays relative to the current directory.
  std::wstring path = fileName.find_first_of(L":\\/") == std::wstring::npos ? TempFolder() + fileName : fileName;
  std::string_view bytes = BinResource(id);
  if (bytes.empty()) return 0;
  // Share mode 0 keeps other opens out while the file is written. CREATE_ALWAYS replaces any file
  // already there.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  DWORD size = static_cast<DWORD>(bytes.size()), written = 0;
  BOOL ok = WriteFile(file, bytes.data(), size, &written, nullptr);
  // CloseHandle runs first, so the handle is closed in every case. The result is good only if the
  // write succeeded and every byte went out; otherwise the partial file is removed.
  ok = CloseHandle(file) && ok && written == size;
  if (!ok) DeleteFileW(path.c_str());
  return ok ? 1 : 0;
}

bool MatchesBinResource(HANDLE file, int id) {
  std::string_view bytes = BinResource(id);
  LARGE_INTEGER start{}, size{};
  // The size is compared first, so a file of another length fails without being read. The pointer
  // is rewound, so the comparison starts at byte 0 whatever the handle's position was.
  if (bytes.empty() || !GetFileSizeEx(file, &size) || size.QuadPart != static_cast<LONGLONG>(bytes.size()) ||
      !SetFilePointerEx(file, start, nullptr, FILE_BEGIN))
    return false;
  // The whole size is read with one ReadFile. A short read fails the match and is not retried.
  std::string content(bytes.size(), '\0');
  DWORD read = 0;
  return ReadFile(file, content.data(), static_cast<DWORD>(content.size()), &read, nullptr) &&
         read == content.size() && content == bytes;
}

std::wstring PrivateTempPath(const std::wstring& fileName) {
  std::wstring temp = TempFolder();
  // MakePrivateFolder gets the folder with its trailing backslash. An empty result tells the
  // caller there is nowhere to write.
  if (temp.empty() || !MakePrivateFolder(temp + kPrivateFolder)) return std::wstring();
  return temp + kPrivateFolder + fileName;
}

namespace {

// Writes out and starts the updater; the process handle to wait for, or null.
HANDLE LaunchUpdater(const std::string& url, const std::string& exePath, int resourceId) {
  // Nothing starts from an address that could not reach the updater as one plain argument.
  if (!IsOpenableUrl(AnsiToWide(url)) || exePath.empty()) return nullptr;
  std::wstring target = PrivateTempPath(kUpdaterFileName);
  if (target.empty()) return nullptr;
  // On failure, whatever stands at the target is deleted before giving up.
  if (!ExtractBinResource(target, resourceId)) {
    DeleteFileW(target.c_str());
    return nullptr;
  }
  Sleep(200);
  // The lambda captures only the resource id. It re-reads the file through the handle it is given
  // and compares it byte for byte with the resource.
  return OpenChecked(target, UpdaterCommandLine(url, exePath),
                     [resourceId](HANDLE file) { return MatchesBinResource(file, resourceId); });
}

}  // namespace

unsigned __stdcall UpdaterLaunchThread(void* record) {
  const auto* job = static_cast<const UpdaterLaunchJob*>(record);
  // Every field is copied before any work starts, so nothing of the record is read after launched
  // is set.
  std::string url = job->url, exePath = job->exePath;
  int resourceId = job->resourceId;
  HANDLE launched = job->launched;
  HANDLE process = LaunchUpdater(url, exePath, resourceId);
  // The event is set on failure too, so a waiter always learns the attempt is over. The wait for
  // the process comes afterwards, so the waiter is not held for the updater's whole run.
  if (launched) SetEvent(launched);
  if (process) {
    // The thread blocks for as long as the updater runs, then closes the process handle it
    // received.
    WaitForSingleObject(process, INFINITE);
    CloseHandle(process);
  }
  Sleep(50);
  return 0;
}
