// One attached USB key and the certificates read from its token through the maker's PKCS#11 module.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

enum CertStatus {
  CERT_STATUS_OK = 0,        // issuer accepted, 90 or more days left
  CERT_STATUS_EXPIRING = 1,  // issuer accepted, 0 to 89 days left
  CERT_STATUS_EXPIRED = 2,   // issuer accepted, fewer than 0 days left
  CERT_STATUS_UNTRUSTED = 3, // issuer not accepted
  CERT_STATUS_UNKNOWN = 4,   // not evaluated
};

constexpr size_t kCertDerMax = 2048;      // a longer certificate gets no record
constexpr size_t kP11CertValueMax = 4096; // a longer value is not collected
// Counts and lengths a module reports beyond these fail the read: no token holds more.
constexpr unsigned long kP11AttributeMax = 1 << 20;  // bytes of one attribute
constexpr unsigned long kP11SlotMax = 1024;          // slots with a token
constexpr size_t kP11ObjectMax = 1024;               // certificate objects of one token

struct CertRecord {
  int32_t keyUsageType;
  int32_t derLength;
  FILETIME notAfter;
  FILETIME notBefore;
  int32_t daysLeft;
  wchar_t commonName[2048];
  wchar_t notAfterText[512];
  wchar_t notBeforeText[512];
  int32_t status;
  uint8_t der[kCertDerMax];

  void Init();
};

struct CertList {
  int32_t count = 0;
  std::vector<CertRecord> records;

  void Clear();
};

struct CertContainerMap {
  int32_t readCount = 0;
  std::map<std::string, CertList> containers;
};

// The one container name the system uses.
extern const char kPkcs11Container[];

struct P11CertBuffer {
  uint8_t der[kP11CertValueMax];
  uint32_t length;
};

// Issuer names whose certificates count as the firm's, in the order they are tried.
extern const wchar_t* const g_acceptedIssuers[5];

class CSmartCardObj {
 public:
  CSmartCardObj() = default;
  explicit CSmartCardObj(const std::wstring& csp);
  CSmartCardObj(const CSmartCardObj& other);
  CSmartCardObj& operator=(const CSmartCardObj& other);
  ~CSmartCardObj();

  void SetP11Library(const std::wstring& library) { p11Library = library; }

  // 0 when the CSP test fails; 1 otherwise, also when the module could not be read.
  int ReadCertificates();
  // 1 when the CSP can be opened.
  int TestCspStatus();
  // 1 when the token was read to the end; certificates collected before a failure stay in `out`.
  int GetPKCS11CertEx(std::vector<P11CertBuffer>& out);
  bool FreeP11Library(const std::wstring& csp);

  std::wstring cspName;
  std::wstring p11Library;
  std::string devicePath;
  std::string deviceInstancePath;
  std::wstring hardwareId;
  int32_t slotIndex = 0;
  CertContainerMap certContainers;
  int32_t noCerts = 0;
  std::atomic<uint8_t> busy{0};
};

int GetCertKeyUsageType(const BYTE* der, DWORD length);
// -1 without data, 0 when the certificate cannot be parsed (the record stays as initialised), else 1.
int ReadCertValidity(const BYTE* der, CertRecord& record, DWORD length);
int EvaluateCertStatus(CertRecord& record);
// 1 when the certificate's issuer (simple display name) is `name`, or when `name` is empty.
int IsCertIssuedBy(const BYTE* der, DWORD length, const wchar_t* name);
void ResetCertContainerMap(CertContainerMap& map);
void DestroyCertContainerMap(CertContainerMap*& map);
