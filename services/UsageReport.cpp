/*
 * Gathers the pieces of the usage report and two browser helpers. It builds the first Ethernet
 * adapter's MAC text and a form-encoded body from it and the caller's version texts. On a 64-bit
 * system it sets TabProcGrowth for the browser in the registry, and it runs a COM thread that asks
 * each shell browser window to quit. The functions share no state, and each body value passes
 * through UrlEncodeUtf8.
 */
#include "UsageReport.h"

#include <exdisp.h>
#include <iphlpapi.h>

#include <cstdio>
#include <memory>

#include "Utils.h"

namespace {

// This is only the first buffer size tried. When it is too small, GetAdaptersInfo reports the size
// it needs and the buffer is allocated again.
constexpr ULONG kFirstAdapterBuffer = 648;
// The calling process's pseudo handle, as GetCurrentProcess gives it.
const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

std::string Encoded(const std::string& text) {
  std::string out;
  UrlEncodeUtf8(text, out);
  return out;
}

}  // namespace

bool GetMacAddress(std::string& output) {
  ULONG size = kFirstAdapterBuffer;
  std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[size]);
  if (!buffer) return false;
  DWORD result = GetAdaptersInfo(reinterpret_cast<PIP_ADAPTER_INFO>(buffer.get()), &size);
  // There is one retry only. If the adapter list grows between the two calls, the second call
  // fails and the function returns false.
  if (result == ERROR_BUFFER_OVERFLOW) {
    buffer.reset(new (std::nothrow) BYTE[size]);
    if (!buffer) return false;
    result = GetAdaptersInfo(reinterpret_cast<PIP_ADAPTER_INFO>(buffer.get()), &size);
  }
  if (result != ERROR_SUCCESS) return false;
  for (auto* a = reinterpret_cast<PIP_ADAPTER_INFO>(buffer.get()); a; a = a->Next) {
    // Other adapter types and addresses of other lengths are skipped; the first matching adapter
    // in the list wins.
    if (a->Type != MIB_IF_TYPE_ETHERNET || a->AddressLength != 6) continue;
    // Six two-digit bytes plus five dashes make 17 characters, and the terminator makes 18.
    char text[18];
    snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", a->Address[0], a->Address[1], a->Address[2],
             a->Address[3], a->Address[4], a->Address[5]);
    output = text;
    return true;
  }
  return false;
}

std::string UsageReportBody(const std::string& macAddress, const std::wstring& browserVersion,
                            const std::wstring& systemVersion, const std::wstring& certName) {
  // Encoded ignores UrlEncodeUtf8's return code, so an allocation failure leaves that value empty
  // and the body is still built.
  std::string body = "macaddress=" + Encoded(macAddress);
  body += "&browserversion=" + Encoded(WideToAnsi(browserVersion));
  body += "&systemversion=" + Encoded(WideToAnsi(systemVersion));
  body += "&certinfo=";
  if (!certName.empty()) body += Encoded(WideToAnsi(certName));
  return body;
}

void SetIeTabProcGrowth() {
  using IsWow64Fn = BOOL(WINAPI*)(HANDLE, PBOOL);
  // IsWow64Process is looked up at run time. A kernel32 without it reads as not WOW64, and nothing
  // is written.
  auto isWow64 = reinterpret_cast<IsWow64Fn>(GetProcAddress(GetModuleHandleW(L"kernel32"), "IsWow64Process"));
  BOOL wow64 = FALSE;
  // Only a 32-bit process on 64-bit Windows goes on. A native 64-bit process gets FALSE and
  // returns here.
  if (!isWow64 || !isWow64(kCurrentProcess, &wow64) || !wow64) return;
  const struct {
    const wchar_t* key;
    REGSAM view;
  } keys[] = {{L"SOFTWARE\\Policies\\Microsoft\\Internet Explorer\\Main", KEY_WOW64_64KEY},
              {L"SOFTWARE\\Microsoft\\Internet Explorer\\Main", KEY_WOW64_64KEY},
              {L"SOFTWARE\\Microsoft\\Internet Explorer\\Main", KEY_WOW64_32KEY}};
  const DWORD one = 1;
  for (const auto& k : keys) {
    HKEY key = nullptr;
    // RegCreateKeyExW creates missing keys as well. A key that cannot be created or opened, for
    // example without write access to HKLM, is skipped and the next one is tried.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, k.key, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_READ | KEY_WRITE | k.view, nullptr, &key, nullptr) != ERROR_SUCCESS)
      continue;
    RegSetValueExW(key, L"TabProcGrowth", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
    RegCloseKey(key);
  }
}

DWORD WINAPI CloseIeWindowsThread(LPVOID) {
  CoInitialize(nullptr);
  IShellWindows* windows = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_ALL, IID_IShellWindows,
                                 reinterpret_cast<void**>(&windows)))) {
    long count = 0;
    if (FAILED(windows->get_Count(&count))) count = 0;
    // The windows are walked from the last index down. Quitting a window can shrink the
    // collection, and this order keeps the indexes still to be visited in place.
    for (long i = count - 1; i >= 0; --i) {
      VARIANT index;
      VariantInit(&index);
      index.vt = VT_I4;
      index.lVal = i;
      IDispatch* item = nullptr;
      // Item can report S_FALSE for an index that no longer exists, so only S_OK with an object is
      // used.
      if (windows->Item(index, &item) != S_OK || !item) continue;
      IWebBrowser2* browser = nullptr;
      // Every item that exposes IWebBrowser2 is asked to quit; items without it are only released.
      if (SUCCEEDED(item->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser)))) {
        browser->Quit();
        browser->Release();
      }
      item->Release();
    }
    windows->Release();
  }
  CoUninitialize();
  return 0;
}
