// The certificate item over the registry-backed stores: which of the twelve built-in certificates are
// found, the texts that list the missing ones, and the import repair with refused writes.
#include <gtest/gtest.h>

#include <set>

#include "RootCertItems.h"
#include "prefix_fixture.h"
#include "registry_seed.h"

namespace {

// Root names in the order the item lists them; "Root CA Test" appears twice because two root
// certificates carry that name.
const std::wstring kAllRoots = L"Root CA,VRNQrootCA,caroot_rsa_1,Root CA Test,Root CA Test,SM2Root CA";
const std::wstring kAllCas = L"Operation CA01,VRNQ,cayw_rsa_2,Operation CA01 Test,SM2Operation CA01 Test,SM2Operation CA01";
// All twelve resource ids, in the same order as the names: six roots (132, 133, 137, 141, 140,
// 139) and then six intermediates (135, 136, 138, 144, 143, 142). For example 139 is the sixth
// root, "SM2Root CA", and 136 the second intermediate, "VRNQ".
const int kAllIds[] = {132, 133, 137, 141, 140, 139, 135, 136, 138, 144, 143, 142};

// Linear search of CertResourceTable; an id not in it throws.
const CertResource& Row(int id) {
  for (const CertResource& c : CertResourceTable)
    if (c.resourceId == id) return c;
  throw std::out_of_range("no such certificate");
}

// The Root or CA store is chosen by the row's root flag, and the certificate's key is named by its
// built-in thumbprint.
std::wstring CertKey(int id) {
  return std::wstring(L"Software\\Microsoft\\SystemCertificates\\") + (Row(id).root ? L"Root" : L"CA") +
         L"\\Certificates\\" + BuiltInCertThumbprint(id);
}

// Reads the BIN resource of that id from the running module; an absent resource gives no bytes.
std::vector<BYTE> ResourceBytes(int id) {
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(id), L"BIN");
  if (!found) return {};
  auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, found)));
  return std::vector<BYTE>(bytes, bytes + SizeofResource(nullptr, found));
}

// Stores the resource bytes as the Blob value, the form in which the registry-backed store keeps a
// certificate.
void Install(int id, HKEY hive = HKEY_LOCAL_MACHINE) { seed::Binary(hive, CertKey(id), L"Blob", ResourceBytes(id)); }

void InstallAllBut(std::set<int> missing) {
  for (int id : kAllIds)
    if (!missing.count(id)) Install(id);
}

// Deleting both SystemCertificates trees empties every store of the machine and of the user.
void RemoveAllCertificates() {
  seed::Reg("[-HKEY_LOCAL_MACHINE\\Software\\Microsoft\\SystemCertificates]\r\n"
            "[-HKEY_CURRENT_USER\\Software\\Microsoft\\SystemCertificates]\r\n");
}

// The DER certificate of a serialized element: the data of its last record, property 32.
std::vector<BYTE> CertificateOf(const std::vector<BYTE>& element) {
  // A little-endian 32-bit field at offset `at`.
  auto u32 = [&](size_t at) {
    return DWORD(element[at]) | DWORD(element[at + 1]) << 8 | DWORD(element[at + 2]) << 16 | DWORD(element[at + 3]) << 24;
  };
  // Each record is a 12-byte header, with its property id at offset 0 and its data length at
  // offset 8, followed by the data; the walk stops at a record that runs past the end and returns
  // the data of the first record whose id is 32.
  for (size_t at = 0; at + 12 <= element.size();) {
    size_t length = u32(at + 8);
    if (at + 12 + length > element.size()) break;
    if (u32(at) == 32) return std::vector<BYTE>(element.begin() + at + 12, element.begin() + at + 12 + length);
    at += 12 + length;
  }
  return {};
}

// Every built-in resource decodes to a certificate whose DER hash is the thumbprint the build
// gives its id; the twelve thumbprints differ, and id 134 has none.
TEST(RootCertItem, BuiltInCertificatesCarryTheBuildsThumbprints) {
  std::set<std::wstring> thumbprints;
  for (const CertResource& c : CertResourceTable) {
    std::vector<BYTE> der = CertificateOf(ResourceBytes(c.resourceId));
    PCCERT_CONTEXT cert = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), DWORD(der.size()));
    ASSERT_TRUE(cert) << c.resourceId;
    // The layer hashes the DER itself: the build's thumbprint must be that hash.
    EXPECT_EQ(CertThumbprintHex(cert), BuiltInCertThumbprint(c.resourceId)) << c.resourceId;
    CertFreeCertificateContext(cert);
    thumbprints.insert(BuiltInCertThumbprint(c.resourceId));
  }
  EXPECT_EQ(thumbprints.size(), 12u);
  EXPECT_EQ(BuiltInCertThumbprint(134), L"");
}

// Each case starts from empty stores and installs every id but the missing ones; with nothing
// missing the text lists what is installed, otherwise it names only the groups that have missing
// certificates.
TEST(RootCertItem, CheckListsWhatIsMissing) {
  struct Case {
    std::set<int> missing;
    int result;
    std::wstring text;
  } cases[] = {
      {{}, 1, L"已安装：根证书（" + kAllRoots + L"），中级证书（" + kAllCas + L"）"},
      {{132, 133, 137, 141, 140, 139, 135, 136, 138, 144, 143, 142}, 0,
       L"未安装：根证书（" + kAllRoots + L"）, 中级证书（" + kAllCas + L")"},
      {{139}, 0, L"未安装：根证书（SM2Root CA)"},
      {{136}, 0, L"未安装：中级证书（VRNQ)"},
      {{141, 140, 135, 142}, 0, L"未安装：根证书（Root CA Test,Root CA Test), 中级证书（Operation CA01,SM2Operation CA01)"},
      {{132, 133, 137, 141, 140, 139}, 0, L"未安装：根证书（" + kAllRoots + L"）"},
  };
  for (const Case& c : cases) {
    RemoveAllCertificates();
    InstallAllBut(c.missing);
    // Starting from "old" shows the item replaces the text instead of adding to it.
    std::wstring text = L"old";
    EXPECT_EQ(CheckRootCertItem(text), c.result);
    EXPECT_EQ(text, c.text) << c.missing.size();
  }
}

TEST(RootCertItem, CheckSeesTheUsersOwnStoreAndSkipsADamagedBlob) {
  // 133 is only in the user's store and still counts as installed; 136's blob is 13 bytes that are
  // no certificate, so 136 counts as missing.
  InstallAllBut({133, 136});
  Install(133, HKEY_CURRENT_USER);  // the user's ROOT store holds it
  seed::Binary(HKEY_LOCAL_MACHINE, CertKey(136), L"Blob", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
  std::wstring text;
  EXPECT_EQ(CheckRootCertItem(text), 0);
  EXPECT_EQ(text, L"未安装：中级证书（VRNQ)");

  // The repair writes the certificate over the damaged value and leaves the user's copy alone.
  EXPECT_EQ(RepairRootCertItem(text), 1);
  EXPECT_EQ(text, L"导入证书成功");
  // The repair wrote the resource bytes over the damaged blob and did not copy 133 into the
  // machine store.
  EXPECT_EQ(seed::ReadBinary(HKEY_LOCAL_MACHINE, CertKey(136), L"Blob"), ResourceBytes(136));
  EXPECT_FALSE(seed::KeyExists(HKEY_LOCAL_MACHINE, CertKey(133)));
  EXPECT_EQ(CheckRootCertItem(text), 1);
}

TEST(RootCertItem, RepairImportsEverythingAndTheNextCheckPasses) {
  std::wstring text;
  EXPECT_EQ(RepairRootCertItem(text), 1);
  EXPECT_EQ(text, L"导入证书成功");
  // After the repair every Blob in the machine stores equals its resource bytes.
  for (int id : kAllIds) EXPECT_EQ(seed::ReadBinary(HKEY_LOCAL_MACHINE, CertKey(id), L"Blob"), ResourceBytes(id)) << id;
  EXPECT_EQ(CheckRootCertItem(text), 1);

  // Everything in place: nothing is written again (every write would now be refused).
  seed::Deny(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\SystemCertificates");
  EXPECT_EQ(RepairRootCertItem(text), 1);
  EXPECT_EQ(text, L"导入证书成功");
}

TEST(RootCertItem, ARefusedRootStopsTheRootsButNotTheIntermediates) {
  // The refused write ends the root import with 0x00000005: 132, imported first, stays, the
  // remaining roots are not written, and the intermediates are still imported.
  seed::Deny(HKEY_LOCAL_MACHINE, CertKey(133));  // the second root of the import order
  std::wstring text;
  EXPECT_EQ(RepairRootCertItem(text), 0);
  EXPECT_EQ(text, L"导入根证书时发生错误：0x00000005");
  EXPECT_TRUE(seed::ReadBinary(HKEY_LOCAL_MACHINE, CertKey(132), L"Blob"));
  for (int id : {133, 137, 139, 140, 141}) EXPECT_FALSE(seed::KeyExists(HKEY_LOCAL_MACHINE, CertKey(id))) << id;
  for (int id : {135, 136, 138, 142, 143, 144}) EXPECT_TRUE(seed::ReadBinary(HKEY_LOCAL_MACHINE, CertKey(id), L"Blob")) << id;
}

TEST(RootCertItem, ARefusedIntermediateIsReportedAfterTheRootsAreIn) {
  // Refusing the CA store lets all six roots in while the error text names the intermediates, and
  // the next check lists every intermediate as missing.
  seed::Deny(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\SystemCertificates\\CA");
  std::wstring text;
  EXPECT_EQ(RepairRootCertItem(text), 0);
  EXPECT_EQ(text, L"导入中级证书时发生错误：0x00000005");
  for (int id : {132, 133, 137, 139, 140, 141}) EXPECT_TRUE(seed::ReadBinary(HKEY_LOCAL_MACHINE, CertKey(id), L"Blob"));
  EXPECT_EQ(CheckRootCertItem(text), 0);
  EXPECT_EQ(text, L"未安装：中级证书（" + kAllCas + L")");
}

// A set bit i means names[i] is present: 63 sets all six bits, so nothing is listed and the result
// is 1; 0b101010 leaves bits 0, 2 and 4 clear, giving a, c and e.
TEST(RootCertItem, FormatMissingCertNamesListsTheClearBits) {
  const wchar_t* const names[6] = {L"a", L"b", L"c", L"d", L"e", L"f"};
  std::wstring text;
  EXPECT_EQ(FormatMissingCertNames(names, text, 63), 1);
  EXPECT_EQ(text, L"（)");
  EXPECT_EQ(FormatMissingCertNames(names, text, 0b101010), 0);
  EXPECT_EQ(text, L"（a,c,e)");
}

}  // namespace
