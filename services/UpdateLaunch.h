// The update check's pieces outside the window: the "softversion" reply, the embedded updater written out
// of the program's resources, and the thread that starts it.
#pragma once

#include <windows.h>

#include <string>

constexpr int IDR_UPDATER_EXE = 131;  // "BIN" resource: the complete TavrinUpdate program file
constexpr wchar_t kUpdaterFileName[] = L"UpdateTool.exe";

// The record of the launch thread (the main window's m_updaterJob).
struct UpdaterLaunchJob {
  HWND window = nullptr;  // the main window (not used by the thread)
  int resourceId = 0;
  std::string url;        // download address, ANSI code page
  std::string exePath;    // the running program's full path, ANSI code page
  HANDLE launched = nullptr;  // when given: set once the updater has been started, or will not be
};

// "version" and "url" of a reply (escapes already decoded); a missing key reads as empty. false, both
// unchanged, when the reply is not a JSON object or either key holds something other than a string.
bool ParseSoftVersion(const std::string& reply, std::wstring& version, std::wstring& url);

// An update is offered when the server's version is newer than the own one (whatever its address).
bool IsUpdateOffer(const std::wstring& ownVersion, const std::wstring& serverVersion);

// The updater's parameters: the URL and the program path, each in double quotes, one blank between.
std::wstring UpdaterCommandLine(const std::string& url, const std::string& exePath);

// Writes the "BIN" resource id of the own program to fileName (a name without ":", "\" or "/" goes into
// the temporary folder). Non-zero only when the whole resource was written; a short write removes the file.
int ExtractBinResource(const std::wstring& fileName, int id);

// The file's bytes (read through the handle) are exactly the own program's "BIN" resource id.
bool MatchesBinResource(HANDLE file, int id);

// fileName in the program's private folder of the temporary folder ("VRNQTavrin", mode 0700, made when
// missing), where what it writes out to run is started from; empty when that folder cannot be had.
std::wstring PrivateTempPath(const std::wstring& fileName);

// Thread procedure: writes the updater to the private temporary folder as UpdateTool.exe and starts it
// with UpdaterCommandLine, once its bytes are found to be the resource's, and waits for it to end. Nothing
// is written or started for a URL that is not a plain http(s) one. Returns 0.
unsigned __stdcall UpdaterLaunchThread(void* job);
