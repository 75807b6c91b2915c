// ShellWindows over the process view: the browser windows are the processes of this prefix (the same user,
// the same TAVRIN_PREFIX) whose image is "iexplore.exe".
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "layer/com.h"
#include "layer/paths.h"
#include "layer/text.h"
#include "procfs.h"
#include "win/exdisp.h"

const CLSID CLSID_ShellWindows = {0x9ba05972, 0xf6a8, 0x11cf, {0xa4, 0x42, 0x00, 0xa0, 0xc9, 0x0a, 0x8f, 0x39}};
const IID IID_IShellWindows = {0x85cb6900, 0x4d95, 0x11cf, {0x96, 0x0c, 0x00, 0x80, 0xc7, 0xf4, 0xee, 0x85}};
const IID IID_IWebBrowser2 = {0xd30c1661, 0xcdaf, 0x11d0, {0x8a, 0x3e, 0x00, 0xc0, 0x4f, 0xc9, 0xe2, 0x6e}};

namespace {

constexpr wchar_t kBrowserImage[] = L"iexplore.exe";

// The image name is converted from UTF-8, then the whole file name is compared without regard to
// case.
bool IsBrowser(const std::string& image) { return layer::SameNameIgnoringCase(layer::FromUtf8(image), kBrowserImage); }

// The process runs the browser image for this user in this prefix (also: its id was not taken over).
bool StillBrowser(pid_t pid) {
  // This is checked again at each use, because a listed pid can end and be reused by another
  // program before Quit.
  auto exe = proc::ExePath(pid);
  return exe && IsBrowser(std::filesystem::path(*exe).filename().string()) && proc::InThisPrefix(pid);
}

class Browser : public layer::ComObject<IWebBrowser2> {
 public:
  explicit Browser(pid_t pid) : ComObject(&IID_IWebBrowser2), pid_(pid) {}
  HRESULT STDMETHODCALLTYPE Quit() override {
    // A pid that no longer runs the browser in this prefix is never signalled.
    if (!StillBrowser(pid_)) return E_FAIL;
    // SIGTERM lets the browser shut down; EPERM maps to access denied and any other error to
    // E_FAIL.
    if (kill(pid_, SIGTERM) == 0) return S_OK;
    return errno == EPERM ? E_ACCESSDENIED : E_FAIL;
  }

 private:
  pid_t pid_;
};

class Windows : public layer::ComObject<IShellWindows> {
 public:
  Windows() : ComObject(&IID_IShellWindows) {
    // This process is left out even if it runs the browser image. The list is fixed at
    // construction and sorted by pid, so an index names the same browser for this object's
    // lifetime.
    for (const proc::ProcessInfo& p : proc::ListProcesses())
      if (IsBrowser(p.image) && p.pid != getpid() && StillBrowser(p.pid)) pids_.push_back(p.pid);
    std::sort(pids_.begin(), pids_.end());
  }
  HRESULT STDMETHODCALLTYPE get_Count(long* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<long>(pids_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Item(VARIANT index, IDispatch** folder) override {
    if (!folder) return E_POINTER;
    *folder = nullptr;
    // Only a 32-bit integer index is accepted; an index out of range gives S_FALSE with a null
    // folder.
    if (index.vt != VT_I4) return E_INVALIDARG;
    if (index.lVal < 0 || index.lVal >= static_cast<LONG>(pids_.size())) return S_FALSE;
    *folder = new Browser(pids_[index.lVal]);
    return S_OK;
  }

 private:
  std::vector<pid_t> pids_;
};

HRESULT CreateWindows(REFIID iid, void** object) {
  auto* windows = new Windows;
  HRESULT hr = windows->QueryInterface(iid, object);
  // This function's reference is dropped after QueryInterface, so the object lives on only through
  // what was handed to the caller.
  windows->Release();
  return hr;
}

// The factory is registered under CLSID_ShellWindows during static initialisation; the comma
// expression turns the call into a bool to store.
[[maybe_unused]] const bool registered = (layer::RegisterComClass(CLSID_ShellWindows, CreateWindows), true);

}  // namespace
