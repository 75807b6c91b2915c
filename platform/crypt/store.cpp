// Certificate stores. A system store is read from the registry when it opens:
// <hive>\SOFTWARE\Microsoft\SystemCertificates\<store>\Certificates\<SHA-1> value "Blob" (a serialized
// element); the current user's view holds HKCU's certificates and then HKLM's. Adds and deletes write
// through to the registry at once.
#include <algorithm>
#include <cstring>

#include "../registry/text.h"
#include "context.h"
#include "win/kernel.h"
#include "win/registry.h"

namespace layer::crypt {

// refs counts the opener's reference plus one for each context handed out. The store is freed only
// when all of them are released.
struct Store {
  std::vector<Context*> certs;  // each holds one reference for the store
  int refs = 1;
  bool readOnly = false;
  HKEY writeHive = nullptr;  // nullptr for a memory store
  std::wstring name;
};

namespace {

std::wstring CertificatesKey(const std::wstring& store) {
  return L"SOFTWARE\\Microsoft\\SystemCertificates\\" + store + L"\\Certificates";
}

// Each subkey's Blob is parsed into a context that keeps its first reference as the store's list
// reference. Nothing is loaded when the Certificates key cannot be opened.
void Load(Store* s, HKEY hive) {
  HKEY key = nullptr;
  std::wstring path = CertificatesKey(s->name);
  if (RegOpenKeyExW(hive, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  wchar_t name[256];
  for (DWORD i = 0;; ++i) {
    DWORD chars = 256;
    if (RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY certKey = nullptr;
    if (RegOpenKeyExW(key, name, 0, KEY_READ, &certKey) != ERROR_SUCCESS) continue;
    DWORD type = 0, size = 0;
    std::vector<BYTE> blob;
    if (RegQueryValueExW(certKey, L"Blob", nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_BINARY) {
      blob.resize(size);
      if (RegQueryValueExW(certKey, L"Blob", nullptr, &type, blob.data(), &size) != ERROR_SUCCESS) blob.clear();
      // The blob is clipped to the size the second query reports.
      blob.resize(std::min<size_t>(blob.size(), size));
    }
    RegCloseKey(certKey);
    // An element that does not parse is skipped, as a damaged entry is on the platform.
    Context* c = blob.empty() ? nullptr : ContextOfElement(blob.data(), blob.size());
    if (!c) continue;
    c->store = s;
    c->ctx.hCertStore = s;
    // Each context records the hive it came from, so a delete in a current-user view removes an
    // HKLM entry from HKLM.
    c->hive = hive;
    c->registryKey = path + L"\\" + name;
    s->certs.push_back(c);
  }
  RegCloseKey(key);
}

// Creates the key when missing and replaces any existing Blob.
LSTATUS WriteElement(HKEY hive, const std::wstring& keyPath, const std::vector<BYTE>& element) {
  HKEY key = nullptr;
  LSTATUS rc = RegCreateKeyExW(hive, keyPath.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  rc = RegSetValueExW(key, L"Blob", 0, REG_BINARY, element.data(), static_cast<DWORD>(element.size()));
  RegCloseKey(key);
  return rc;
}

LSTATUS RemoveElement(const Context* c) {
  // A context with no hive, as from a memory store, has no registry entry, and an entry already
  // gone counts as removed.
  if (!c->hive) return ERROR_SUCCESS;
  LSTATUS rc = RegDeleteTreeW(c->hive, c->registryKey.c_str());
  return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
}

// Matches on identical DER bytes.
Context* Find(Store* s, const Context* like) {
  for (Context* c : s->certs) {
    if (c->cert.Der() == like->cert.Der()) return c;
  }
  return nullptr;
}

bool Fail(DWORD code) {
  SetLastError(code);
  return false;
}

// Hands out a context of the store: one more reference on it and on the store.
PCCERT_CONTEXT HandOut(Context* c) {
  AddRef(c);
  if (c->store) AddStoreRef(c->store);
  return &c->ctx;
}

// Case-folds both sides and looks for part as a substring.
bool Contains(const std::wstring& text, const std::wstring& part) {
  return layer::reg::FoldCase(text).find(layer::reg::FoldCase(part)) != std::wstring::npos;
}

bool Matches(Context* c, DWORD type, const void* para) {
  switch (type) {
    case CERT_FIND_ANY:
      return true;
    case CERT_FIND_SHA1_HASH: {
      auto* hash = static_cast<const CRYPT_HASH_BLOB*>(para);
      auto h = c->cert.Sha1();
      auto it = c->props.find(CERT_SHA1_HASH_PROP_ID);
      // A stored SHA-1 property wins over the hash computed from the DER.
      const BYTE* mine = it != c->props.end() ? it->second.data() : h.data();
      size_t size = it != c->props.end() ? it->second.size() : h.size();
      return hash && hash->cbData == size && std::memcmp(hash->pbData, mine, size) == 0;
    }
    case CERT_FIND_SUBJECT_STR_W:
      return para && Contains(c->cert.SubjectX500(), static_cast<const wchar_t*>(para));
    case CERT_FIND_ISSUER_STR_W:
      return para && Contains(c->cert.IssuerX500(), static_cast<const wchar_t*>(para));
    default:
      return false;
  }
}

// Takes ownership of fresh. It is deleted on every failure and when an existing copy is used
// instead, and otherwise it joins the list with that list's reference.
BOOL Add(Store* s, Context* fresh, DWORD disposition, PCCERT_CONTEXT* out) {
  if (out) *out = nullptr;
  if (disposition < CERT_STORE_ADD_NEW || disposition > CERT_STORE_ADD_NEWER) {
    delete fresh;
    return Fail(ERROR_INVALID_PARAMETER);
  }
  if (s->readOnly) {
    delete fresh;
    return Fail(ERROR_ACCESS_DENIED);
  }
  Context* existing = Find(s, fresh);
  // CERT_STORE_ADD_NEWER with a copy present fails exactly as CERT_STORE_ADD_NEW does, and no
  // dates are compared.
  if (existing && (disposition == CERT_STORE_ADD_NEW || disposition == CERT_STORE_ADD_NEWER)) {
    delete fresh;
    return Fail(static_cast<DWORD>(CRYPT_E_EXISTS));
  }
  if (existing && disposition == CERT_STORE_ADD_USE_EXISTING) {
    delete fresh;
    if (out) *out = HandOut(existing);
    return TRUE;
  }
  if (existing && disposition == CERT_STORE_ADD_REPLACE_EXISTING_INHERIT_PROPERTIES) {
    for (const auto& [id, data] : existing->props) fresh->props.emplace(id, data);
  }
  // The registry is written before the list changes, so a failed write leaves the store as it was.
  if (s->writeHive) {
    fresh->hive = s->writeHive;
    // The key is named by the certificate's SHA-1 hex, so re-adding the same certificate rewrites
    // its own entry.
    fresh->registryKey = CertificatesKey(s->name) + L"\\" + layer::FromUtf8(fresh->cert.Sha1Hex());
    LSTATUS rc = WriteElement(fresh->hive, fresh->registryKey, ElementOf(*fresh));
    if (rc != ERROR_SUCCESS) {
      delete fresh;
      return Fail(static_cast<DWORD>(rc));
    }
  }
  // CERT_STORE_ADD_ALWAYS keeps the old context beside the new one. The other dispositions replace
  // it, dropping only the list's reference, so copies the caller holds stay valid.
  if (existing && disposition != CERT_STORE_ADD_ALWAYS) {
    s->certs.erase(std::find(s->certs.begin(), s->certs.end(), existing));
    DropListRef(existing);
  }
  fresh->store = s;
  fresh->ctx.hCertStore = s;
  s->certs.push_back(fresh);
  if (out) *out = HandOut(fresh);
  return TRUE;
}

}  // namespace

// Not locked here, because each caller already holds Lock().
void AddStoreRef(Store* s) { ++s->refs; }

void ReleaseStore(Store* s) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  if (--s->refs > 0) return;
  // Handed-out contexts hold store references, so this point is reached only after they are all
  // released. Dropping the list references then frees every context.
  for (Context* c : s->certs) DropListRef(c);
  delete s;
}

}  // namespace layer::crypt

using namespace layer::crypt;

HCERTSTORE WINAPI CertOpenStore(LPCSTR lpszStoreProvider, DWORD, HCRYPTPROV_LEGACY, DWORD dwFlags,
                                const void* pvPara) {
  auto* s = new Store;
  // A memory store has no write hive, so adds and deletes never touch the registry. The other
  // arguments are ignored.
  if (lpszStoreProvider == CERT_STORE_PROV_MEMORY) return s;
  DWORD location = dwFlags & CERT_SYSTEM_STORE_LOCATION_MASK;
  // A system store needs a non-empty name and the current-user or local-machine location.
  if (lpszStoreProvider != CERT_STORE_PROV_SYSTEM_W || !pvPara || !*static_cast<const wchar_t*>(pvPara) ||
      (location != CERT_SYSTEM_STORE_CURRENT_USER && location != CERT_SYSTEM_STORE_LOCAL_MACHINE)) {
    delete s;
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  s->name = static_cast<const wchar_t*>(pvPara);
  s->readOnly = (dwFlags & CERT_STORE_READONLY_FLAG) != 0;
  // Writes go only to the opened location's hive. The current-user view also loads HKLM's
  // certificates, after HKCU's.
  s->writeHive = location == CERT_SYSTEM_STORE_CURRENT_USER ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
  std::lock_guard<std::recursive_mutex> guard(Lock());
  Load(s, s->writeHive);
  if (location == CERT_SYSTEM_STORE_CURRENT_USER) Load(s, HKEY_LOCAL_MACHINE);
  // CERT_STORE_OPEN_EXISTING_FLAG fails only when nothing loaded and the store's key is missing
  // under the write hive.
  if ((dwFlags & CERT_STORE_OPEN_EXISTING_FLAG) && s->certs.empty()) {
    HKEY key = nullptr;
    std::wstring path = L"SOFTWARE\\Microsoft\\SystemCertificates\\" + s->name;
    bool exists = RegOpenKeyExW(s->writeHive, path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS;
    if (key) RegCloseKey(key);
    if (!exists) {
      // The store holds one reference and no contexts, so this frees it.
      ReleaseStore(s);
      SetLastError(ERROR_FILE_NOT_FOUND);
      return nullptr;
    }
  }
  return s;
}

HCERTSTORE WINAPI CertOpenSystemStoreW(HCRYPTPROV_LEGACY hProv, LPCWSTR szSubsystemProtocol) {
  return CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, hProv, CERT_SYSTEM_STORE_CURRENT_USER, szSubsystemProtocol);
}

BOOL WINAPI CertCloseStore(HCERTSTORE hCertStore, DWORD) {
  if (hCertStore) ReleaseStore(static_cast<Store*>(hCertStore));
  return TRUE;
}

PCCERT_CONTEXT WINAPI CertFindCertificateInStore(HCERTSTORE hCertStore, DWORD, DWORD, DWORD dwFindType,
                                                 const void* pvFindPara, PCCERT_CONTEXT pPrevCertContext) {
  auto* s = static_cast<Store*>(hCertStore);
  std::lock_guard<std::recursive_mutex> guard(Lock());
  if (!s) {
    // The previous context is released on every path, including this failure.
    CertFreeCertificateContext(pPrevCertContext);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  size_t start = 0;
  if (pPrevCertContext) {
    auto it = std::find(s->certs.begin(), s->certs.end(), ContextOf(pPrevCertContext));
    // A previous context that is not in this store starts the search past the end, so nothing is
    // found.
    start = it == s->certs.end() ? s->certs.size() : static_cast<size_t>(it - s->certs.begin()) + 1;
    CertFreeCertificateContext(pPrevCertContext);
  }
  for (size_t i = start; i < s->certs.size(); ++i) {
    // The returned context carries a new reference. The caller must free it or pass it back as the
    // previous context.
    if (Matches(s->certs[i], dwFindType, pvFindPara)) return HandOut(s->certs[i]);
  }
  SetLastError(static_cast<DWORD>(CRYPT_E_NOT_FOUND));
  return nullptr;
}

PCCERT_CONTEXT WINAPI CertEnumCertificatesInStore(HCERTSTORE hCertStore, PCCERT_CONTEXT pPrevCertContext) {
  return CertFindCertificateInStore(hCertStore, 0, 0, CERT_FIND_ANY, nullptr, pPrevCertContext);
}

BOOL WINAPI CertAddEncodedCertificateToStore(HCERTSTORE hCertStore, DWORD, const BYTE* pbCertEncoded,
                                             DWORD cbCertEncoded, DWORD dwAddDisposition,
                                             PCCERT_CONTEXT* ppCertContext) {
  // The store is checked before parsing, so nothing is created for a null store.
  if (!hCertStore) return Fail(ERROR_INVALID_PARAMETER);
  Context* fresh = NewContext(pbCertEncoded, cbCertEncoded);
  if (!fresh) return Fail(static_cast<DWORD>(CRYPT_E_ASN1_BADTAG));
  std::lock_guard<std::recursive_mutex> guard(Lock());
  return Add(static_cast<Store*>(hCertStore), fresh, dwAddDisposition, ppCertContext);
}

BOOL WINAPI CertAddCertificateContextToStore(HCERTSTORE hCertStore, PCCERT_CONTEXT pCertContext,
                                             DWORD dwAddDisposition, PCCERT_CONTEXT* ppStoreContext) {
  if (!hCertStore || !pCertContext) return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard<std::recursive_mutex> guard(Lock());
  Context* source = ContextOf(pCertContext);
  // The source is copied by re-parsing its DER and copying its properties. The source and its
  // store are left unchanged.
  Context* fresh = NewContext(source->ctx.pbCertEncoded, source->ctx.cbCertEncoded);
  if (!fresh) return Fail(static_cast<DWORD>(CRYPT_E_ASN1_BADTAG));
  fresh->props = source->props;
  return Add(static_cast<Store*>(hCertStore), fresh, dwAddDisposition, ppStoreContext);
}

// The caller's reference is released on every path, whether the delete succeeds or fails.
BOOL WINAPI CertDeleteCertificateFromStore(PCCERT_CONTEXT pCertContext) {
  if (!pCertContext) return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard<std::recursive_mutex> guard(Lock());
  Context* c = ContextOf(pCertContext);
  Store* s = c->store;
  if (!s) {
    Release(c);
    return Fail(ERROR_INVALID_PARAMETER);
  }
  if (s->readOnly) {
    Release(c);
    return Fail(ERROR_ACCESS_DENIED);
  }
  // The registry entry goes first, so a failed delete leaves the context in the store.
  LSTATUS rc = RemoveElement(c);
  if (rc != ERROR_SUCCESS) {
    Release(c);
    return Fail(static_cast<DWORD>(rc));
  }
  auto it = std::find(s->certs.begin(), s->certs.end(), c);
  // The list reference is dropped only when the context is still listed, for example not after an
  // earlier replace.
  if (it != s->certs.end()) {
    s->certs.erase(it);
    DropListRef(c);
  }
  Release(c);
  return TRUE;
}
