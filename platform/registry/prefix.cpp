#include "prefix.h"

#include <map>
#include <mutex>

#include "layer/prefix.h"
#include "win/kernel.h"
#include "win/security.h"

namespace layer::reg {

const std::string& PrefixDir() { return layer::PrefixRoot(); }

std::wstring UserSid() {
  // The SID depends on the prefix; it is asked for on every HKEY_CURRENT_USER call.
  static std::mutex lock;
  static std::map<std::string, std::wstring> known;
  std::string root = PrefixDir();
  std::lock_guard<std::mutex> guard(lock);
  auto it = known.find(root);
  if (it != known.end()) return it->second;
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD sidSize = sizeof(sid), domainSize = 256;
  wchar_t domain[256];
  SID_NAME_USE use;
  LPWSTR text = nullptr;
  std::wstring out = L"S-1-5-21-0-0-0-1001";  // only if the account cannot be looked up
  if (LookupAccountNameW(nullptr, layer::UserName().c_str(), sid, &sidSize, domain, &domainSize, &use) &&
      ConvertSidToStringSidW(sid, &text)) {
    out = text;
    LocalFree(text);
  }
  known[root] = out;
  return out;
}

}  // namespace layer::reg
