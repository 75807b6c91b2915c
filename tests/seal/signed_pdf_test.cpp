// The signed-PDF interface over the committed vouchers.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "seal_test_support.h"
#include "signed_pdf.h"
#include "signed_pdf_document.h"

namespace {

class SignedPdf : public testing::Test {
 protected:
  void TearDown() override { SignedPdfClose(); }
  static bool Open(const std::string& voucher) {
    return SignedPdfOpen(WindowsPath(FixturePath("vouchers/" + voucher)).c_str());
  }
  static int Count() { return g_signedPdf ? g_signedPdf->GetSignatureCount() : -1; }
};

TEST_F(SignedPdf, EveryQueryNeedsAnOpenDocument) {
  char buffer[64] = {};
  uint32_t length = sizeof buffer;
  uint8_t byte = 7;
  EXPECT_EQ(SignedPdfGetFieldName(0, buffer, nullptr), SPDF_ERR_NULL_ARGUMENT);
  EXPECT_EQ(SignedPdfGetSignerOU(0, buffer, nullptr), SPDF_ERR_NULL_ARGUMENT);
  EXPECT_EQ(SignedPdfGetSignerCert(0, reinterpret_cast<uint8_t*>(buffer), nullptr), SPDF_ERR_NULL_ARGUMENT);
  EXPECT_EQ(SignedPdfGetFieldName(0, buffer, &length), SPDF_ERR_NO_DOCUMENT);
  EXPECT_EQ(SignedPdfGetSignerOU(0, buffer, &length), SPDF_ERR_NO_DOCUMENT);
  EXPECT_EQ(SignedPdfGetSignerCert(0, reinterpret_cast<uint8_t*>(buffer), &length), SPDF_ERR_NO_DOCUMENT);
  EXPECT_EQ(SignedPdfGetSigningTime(0, nullptr, nullptr), SPDF_ERR_NO_DOCUMENT);
  EXPECT_EQ(SignedPdfGetCreationDate(nullptr, nullptr), SPDF_ERR_NO_DOCUMENT);
  EXPECT_EQ(SignedPdfGetXmpValues(buffer, &length, buffer, &length, buffer, &length), SPDF_ERR_NO_DOCUMENT);
  EXPECT_EQ(SignedPdfVerifySignature(0, &byte), SPDF_ERR_NO_DOCUMENT);
  EXPECT_EQ(byte, 7);
}

struct VerifyCase {
  const char* voucher;
  int count;
  int index;
  uint32_t rc;     // of SignedPdfVerifySignature
  uint8_t valid;
  uint8_t reachesEnd;
};

TEST_F(SignedPdf, VerifiesTheFixtureTable) {
  const VerifyCase cases[] = {
      {"rsa-sha256.pdf", 1, 0, 0, 1, 1},
      {"rsa-sha1.pdf", 1, 0, 0, 1, 1},
      {"rsa-sha512.pdf", 1, 0, 0, 1, 1},
      {"rsa-seq-attrs.pdf", 1, 0, 0, 1, 1},      // the firm's signer signs the attributes as a SEQUENCE
      {"rsa-no-attrs.pdf", 1, 0, 0, 1, 1},
      {"sm2-sm3.pdf", 1, 0, 0, 1, 1},
      {"sm2-plain-digest.pdf", 1, 0, 0, 1, 1},   // messageDigest = SM3(content) without Z
      {"xmp-element.pdf", 1, 0, 0, 1, 1},
      {"other-ca.pdf", 1, 0, 0, 1, 1},           // intact: the issuer is judged by the caller
      // Independent signers: NSS (BER with indefinite lengths, the CA certificate first) and openssl cms
      // (CA beside the signer, -stream indefinite lengths, a signer named by key id, more attributes).
      {"pdfsig-rsa.pdf", 1, 0, 0, 1, 1},
      {"cms-issuer-serial.pdf", 1, 0, 0, 1, 1},
      {"cms-stream.pdf", 1, 0, 0, 1, 1},
      {"cms-keyid.pdf", 1, 0, 0, 1, 1},
      {"cms-cades.pdf", 1, 0, 0, 1, 1},
      {"cms-ca-only.pdf", 1, 0, 0, 0, 1},  // the one certificate there is not the signer's: its key fails
      {"multi-signed.pdf", 2, 0, 0, 1, 0},
      {"multi-signed.pdf", 2, 1, 0, 1, 1},
      {"fields-reversed.pdf", 2, 0, 0, 1, 1},    // listed first, signed last
      {"fields-reversed.pdf", 2, 1, 0, 1, 0},
      {"no-info.pdf", 1, 0, 0, 1, 1},
      {"appended.pdf", 1, 0, 0, 1, 0},           // signed bytes unchanged, but content follows them
      {"rsa-md5.pdf", 1, 0, 0, 0, 1},
      {"rsa-sha384.pdf", 1, 0, 0, 0, 1},
      {"wrong-digest.pdf", 1, 0, 0, 0, 1},
      {"tampered-byte.pdf", 1, 0, 0, 0, 1},
      {"byterange-past-eof.pdf", 1, 0, 0, 0, 0},
      {"truncated-contents.pdf", 1, 0, SPDF_ERR_SEAL_PROPS, 9, 1},
      {"empty-field.pdf", 2, 1, SPDF_ERR_SEAL_PROPS, 9, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.voucher) + " #" + std::to_string(c.index));
    ASSERT_TRUE(Open(c.voucher));
    EXPECT_EQ(Count(), c.count);
    uint8_t valid = 9, reaches = 9;
    EXPECT_EQ(SignedPdfVerifySignature(c.index, &valid), c.rc);
    EXPECT_EQ(valid, c.valid);
    EXPECT_EQ(SignedPdfSignatureReachesEnd(c.index, &reaches), 0u);
    EXPECT_EQ(reaches, c.reachesEnd);
    EXPECT_EQ(SignedPdfVerifySignature(c.count, &valid), SPDF_ERR_INDEX);
    EXPECT_EQ(SignedPdfVerifySignature(0, nullptr), SPDF_ERR_NULL_ARGUMENT);
  }
}

TEST_F(SignedPdf, SignedEndsTellWhichSignatureEndsLast) {
  const struct {
    const char* voucher;
    int ending;  // the index whose signed bytes end at the end of the file
  } cases[] = {{"multi-signed.pdf", 1}, {"fields-reversed.pdf", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.voucher);
    ASSERT_TRUE(Open(c.voucher));
    uint64_t ends[2] = {};
    for (int i = 0; i < 2; i++) EXPECT_EQ(SignedPdfGetSignedEnd(i, &ends[i]), 0u);
    EXPECT_EQ(ends[c.ending], std::filesystem::file_size(FixturePath(std::string("vouchers/") + c.voucher)));
    EXPECT_LT(ends[1 - c.ending], ends[c.ending]);
  }
  ASSERT_TRUE(Open("empty-field.pdf"));  // the second field is not signed
  uint64_t end = 7;
  EXPECT_EQ(SignedPdfGetSignedEnd(1, &end), 0u);
  EXPECT_EQ(end, 0u);
  EXPECT_EQ(SignedPdfGetSignedEnd(2, &end), SPDF_ERR_INDEX);
  EXPECT_EQ(SignedPdfGetSignedEnd(0, nullptr), SPDF_ERR_NULL_ARGUMENT);
  SignedPdfClose();
  EXPECT_EQ(SignedPdfGetSignedEnd(0, &end), SPDF_ERR_NO_DOCUMENT);
}

TEST_F(SignedPdf, UnsignedAndBrokenFilesHaveNoSignatures) {
  ASSERT_TRUE(Open("unsigned.pdf"));
  EXPECT_EQ(Count(), 0);
  char buffer[32] = {};
  uint32_t length = sizeof buffer;
  EXPECT_EQ(SignedPdfGetFieldName(0, buffer, &length), SPDF_ERR_INDEX);

  // A failed open leaves no document open, also after a good one.
  std::string text = std::filesystem::temp_directory_path() / ("not-a-pdf-" + std::to_string(getpid()) + ".pdf");
  std::ofstream(text) << "hello";
  EXPECT_FALSE(SignedPdfOpen(WindowsPath(text).c_str()));
  EXPECT_EQ(g_signedPdf, nullptr);
  EXPECT_EQ(SignedPdfGetFieldName(0, buffer, &length), SPDF_ERR_NO_DOCUMENT);
  std::filesystem::remove(text);
  EXPECT_TRUE(SignedPdfOpen(nullptr));
  EXPECT_EQ(g_signedPdf, nullptr);

  // A named field of another type beside the signature makes the whole listing fail.
  ASSERT_TRUE(Open("text-field.pdf"));
  EXPECT_EQ(Count(), 0);
  EXPECT_STREQ(g_signedPdf->document->lastError, "GetFieldNames|5:PdfName(Sig) is failure");
}

TEST_F(SignedPdf, FieldNameStopsAtTheUnderscore) {
  ASSERT_TRUE(Open("rsa-sha256.pdf"));
  char buffer[20] = {};
  uint32_t length = 20;
  EXPECT_EQ(SignedPdfGetFieldName(0, buffer, &length), 0u);
  EXPECT_EQ(length, 6u);
  EXPECT_STREQ(buffer, "sign01");
  length = 5;
  EXPECT_EQ(SignedPdfGetFieldName(0, buffer, &length), SPDF_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, 11u);
  length = 0;
  EXPECT_EQ(SignedPdfGetFieldName(0, nullptr, &length), 0u);
  EXPECT_EQ(length, 11u);
}

TEST_F(SignedPdf, SealPropertiesOfTheSigner) {
  ASSERT_TRUE(Open("rsa-sha256.pdf"));
  char text[64] = {};
  uint32_t length = sizeof text;
  EXPECT_EQ(SignedPdfGetSigningTime(0, text, &length), 0u);
  EXPECT_EQ(std::string(text, length), "2025-01-01 12:00:00");
  length = 19;
  EXPECT_EQ(SignedPdfGetSigningTime(0, text, &length), SPDF_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, 19u);

  char ou[64] = {};
  length = sizeof ou;
  EXPECT_EQ(SignedPdfGetSignerOU(0, ou, &length), 0u);
  EXPECT_EQ(std::string(ou, length), "Finance Dept");
  length = 12;
  EXPECT_EQ(SignedPdfGetSignerOU(0, ou, &length), SPDF_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, 12u);

  Bytes expected = ReadBytes(FixturePath("pki/signer.der"));
  std::vector<uint8_t> cert(expected.size() + 1);
  length = static_cast<uint32_t>(expected.size());
  EXPECT_EQ(SignedPdfGetSignerCert(0, cert.data(), &length), SPDF_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, expected.size());
  length = static_cast<uint32_t>(cert.size());
  EXPECT_EQ(SignedPdfGetSignerCert(0, cert.data(), &length), 0u);
  ASSERT_EQ(length, expected.size());
  EXPECT_EQ(Bytes(cert.begin(), cert.end() - 1), expected);

  SealPropInfo props{};
  ASSERT_TRUE(g_signedPdf->GetSealProps("sign01_2025", &props));
  EXPECT_STREQ(props.location, "Beijing");
  EXPECT_STREQ(props.sealType, "1");
  EXPECT_STREQ(props.sealName, "Finance Seal");
  EXPECT_STREQ(props.digestName, "sha256");
  EXPECT_STREQ(props.certNotAfter, "2044-01-01 08:00:00");
  EXPECT_EQ(std::string(props.subject), "C=CN, O=VRNQ Firm, OU=Finance Dept, CN=Voucher Signer");
}

TEST_F(SignedPdf, SealPropertiesAndVerificationFailWithTheirCodes) {
  ASSERT_TRUE(Open("rsa-sha256.pdf"));
  SignedPdfDocument* doc = g_signedPdf->document;
  const struct {
    RefHolder name;
    bool ok;
    const char* propsError;   // lastError after GetSealPropInfo, "" when it succeeds
    const char* verifyError;  // after GenericVerify
  } cases[] = {
      {RefHolder(), false, "GetSealPropInfo|0:Param failure", "GenericVerify|0:Param failure"},
      {RefHolder::FromText(""), false, "GetSealPropInfo|0:Param failure", "GenericVerify|0:Param failure"},
      {RefHolder::FromText("sign01"), false, "GetSealPropInfo|2:find_existing_signature_field is failure",
       "get_field_p7package|2:find_existing_signature_field is failure"},
      {RefHolder::FromText("sign01_2025"), true, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name.text()));
    RefHolder time, location, subject, type, name, notAfter, der, digest;
    doc->lastError[0] = 0;
    EXPECT_EQ(doc->GetSealPropInfo(time, location, c.name, subject, type, name, notAfter, der, digest), c.ok);
    EXPECT_STREQ(doc->lastError, c.propsError);
    doc->lastError[0] = 0;
    EXPECT_EQ(doc->GenericVerify(c.name), c.ok);
    EXPECT_STREQ(doc->lastError, c.verifyError);
  }
}

TEST_F(SignedPdf, StaleValuesOfAnotherSignatureAreNeverShown) {
  ASSERT_TRUE(Open("empty-field.pdf"));
  ASSERT_EQ(Count(), 2);
  uint8_t cert[4096];
  uint32_t length = sizeof cert;
  EXPECT_EQ(SignedPdfGetSignerCert(0, cert, &length), 0u);
  length = sizeof cert;
  EXPECT_EQ(SignedPdfGetSignerCert(1, cert, &length), SPDF_ERR_SEAL_PROPS);
  char text[64];
  length = sizeof text;
  EXPECT_EQ(SignedPdfGetSigningTime(1, text, &length), SPDF_ERR_SEAL_PROPS);
  EXPECT_STREQ(g_signedPdf->document->lastError, "GetSealPropInfo|5:p7Sign.UnPack is failure");
}

TEST_F(SignedPdf, DocumentValues) {
  ASSERT_TRUE(Open("rsa-sha256.pdf"));
  char date[32] = {};
  uint32_t length = 19;
  EXPECT_EQ(SignedPdfGetCreationDate(date, &length), 0u);
  EXPECT_EQ(length, 19u);
  EXPECT_STREQ(date, "2025-01-01 12:00:00");
  length = 18;
  EXPECT_EQ(SignedPdfGetCreationDate(date, &length), SPDF_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, 18u);
  EXPECT_STREQ(date, "");

  // Without document information there is no creation date (not the time of the load).
  ASSERT_TRUE(Open("no-info.pdf"));
  length = sizeof date;
  EXPECT_EQ(SignedPdfGetCreationDate(date, &length), 0u);
  EXPECT_EQ(std::string(date, length), "1970-01-01 15:59:59");

  for (const char* voucher : {"rsa-sha256.pdf", "xmp-element.pdf"}) {
    SCOPED_TRACE(voucher);
    ASSERT_TRUE(Open(voucher));
    char d[512], s[512], c[512];
    uint32_t dl = sizeof d, sl = sizeof s, cl = sizeof c;
    EXPECT_EQ(SignedPdfGetXmpValues(d, &dl, s, &sl, c, &cl), 0u);
    EXPECT_EQ(std::string(d, dl), "2025-01-01");
    EXPECT_EQ(std::string(s, sl), "SN20250101001");
    EXPECT_EQ(std::string(c, cl), "VC8848");
    sl = 12;
    dl = cl = sizeof d;
    EXPECT_EQ(SignedPdfGetXmpValues(d, &dl, s, &sl, c, &cl), SPDF_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(sl, 12u);
    EXPECT_EQ(dl, sizeof d);
  }
}

// Dates ending in a bare "Z" are UTC: 04:00 UTC is 12:00 on the PC at UTC+8.
TEST_F(SignedPdf, DatesInUtc) {
  ASSERT_TRUE(Open("utc-dates.pdf"));
  char text[32] = {};
  uint32_t length = sizeof text;
  EXPECT_EQ(SignedPdfGetCreationDate(text, &length), 0u);
  EXPECT_EQ(std::string(text, length), "2025-01-01 12:00:00");
  std::memset(text, 0, sizeof text);
  length = sizeof text;
  EXPECT_EQ(SignedPdfGetSigningTime(0, text, &length), 0u);
  EXPECT_EQ(std::string(text, length), "2025-01-01 12:00:00");
}

TEST_F(SignedPdf, SecondOpenReplacesTheFirst) {
  ASSERT_TRUE(Open("multi-signed.pdf"));
  EXPECT_EQ(Count(), 2);
  ASSERT_TRUE(Open("sm2-sm3.pdf"));
  EXPECT_EQ(Count(), 1);
  char name[32] = {};
  uint32_t length = sizeof name;
  EXPECT_EQ(SignedPdfGetFieldName(0, name, &length), 0u);
  EXPECT_STREQ(name, "sm2sign");
}

// A metadata object whose stream cannot be read leaves the XMP values empty; the load goes on.
TEST_F(SignedPdf, BrokenMetadataStreamDoesNotFailTheLoad) {
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (const char* object : {"<< /Type /Catalog /Pages 2 0 R /Metadata 3 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
                             "<< /Type /Metadata /Subtype /XML /Length 9 0 R >>\nstream\n<x/>\nendstream"}) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(offsets.size()) + " 0 obj\n" + object + "\nendobj\n";
  }
  size_t xref = pdf.size();
  pdf += "xref\n0 4\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char entry[21];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  std::string path = std::filesystem::temp_directory_path() / ("broken-xmp-" + std::to_string(getpid()) + ".pdf");
  std::ofstream(path, std::ios::binary) << pdf;
  bool opened = SignedPdfOpen(WindowsPath(path).c_str());
  std::filesystem::remove(path);
  ASSERT_TRUE(opened);
  EXPECT_EQ(Count(), 0);
  char d[512], s[512], c[512];
  uint32_t dl = sizeof d, sl = sizeof s, cl = sizeof c;
  EXPECT_EQ(SignedPdfGetXmpValues(d, &dl, s, &sl, c, &cl), SPDF_ERR_XMP_EMPTY);
}

// pdfsig's verdict on the RSA vouchers that both can read agrees with ours.
TEST_F(SignedPdf, AgreesWithPdfsig) {
  if (!std::filesystem::exists("/usr/bin/pdfsig")) GTEST_SKIP() << "pdfsig is not installed";
  for (const char* voucher : {"rsa-sha256.pdf", "rsa-sha1.pdf", "rsa-sha512.pdf", "rsa-no-attrs.pdf",
                              "multi-signed.pdf", "appended.pdf", "other-ca.pdf", "wrong-digest.pdf", "tampered-byte.pdf"}) {
    SCOPED_TRACE(voucher);
    std::string command = "/usr/bin/pdfsig -nocert '" + FixturePath(std::string("vouchers/") + voucher) + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char chunk[512];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, n);
    pclose(pipe);
    ASSERT_NE(output.find("Signature Validation"), std::string::npos) << output;
    bool theirs = output.find("Signature is Valid.") != std::string::npos;
    ASSERT_TRUE(Open(voucher));
    uint8_t ours = 9;
    ASSERT_EQ(SignedPdfVerifySignature(0, &ours), 0u);
    EXPECT_EQ(ours == 1, theirs) << output;
  }
}

}  // namespace
