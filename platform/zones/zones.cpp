// The URL security zone manager: zone attributes and action policies kept in the zone keys of HKCU,
// falling back to HKLM for what the user's key does not hold.
#include <atomic>
#include <cstring>
#include <cwchar>
#include <string>

#include "layer/com.h"
#include "win/registry.h"
#include "win/zones.h"

// Class identifier under which CreateZoneManager is registered with the layer's COM class table
// when this file is initialized.
const CLSID CLSID_InternetZoneManager = {0x7B8A2D95, 0x0AC9, 0x11D1,
                                         {0x89, 0x6C, 0x00, 0xC0, 0x4F, 0xB6, 0xBF, 0xC4}};
// The only interface identifier besides IID_IUnknown that QueryInterface accepts;
// CoInternetCreateZoneManager asks for it.
const IID IID_IInternetZoneManager = {0x79EAC9EF, 0xBAF9, 0x11CE, {0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B}};

namespace {

// A zone number becomes a decimal subkey of the Zones key, so zone 3 maps to "...\Zones\3". The
// same relative path is used under HKCU and HKLM.
std::wstring ZoneKey(DWORD zone) {
  return L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Zones\\" + std::to_wstring(zone);
}

// Action value names are the action number in uppercase hex without leading zeros, so action
// 0x1200 is read and written as "1200". A DWORD needs at most 8 digits plus the terminator, so 16
// characters always suffice.
std::wstring ActionName(DWORD action) {
  wchar_t name[16];
  std::swprintf(name, 16, L"%X", static_cast<unsigned>(action));
  return name;
}

// The zone's key in HKCU, else in HKLM; false when neither has it.
bool ZoneExists(DWORD zone) {
  // HKCU is tried before HKLM. The key is opened only to test that it exists and is closed at
  // once.
  for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(hive, ZoneKey(zone).c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
      RegCloseKey(key);
      return true;
    }
  }
  return false;
}

// Reads a value of the zone from HKCU, else HKLM, into data (size bytes at most) when its type matches.
bool ReadZoneValue(DWORD zone, const std::wstring& name, DWORD wantedType, void* data, DWORD size) {
  // A value that HKCU holds with another type does not end the search; HKLM is tried next. got is
  // reset for each hive, so every query is offered the full size again.
  for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(hive, ZoneKey(zone).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
    DWORD type = 0, got = size;
    LSTATUS status = RegQueryValueExW(key, name.c_str(), nullptr, &type, static_cast<BYTE*>(data), &got);
    RegCloseKey(key);
    if (status == ERROR_SUCCESS && type == wantedType) return true;
  }
  return false;
}

// Returns 0 both for a stored zero and for a missing or non-DWORD value, so callers cannot tell
// these apart.
DWORD ReadZoneDword(DWORD zone, const wchar_t* name) {
  DWORD value = 0;
  return ReadZoneValue(zone, name, REG_DWORD, &value, sizeof(value)) ? value : 0;
}

template <size_t N>
void ReadZoneText(DWORD zone, const wchar_t* name, WCHAR (&text)[N]) {
  // sizeof(text) is the array's size in bytes (N wide characters), so the query stays inside the
  // array. Forcing the last character to zero terminates a string that was stored without a
  // terminator or that fills the array exactly.
  if (!ReadZoneValue(zone, name, REG_SZ, text, sizeof(text))) text[0] = 0;
  text[N - 1] = 0;
}

HRESULT AsResult(LSTATUS status) { return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status); }

// Writes the values in order into the user's zone key, stopping at the first refusal.
struct ZoneWriter {
  // key stays null when creation fails, so the destructor closes only a key that was actually
  // opened.
  HKEY key = nullptr;
  LSTATUS status;
  explicit ZoneWriter(DWORD zone) {
    // The key is created when absent, and always under HKCU. Writes therefore land in the user's
    // key, and later reads find them before any HKLM value.
    status = RegCreateKeyExW(HKEY_CURRENT_USER, ZoneKey(zone).c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE,
                             nullptr, &key, nullptr);
  }
  ~ZoneWriter() {
    if (key) RegCloseKey(key);
  }
  void Dword(const std::wstring& name, DWORD value) {
    // Once status holds an error, every later call does nothing. The caller sees the first
    // failure, and values after it are left unwritten.
    if (status == ERROR_SUCCESS)
      status = RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  }
  void Text(const wchar_t* name, const WCHAR* text, size_t capacity) {
    // The length is capped at capacity, so an unterminated field is cut at its array size. The
    // terminator is stored as well, which is why the byte count uses size() + 1.
    size_t chars = wcsnlen(text, capacity);
    std::wstring value(text, chars);
    if (status == ERROR_SUCCESS)
      status = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                              static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  }
};

class ZoneManager final : public IInternetZoneManager {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    // Both accepted identifiers yield the same pointer. AddRef runs before the pointer is handed
    // out, so the caller owns a reference; any other identifier clears *object.
    if (iid == IID_IUnknown || iid == IID_IInternetZoneManager) {
      AddRef();
      *object = static_cast<IInternetZoneManager*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // refs_ is atomic so that AddRef and Release on different threads keep a consistent count.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    // The object deletes itself when the count reaches zero, so a caller must not use it after its
    // last Release.
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE GetZoneAttributes(DWORD zone, ZONEATTRIBUTES* a) override {
    if (!a) return E_INVALIDARG;
    // A zone that neither hive has is rejected rather than reported with empty fields.
    if (!ZoneExists(zone)) return E_INVALIDARG;
    // Every field is overwritten. Texts the registry lacks become empty strings, and numbers it
    // lacks become 0.
    a->cbSize = sizeof(ZONEATTRIBUTES);
    ReadZoneText(zone, L"DisplayName", a->szDisplayName);
    ReadZoneText(zone, L"Description", a->szDescription);
    ReadZoneText(zone, L"Icon", a->szIconPath);
    a->dwTemplateMinLevel = ReadZoneDword(zone, L"MinLevel");
    a->dwTemplateRecommended = ReadZoneDword(zone, L"RecommendedLevel");
    a->dwTemplateCurrentLevel = ReadZoneDword(zone, L"CurrentLevel");
    a->dwFlags = ReadZoneDword(zone, L"Flags");
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetZoneAttributes(DWORD zone, ZONEATTRIBUTES* a) override {
    if (!a) return E_INVALIDARG;
    if (!ZoneExists(zone)) return E_INVALIDARG;
    // Existence may come from HKLM alone, but the attributes are written only to HKCU, which
    // creates the user's key for that zone.
    ZoneWriter w(zone);
    w.Text(L"DisplayName", a->szDisplayName, MAX_ZONE_PATH);
    w.Text(L"Description", a->szDescription, MAX_ZONE_DESCRIPTION);
    w.Text(L"Icon", a->szIconPath, MAX_ZONE_PATH);
    w.Dword(L"MinLevel", a->dwTemplateMinLevel);
    w.Dword(L"RecommendedLevel", a->dwTemplateRecommended);
    w.Dword(L"CurrentLevel", a->dwTemplateCurrentLevel);
    w.Dword(L"Flags", a->dwFlags);
    return AsResult(w.status);
  }

  HRESULT STDMETHODCALLTYPE GetZoneActionPolicy(DWORD zone, DWORD action, BYTE* policy, DWORD size,
                                                URLZONEREG) override {
    // Only the first four bytes of policy are used, whatever size says. The URLZONEREG argument is
    // ignored, so reads always look in HKCU and then HKLM.
    if (!policy || size < sizeof(DWORD)) return E_INVALIDARG;
    if (!ZoneExists(zone)) return E_INVALIDARG;
    DWORD value = URLPOLICY_QUERY;
    // Resetting after a miss ensures that an action with no stored DWORD in either hive always
    // reports URLPOLICY_QUERY.
    if (!ReadZoneValue(zone, ActionName(action), REG_DWORD, &value, sizeof(value))) value = URLPOLICY_QUERY;
    // memcpy is used because policy is a byte buffer with no alignment promise.
    std::memcpy(policy, &value, sizeof(value));
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetZoneActionPolicy(DWORD zone, DWORD action, BYTE* policy, DWORD size,
                                                URLZONEREG) override {
    if (!policy || size < sizeof(DWORD)) return E_INVALIDARG;
    if (!ZoneExists(zone)) return E_INVALIDARG;
    DWORD value;
    std::memcpy(&value, policy, sizeof(value));
    ZoneWriter w(zone);
    // The policy is stored as a DWORD, under the action's hex name, in the user's zone key only.
    w.Dword(ActionName(action), value);
    return AsResult(w.status);
  }

 private:
  // Starts at 1 for the reference held by whoever called new.
  std::atomic<ULONG> refs_{1};
};

HRESULT CreateZoneManager(REFIID iid, void** object) {
  // The new object starts with one reference owned here. QueryInterface adds the caller's
  // reference on success, and the Release below drops this one. On an unsupported interface the
  // object is therefore deleted and *object is null.
  auto* manager = new ZoneManager;
  HRESULT result = manager->QueryInterface(iid, object);
  manager->Release();
  return result;
}

// Runs during this file's static initialization, so the class is registered before main. The comma
// expression turns the call into a bool initializer.
[[maybe_unused]] const bool registered = (layer::RegisterComClass(CLSID_InternetZoneManager, CreateZoneManager), true);

}  // namespace

HRESULT CoInternetCreateZoneManager(IUnknown*, IInternetZoneManager** manager, DWORD reserved) {
  if (!manager) return E_POINTER;
  *manager = nullptr;
  // *manager has already been cleared, so a caller gets no stale pointer from this failure. The
  // outer IUnknown argument is ignored.
  if (reserved != 0) return E_INVALIDARG;
  return CreateZoneManager(IID_IInternetZoneManager, reinterpret_cast<void**>(manager));
}
