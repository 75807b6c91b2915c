// The issuer match and the chain check of the voucher check against the fixture PKI, and the CA table the
// build embedded.
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "PdfVerifyJob.h"
#include "TrustedCaTable.h"
#include "layer/text.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string Pki(const std::string& name) { return std::string(TAVRIN_TEST_SOURCE_DIR) + "/tests/fixtures/pki/" + name; }

Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes ReadDer(const std::string& name) { return ReadFileBytes(Pki(name)); }

template <typename T, typename Read>
T* ReadPem(const std::string& name, Read read) {
  FILE* f = std::fopen(Pki(name).c_str(), "r");
  if (!f) return nullptr;
  T* value = read(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  return value;
}

// A signer certificate of the fixture signer's key issued by the fixture's Operation CA01, valid from
// `from` to `to` days from now.
Bytes IssueSigner(long from, long to) {
  X509* ca = ReadPem<X509>("operation-ca01.pem", PEM_read_X509);
  EVP_PKEY* caKey = ReadPem<EVP_PKEY>("operation-ca01.key", PEM_read_PrivateKey);
  EVP_PKEY* key = ReadPem<EVP_PKEY>("signer.key", PEM_read_PrivateKey);
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 4242);
  X509_set_issuer_name(cert, X509_get_subject_name(ca));
  X509_NAME* subject = X509_NAME_new();
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Dated Signer"), -1,
                             -1, 0);
  X509_set_subject_name(cert, subject);
  X509_gmtime_adj(X509_getm_notBefore(cert), from * 86400);
  X509_gmtime_adj(X509_getm_notAfter(cert), to * 86400);
  X509_set_pubkey(cert, key);
  X509_sign(cert, caKey, EVP_sha256());
  unsigned char* der = nullptr;
  int n = i2d_X509(cert, &der);
  Bytes out(der, der + (n > 0 ? n : 0));
  OPENSSL_free(der);
  X509_NAME_free(subject);
  X509_free(cert);
  X509_free(ca);
  EVP_PKEY_free(caKey);
  EVP_PKEY_free(key);
  return out;
}

int Chain(const Bytes& signer, const Bytes& ca = ReadDer("operation-ca01.der"), const Bytes& root = ReadDer("root.der")) {
  return VerifyCertChain(ca.data(), static_cast<int>(ca.size()), signer.data(), static_cast<int>(signer.size()),
                         root.empty() ? nullptr : root.data(), static_cast<int>(root.size()));
}

Bytes DerOfPem(const std::string& name) {
  X509* cert = ReadPem<X509>(name, PEM_read_X509);
  unsigned char* der = nullptr;
  int n = cert ? i2d_X509(cert, &der) : 0;
  Bytes out(der, der + (n > 0 ? n : 0));
  OPENSSL_free(der);
  X509_free(cert);
  return out;
}

// A line of the build's voucher manifest: "issuer name|CA certificate|root certificate or empty"; blank
// lines and lines starting with "#" are skipped, fields are trimmed.
struct ManifestLine {
  std::string name, ca, root;
};

std::string Trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(" \t"), last = text.find_last_not_of(" \t\r");
  return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

std::vector<ManifestLine> VoucherManifest() {
  std::ifstream in(std::string(TAVRIN_CERT_DIR) + "/voucher-ca.list");
  std::vector<ManifestLine> lines;
  for (std::string text; std::getline(in, text);) {
    text = Trimmed(text);
    if (text.empty() || text[0] == '#') continue;
    std::vector<std::string> fields;
    std::istringstream parts(text + "|");
    for (std::string field; std::getline(parts, field, '|');) fields.push_back(Trimmed(field));
    fields.resize(3);
    lines.push_back({fields[0], fields[1], fields[2]});
  }
  return lines;
}

// The subject's display name, as a signer's issuer shows it.
std::wstring SubjectName(const Bytes& der) {
  PCCERT_CONTEXT context = CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der.data(),
                                                        static_cast<DWORD>(der.size()));
  if (!context) return L"(not a certificate)";
  wchar_t name[1024] = {};
  CertGetNameStringW(context, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, 1024);
  CertFreeCertificateContext(context);
  return name;
}

TEST(VerifyCertChain, JudgesTheChainButNotItsExpiry) {
  const struct {
    const char* what;
    Bytes signer;
    int result;
  } cases[] = {
      {"the firm's signer", ReadDer("signer.der"), 0},
      {"expired yesterday", IssueSigner(-30, -1), 0},
      {"not yet valid", IssueSigner(1, 30), 1},
      {"another CA's signer", ReadDer("other-signer.der"), 1},
      {"same issuer name, another key", DerOfPem("forged-signer.pem"), 1},
  };
  for (const auto& c : cases) EXPECT_EQ(Chain(c.signer), c.result) << c.what;
  // The root alone as the CA cannot vouch for a signer of its intermediate.
  EXPECT_EQ(Chain(ReadDer("signer.der"), ReadDer("root.der"), {}), 1);
}

TEST(VerifyCertChain, ReportsWhichInputIsBroken) {
  const Bytes signer = ReadDer("signer.der"), ca = ReadDer("operation-ca01.der"), root = ReadDer("root.der");
  const Bytes junk(300, 0x5A), shortCert(ca.begin(), ca.begin() + 100);
  EXPECT_EQ(VerifyCertChain(nullptr, 900, signer.data(), 900, nullptr, 0), -1);
  EXPECT_EQ(VerifyCertChain(ca.data(), static_cast<int>(ca.size()), nullptr, 900, nullptr, 0), -1);
  EXPECT_EQ(Chain(signer, shortCert), -1);
  EXPECT_EQ(Chain(Bytes(signer.begin(), signer.begin() + 100)), -1);
  EXPECT_EQ(Chain(signer, ca, junk), -1001);
  EXPECT_EQ(Chain(signer, junk), -2);
  EXPECT_EQ(Chain(junk), -4);
  EXPECT_EQ(Chain(Bytes(signer.begin(), signer.end() - 10)), -4);
}

TEST(IsIssuedBy, ComparesTheIssuersDisplayNameExactly) {
  const Bytes signer = ReadDer("signer.der");
  const int n = static_cast<int>(signer.size());
  EXPECT_TRUE(IsIssuedBy(signer.data(), n, L"Operation CA01"));
  EXPECT_FALSE(IsIssuedBy(signer.data(), n, L"operation ca01"));
  EXPECT_FALSE(IsIssuedBy(signer.data(), n, L"Root CA"));
  EXPECT_TRUE(IsIssuedBy(signer.data(), n, nullptr));
  EXPECT_FALSE(IsIssuedBy(signer.data(), 0, nullptr));
  EXPECT_FALSE(IsIssuedBy(nullptr, n, nullptr));
  EXPECT_FALSE(IsIssuedBy(signer.data(), n / 2, nullptr));
  const Bytes ca = ReadDer("operation-ca01.der");
  EXPECT_TRUE(IsIssuedBy(ca.data(), static_cast<int>(ca.size()), L"Root CA"));
}

// The table the build embedded is the voucher manifest of its certificate folder (TAVRIN_CERT_DIR, the demo
// PKI or a deployer's), in order; and each entry vouches for its own CA as it will for a signer: the name is
// the CA's own, and the CA passes the chain check against the entry's root.
TEST(TrustedCaTable, HoldsTheFolderCertificatesInManifestOrder) {
  const std::vector<ManifestLine> manifest = VoucherManifest();
  ASSERT_FALSE(manifest.empty());
  ASSERT_EQ(g_trustedCaCount, manifest.size());
  for (size_t i = 0; i < manifest.size(); ++i) {
    const ManifestLine& line = manifest[i];
    const CaCertEntry& entry = g_trustedCaTable[i];
    SCOPED_TRACE(line.name);
    EXPECT_EQ(std::wstring(entry.issuerName), layer::FromUtf8(line.name));
    const Bytes ca(entry.caCertDer, entry.caCertDer + entry.caCertLength);
    const Bytes root(entry.rootCertDer, entry.rootCertDer + entry.rootCertLength);
    EXPECT_EQ(ca, ReadFileBytes(std::string(TAVRIN_CERT_DIR) + "/" + line.ca));
    EXPECT_EQ(root, line.root.empty() ? Bytes{} : ReadFileBytes(std::string(TAVRIN_CERT_DIR) + "/" + line.root));
    EXPECT_EQ(SubjectName(ca), entry.issuerName);
    EXPECT_EQ(Chain(ca, ca, root), 0);
  }
}

}  // namespace
