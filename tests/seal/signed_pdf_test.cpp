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

// Fixture over the global C interface. TearDown closes the document so none carries over into the
// next test, and Open turns a voucher name into its Z: path under fixtures/vouchers.
class SignedPdf : public testing::Test {
 protected:
  void TearDown() override { SignedPdfClose(); }
  static bool Open(const std::string& voucher) {
    return SignedPdfOpen(WindowsPath(FixturePath("vouchers/" + voucher)).c_str());
  }
  // Returns -1 when g_signedPdf is null, which keeps "no document open" apart from a document with
  // zero signatures.
  static int Count() { return g_signedPdf ? g_signedPdf->GetSignatureCount() : -1; }
};

TEST_F(SignedPdf, EveryQueryNeedsAnOpenDocument) {
  char buffer[64] = {};
  uint32_t length = sizeof buffer;
  uint8_t byte = 7;
  // A null length pointer is refused before the open document is checked, so these three calls
  // report the null-argument code even though nothing is open.
  EXPECT_EQ(SignedPdfGetFieldName(0, buffer, nullptr), SPDF_ERR_NULL_ARGUMENT);
  EXPECT_EQ(SignedPdfGetSignerOU(0, buffer, nullptr), SPDF_ERR_NULL_ARGUMENT);
  EXPECT_EQ(SignedPdfGetSignerCert(0, reinterpret_cast<uint8_t*>(buffer), nullptr), SPDF_ERR_NULL_ARGUMENT);
  EXPECT_EQ(SignedPdfGetFieldName(0, buffer, &length), SPDF_ERR_NO_DOCUMENT);
  EXPECT_EQ(SignedPdfGetSignerOU(0, buffer, &length), SPDF_ERR_NO_DOCUMENT);
  EXPECT_EQ(SignedPdfGetSignerCert(0, reinterpret_cast<uint8_t*>(buffer), &length), SPDF_ERR_NO_DOCUMENT);
  EXPECT_EQ(SignedPdfGetSigningTime(0, nullptr, nullptr), SPDF_ERR_NO_DOCUMENT);
  EXPECT_EQ(SignedPdfGetCreationDate(nullptr, nullptr), SPDF_ERR_NO_DOCUMENT);
  EXPECT_EQ(SignedPdfGetXmpValues(buffer, &length, buffer, &length, buffer, &length), SPDF_ERR_NO_DOCUMENT);
  // On failure the output byte must be left untouched, so the 7 written before the call is still
  // there afterwards.
  EXPECT_EQ(SignedPdfVerifySignature(0, &byte), SPDF_ERR_NO_DOCUMENT);
  EXPECT_EQ(byte, 7);
}

// One row per voucher and signature index. count is the expected signature count, rc the verify
// return code, and valid is 1, 0, or the untouched 9 when rc is an error. reachesEnd tells whether
// the signed bytes end at the end of the file.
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
    // 9 is a sentinel that no successful call writes. A row expecting 9 therefore checks that the
    // output was left alone.
    uint8_t valid = 9, reaches = 9;
    EXPECT_EQ(SignedPdfVerifySignature(c.index, &valid), c.rc);
    EXPECT_EQ(valid, c.valid);
    // Reaching the end is asked separately and succeeds even where verification fails. For
    // example, truncated-contents.pdf returns SPDF_ERR_SEAL_PROPS from verify but still reports 1
    // here.
    EXPECT_EQ(SignedPdfSignatureReachesEnd(c.index, &reaches), 0u);
    EXPECT_EQ(reaches, c.reachesEnd);
    // The index equal to the count is the first one out of range, and a null output pointer gets
    // its own code.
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
    // Only the signature signed last ends at the file size. In fields-reversed.pdf that is index
    // 0, the field listed first.
    EXPECT_EQ(ends[c.ending], std::filesystem::file_size(FixturePath(std::string("vouchers/") + c.voucher)));
    // 1 - c.ending picks the other of the two indices, whose signed bytes must end earlier.
    EXPECT_LT(ends[1 - c.ending], ends[c.ending]);
  }
  ASSERT_TRUE(Open("empty-field.pdf"));  // the second field is not signed
  uint64_t end = 7;
  EXPECT_EQ(SignedPdfGetSignedEnd(1, &end), 0u);
  // An unsigned field is not an error: the call succeeds and writes an end of 0 over the 7.
  EXPECT_EQ(end, 0u);
  EXPECT_EQ(SignedPdfGetSignedEnd(2, &end), SPDF_ERR_INDEX);
  EXPECT_EQ(SignedPdfGetSignedEnd(0, nullptr), SPDF_ERR_NULL_ARGUMENT);
  SignedPdfClose();
  // After an explicit close, the same query reports no document instead of the old value.
  EXPECT_EQ(SignedPdfGetSignedEnd(0, &end), SPDF_ERR_NO_DOCUMENT);
}

TEST_F(SignedPdf, UnsignedAndBrokenFilesHaveNoSignatures) {
  ASSERT_TRUE(Open("unsigned.pdf"));
  EXPECT_EQ(Count(), 0);
  char buffer[32] = {};
  uint32_t length = sizeof buffer;
  // With zero signatures, index 0 is already out of range.
  EXPECT_EQ(SignedPdfGetFieldName(0, buffer, &length), SPDF_ERR_INDEX);

  // A failed open leaves no document open, also after a good one.
  std::string text = std::filesystem::temp_directory_path() / ("not-a-pdf-" + std::to_string(getpid()) + ".pdf");
  std::ofstream(text) << "hello";
  // Opening bytes that are not a PDF returns false and leaves g_signedPdf null, even though
  // unsigned.pdf was open just before.
  EXPECT_FALSE(SignedPdfOpen(WindowsPath(text).c_str()));
  EXPECT_EQ(g_signedPdf, nullptr);
  EXPECT_EQ(SignedPdfGetFieldName(0, buffer, &length), SPDF_ERR_NO_DOCUMENT);
  std::filesystem::remove(text);
  // The test expects a null path to return true while still leaving no document.
  EXPECT_TRUE(SignedPdfOpen(nullptr));
  EXPECT_EQ(g_signedPdf, nullptr);

  // A named field of another type beside the signature makes the whole listing fail.
  ASSERT_TRUE(Open("text-field.pdf"));
  EXPECT_EQ(Count(), 0);
  // lastError has the form "function|step:message", naming the listing call that gave up.
  EXPECT_STREQ(g_signedPdf->document->lastError, "GetFieldNames|5:PdfName(Sig) is failure");
}

TEST_F(SignedPdf, FieldNameStopsAtTheUnderscore) {
  ASSERT_TRUE(Open("rsa-sha256.pdf"));
  char buffer[20] = {};
  uint32_t length = 20;
  // The field is named sign01_2025. The name returned is cut at the underscore to sign01, and the
  // length 6 does not count the terminator.
  EXPECT_EQ(SignedPdfGetFieldName(0, buffer, &length), 0u);
  EXPECT_EQ(length, 6u);
  EXPECT_STREQ(buffer, "sign01");
  length = 5;
  EXPECT_EQ(SignedPdfGetFieldName(0, buffer, &length), SPDF_ERR_BUFFER_TOO_SMALL);
  // When the buffer is too small or null, the length reported is 11, the length of the whole name
  // sign01_2025, not of the cut name.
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
  // "2025-01-01 12:00:00" has 19 characters, yet a length of 19 is too small: room for a
  // terminator is needed. On failure the length stays 19.
  EXPECT_EQ(SignedPdfGetSigningTime(0, text, &length), SPDF_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, 19u);

  char ou[64] = {};
  length = sizeof ou;
  EXPECT_EQ(SignedPdfGetSignerOU(0, ou, &length), 0u);
  EXPECT_EQ(std::string(ou, length), "Finance Dept");
  length = 12;
  // "Finance Dept" has 12 characters, so 12 again fails for lack of a terminator byte and is left
  // unchanged.
  EXPECT_EQ(SignedPdfGetSignerOU(0, ou, &length), SPDF_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, 12u);

  Bytes expected = ReadBytes(FixturePath("pki/signer.der"));
  // The buffer is one byte larger than the certificate, because a buffer of exactly its size is
  // refused. The extra byte is cut off before the comparison.
  std::vector<uint8_t> cert(expected.size() + 1);
  length = static_cast<uint32_t>(expected.size());
  EXPECT_EQ(SignedPdfGetSignerCert(0, cert.data(), &length), SPDF_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, expected.size());
  length = static_cast<uint32_t>(cert.size());
  EXPECT_EQ(SignedPdfGetSignerCert(0, cert.data(), &length), 0u);
  ASSERT_EQ(length, expected.size());
  EXPECT_EQ(Bytes(cert.begin(), cert.end() - 1), expected);

  SealPropInfo props{};
  // GetSealProps takes the full field name, not the cut name that SignedPdfGetFieldName returns.
  ASSERT_TRUE(g_signedPdf->GetSealProps("sign01_2025", &props));
  EXPECT_STREQ(props.location, "Beijing");
  EXPECT_STREQ(props.sealType, "1");
  EXPECT_STREQ(props.sealName, "Finance Seal");
  EXPECT_STREQ(props.digestName, "sha256");
  // Times come out in the PC's zone, which the environment sets to UTC+8.
  EXPECT_STREQ(props.certNotAfter, "2044-01-01 08:00:00");
  EXPECT_EQ(std::string(props.subject), "C=CN, O=VRNQ Firm, OU=Finance Dept, CN=Voucher Signer");
}

TEST_F(SignedPdf, SealPropertiesAndVerificationFailWithTheirCodes) {
  ASSERT_TRUE(Open("rsa-sha256.pdf"));
  SignedPdfDocument* doc = g_signedPdf->document;
  // An empty holder and an empty text are both refused as parameters. The cut name sign01 is not
  // found as a field. Only the full name succeeds, and then lastError stays empty.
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
    // lastError persists across calls, so writing a terminator before each call makes the expected
    // text belong to that call alone.
    doc->lastError[0] = 0;
    EXPECT_EQ(doc->GetSealPropInfo(time, location, c.name, subject, type, name, notAfter, der, digest), c.ok);
    EXPECT_STREQ(doc->lastError, c.propsError);
    doc->lastError[0] = 0;
    EXPECT_EQ(doc->GenericVerify(c.name), c.ok);
    EXPECT_STREQ(doc->lastError, c.verifyError);
  }
}

TEST_F(SignedPdf, StaleValuesOfAnotherSignatureAreNeverShown) {
  // Field 1 of empty-field.pdf is not signed. After signature 0 has been read successfully,
  // queries on field 1 must fail instead of returning values cached from signature 0.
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
  // The step number and message identify the unpacking of the missing signature as the point of
  // failure.
  EXPECT_STREQ(g_signedPdf->document->lastError, "GetSealPropInfo|5:p7Sign.UnPack is failure");
}

TEST_F(SignedPdf, DocumentValues) {
  ASSERT_TRUE(Open("rsa-sha256.pdf"));
  char date[32] = {};
  uint32_t length = 19;
  // Unlike the signing time, exactly 19 is enough for the creation date. With 18 the call fails,
  // keeps the length 18 and leaves the buffer empty.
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
  // The value is fixed, so this assertion fails if the time of loading were used instead.
  EXPECT_EQ(std::string(date, length), "1970-01-01 15:59:59");

  // Both vouchers must yield the same three XMP values.
  for (const char* voucher : {"rsa-sha256.pdf", "xmp-element.pdf"}) {
    SCOPED_TRACE(voucher);
    ASSERT_TRUE(Open(voucher));
    char d[512], s[512], c[512];
    uint32_t dl = sizeof d, sl = sizeof s, cl = sizeof c;
    EXPECT_EQ(SignedPdfGetXmpValues(d, &dl, s, &sl, c, &cl), 0u);
    EXPECT_EQ(std::string(d, dl), "2025-01-01");
    EXPECT_EQ(std::string(s, sl), "SN20250101001");
    EXPECT_EQ(std::string(c, cl), "VC8848");
    // "SN20250101001" has 13 characters, so 12 is too small. On failure each length is left as
    // passed, including dl, which stays 512.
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
  // The buffer is cleared so the creation date still in it cannot pass for the signing time.
  std::memset(text, 0, sizeof text);
  length = sizeof text;
  EXPECT_EQ(SignedPdfGetSigningTime(0, text, &length), 0u);
  EXPECT_EQ(std::string(text, length), "2025-01-01 12:00:00");
}

TEST_F(SignedPdf, SecondOpenReplacesTheFirst) {
  ASSERT_TRUE(Open("multi-signed.pdf"));
  EXPECT_EQ(Count(), 2);
  // Opening without closing replaces the document: the count drops from 2 to 1, and field names
  // come from the new file.
  ASSERT_TRUE(Open("sm2-sm3.pdf"));
  EXPECT_EQ(Count(), 1);
  char name[32] = {};
  uint32_t length = sizeof name;
  EXPECT_EQ(SignedPdfGetFieldName(0, name, &length), 0u);
  EXPECT_STREQ(name, "sm2sign");
}

// A PDF of the objects (numbered from 1, the first the catalog) with its cross-reference table.
std::string PdfOf(const std::vector<std::string>& objects) {
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (const std::string& object : objects) {
    // Each offset is taken before the object's header line, which is where the cross-reference
    // entry must point. Object numbers follow the vector order from 1.
    offsets.push_back(pdf.size());
    pdf += std::to_string(offsets.size()) + " 0 obj\n" + object + "\nendobj\n";
  }
  size_t xref = pdf.size();
  // Entry 0 heads the free list with generation 65535 and is included in /Size, so two objects
  // give /Size 3.
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char entry[21];
    // Each entry is exactly 20 bytes (10 digits, a space, 5 digits, a space, n, a space, a
    // newline), and entry[21] leaves room for the terminator.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// Opens the bytes as a file through the interface.
bool OpenBytes(const std::string& pdf) {
  // The pid in the name keeps concurrent test processes apart. The file is removed as soon as the
  // open returns, so later queries rely only on what the open loaded.
  std::string path = std::filesystem::temp_directory_path() / ("hostile-" + std::to_string(getpid()) + ".pdf");
  std::ofstream(path, std::ios::binary) << pdf;
  bool opened = SignedPdfOpen(WindowsPath(path).c_str());
  std::filesystem::remove(path);
  return opened;
}

// A metadata object whose stream cannot be read leaves the XMP values empty; the load goes on.
TEST_F(SignedPdf, BrokenMetadataStreamDoesNotFailTheLoad) {
  // /Length 9 0 R names an object that does not exist among the three, so the stream length cannot
  // be resolved.
  ASSERT_TRUE(OpenBytes(PdfOf({"<< /Type /Catalog /Pages 2 0 R /Metadata 3 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
                               "<< /Type /Metadata /Subtype /XML /Length 9 0 R >>\nstream\n<x/>\nendstream"})));
  EXPECT_EQ(Count(), 0);
  char d[512], s[512], c[512];
  uint32_t dl = sizeof d, sl = sizeof s, cl = sizeof c;
  // The load succeeds with no signatures, but the XMP query reports the values as empty.
  EXPECT_EQ(SignedPdfGetXmpValues(d, &dl, s, &sl, c, &cl), SPDF_ERR_XMP_EMPTY);
}

// Nested(2, "[", "]") gives "[[1]]". The 1 keeps the innermost container from being empty.
std::string Nested(int levels, const std::string& open, const std::string& close) {
  std::string text;
  for (int i = 0; i < levels; i++) text += open;
  text += "1";
  for (int i = 0; i < levels; i++) text += close;
  return text;
}

// The objects, then an object stream holding one more object (packed), then a cross-reference stream with
// the entries xrefExtra.
std::string PdfWithObjectStream(const std::vector<std::string>& objects, const std::string& packed,
                                const std::string& xrefExtra = "") {
  std::string pdf = "%PDF-1.5\n%" + std::string(600, '-') + "\n";  // PoDoFo looks for startxref in the last 512 bytes
  std::vector<size_t> offsets;
  auto add = [&](const std::string& object) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(offsets.size()) + " 0 obj\n" + object + "\nendobj\n";
  };
  for (const std::string& object : objects) add(object);
  // Numbers after the plain objects: the object stream, the object packed inside it, and the
  // cross-reference stream. With two objects these are 3, 4 and 5.
  size_t stream = offsets.size() + 1, inStream = stream + 1, xref = stream + 2;
  std::string body = std::to_string(inStream) + " 0 " + packed;
  // The stream header pairs the packed object's number with offset 0. /First skips that header and
  // its trailing space, so "4 0 " gives 4.
  size_t first = std::to_string(inStream).size() + 3;
  add("<< /Type /ObjStm /N 1 /First " + std::to_string(first) + " /Length " + std::to_string(body.size()) +
      " >>\nstream\n" + body + "\nendstream");
  // This offset is where the cross-reference stream object starts. It is the last entry in offsets
  // and the startxref target.
  offsets.push_back(pdf.size());
  std::string rows;  // W [1 4 2]: type, offset or object stream, generation or index
  auto row = [&rows](int type, size_t field2, int field3) {
    rows += static_cast<char>(type);
    // field2 is written big-endian in 4 bytes and field3 in 2, after the 1-byte type, matching /W
    // [1 4 2].
    for (int shift = 24; shift >= 0; shift -= 8) rows += static_cast<char>(field2 >> shift & 0xFF);
    rows += static_cast<char>(field3 >> 8 & 0xFF);
    rows += static_cast<char>(field3 & 0xFF);
  };
  row(0, 0, 0xFFFF);
  for (size_t i = 0; i < stream; i++) row(1, offsets[i], 0);
  // The packed object gets a type 2 row naming object stream number stream and index 0. It lies
  // between the rows of the plain objects and the row of the cross-reference stream.
  row(2, stream, 0);
  row(1, offsets.back(), 0);
  pdf += std::to_string(xref) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(xref + 1) +
         " /W [1 4 2] /Root 1 0 R " + xrefExtra + " /Length " + std::to_string(rows.size()) + " >>\nstream\n" + rows +
         "\nendstream\nendobj\nstartxref\n" + std::to_string(offsets.back()) + "\n%%EOF\n";
  return pdf;
}

// The objects with their table, then updates incremental sections, each a table of object 1 and a trailer
// whose /Prev names the section before; loop makes the last /Prev name its own section.
std::string PdfWithUpdates(const std::vector<std::string>& objects, int updates, bool loop) {
  std::string pdf = PdfOf(objects);
  // The first update's /Prev must name the original table. Its offset follows the last
  // "startxref\n", which is 10 bytes long.
  size_t previous = std::stoul(pdf.substr(pdf.rfind("startxref\n") + 10));
  for (int i = 0; i < updates; i++) {
    size_t offset = pdf.size();
    // Each update appends object 1 unchanged, plus a one-entry table for it.
    pdf += "1 0 obj\n" + objects[0] + "\nendobj\n";
    size_t xref = pdf.size();
    char entry[21];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    // With loop set, the last trailer's /Prev equals its own table offset, the same value its
    // startxref gives.
    size_t prev = loop && i == updates - 1 ? xref : previous;
    pdf += "xref\n1 1\n" + std::string(entry) + "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R /Prev " + std::to_string(prev) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    previous = xref;
  }
  return pdf;
}

// Hostile files for each recursion that a load and the field walks reach: each opens or fails like a broken
// file, never crashes or runs long (their times are in docs/ARCHITECTURE.md). A file nested past the bound
// does not open, wherever the nesting is.
TEST_F(SignedPdf, HostileStructuresOpenOrFailCleanly) {
  const std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>", pages = "<< /Type /Pages /Kids [] /Count 0 >>";
  const std::string form = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [3 0 R] >> >>";
  // Twenty thousand levels of one-key dictionaries, reused for the deep catalog and for the
  // object-stream cases.
  const std::string deep = Nested(20000, "<< /A ", " >>");
  std::vector<std::string> manyArrays = {catalog, pages};
  for (int i = 0; i < 40; i++) manyArrays.push_back(Nested(250, "[", "]"));  // inside PoDoFo's own guard
  std::vector<std::string> deepPageTree = {catalog};
  // Objects 2 through 1001 each hold only the next one, so the tree is 1000 nodes deep and ends at
  // page 1002, whose /Parent is 1001.
  for (int i = 2; i < 1002; i++)
    deepPageTree.push_back("<< /Type /Pages /Kids [" + std::to_string(i + 1) + " 0 R] /Count 1 >>");
  deepPageTree.push_back("<< /Type /Page /Parent 1001 0 R >>");
  // The rows show the bound: dictionaries 16 deep open and 17 do not. A signature field that is
  // its own /Kids is still counted once, giving 1.
  const struct {
    const char* name;
    std::string pdf;
    bool opens;
    int signatures;
  } cases[] = {
      {"dictionaries 20000 deep", PdfOf({catalog, pages, deep}), false, 0},
      {"dictionaries 500 deep", PdfOf({catalog, pages, Nested(500, "<< /A ", " >>")}), false, 0},
      {"dictionaries 17 deep", PdfOf({catalog, pages, Nested(17, "<< /A ", " >>")}), false, 0},
      {"dictionaries 16 deep", PdfOf({catalog, pages, Nested(16, "<< /A ", " >>")}), true, 0},
      {"arrays 200000 deep", PdfOf({catalog, pages, Nested(200000, "[", "]")}), false, 0},
      {"40 arrays 250 deep", PdfOf(manyArrays), false, 0},
      {"dictionaries and arrays 20000 deep", PdfOf({catalog, pages, Nested(10000, "<< /A [", "] >>")}), false, 0},
      {"a deep catalog", PdfOf({"<< /Type /Catalog /Pages 2 0 R /X " + deep + " >>", pages}), false, 0},
      {"a deep cross-reference stream", PdfWithObjectStream({catalog, pages}, "<< >>", "/X " + deep), false, 0},
      {"a deep object in an object stream", PdfWithObjectStream({catalog, pages}, "<< /Type /Metadata /X " + deep + " >>"),
       false, 0},
      {"an object stream", PdfWithObjectStream({catalog, pages}, "<< /Type /Metadata >>"), true, 0},
      {"an /XRef /Prev that names itself", PdfWithUpdates({catalog, pages}, 1, true), true, 0},
      {"300 incremental updates", PdfWithUpdates({catalog, pages}, 300, false), false, 0},  // past PoDoFo's guard
      {"a page tree that holds itself", PdfOf({catalog, "<< /Type /Pages /Kids [2 0 R] /Count 1 >>"}), true, 0},
      {"a page tree 1000 nodes deep", PdfOf(deepPageTree), true, 0},
      {"a field that is its own /Parent and /Kids", PdfOf({form, pages, "<< /T (s) /Parent 3 0 R /Kids [3 0 R] >>"}),
       true, 0},
      {"a signature field that is its own /Kids", PdfOf({form, pages, "<< /T (s) /FT /Sig /Kids [3 0 R] /Parent 3 0 R >>"}),
       true, 1},
      {"/AcroForm a cycle of references", PdfOf({"<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>", pages, "4 0 R", "3 0 R"}),
       true, 0},
      {"/Fields a reference to itself", PdfOf({"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields 3 0 R >> >>", pages, "3 0 R"}),
       true, 0},
      {"/Parent a cycle of references", PdfOf({form, pages, "<< /T (s) /Parent 4 0 R >>", "3 0 R"}), true, 0},
      {"a stream whose /Length is its own object", PdfOf({catalog, pages, "<< /Type /Metadata /Length 3 0 R >>\nstream\n<x/>\nendstream"}),
       true, 0},
      {"/Root a reference to itself", PdfOf({"1 0 R", pages}), false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OpenBytes(c.pdf), c.opens);
    // Count gives -1 when no document is open, so every failed open must leave none behind.
    EXPECT_EQ(Count(), c.opens ? c.signatures : -1);
  }
}

// pdfsig's verdict on the RSA vouchers that both can read agrees with ours.
TEST_F(SignedPdf, AgreesWithPdfsig) {
  // The comparison needs pdfsig at this exact path. Without it the test is skipped rather than
  // failed.
  if (!std::filesystem::exists("/usr/bin/pdfsig")) GTEST_SKIP() << "pdfsig is not installed";
  for (const char* voucher : {"rsa-sha256.pdf", "rsa-sha1.pdf", "rsa-sha512.pdf", "rsa-no-attrs.pdf",
                              "multi-signed.pdf", "appended.pdf", "other-ca.pdf", "wrong-digest.pdf", "tampered-byte.pdf"}) {
    SCOPED_TRACE(voucher);
    // With -nocert, pdfsig leaves out certificate validation. That is why other-ca.pdf can count
    // as valid for both.
    std::string command = "/usr/bin/pdfsig -nocert '" + FixturePath(std::string("vouchers/") + voucher) + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char chunk[512];
    // The whole output is read in 512-byte chunks until fread returns 0.
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, n);
    pclose(pipe);
    // Without a validation section, pdfsig did not read the signature, and the test stops,
    // printing its output.
    ASSERT_NE(output.find("Signature Validation"), std::string::npos) << output;
    bool theirs = output.find("Signature is Valid.") != std::string::npos;
    ASSERT_TRUE(Open(voucher));
    uint8_t ours = 9;
    // Only signature 0 is compared, also for multi-signed.pdf.
    ASSERT_EQ(SignedPdfVerifySignature(0, &ours), 0u);
    EXPECT_EQ(ours == 1, theirs) << output;
  }
}

}  // namespace
