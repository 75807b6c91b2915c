/*
 * Reads the certificates of an attached USB key through its PKCS#11 module and turns each one into
 * a record with key usage, validity dates, days left and an issuer-based status. ReadCertificates
 * drives the flow. It first checks that the CSP opens. GetPKCS11CertEx then loads the module,
 * walks one slot's certificate objects and collects their DER values, and the system certificate
 * API parses each value into a CertRecord. The busy flag is held during a read so that the
 * destructor waits for it to finish.
 */
#include "CSmartCardObj.h"

#include <p11-kit/pkcs11.h>

#include <cstring>
#include <cwchar>

const char kPkcs11Container[] = "pkcs11container";

const wchar_t* const g_acceptedIssuers[5] = {L"Operation CA01", L"SM2Operation CA01", L"Root CA", L"VRNQ",
                                             L"cayw_rsa_2"};

namespace {

constexpr DWORD kCertEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

// A certificate context that frees itself.
struct CertContext {
  CertContext(const BYTE* der, DWORD length)
      : ctx(der && length ? CertCreateCertificateContext(kCertEncoding, der, length) : nullptr) {}
  ~CertContext() {
    if (ctx) CertFreeCertificateContext(ctx);
  }
  CertContext(const CertContext&) = delete;
  CertContext& operator=(const CertContext&) = delete;
  PCCERT_CONTEXT ctx;
};

// Local calendar time of a UTC FILETIME; false when it cannot be computed.
bool ToLocal(const FILETIME& utc, FILETIME& local, SYSTEMTIME& calendar) {
  // The && skips the calendar split when the time-zone conversion fails, and the result then
  // reports false.
  return FileTimeToLocalFileTime(&utc, &local) && FileTimeToSystemTime(&local, &calendar);
}

void FormatLocalTime(wchar_t* out, size_t size, const SYSTEMTIME* t) {
  if (!t) {
    // Without a time, each field prints as -1, so callers always get text in the same pattern.
    swprintf_s(out, size, L"%04d-%02d-%02d %02d:%02d:%02d", -1, -1, -1, -1, -1, -1);
    return;
  }
  swprintf_s(out, size, L"%04d-%02d-%02d %02d:%02d:%02d", t->wYear, t->wMonth, t->wDay, t->wHour, t->wMinute,
             t->wSecond);
}

uint64_t Ticks(const FILETIME& t) { return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

// Reads all six attributes of one certificate object: lengths first, then values.
bool ReadCertObject(CK_FUNCTION_LIST* p11, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                    std::vector<P11CertBuffer>& out) {
  // Six attributes are requested but only CKA_VALUE is kept, so an object that lacks any of them
  // fails the whole read.
  CK_ATTRIBUTE attrs[] = {{CKA_CLASS, nullptr, 0},   {CKA_CERTIFICATE_TYPE, nullptr, 0},
                          {CKA_LABEL, nullptr, 0},   {CKA_SUBJECT, nullptr, 0},
                          {CKA_ID, nullptr, 0},      {CKA_VALUE, nullptr, 0}};
  constexpr CK_ULONG kCount = sizeof(attrs) / sizeof(attrs[0]);
  // This first call has null buffers, so it only fills ulValueLen for each attribute.
  if (p11->C_GetAttributeValue(session, object, attrs, kCount) != CKR_OK) return false;
  std::vector<std::vector<uint8_t>> values(kCount);
  for (CK_ULONG i = 0; i < kCount; ++i) {
    // An unavailable or oversized length fails this object, and that ends the token walk in
    // GetPKCS11CertEx.
    if (attrs[i].ulValueLen == CK_UNAVAILABLE_INFORMATION || attrs[i].ulValueLen > kP11AttributeMax) return false;
    values[i].assign(attrs[i].ulValueLen, 0);
    // A zero-length attribute keeps a null pointer instead of the data() of an empty vector.
    attrs[i].pValue = values[i].empty() ? nullptr : values[i].data();
  }
  // The second call fills the buffers; the length it reports back is the one copied.
  if (p11->C_GetAttributeValue(session, object, attrs, kCount) != CKR_OK) return false;
  const std::vector<uint8_t>& value = values[kCount - 1];
  CK_ULONG length = attrs[kCount - 1].ulValueLen;
  // A value longer than kP11CertValueMax is dropped, yet the object still counts as read, so the
  // walk goes on.
  if (length <= kP11CertValueMax && length <= value.size()) {
    P11CertBuffer buffer{};
    std::memcpy(buffer.der, value.data(), length);
    buffer.length = static_cast<uint32_t>(length);
    out.push_back(buffer);
  }
  return true;
}

}  // namespace

// memset suits a record made only of plain data; it clears every text and length, and the record
// is then marked as not evaluated.
void CertRecord::Init() {
  std::memset(this, 0, sizeof(*this));
  status = CERT_STATUS_UNKNOWN;
}

void CertList::Clear() {
  count = 0;
  records.clear();
}

CSmartCardObj::CSmartCardObj(const std::wstring& csp) : cspName(csp) {}

// Members are first default-initialised, then operator= copies every field, including the busy
// flag's current value.
CSmartCardObj::CSmartCardObj(const CSmartCardObj& other) { *this = other; }

CSmartCardObj& CSmartCardObj::operator=(const CSmartCardObj& other) {
  if (this == &other) return *this;
  cspName = other.cspName;
  p11Library = other.p11Library;
  devicePath = other.devicePath;
  deviceInstancePath = other.deviceInstancePath;
  hardwareId = other.hardwareId;
  slotIndex = other.slotIndex;
  certContainers = other.certContainers;
  noCerts = other.noCerts;
  busy = other.busy.load();
  return *this;
}

CSmartCardObj::~CSmartCardObj() {
  while (busy.load()) Sleep(500);
  ResetCertContainerMap(certContainers);
}

int CSmartCardObj::ReadCertificates() {
  noCerts = 0;
  // busy is set before the CSP test and cleared on both return paths.
  busy = 1;
  if (!TestCspStatus()) {
    busy = 0;
    return 0;
  }
  std::vector<P11CertBuffer> buffers;
  bool read = GetPKCS11CertEx(buffers) != 0;
  if (read) {
    ++certContainers.readCount;
    CertList list;
    for (const P11CertBuffer& buffer : buffers) {
      if (buffer.length > kCertDerMax) continue;
      CertRecord record;
      record.Init();
      record.derLength = static_cast<int32_t>(buffer.length);
      record.keyUsageType = GetCertKeyUsageType(buffer.der, buffer.length);
      std::memcpy(record.der, buffer.der, buffer.length);
      // Fills in the dates, status, day count and common name; on a parse failure the record stays
      // as Init left it and is still added.
      ReadCertValidity(buffer.der, record, buffer.length);
      ++list.count;
      list.records.push_back(record);
    }
    // The first read after an enumeration wins: the enumeration resets the containers.
    certContainers.containers.emplace(kPkcs11Container, std::move(list));
  }
  // noCerts becomes 1 whenever nothing was collected, whether or not the read succeeded;
  // certificates collected before a failure are not stored.
  if (buffers.empty()) noCerts = 1;
  busy = 0;
  return 1;
}

int CSmartCardObj::TestCspStatus() {
  int result = 0;
  try {
    HCRYPTPROV prov = 0;
    // CRYPT_VERIFYCONTEXT opens the provider without a key container, so success only shows that
    // the CSP loads.
    if (CryptAcquireContextW(&prov, nullptr, cspName.c_str(), PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) {
      result = 1;
      CryptReleaseContext(prov, 0);
    }
    // Runs whether or not the CSP opened, so the named modules lose one reference before
    // GetPKCS11CertEx loads its own.
    FreeP11Library(cspName);
  } catch (...) {
  }
  return result;
}

bool CSmartCardObj::FreeP11Library(const std::wstring& csp) {
  const wchar_t* makerModule = nullptr;
  // Only two CSP names map to a maker module; any other CSP returns false and frees nothing.
  if (csp == L"EnterSafe ePass3000GM For Pelvanorth CSP v1.0")
    makerModule = L"Pelvanorth_3000GM_s.dll";
  else if (csp == L"EnterSafe ePass3003 CSP for PELVANORTH v1.0")
    makerModule = L"PelvanorthCsp11_3003_s.dll";
  else
    return false;
  for (const wchar_t* name : {p11Library.c_str(), makerModule}) {
    // GetModuleHandleW adds no reference, so each FreeLibrary drops one the process already held;
    // a name that is not loaded is skipped.
    if (HMODULE module = GetModuleHandleW(name)) FreeLibrary(module);
  }
  return true;
}

int CSmartCardObj::GetPKCS11CertEx(std::vector<P11CertBuffer>& out) {
  // Only the file name: a path of either kind, from the registry or the server, names no other folder.
  size_t slash = p11Library.find_last_of(L"\\/");
  // For example, "C:\x\mod.dll" and "C:/x/mod.dll" both become "mod.dll", which leaves the folder
  // to the system's DLL search order.
  std::wstring file = slash == std::wstring::npos ? p11Library : p11Library.substr(slash + 1);
  if (file.empty()) return 0;
  HMODULE module = LoadLibraryW(file.c_str());
  if (!module) return 0;
  auto getList = reinterpret_cast<CK_C_GetFunctionList>(GetProcAddress(module, "C_GetFunctionList"));
  CK_FUNCTION_LIST* p11 = nullptr;
  if (!getList || getList(&p11) != CKR_OK || !p11) {
    FreeLibrary(module);
    return 0;
  }
  CK_RV rv = p11->C_Initialize(nullptr);
  if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
    FreeLibrary(module);
    return 0;
  }
  // Finalise only what this read initialised: another user of the module keeps its state.
  const bool initialised = rv == CKR_OK;
  // Every exit after initialisation goes through finish, so Finalize and FreeLibrary always pair
  // with the setup.
  auto finish = [&](int result) {
    if (initialised) p11->C_Finalize(nullptr);
    FreeLibrary(module);
    return result;
  };

  CK_ULONG count = 0;
  // This first call only counts slots that hold a token; a count of zero or above kP11SlotMax ends
  // the read.
  if (p11->C_GetSlotList(CK_TRUE, nullptr, &count) != CKR_OK || count == 0 || count > kP11SlotMax)
    return finish(0);
  std::vector<CK_SLOT_ID> slots(count, 0);
  if (p11->C_GetSlotList(CK_TRUE, slots.data(), &count) != CKR_OK || count == 0) return finish(0);
  // The second call may report a different count, so slotIndex is checked against the new count:
  // with 2 tokens, slotIndex 2 fails.
  if (slotIndex < 0 || static_cast<CK_ULONG>(slotIndex) >= count || count > slots.size()) return finish(0);
  CK_SLOT_ID slot = slots[slotIndex];

  CK_TOKEN_INFO info{};
  rv = p11->C_GetTokenInfo(slot, &info);
  if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
    p11->C_CloseAllSessions(slot);
    return finish(0);
  }
  // All of this application's sessions on the slot are closed before a fresh read-write session is
  // opened.
  p11->C_CloseAllSessions(slot);
  CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
  CK_OBJECT_CLASS certClass = CKO_CERTIFICATE;
  CK_BBOOL onToken = CK_TRUE;
  // The template matches only certificate objects stored on the token.
  CK_ATTRIBUTE search[] = {{CKA_CLASS, &certClass, sizeof(certClass)}, {CKA_TOKEN, &onToken, sizeof(onToken)}};
  bool ok = p11->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session) == CKR_OK &&
            p11->C_FindObjectsInit(session, search, 2) == CKR_OK;
  // objects counts the objects read so far; one more object found after kP11ObjectMax is treated
  // as a search without end.
  for (size_t objects = 0; ok; ++objects) {
    CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
    CK_ULONG found = 0;
    // One object was asked for; a search that does not end is cut off as a failure.
    if (p11->C_FindObjects(session, &object, 1, &found) != CKR_OK || found > 1 ||
        (found == 1 && objects == kP11ObjectMax)) {
      ok = false;
      break;
    }
    // A found value of 0 is the normal end of the search.
    if (found == 0) break;
    // A failed object ends the loop with ok false; values already pushed stay in out.
    ok = ReadCertObject(p11, session, object, out);
  }
  // C_FindObjectsFinal runs only after a completed search; the session is closed in every case.
  if (ok) p11->C_FindObjectsFinal(session);
  p11->C_CloseAllSessions(slot);
  return finish(ok ? 1 : 0);
}

// Returns 1 when byte bit 0x10 is set, else 2 for bit 0x80, else 1 if the extension is present,
// and 0 when it is absent or the DER does not parse.
int GetCertKeyUsageType(const BYTE* der, DWORD length) {
  CertContext cert(der, length);
  if (!cert.ctx) return 0;
  BYTE usage = 0;
  BOOL present = CertGetIntendedKeyUsage(kCertEncoding, cert.ctx->pCertInfo, &usage, 1);
  if (usage & 0x10) return 1;
  if (usage & 0x80) return 2;
  return present ? 1 : 0;
}

int ReadCertValidity(const BYTE* der, CertRecord& record, DWORD length) {
  if (!der || length == 0) return -1;
  CertContext cert(der, length);
  if (!cert.ctx) return 0;
  record.notBefore = cert.ctx->pCertInfo->NotBefore;
  record.notAfter = cert.ctx->pCertInfo->NotAfter;
  EvaluateCertStatus(record);
  CertGetNameStringW(cert.ctx, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, record.commonName, 2048);
  return 1;
}

int EvaluateCertStatus(CertRecord& record) {
  // Testing stops once one issuer matches; the order of the list only changes how many parses are
  // done.
  bool accepted = false;
  for (const wchar_t* issuer : g_acceptedIssuers)
    if (!accepted && IsCertIssuedBy(record.der, record.derLength, issuer) == 1) accepted = true;

  FILETIME localAfter{}, localBefore{};
  SYSTEMTIME after{}, before{};
  bool haveAfter = ToLocal(record.notAfter, localAfter, after);
  bool haveBefore = ToLocal(record.notBefore, localBefore, before);
  SYSTEMTIME now{};
  GetLocalTime(&now);
  // Milliseconds are zeroed so that now holds whole seconds, like certificate times.
  now.wMilliseconds = 0;
  FILETIME nowTime{};
  SystemTimeToFileTime(&now, &nowTime);

  constexpr double kTicksPerDay = 864000000000.0;
  // A failed conversion leaves localAfter at zero, which gives a large negative count and EXPIRED.
  double d = (static_cast<double>(Ticks(localAfter)) - static_cast<double>(Ticks(nowTime))) / kTicksPerDay;
  // Half a second (0.5/86400 days), signed like d, is added before truncation. For example, 90
  // days less 0.3 s gives 89.9999965 + 0.0000058 = 90.0000023, stored as 90, which is OK.
  d += (d < 0 ? -0.5 : 0.5) / 86400.0;
  record.daysLeft = static_cast<int32_t>(d);
  if (record.daysLeft >= 90)
    record.status = CERT_STATUS_OK;
  else if (record.daysLeft >= 0)
    record.status = CERT_STATUS_EXPIRING;
  else
    record.status = CERT_STATUS_EXPIRED;
  // An unaccepted issuer overrides any date status, so UNTRUSTED hides expiry.
  if (!accepted) record.status = CERT_STATUS_UNTRUSTED;

  FormatLocalTime(record.notAfterText, 512, haveAfter ? &after : nullptr);
  FormatLocalTime(record.notBeforeText, 512, haveBefore ? &before : nullptr);
  return record.status;
}

int IsCertIssuedBy(const BYTE* der, DWORD length, const wchar_t* name) {
  CertContext cert(der, length);
  if (!cert.ctx) return 0;
  wchar_t issuer[1024] = {};
  CertGetNameStringW(cert.ctx, CERT_NAME_SIMPLE_DISPLAY_TYPE, CERT_NAME_ISSUER_FLAG, nullptr, issuer, 1024);
  if (!name || !*name) return 1;
  // The comparison is exact and case-sensitive against the issuer's simple display name.
  return std::wcscmp(issuer, name) == 0 ? 1 : 0;
}

void ResetCertContainerMap(CertContainerMap& map) {
  map.readCount = 0;
  // Each list is cleared before the map drops it, and readCount restarts at 0.
  for (auto& entry : map.containers) entry.second.Clear();
  map.containers.clear();
}

// The pointer is taken by reference so that the caller's pointer is null afterwards; a null map is
// ignored.
void DestroyCertContainerMap(CertContainerMap*& map) {
  if (!map) return;
  ResetCertContainerMap(*map);
  delete map;
  map = nullptr;
}
