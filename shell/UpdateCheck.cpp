// The update check: the newest version from the interface centre against the own file version, the
// question, and the start of the updater. The daily check's request runs on a thread of its own.
#include <atomic>
#include <memory>
#include <utility>

#include "CMsgBox.h"
#include "CTavrinWnd.h"
#include "FileVersion.h"
#include "HttpClient.h"
#include "SharedTypes.h"
#include "UpdateLaunch.h"
#include "Utils.h"

using namespace DuiLib;

// Shared by the window and the request thread, so that the thread never touches the window, which may be
// gone when the centre answers.
struct UpdateReply {
  std::string text;                  // empty when the request failed
  std::atomic<bool> arrived{false};  // text is complete
};

namespace {

constexpr DWORD kPathChars = 1024;
constexpr DWORD kLaunchLimitMs = 30000;  // a launch thread that hangs does not keep the program

std::wstring OwnPath() {
  wchar_t path[kPathChars] = {};
  DWORD n = GetModuleFileNameW(nullptr, path, kPathChars);
  return n > 0 && n < kPathChars ? std::wstring(path, n) : std::wstring();
}

struct UpdateRequest {
  HWND window;
  std::string url;
  std::shared_ptr<UpdateReply> reply;
};

// Asks the centre, keeps the reply and tells the window; the post fails harmlessly for a window that is gone.
unsigned __stdcall UpdateRequestThread(void* argument) {
  std::unique_ptr<UpdateRequest> request(static_cast<UpdateRequest*>(argument));
  std::string text;
  if (HttpGet(request->url, text)) request->reply->text = std::move(text);
  request->reply->arrived.store(true, std::memory_order_release);
  PostMessageW(request->window, WM_UPDATE_REPLY, 0, 0);
  return 0;
}

}  // namespace

int CTavrinWnd::CheckForUpdate() {
  std::string reply;
  if (!HttpGet(InterfaceCenterUrl("softversion"), reply)) return 0;
  return OfferUpdate(reply);
}

// One request at a time: a tick while the centre still holds the last one's reply asks nothing. (A reply
// whose message never came is given up.)
bool CTavrinWnd::StartUpdateRequest() {
  if (m_updateReply && !m_updateReply->arrived.load(std::memory_order_acquire)) return false;
  auto reply = std::make_shared<UpdateReply>();
  auto* request = new UpdateRequest{m_hWnd, InterfaceCenterUrl("softversion"), reply};
  uintptr_t thread = _beginthreadex(nullptr, 0, &UpdateRequestThread, request, 0, nullptr);
  if (!thread) {
    delete request;
    return false;
  }
  CloseHandle(reinterpret_cast<HANDLE>(thread));
  m_updateReply = std::move(reply);
  return true;
}

// The reply of the request that is out, once it has arrived; false for a message that brings none.
bool CTavrinWnd::TakeUpdateReply(std::string& reply) {
  if (!m_updateReply || !m_updateReply->arrived.load(std::memory_order_acquire)) return false;
  reply = std::move(m_updateReply->text);
  m_updateReply.reset();
  return true;
}

// The check from the reply on: the versions compared, the question, the updater's launch.
int CTavrinWnd::OfferUpdate(const std::string& reply) {
  if (reply.empty()) return 0;
  std::wstring exePath = OwnPath();
  CDuiString ownVersion = GetFileVersionText(exePath.c_str());
  std::wstring version, url;
  if (ParseSoftVersion(DecodeUnicodeEscapes(reply), version, url)) {
    m_serverVersion = version.c_str();
    m_updateUrl = url.c_str();
  }
  if (!IsUpdateOffer(ownVersion.GetData(), m_serverVersion.GetData())) return 0;
  int answer = ShowMessageBox(m_hWnd, L"检测有新版本，是否更新？", L"更新提示", MB_YESNO | MB_ICONINFORMATION);
  if (answer == IDYES) {
    // The launch thread starts nothing for an address that is not a plain http(s) URL; the program
    // closes all the same.
    std::string downloadUrl = WideToAnsi(m_updateUrl.GetData());
    // Never closed: the launch thread may set it after this returns, and the program ends now.
    HANDLE launched = nullptr;
    if (!downloadUrl.empty()) {
      launched = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      m_updaterJob = UpdaterLaunchJob{m_hWnd, IDR_UPDATER_EXE, downloadUrl, WideToAnsi(OwnPath()), launched};
      uintptr_t thread = _beginthreadex(nullptr, 0, &UpdaterLaunchThread, &m_updaterJob, 0, nullptr);
      if (thread) CloseHandle(reinterpret_cast<HANDLE>(thread));
      else if (launched) SetEvent(launched);
    }
    Sleep(3000);
    // Writing out and checking a large updater may take longer than that: the program closes once it is out.
    if (launched) WaitForSingleObject(launched, kLaunchLimitMs);
  }
  return answer;
}
