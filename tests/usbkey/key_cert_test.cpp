// Certificates of a USB key: key usage, validity states around their boundaries, and reads of a real
// SoftHSM2 token through the layer's module search.
#include <gtest/gtest.h>

#include <p11-kit/pkcs11.h>

#include <ctime>

#include "../registry/cert_fixture.h"
#include "CSmartCardObj.h"
#include "inflating_p11.h"
#include "softhsm_token.h"

namespace {

// Seconds in a day. Cert takes its end of validity in seconds from now, so 90 * kDay + 3 * 3600 is
// 90 days and three hours.
constexpr int64_t kDay = 86400;
// The CSP name SetUp registers and Key gives each key object; a key with another name finds no
// CSP.
const wchar_t kCsp[] = L"EnterSafe ePass3003 CSP for PELVANORTH v1.0";
// The module file name SetUp installs; Key hands it over under a maker folder, which the file-name
// test shows does not matter.
const wchar_t kModule[] = L"PelvanorthCsp11_3003.dll";

// Each certificate starts 100 days before now, so only notAfterFromNow decides whether it is
// current, ending soon or ended; issuer, key usage and common name default to what most cases
// need.
std::vector<unsigned char> Cert(int64_t notAfterFromNow, const std::string& issuer = "Operation CA01",
                                const std::string& keyUsage = "digitalSignature", const std::string& cn = "Zhang San") {
  certfix::Spec spec;
  spec.subject = {{"C", "CN"}, {"CN", cn}};
  spec.issuer = {{"C", "CN"}, {"CN", issuer}};
  spec.notBefore = time(nullptr) - 100 * kDay;
  spec.notAfter = time(nullptr) + notAfterFromNow;
  spec.keyUsage = keyUsage;
  return certfix::Make(spec);
}

// Copies the DER into the record's fixed buffer, which must hold der.size() bytes, then lets
// ReadCertValidity fill days left, status, name and end text from it.
CertRecord RecordOf(const std::vector<unsigned char>& der) {
  CertRecord record;
  record.Init();
  record.derLength = static_cast<int32_t>(der.size());
  std::copy(der.begin(), der.end(), record.der);
  ReadCertValidity(der.data(), record, static_cast<DWORD>(der.size()));
  return record;
}

TEST(KeyCertificates, ValidityStateAroundItsBoundaries) {
  // Days left are counted in whole days toward zero: 89 days 21 hours give 89, five days and 60
  // seconds past the end give -5. The status turns to expiring below 90 days, an end less than a
  // day ago is still expiring with 0 days, and an issuer that only begins with an accepted name is
  // untrusted, which outranks expiry. The spare hours and seconds keep each case off a day
  // boundary.
  struct Case {
    const char* what;
    int64_t notAfter;
    const char* issuer;
    int daysLeft;
    int status;
  } cases[] = {
      {"90 days and some hours", 90 * kDay + 3 * 3600, "Operation CA01", 90, CERT_STATUS_OK},
      {"89.9 days", 89 * kDay + 21 * 3600, "SM2Operation CA01", 89, CERT_STATUS_EXPIRING},
      {"ended less than a day ago", -6 * 3600, "Root CA", 0, CERT_STATUS_EXPIRING},
      {"ended five days ago", -5 * kDay - 60, "VRNQ", -5, CERT_STATUS_EXPIRED},
      {"valid, issuer only close to an accepted one", 200 * kDay + 3600, "Operation CA01 Test", 200, CERT_STATUS_UNTRUSTED},
      {"expired and untrusted", -3 * kDay - 60, "Someone", -3, CERT_STATUS_UNTRUSTED},
  };
  for (const Case& c : cases) {
    CertRecord record = RecordOf(Cert(c.notAfter, c.issuer));
    EXPECT_EQ(record.daysLeft, c.daysLeft) << c.what;
    EXPECT_EQ(record.status, c.status) << c.what;
    EXPECT_STREQ(record.commonName, L"Zhang San") << c.what;
    // The end text has 19 characters in every case here, whatever the state.
    EXPECT_EQ(wcslen(record.notAfterText), 19u) << c.what;
  }
}

TEST(KeyCertificates, KeyUsageTypeAndUnreadableCertificates) {
  // Data encipherment or key-certificate signing gives type 1, digital signature alone gives 2,
  // and no key usage gives 0.
  struct Case {
    const char* usage;
    int type;
  } cases[] = {{"digitalSignature,dataEncipherment", 1}, {"digitalSignature", 2}, {"keyCertSign", 1}, {"", 0}};
  for (const Case& c : cases) {
    auto der = Cert(200 * kDay, "Operation CA01", c.usage);
    EXPECT_EQ(GetCertKeyUsageType(der.data(), static_cast<DWORD>(der.size())), c.type) << c.usage;
  }
  // The same five bytes serve as an unreadable certificate for all three readers below.
  const BYTE garbage[] = {0x30, 0x82, 0xff, 0xff, 0x01};
  EXPECT_EQ(GetCertKeyUsageType(garbage, sizeof(garbage)), 0);
  CertRecord record;
  record.Init();
  // An unreadable certificate returns 0 and leaves status unknown and an empty name; a null
  // pointer returns -1.
  EXPECT_EQ(ReadCertValidity(garbage, record, sizeof(garbage)), 0);
  EXPECT_EQ(record.status, CERT_STATUS_UNKNOWN);
  EXPECT_EQ(record.commonName[0], L'\0');
  EXPECT_EQ(ReadCertValidity(nullptr, record, 0), -1);
  EXPECT_EQ(IsCertIssuedBy(garbage, sizeof(garbage), L""), 0);
}

// SetUp installs the SoftHSM2 module under kModule's name and registers kCsp before each test, so
// every test starts from the same module and CSP.
class KeyTokenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    keyfix::SoftHsmToken::InstallModule(kModule);
    keyfix::SoftHsmToken::RegisterCsp(kCsp);
  }
  // Builds a key object for kCsp with a module path under a maker folder and the given slot;
  // failure cases then change cspName or the library.
  CSmartCardObj Key(int slot) {
    CSmartCardObj key(kCsp);
    key.SetP11Library(std::wstring(L"C:\\Program Files\\Maker\\") + kModule);
    key.slotIndex = slot;
    return key;
  }
  // Returns the list stored under the PKCS#11 container, or null when a read stored none; this is
  // how tests tell a failed read from an empty token.
  static const CertList* Certs(const CSmartCardObj& key) {
    auto it = key.certContainers.containers.find(kPkcs11Container);
    return it == key.certContainers.containers.end() ? nullptr : &it->second;
  }
};

TEST_F(KeyTokenTest, ReadsEveryCertificateInModuleOrderWithItsState) {
  keyfix::SoftHsmToken token("key0");
  token.WriteCertificate(Cert(200 * kDay + 3600, "Operation CA01", "digitalSignature", "Sign"), "sign");
  token.WriteCertificate(Cert(30 * kDay + 3600, "Operation CA01", "dataEncipherment", "Crypt"), "crypt");
  token.WriteCertificate(Cert(-5 * kDay - 60, "Operation CA01", "digitalSignature", "Old"), "old");
  CSmartCardObj key = Key(token.SlotIndex());

  // The read returns 1 although one certificate has ended; each certificate's state stays in its
  // record.
  ASSERT_EQ(key.ReadCertificates(), 1);
  const CertList* list = Certs(key);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count, 3);
  std::map<std::wstring, std::pair<int, int>> seen;
  // Records are keyed by common name, so the checks below do not depend on the order the module
  // lists them.
  for (const CertRecord& r : list->records) seen[r.commonName] = {r.status, r.daysLeft};
  EXPECT_EQ(seen[L"Sign"], std::make_pair(int(CERT_STATUS_OK), 200));
  EXPECT_EQ(seen[L"Crypt"], std::make_pair(int(CERT_STATUS_EXPIRING), 30));
  EXPECT_EQ(seen[L"Old"], std::make_pair(int(CERT_STATUS_EXPIRED), -5));
  EXPECT_EQ(key.noCerts, 0);
  EXPECT_EQ(key.certContainers.readCount, 1);

  // A second read without a new enumeration keeps the first list.
  token.WriteCertificate(Cert(300 * kDay), "late");
  // readCount is 2 after this second read, while the stored list keeps its three records.
  ASSERT_EQ(key.ReadCertificates(), 1);
  EXPECT_EQ(Certs(key)->count, 3);
  EXPECT_EQ(key.certContainers.readCount, 2);
}

TEST_F(KeyTokenTest, EmptyTokenMissingCspModuleOrSlot) {
  keyfix::SoftHsmToken token("empty");
  int slot = token.SlotIndex();

  CSmartCardObj empty = Key(slot);
  ASSERT_EQ(empty.ReadCertificates(), 1);
  ASSERT_NE(Certs(empty), nullptr);
  EXPECT_EQ(Certs(empty)->count, 0);
  // An empty token still stores a list, with count 0 and noCerts set to 1, unlike the failures
  // below that store none.
  EXPECT_EQ(empty.noCerts, 1);

  CSmartCardObj noCsp = Key(slot);
  noCsp.cspName = L"Not Installed CSP";
  // An unknown CSP is the only case here where ReadCertificates itself returns 0.
  EXPECT_EQ(noCsp.ReadCertificates(), 0);
  EXPECT_EQ(Certs(noCsp), nullptr);

  CSmartCardObj noModule = Key(slot);
  noModule.SetP11Library(L"missing_p11.dll");
  // A module that cannot be loaded still returns 1, but stores no list, counts no read and sets
  // noCerts.
  EXPECT_EQ(noModule.ReadCertificates(), 1);
  EXPECT_EQ(Certs(noModule), nullptr);
  EXPECT_EQ(noModule.certContainers.readCount, 0);
  EXPECT_EQ(noModule.noCerts, 1);

  CSmartCardObj beyond = Key(slot + 5);  // never another token's certificates
  EXPECT_EQ(beyond.ReadCertificates(), 1);
  EXPECT_EQ(Certs(beyond), nullptr);
  EXPECT_EQ(beyond.certContainers.readCount, 0);
}

// The module is looked up by its file name alone, whatever folder the registered name gives.
TEST_F(KeyTokenTest, ModuleIsLoadedByItsFileName) {
  keyfix::SoftHsmToken token("named");
  token.WriteCertificate(Cert(200 * kDay), "one");
  int slot = token.SlotIndex();
  struct Case {
    const wchar_t* library;
    bool read;
  } cases[] = {
      {L"PelvanorthCsp11_3003.dll", true},
      {L"C:\\Program Files\\Maker\\PelvanorthCsp11_3003.dll", true},
      {L"C:/Program Files/Maker/PelvanorthCsp11_3003.dll", true},
      {L"../../Maker\\x/PelvanorthCsp11_3003.dll", true},
      {L"C:\\Program Files\\Maker/", false},
      {L"C:/Program Files/Maker\\", false},
  };
  // The last two paths end in a separator, so their file-name part is empty and no module is
  // found; every other form, with either separator or a relative folder, comes down to the same
  // file name.
  for (const Case& c : cases) {
    CSmartCardObj key = Key(slot);
    key.SetP11Library(c.library);
    EXPECT_EQ(key.ReadCertificates(), 1);
    EXPECT_EQ(Certs(key) != nullptr, c.read) << c.library;
    EXPECT_EQ(key.certContainers.readCount, c.read ? 1 : 0) << c.library;
  }
}

// What a damaged or foreign token may hold beside a real certificate: values that are no certificate (one
// cut short after its header), one too long to collect, and labels far longer than any buffer. Only the
// real certificate gets a name and a state.
TEST_F(KeyTokenTest, GarbageObjectsAndLongLabelsLeaveOnlyTheRealCertificate) {
  keyfix::SoftHsmToken token("odd");
  std::vector<unsigned char> noise(700);
  // A deterministic filler of 700 bytes, stored with a 5000-character label.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<unsigned char>(i * 37 + 11);
  token.WriteRawCertificate(noise, std::string(5000, 'L'));
  token.WriteRawCertificate({0x30, 0x82, 0xff, 0xff, 0x01}, "cut");
  // One byte over kP11CertValueMax is the smallest value too long to collect.
  token.WriteRawCertificate(std::vector<unsigned char>(kP11CertValueMax + 1, 0x30), "huge");
  // This object's name comes from its certificate's common name, not from its 300-character label.
  token.WriteCertificate(Cert(200 * kDay, "Operation CA01", "digitalSignature", "Real"), std::string(300, 'x'));
  CSmartCardObj key = Key(token.SlotIndex());

  ASSERT_EQ(key.ReadCertificates(), 1);
  const CertList* list = Certs(key);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count, 3) << "the value too long to collect has no record";
  int real = 0;
  for (const CertRecord& r : list->records) {
    if (std::wstring(r.commonName) == L"Real") {
      ++real;
      EXPECT_EQ(r.status, CERT_STATUS_OK);
    } else {
      EXPECT_EQ(r.commonName[0], L'\0');
      EXPECT_EQ(r.status, CERT_STATUS_UNKNOWN);
    }
  }
  EXPECT_EQ(real, 1);
  // noCerts stays 0 because one real certificate was found.
  EXPECT_EQ(key.noCerts, 0);
}

// A module that cannot start (its configuration gone) reads nothing, and reads again once it can.
TEST_F(KeyTokenTest, ModuleThatCannotStartReadsNoCertificates) {
  keyfix::SoftHsmToken token("nostart");
  token.WriteCertificate(Cert(200 * kDay), "one");
  int slot = token.SlotIndex();
  // Saves the configuration path to restore it after the failing read; SOFTHSM2_CONF must be set
  // when the test starts.
  std::string conf = getenv("SOFTHSM2_CONF");
  setenv("SOFTHSM2_CONF", "/nonexistent/softhsm2.conf", 1);
  CSmartCardObj key = Key(slot);
  // Without its configuration the module cannot initialise, yet the read still returns 1, stores
  // no list and sets noCerts.
  EXPECT_EQ(key.ReadCertificates(), 1);
  EXPECT_EQ(Certs(key), nullptr);
  EXPECT_EQ(key.noCerts, 1);
  setenv("SOFTHSM2_CONF", conf.c_str(), 1);

  // A new key object after the restore reads the one certificate, so the failed start leaves
  // nothing that blocks the next read.
  CSmartCardObj again = Key(slot);
  EXPECT_EQ(again.ReadCertificates(), 1);
  ASSERT_NE(Certs(again), nullptr);
  EXPECT_EQ(Certs(again)->count, 1);
}

// A module that answers with an absurd length or count fails the read: nothing is allocated for it, the
// key is not left busy and the module is finalised. Certificates collected before the failure stay
// collected, though no list is stored.
TEST_F(KeyTokenTest, AbsurdCountsAndLengthsAreAFailedRead) {
  keyfix::SoftHsmToken token("absurd");
  token.WriteCertificate(Cert(200 * kDay), "one");
  // Installs the inflating module under a second name, so the same token is reached through the
  // wrapper whose answers SetInflated changes.
  keyfix::SoftHsmToken::InstallModule(L"Inflating.dll", INFLATING_P11_MODULE);
  HMODULE inflating = LoadLibraryW(L"Inflating.dll");  // held, so that its counts last between the reads
  ASSERT_NE(inflating, nullptr);
  auto setInflated = reinterpret_cast<SetInflatedFn>(GetProcAddress(inflating, "SetInflated"));
  auto open = reinterpret_cast<OpenInitialisationsFn>(GetProcAddress(inflating, "OpenInitialisations"));
  ASSERT_TRUE(setInflated && open);
  struct Case {
    const char* what;
    int inflate;
    bool listed;
    // noCerts is 1 where the failure comes before any certificate is collected; in the endless
    // search the one certificate is collected first, so noCerts is 0 though no list is stored.
    int noCerts;
  } cases[] = {
      {"nothing inflated", kInflateNothing, true, 0},
      {"label length", kInflateLabelLength, false, 1},
      {"slot count", kInflateSlotCount, false, 1},
      {"objects found", kInflateObjectCount, false, 1},
      {"search without end", kInflateEndlessSearch, false, 0},
  };
  for (const Case& c : cases) {
    // The mode is set before the key object is made; SetInflated also forgets the last object, so
    // an endless search repeats no handle from an earlier case.
    setInflated(c.inflate);
    CSmartCardObj key = Key(token.SlotIndex());
    key.SetP11Library(L"C:\\Program Files\\Maker\\Inflating.dll");
    EXPECT_EQ(key.ReadCertificates(), 1) << c.what;
    EXPECT_EQ(Certs(key) != nullptr, c.listed) << c.what;
    if (c.listed && Certs(key)) {
      EXPECT_EQ(Certs(key)->count, 1) << c.what;
    }
    EXPECT_EQ(key.noCerts, c.noCerts) << c.what;
    // After every outcome the key is not busy and each C_Initialize through the inflating module
    // has its C_Finalize.
    EXPECT_EQ(key.busy.load(), 0) << c.what;
    EXPECT_EQ(open(), 0) << c.what;
  }
  setInflated(kInflateNothing);
  FreeLibrary(inflating);
}

TEST_F(KeyTokenTest, ModuleInitialisedByAnotherUserStaysInitialised) {
  keyfix::SoftHsmToken token("shared");
  token.WriteCertificate(Cert(200 * kDay), "one");
  HMODULE module = LoadLibraryW(kModule);
  ASSERT_NE(module, nullptr);
  auto getList = reinterpret_cast<CK_C_GetFunctionList>(GetProcAddress(module, "C_GetFunctionList"));
  CK_FUNCTION_LIST* p11 = nullptr;
  ASSERT_EQ(getList(&p11), CKR_OK);
  // The test initialises the module itself before the read, as another user of the same module in
  // this process.
  ASSERT_EQ(p11->C_Initialize(nullptr), CKR_OK);

  CSmartCardObj key = Key(token.SlotIndex());
  // The read works on a module that is already initialised and leaves it initialised.
  ASSERT_EQ(key.ReadCertificates(), 1);
  EXPECT_EQ(Certs(key)->count, 1);
  CK_ULONG count = 0;
  EXPECT_EQ(p11->C_GetSlotList(CK_TRUE, nullptr, &count), CKR_OK);  // not finalised under its other user
  // The test finalises and frees the module it initialised itself.
  p11->C_Finalize(nullptr);
  FreeLibrary(module);
}

}  // namespace
