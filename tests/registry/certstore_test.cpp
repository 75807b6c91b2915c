// Certificate stores over the registry, contexts, names and the x509 helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cert_fixture.h"
#include "layer/registry.h"
#include "layer/trust.h"
#include "layer/x509.h"
#include "prefix_fixture.h"
#include "win/crypt.h"
#include "win/kernel.h"
#include "win/registry.h"

namespace {

// 2020-09-13 12:26:40 UTC and 2030-03-17 17:46:40 UTC.
constexpr int64_t kBefore = 1600000000, kAfter = 1900000000;

// A self-issued root with serial 0x1234, key usage for signing certificates and CRLs, and no
// email.
const certfix::Spec kRoot{{{"C", "CN"}, {"O", "Orvandel Bank"}, {"CN", "VRNQrootCA"}}, {}, kBefore, kAfter, 0x1234,
                          "keyCertSign,cRLSign", ""};
// This certificate is issued under kRoot's name. Its OU has leading and trailing spaces, so X500
// text must quote it. Serial 0x80 has its top bit set, and the CN is three non-ASCII characters.
const certfix::Spec kUser{{{"C", "CN"}, {"O", "Orvandel Bank"}, {"OU", " Finance Dept "}, {"CN", "张三"}},
                          {{"C", "CN"}, {"O", "Orvandel Bank"}, {"CN", "VRNQrootCA"}},
                          kBefore,
                          kAfter,
                          0x80,
                          "digitalSignature,dataEncipherment",
                          "zhang@example.cn"};

// The thumbprint is widened one char at a time, which suits ASCII hex digits. The store name
// defaults to ROOT.
std::wstring StoreKey(const std::string& thumbprint, const wchar_t* store = L"ROOT") {
  return std::wstring(L"SOFTWARE\\Microsoft\\SystemCertificates\\") + store + L"\\Certificates\\" +
         std::wstring(thumbprint.begin(), thumbprint.end());
}

// The result is empty for a missing key, a failed read or a value that is not REG_BINARY. A value
// over 10240 bytes makes the query fail, so it also gives an empty result.
std::vector<BYTE> ReadBlob(HKEY hive, const std::wstring& key) {
  HKEY h = nullptr;
  if (RegOpenKeyExW(hive, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return {};
  std::vector<BYTE> blob(10240);
  DWORD size = static_cast<DWORD>(blob.size()), type = 0;
  if (RegQueryValueExW(h, L"Blob", nullptr, &type, blob.data(), &size) != ERROR_SUCCESS || type != REG_BINARY)
    size = 0;
  RegCloseKey(h);
  blob.resize(size);
  return blob;
}

// An ASSERT here returns only from this helper. The calling test keeps running after a failed
// write.
void WriteBlob(HKEY hive, const std::wstring& key, const std::vector<BYTE>& blob) {
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyExW(hive, key.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &h, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(h, L"Blob", 0, REG_BINARY, blob.data(), static_cast<DWORD>(blob.size())), ERROR_SUCCESS);
  RegCloseKey(h);
}

// A serialized element: {id, 1, length, data} records.
std::vector<BYTE> Element(const std::vector<std::pair<uint32_t, std::vector<BYTE>>>& props) {
  std::vector<BYTE> out;
  // The shifts write each value low byte first, whatever the host order.
  auto u32 = [&out](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
  };
  // Each record is a 12-byte header plus its data: a 500-byte DER gives 512 bytes.
  for (const auto& [id, data] : props) {
    u32(id);
    u32(1);
    u32(static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
  }
  return out;
}

std::vector<std::string> Thumbprints(HCERTSTORE store) {
  std::vector<std::string> out;
  // Passing the previous context to the next call releases it, and the last call returns null, so
  // the loop frees nothing itself.
  for (PCCERT_CONTEXT c = CertEnumCertificatesInStore(store, nullptr); c; c = CertEnumCertificatesInStore(store, c)) {
    BYTE hash[20];
    DWORD size = sizeof(hash);
    EXPECT_TRUE(CertGetCertificateContextProperty(c, CERT_SHA1_HASH_PROP_ID, hash, &size));
    // Twenty hash bytes give 40 upper-case hex characters.
    out.push_back(layer::HexUpper(hash, size));
  }
  return out;
}

TEST(X509Helpers, NamesDatesHashAndSerialOfAFixture) {
  auto der = certfix::Make(kUser);
  auto cert = layer::X509Cert::FromDer(der.data(), der.size());
  ASSERT_TRUE(cert);
  EXPECT_EQ(cert->SubjectCommonName(), L"张三");
  EXPECT_EQ(cert->IssuerCommonName(), L"VRNQrootCA");
  // The OU is quoted because of its edge spaces, while the non-ASCII CN is left bare.
  EXPECT_EQ(cert->SubjectX500(), L"C=CN, O=Orvandel Bank, OU=\" Finance Dept \", CN=张三");
  EXPECT_EQ(cert->IssuerX500(), L"C=CN, O=Orvandel Bank, CN=VRNQrootCA");
  SYSTEMTIME st = cert->NotAfterUtc();
  EXPECT_EQ(std::vector<int>({st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond}),
            std::vector<int>({2030, 3, 17, 17, 46, 40}));
  EXPECT_EQ(layer::UnixFromFileTime(cert->NotBefore()), kBefore);
  EXPECT_EQ(layer::UnixFromFileTime(cert->NotAfter()), kAfter);
  // Serial 0x80 keeps its sign byte: DER content 00 80.
  EXPECT_EQ(cert->SerialHex(), "0080");
  // The little-endian form reverses the DER content 00 80 into 80 00.
  EXPECT_EQ(cert->SerialLittleEndian(), (std::vector<BYTE>{0x80, 0x00}));
  EXPECT_EQ(cert->Sha1Hex().size(), 40u);
  EXPECT_EQ(cert->Sha1Hex().find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(cert->KeyUsageFirstByte(), BYTE(CERT_DIGITAL_SIGNATURE_KEY_USAGE | CERT_DATA_ENCIPHERMENT_KEY_USAGE));

  auto fromPem = layer::X509Cert::FromPemOrDer(certfix::ToPem(der));
  ASSERT_TRUE(fromPem);
  EXPECT_EQ(fromPem->Der(), der);
  // A single byte after the certificate makes FromDer refuse the whole input.
  std::vector<unsigned char> trailing = der;
  trailing.push_back(0);
  EXPECT_FALSE(layer::X509Cert::FromDer(trailing.data(), trailing.size()));
  EXPECT_FALSE(layer::X509Cert::FromPemOrDer("-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n"));
}

// The cases cover these rules: a comma forces quotes, inner quotes are doubled, emailAddress is
// shown as E, and an unnamed OID gets an OID. prefix.
TEST(X509Helpers, QuotingAndMultiValuedNames) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> subject;
    const wchar_t* text;
  } cases[] = {
      {{{"CN", "a,b"}}, L"CN=\"a,b\""},
      {{{"CN", "say \"x\""}}, L"CN=\"say \"\"x\"\"\""},
      {{{"O", "plain"}, {"emailAddress", "e@x.cn"}, {"L", "上海"}}, L"O=plain, E=e@x.cn, L=上海"},
      {{{"2.5.4.45", "uid"}}, L"OID.2.5.4.45=uid"},
      // A SET's members are in DER order (CN's OID sorts before OU's).
      {{{"C", "CN"}, {"OU", "Ops"}, {"+CN", "Svc"}}, L"C=CN, CN=Svc + OU=Ops"},
  };
  for (const auto& c : cases) {
    certfix::Spec spec;
    spec.subject = c.subject;
    auto der = certfix::Make(spec);
    auto cert = layer::X509Cert::FromDer(der.data(), der.size());
    ASSERT_TRUE(cert);
    EXPECT_EQ(cert->SubjectX500(), c.text);
  }
}

TEST(CertContext, CreateReadsInfoNamesAndKeyUsage) {
  auto der = certfix::Make(kUser);
  PCCERT_CONTEXT c = CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der.data(),
                                                  static_cast<DWORD>(der.size()));
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->cbCertEncoded, der.size());
  EXPECT_EQ(std::memcmp(c->pbCertEncoded, der.data(), der.size()), 0);
  EXPECT_EQ(layer::UnixFromFileTime(c->pCertInfo->NotAfter), kAfter);

  wchar_t name[512];
  // The count includes the terminator: two characters and NUL give 3, and VRNQrootCA gives 11.
  EXPECT_EQ(CertGetNameStringW(c, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, 512), 3u);
  EXPECT_STREQ(name, L"张三");
  EXPECT_EQ(CertGetNameStringW(c, CERT_NAME_SIMPLE_DISPLAY_TYPE, CERT_NAME_ISSUER_FLAG, nullptr, name, 512), 11u);
  EXPECT_STREQ(name, L"VRNQrootCA");
  // A null buffer returns the size needed, the same 11.
  EXPECT_EQ(CertGetNameStringW(c, CERT_NAME_SIMPLE_DISPLAY_TYPE, CERT_NAME_ISSUER_FLAG, nullptr, nullptr, 0), 11u);
  // A buffer of 5 holds four characters and NUL and returns 5.
  EXPECT_EQ(CertGetNameStringW(c, CERT_NAME_SIMPLE_DISPLAY_TYPE, CERT_NAME_ISSUER_FLAG, nullptr, name, 5), 5u);
  EXPECT_STREQ(name, L"VRNQ");
  // Asking for the OU attribute returns the raw value, spaces kept and no quotes added.
  EXPECT_GT(CertGetNameStringW(c, CERT_NAME_ATTR_TYPE, 0, const_cast<char*>(szOID_ORGANIZATIONAL_UNIT_NAME), name, 512),
            1u);
  EXPECT_STREQ(name, L" Finance Dept ");

  char subject[256];
  DWORD n = CertNameToStrA(X509_ASN_ENCODING, &c->pCertInfo->Subject, CERT_X500_NAME_STR, subject, sizeof(subject));
  EXPECT_EQ(std::string(subject), "C=CN, O=Orvandel Bank, OU=\" Finance Dept \", CN=张三");
  EXPECT_EQ(n, std::strlen(subject) + 1);
  // A short buffer is cut before the character that does not fit ("张" is three bytes at 47).
  n = CertNameToStrA(X509_ASN_ENCODING, &c->pCertInfo->Subject, CERT_X500_NAME_STR, subject, 49);
  EXPECT_EQ(std::string(subject), "C=CN, O=Orvandel Bank, OU=\" Finance Dept \", CN=");
  // The count is the 47 characters written plus NUL. The 49th byte stays unused because the next
  // character needs three bytes.
  EXPECT_EQ(n, 48u);
  wchar_t issuer[256];
  CertNameToStrW(X509_ASN_ENCODING, &c->pCertInfo->Issuer, CERT_X500_NAME_STR | CERT_NAME_STR_REVERSE_FLAG, issuer,
                 256);
  EXPECT_STREQ(issuer, L"CN=VRNQrootCA, O=Orvandel Bank, C=CN");

  BYTE usage[2] = {0xFF, 0xFF};
  EXPECT_TRUE(CertGetIntendedKeyUsage(X509_ASN_ENCODING, c->pCertInfo, usage, 1));
  EXPECT_EQ(usage[0], CERT_DIGITAL_SIGNATURE_KEY_USAGE | CERT_DATA_ENCIPHERMENT_KEY_USAGE);
  // With a one-byte buffer only usage[0] is written, so usage[1] keeps 0xFF.
  EXPECT_EQ(usage[1], 0xFF);

  DWORD size = 0;
  // Asking for the size of an absent property fails with CRYPT_E_NOT_FOUND.
  EXPECT_FALSE(CertGetCertificateContextProperty(c, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_NOT_FOUND));
  BYTE hash[20];
  size = 10;
  // A 10-byte buffer is too small for the hash, so the call fails and reports the 20 bytes needed.
  EXPECT_FALSE(CertGetCertificateContextProperty(c, CERT_SHA1_HASH_PROP_ID, hash, &size));
  EXPECT_EQ(size, 20u);

  // The duplicate adds a reference, so freeing c below leaves copy valid.
  PCCERT_CONTEXT copy = CertDuplicateCertificateContext(c);
  EXPECT_TRUE(CertCompareCertificate(X509_ASN_ENCODING, c->pCertInfo, copy->pCertInfo));
  CertFreeCertificateContext(c);
  EXPECT_EQ(copy->cbCertEncoded, der.size());  // still alive through the duplicate
  CertFreeCertificateContext(copy);

  // A certificate without KeyUsage, and bytes that are no certificate.
  certfix::Spec noUsage;
  noUsage.subject = {{"CN", "no usage"}};
  auto plain = certfix::Make(noUsage);
  c = CertCreateCertificateContext(X509_ASN_ENCODING, plain.data(), static_cast<DWORD>(plain.size()));
  // A certificate without a KeyUsage extension makes CertGetIntendedKeyUsage return FALSE.
  EXPECT_FALSE(CertGetIntendedKeyUsage(X509_ASN_ENCODING, c->pCertInfo, usage, 1));
  CertFreeCertificateContext(c);
  // The header promises far more content than the single byte that follows.
  BYTE junk[] = {0x30, 0x82, 0xFF, 0xFF, 0x01};
  EXPECT_EQ(CertCreateCertificateContext(X509_ASN_ENCODING, junk, sizeof(junk)), nullptr);
}

TEST(CertStore, AddWritesTheBlobAndEnumFindDeleteWork) {
  auto root = certfix::Make(kRoot);
  auto thumb = layer::X509Cert::FromDer(root.data(), root.size())->Sha1Hex();
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT");
  ASSERT_NE(store, nullptr);
  PCCERT_CONTEXT added = nullptr;
  // Adding the same DER again with ADD_NEW fails with CRYPT_E_EXISTS. USE_EXISTING succeeds
  // without a second entry, as the one-item thumbprint list shows.
  ASSERT_TRUE(CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, root.data(), static_cast<DWORD>(root.size()),
                                               CERT_STORE_ADD_NEW, &added));
  EXPECT_FALSE(CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, root.data(),
                                                static_cast<DWORD>(root.size()), CERT_STORE_ADD_NEW, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_EXISTS));
  EXPECT_TRUE(CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, root.data(), static_cast<DWORD>(root.size()),
                                               CERT_STORE_ADD_USE_EXISTING, nullptr));
  EXPECT_EQ(Thumbprints(store), std::vector<std::string>{thumb});

  // The registry holds the platform's element: the DER as property 32.
  std::vector<BYTE> blob = ReadBlob(HKEY_LOCAL_MACHINE, StoreKey(thumb));
  std::vector<BYTE> expected = Element({{CERT_CERT_PROP_ID, std::vector<BYTE>(root.begin(), root.end())}});
  EXPECT_EQ(blob, expected);

  auto hash = layer::X509Cert::FromDer(root.data(), root.size())->Sha1();
  CRYPT_HASH_BLOB want{20, hash.data()};
  PCCERT_CONTEXT found = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_SHA1_HASH, &want, nullptr);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->cbCertEncoded, root.size());
  // The subject search matches a case-insensitive part of the name: vrnqroot finds VRNQrootCA.
  PCCERT_CONTEXT bySubject =
      CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_SUBJECT_STR_W, L"vrnqroot", nullptr);
  ASSERT_NE(bySubject, nullptr);
  EXPECT_EQ(CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_SUBJECT_STR_W, L"nobody", nullptr),
            nullptr);
  CertFreeCertificateContext(bySubject);

  // The delete frees found itself and removes the certificate's registry key.
  EXPECT_TRUE(CertDeleteCertificateFromStore(found));
  EXPECT_TRUE(ReadBlob(HKEY_LOCAL_MACHINE, StoreKey(thumb)).empty());
  EXPECT_TRUE(Thumbprints(store).empty());
  CertFreeCertificateContext(added);
  CertCloseStore(store, 0);

  // Reopening the store shows that the deletion persisted.
  store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT");
  EXPECT_TRUE(Thumbprints(store).empty());
  CertCloseStore(store, 0);
}

TEST(CertStore, CurrentUserSeesTheMachineStoreAndStoredHashes) {
  auto root = certfix::Make(kRoot);
  auto user = certfix::Make(kUser);
  std::vector<BYTE> fakeHash(20, 0xAB);
  // Written as a repair writes it: a resource's element with a SHA-1 property, straight into the registry.
  WriteBlob(HKEY_LOCAL_MACHINE, StoreKey(std::string(40, 'A')),
            Element({{CERT_SHA1_HASH_PROP_ID, fakeHash}, {CERT_CERT_PROP_ID, {root.begin(), root.end()}}}));
  WriteBlob(HKEY_CURRENT_USER, StoreKey("USER"), Element({{CERT_CERT_PROP_ID, {user.begin(), user.end()}}}));
  WriteBlob(HKEY_CURRENT_USER, StoreKey("BROKEN"), {1, 2, 3, 4, 5});  // skipped

  // Root and ROOT name the same store. The current user's view lists its own entry first, then the
  // machine's, and skips BROKEN.
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
  ASSERT_NE(store, nullptr);
  auto prints = Thumbprints(store);
  ASSERT_EQ(prints.size(), 2u);
  EXPECT_EQ(prints[0], layer::X509Cert::FromDer(user.data(), user.size())->Sha1Hex());
  EXPECT_EQ(prints[1], layer::HexUpper(fakeHash.data(), 20));
  CertCloseStore(store, 0);

  store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT");
  // The machine store sees only its own entry, not the current user's.
  EXPECT_EQ(Thumbprints(store).size(), 1u);
  CertCloseStore(store, 0);

  std::string pem = layer::RootStorePem();
  // The PEM bundle from RootStorePem holds both the machine root and the user entry.
  EXPECT_NE(pem.find(certfix::ToPem(root)), std::string::npos);
  EXPECT_NE(pem.find(certfix::ToPem(user)), std::string::npos);
}

TEST(CertStore, RefusedRegistryWriteFailsTheAdd) {
  auto root = certfix::Make(kRoot);
  ASSERT_EQ(layer::DenyRegistryWrites(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\SystemCertificates", 0, true),
            ERROR_SUCCESS);
  std::string error;
  // The refused write surfaces as error 5, the access-denied code, in the error text.
  EXPECT_FALSE(layer::AddCertificateToStore(L"ROOT", true, certfix::ToPem(root), &error));
  EXPECT_NE(error.find("error 5"), std::string::npos) << error;
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT");
  EXPECT_FALSE(CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, root.data(), static_cast<DWORD>(root.size()),
                                                CERT_STORE_ADD_REPLACE_EXISTING, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(Thumbprints(store).empty());
  CertCloseStore(store, 0);
  // The call with false succeeds, and StoreCertificates then finds one certificate under ROOT.
  EXPECT_TRUE(layer::AddCertificateToStore(L"ROOT", false, certfix::ToPem(root), &error)) << error;
  EXPECT_EQ(layer::StoreCertificates(L"ROOT").size(), 1u);
}

TEST(CertStore, MemoryStoreAndBadArguments) {
  HCERTSTORE memory = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
  ASSERT_NE(memory, nullptr);
  auto root = certfix::Make(kRoot);
  PCCERT_CONTEXT c = CertCreateCertificateContext(X509_ASN_ENCODING, root.data(), static_cast<DWORD>(root.size()));
  PCCERT_CONTEXT inStore = nullptr;
  ASSERT_TRUE(CertAddCertificateContextToStore(memory, c, CERT_STORE_ADD_ALWAYS, &inStore));
  CertFreeCertificateContext(c);
  EXPECT_EQ(Thumbprints(memory).size(), 1u);
  // The context returned from the add belongs to the memory store, not to the one it was made
  // from.
  EXPECT_EQ(inStore->hCertStore, memory);
  CertFreeCertificateContext(inStore);
  CertCloseStore(memory, 0);

  // This location value is refused with ERROR_INVALID_PARAMETER.
  EXPECT_EQ(CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, 0x00070000, L"ROOT"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // OPEN_EXISTING with an unknown store name returns null.
  EXPECT_EQ(CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER | CERT_STORE_OPEN_EXISTING_FLAG,
                          L"NoSuchStore"),
            nullptr);
  // A read-only open of CA rejects every add.
  HCERTSTORE ro = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER | CERT_STORE_READONLY_FLAG,
                                L"CA");
  EXPECT_FALSE(CertAddEncodedCertificateToStore(ro, X509_ASN_ENCODING, root.data(), static_cast<DWORD>(root.size()),
                                                CERT_STORE_ADD_ALWAYS, nullptr));
  CertCloseStore(ro, 0);
}

TEST(Csp, VerifyContextOpensWhenTheProviderIsRegistered) {
  const wchar_t* name = L"EnterSafe ePass3003 CSP for PELVANORTH v1.0";
  HCRYPTPROV prov = 0;
  // A provider with no registry entry fails with NTE_KEYSET_NOT_DEF.
  EXPECT_FALSE(CryptAcquireContextW(&prov, nullptr, name, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_KEYSET_NOT_DEF));
  HKEY key = nullptr;
  std::wstring path = std::wstring(L"SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\") + name;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  DWORD type = 24;
  ASSERT_EQ(RegSetValueExW(key, L"Type", 0, REG_DWORD, reinterpret_cast<BYTE*>(&type), 4), ERROR_SUCCESS);
  // A registered Type other than PROV_RSA_FULL fails with NTE_PROV_TYPE_NO_MATCH.
  EXPECT_FALSE(CryptAcquireContextW(&prov, nullptr, name, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_PROV_TYPE_NO_MATCH));
  type = PROV_RSA_FULL;
  ASSERT_EQ(RegSetValueExW(key, L"Type", 0, REG_DWORD, reinterpret_cast<BYTE*>(&type), 4), ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_TRUE(CryptAcquireContextW(&prov, nullptr, name, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
  EXPECT_NE(prov, 0u);
  EXPECT_TRUE(CryptReleaseContext(prov, 0));
  // The second release of the same handle fails.
  EXPECT_FALSE(CryptReleaseContext(prov, 0));
  // A named container without CRYPT_VERIFYCONTEXT fails with NTE_BAD_KEYSET, even though the
  // provider is registered.
  EXPECT_FALSE(CryptAcquireContextW(&prov, L"container", name, PROV_RSA_FULL, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_KEYSET));
}

}  // namespace
