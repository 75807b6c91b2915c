// The Reg* calls over the database. Every call returns its code and also sets the last error.
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "db.h"
#include "keys.h"
#include "text.h"
#include "win/kernel.h"
#include "layer/x509.h"
#include "wide_data.h"

using namespace layer::reg;

namespace {

// What a handle stands for. access is the REGSAM the caller asked for, kept as given and checked
// by the value and enumeration calls; the cursors start empty and are saved back by enumeration
// calls.
struct OpenKey {
  std::shared_ptr<const Where> where;  // physical position (after the view's redirection); shared by copies
  KeyId id = 0;
  REGSAM access = 0;
  Db::Cursor subKeys, values;  // where the handle's enumerations stand
};

// Handles are map keys counted up from 0x1000 and never reused; every access to the map holds the
// lock.
std::mutex g_handlesLock;
std::map<uintptr_t, OpenKey> g_handles;
uintptr_t g_nextHandle = 0x1000;

LSTATUS Done(LSTATUS rc) {
  SetLastError(static_cast<DWORD>(rc));
  return rc;
}

// The key a handle stands for, checked against the database (ERROR_KEY_DELETED once it is gone). A step of
// an enumeration walk (walk: the handle's cursor, index: the step) that goes on with nothing written since
// the last step keeps the key that step found.
LSTATUS Resolve(Db& db, HKEY h, OpenKey* out, Db::Cursor OpenKey::*walk = nullptr, DWORD index = 0) {
  // Predefined hive handles are looked up by path on each call, get KEY_ALL_ACCESS and empty
  // cursors, and are never in the map, so their enumerations cannot keep a place.
  if (auto hive = HiveByHandle(h)) {
    auto id = db.Find(hive->root, hive->path);
    if (!id) return ERROR_FILE_NOT_FOUND;
    *out = OpenKey{std::make_shared<const Where>(*hive), *id, KEY_ALL_ACCESS, {}, {}};
    return ERROR_SUCCESS;
  }
  {
    // The entry is copied under the lock and used after it is released; a handle closed meanwhile
    // only loses the cursors KeepCursors would have stored.
    std::lock_guard<std::mutex> guard(g_handlesLock);
    auto it = g_handles.find(reinterpret_cast<uintptr_t>(h));
    if (it == g_handles.end()) return ERROR_INVALID_HANDLE;
    *out = it->second;
  }
  if (walk && db.Continues(out->*walk, out->id, index)) return ERROR_SUCCESS;
  return db.Exists(out->id) ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

// Keeps the enumeration's place in the handle (unless it was closed meanwhile).
void KeepCursors(HKEY h, const OpenKey& key) {
  std::lock_guard<std::mutex> guard(g_handlesLock);
  auto it = g_handles.find(reinterpret_cast<uintptr_t>(h));
  if (it == g_handles.end()) return;
  it->second.subKeys = key.subKeys;
  it->second.values = key.values;
}

HKEY NewHandle(const OpenKey& key) {
  std::lock_guard<std::mutex> guard(g_handlesLock);
  uintptr_t h = g_nextHandle++;
  g_handles[h] = key;
  return reinterpret_cast<HKEY>(h);
}

Where Below(const OpenKey& base, LPCWSTR subKey, REGSAM sam) {
  // The subkey's parts are appended to the base's physical path and the whole path is redirected
  // again for the view sam selects.
  Where w = *base.where;
  if (subKey) {
    for (auto& name : SplitPath(subKey)) w.path.push_back(std::move(name));
  }
  w.path = Redirect(w.root, std::move(w.path), Wants32BitView(sam));
  return w;
}

std::wstring NameOf(LPCWSTR name) { return name ? std::wstring(name) : std::wstring(); }

// *result is cleared first so any failure leaves null. Only a create takes a write transaction,
// and the handle is registered after it commits, so a failed or rolled-back call leaves no handle.
LSTATUS OpenOrCreate(HKEY hKey, LPCWSTR subKey, REGSAM sam, bool create, PHKEY result, LPDWORD disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  OpenKey opened;
  auto body = [&](Db& db) -> LSTATUS {
    OpenKey base;
    if (LSTATUS rc = Resolve(db, hKey, &base)) return rc;
    Where w = Below(base, subKey, sam);
    for (const auto& name : w.path) {
      // Find does not check name lengths, so an over-long part is refused here for opening as well
      // as creating.
      if (name.size() > kMaxKeyNameChars) return ERROR_INVALID_PARAMETER;
    }
    bool created = false;
    std::optional<KeyId> id = db.Find(w.root, w.path);
    if (!id && !create) return ERROR_FILE_NOT_FOUND;
    if (!id) id = db.Create(w.root, w.path, &created);
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    // The handle keeps sam as asked, so a key created without KEY_SET_VALUE gives a handle that
    // cannot set values.
    opened = OpenKey{std::make_shared<const Where>(std::move(w)), *id, sam, {}, {}};
    return ERROR_SUCCESS;
  };
  LSTATUS rc = create ? Db::Write(body) : Db::Read(body);
  if (rc == ERROR_SUCCESS) *result = NewHandle(opened);
  return rc;
}

// Copies a value out in the W view: *size is the caller's buffer in bytes on entry, the needed bytes after.
LSTATUS CopyOut(const Value& v, LPDWORD type, LPBYTE data, LPDWORD size) {
  if (type) *type = v.type;
  // With no size, only a null data pointer is accepted; a null data pointer makes the call a size
  // query. Example: a value needing 12 bytes with *size 8 gets *size 12, ERROR_MORE_DATA and
  // nothing copied.
  if (!size) return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
  DWORD need = WideSizeOf(v.type, v.data);
  if (!data) {
    *size = need;
    return ERROR_SUCCESS;
  }
  if (*size < need) {
    *size = need;
    return ERROR_MORE_DATA;
  }
  CopyWideView(v.type, v.data, data);
  *size = need;
  return ERROR_SUCCESS;
}

// Writes a name into a caller's buffer of *chars characters (terminator included).
LSTATUS CopyName(const std::wstring& name, LPWSTR buffer, LPDWORD chars) {
  if (!buffer || !chars) return ERROR_INVALID_PARAMETER;
  // The buffer must hold the terminator too: a 3-character name needs *chars of at least 4, and on
  // success *chars becomes 3. On ERROR_MORE_DATA *chars is left unchanged.
  if (*chars <= name.size()) return ERROR_MORE_DATA;
  std::wmemcpy(buffer, name.data(), name.size());
  buffer[name.size()] = 0;
  *chars = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

}  // namespace

LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
  // The options argument is ignored.
  return Done(OpenOrCreate(hKey, lpSubKey, samDesired, false, phkResult, nullptr));
}

LSTATUS WINAPI RegOpenKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
  return RegOpenKeyExW(hKey, lpSubKey, 0, KEY_ALL_ACCESS, phkResult);
}

LSTATUS WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD, REGSAM samDesired,
                               const SECURITY_ATTRIBUTES*, PHKEY phkResult, LPDWORD lpdwDisposition) {
  return Done(OpenOrCreate(hKey, lpSubKey, samDesired, true, phkResult, lpdwDisposition));
}

LSTATUS WINAPI RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
  return RegCreateKeyExW(hKey, lpSubKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, phkResult, nullptr);
}

LSTATUS WINAPI RegCloseKey(HKEY hKey) {
  // An enumeration transaction this handle left open is ended first. Hive handles are not in the
  // map, so closing them always succeeds.
  Db::EndWalks(hKey);
  if (HiveByHandle(hKey)) return Done(ERROR_SUCCESS);
  std::lock_guard<std::mutex> guard(g_handlesLock);
  return Done(g_handles.erase(reinterpret_cast<uintptr_t>(hKey)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE);
}

LSTATUS WINAPI RegFlushKey(HKEY hKey) {
  // Every write is already committed; only the handle is checked.
  return Done(Db::Read([&](Db& db) {
    OpenKey k;
    return Resolve(db, hKey, &k);
  }));
}

LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData,
                                LPDWORD lpcbData) {
  return Done(Db::Read([&](Db& db) -> LSTATUS {
    OpenKey k;
    if (LSTATUS rc = Resolve(db, hKey, &k)) return rc;
    if (!(k.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    auto v = db.GetValue(k.id, NameOf(lpValueName));
    if (!v) return ERROR_FILE_NOT_FOUND;
    return CopyOut(*v, lpType, lpData, lpcbData);
  }));
}

LSTATUS WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                              DWORD cbData) {
  // A null pointer is allowed only with zero bytes. The data is converted to its stored form
  // before the write transaction begins.
  if (!lpData && cbData) return Done(ERROR_INVALID_PARAMETER);
  if (cbData > kMaxDataBytes) return Done(ERROR_INVALID_PARAMETER);
  std::vector<BYTE> stored = StoredOfWideView(dwType, lpData, cbData);
  return Done(Db::Write([&](Db& db) -> LSTATUS {
    OpenKey k;
    if (LSTATUS rc = Resolve(db, hKey, &k)) return rc;
    if (!(k.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    db.SetValue(k.id, NameOf(lpValueName), dwType, stored);
    return ERROR_SUCCESS;
  }));
}

LSTATUS WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
  return Done(Db::Write([&](Db& db) -> LSTATUS {
    OpenKey k;
    if (LSTATUS rc = Resolve(db, hKey, &k)) return rc;
    if (!(k.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    return db.DeleteValue(k.id, NameOf(lpValueName)) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  }));
}

LSTATUS WINAPI RegDeleteKeyExW(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, DWORD) {
  // samDesired only selects the view the path is redirected through; the handle's access is not
  // checked. DeleteKey refuses hive roots and keys with subkeys.
  if (!lpSubKey) return Done(ERROR_INVALID_PARAMETER);
  return Done(Db::Write([&](Db& db) -> LSTATUS {
    OpenKey base;
    if (LSTATUS rc = Resolve(db, hKey, &base)) return rc;
    Where w = Below(base, lpSubKey, samDesired);
    auto id = db.Find(w.root, w.path);
    if (!id) return ERROR_FILE_NOT_FOUND;
    db.DeleteKey(*id);
    return ERROR_SUCCESS;
  }));
}

LSTATUS WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) { return RegDeleteKeyExW(hKey, lpSubKey, 0, 0); }

LSTATUS WINAPI RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey) {
  return Done(Db::Write([&](Db& db) -> LSTATUS {
    OpenKey base;
    if (LSTATUS rc = Resolve(db, hKey, &base)) return rc;
    // The handle's own access doubles as the view selector for redirection.
    Where w = Below(base, lpSubKey, base.access);
    auto id = db.Find(w.root, w.path);
    if (!id) return ERROR_FILE_NOT_FOUND;
    db.DeleteTree(*id);
    // With a null or empty subkey only the key's contents go and the key itself stays; otherwise
    // the named key is deleted too.
    if (lpSubKey && *lpSubKey) db.DeleteKey(*id);
    return ERROR_SUCCESS;
  }));
}

LSTATUS WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD,
                             LPWSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  // Each index is one Db::Step: a successful step leaves its read transaction open, so a call for
  // the next index on the same handle reads the same data and can continue from the cursor instead
  // of an offset.
  auto step = [&](Db& db) -> LSTATUS {
    OpenKey k;
    if (LSTATUS rc = Resolve(db, hKey, &k, &OpenKey::subKeys, dwIndex)) return rc;
    if (!(k.access & KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
    auto name = db.SubKeyAt(k.id, dwIndex, &k.subKeys);
    // k is a copy, so the cursor SubKeyAt updated is stored back before the result is looked at.
    KeepCursors(hKey, k);
    if (!name) return ERROR_NO_MORE_ITEMS;
    if (LSTATUS rc = CopyName(*name, lpName, lpcchName)) return rc;
    // No class is stored: a class buffer of nonzero size gets an empty string and the length is
    // reported as 0.
    if (lpClass && lpcchClass && *lpcchClass) *lpClass = 0;
    if (lpcchClass) *lpcchClass = 0;
    if (lpftLastWriteTime) {
      // The name was just read from this key's children in the same transaction, so the lookup
      // finds it.
      auto child = db.Child(k.id, *name);
      *lpftLastWriteTime = layer::FileTimeFromUnix(db.Written(*child));
    }
    return ERROR_SUCCESS;
  };
  return Done(Db::Step({hKey, false, dwIndex}, std::ref(step)));  // by reference: a step allocates no body
}

LSTATUS WINAPI RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD,
                             LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  // Values are walked in row id order, the same walk as RegEnumKeyExW with the values flag set in
  // the step.
  auto step = [&](Db& db) -> LSTATUS {
    OpenKey k;
    if (LSTATUS rc = Resolve(db, hKey, &k, &OpenKey::values, dwIndex)) return rc;
    if (!(k.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    const Value* v = db.ValueAt(k.id, dwIndex, &k.values);
    KeepCursors(hKey, k);
    if (!v) return ERROR_NO_MORE_ITEMS;
    // A name that does not fit ends the call before any data is copied.
    if (LSTATUS rc = CopyName(v->name, lpValueName, lpcchValueName)) return rc;
    return CopyOut(*v, lpType, lpData, lpcbData);
  };
  return Done(Db::Step({hKey, true, dwIndex}, std::ref(step)));  // by reference: a step allocates no body
}

LSTATUS WINAPI RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD, LPDWORD lpcSubKeys,
                                LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                                LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                                LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime) {
  // No access right is checked here. The largest data size is measured in the W view by reading
  // every value, as CopyOut would report it.
  return Done(Db::Read([&](Db& db) -> LSTATUS {
    OpenKey k;
    if (LSTATUS rc = Resolve(db, hKey, &k)) return rc;
    KeyInfo info = db.Info(k.id);
    DWORD maxData = 0;
    for (const auto& v : db.Values(k.id))
      maxData = std::max(maxData, WideSizeOf(v.type, v.data));
    if (lpClass && lpcchClass && *lpcchClass) *lpClass = 0;
    if (lpcchClass) *lpcchClass = 0;
    if (lpcSubKeys) *lpcSubKeys = info.subKeys;
    // Sub-key and value-name lengths are character counts without terminator, from the Db's count.
    if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = info.maxSubKeyChars;
    if (lpcbMaxClassLen) *lpcbMaxClassLen = 0;
    if (lpcValues) *lpcValues = info.values;
    if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = info.maxValueNameChars;
    if (lpcbMaxValueLen) *lpcbMaxValueLen = maxData;
    if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
    if (lpftLastWriteTime) *lpftLastWriteTime = layer::FileTimeFromUnix(info.written);
    return ERROR_SUCCESS;
  }));
}
