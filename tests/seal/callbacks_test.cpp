// The exported digest, RSA and free callbacks, and the library's conventions.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "pdf_callbacks.h"
#include "seal_common.h"
#include "seal_test_support.h"
#include "stamp.h"

namespace {

using DigestFn = int (*)(const uint8_t*, int, uint8_t**, int*);

// Each digest callback returns 1, allocates the output and sets its length. The hex form is
// compared with a fixed known answer, including the empty input for SHA-256.
TEST(Callbacks, DigestsGiveKnownAnswers) {
  const struct {
    DigestFn fn;
    std::string input;
    const char* digest;
  } cases[] = {
      {varquel_pdf_md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {varquel_pdf_sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {varquel_pdf_sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {varquel_pdf_sha512, "abc",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e"
       "2a9ac94fa54ca49f"},
  };
  for (const auto& c : cases) {
    uint8_t* out = nullptr;
    int length = -1;
    ASSERT_EQ(c.fn(reinterpret_cast<const uint8_t*>(c.input.data()), static_cast<int>(c.input.size()), &out, &length), 1);
    EXPECT_EQ(ToHex(out, length), c.digest);
    // The four bytes just before the returned pointer hold PDF_OUT_BUFFER_TAG, which marks the
    // block as one the library allocated.
    uint32_t tag;
    std::memcpy(&tag, out - 4, 4);
    EXPECT_EQ(tag, PDF_OUT_BUFFER_TAG);
    varquel_pdf_free(out);
  }
  uint8_t* out = nullptr;
  int length = 0;
  // A null input or a negative length fails with 0 and leaves out null.
  EXPECT_EQ(varquel_pdf_sha256(nullptr, 5, &out, &length), 0);
  EXPECT_EQ(varquel_pdf_sha256(reinterpret_cast<const uint8_t*>("x"), -1, &out, &length), 0);
  EXPECT_EQ(out, nullptr);
}

TEST(Callbacks, FreeReleasesOnlyItsOwnBuffersOnce) {
  // A foreign block that even carries the tag is left alone.
  uint8_t foreign[12] = {};
  uint32_t tag = PDF_OUT_BUFFER_TAG;
  std::memcpy(foreign, &tag, 4);
  // A stack block carrying the tag in front of the pointer must not be freed or changed: its tag
  // bytes stay as they were.
  varquel_pdf_free(foreign + 4);
  EXPECT_EQ(std::memcmp(foreign, &tag, 4), 0);
  varquel_pdf_free(nullptr);
  uint8_t* out = nullptr;
  int length = 0;
  // The MD5 of the foreign bytes yields a genuine library buffer for the double free that follows.
  ASSERT_EQ(varquel_pdf_md5(foreign, 4, &out, &length), 1);
  varquel_pdf_free(out);
  varquel_pdf_free(out);  // the second call must not free again (ASan would report it)
}

// Loads the signer's private key and DER certificate before each test and frees the key after it.
// Verify passes the certificate, digest name, data and signature, each with an int length.
class RsaVerify : public testing::Test {
 protected:
  void SetUp() override {
    key_ = LoadKey("signer");
    cert_ = ReadBytes(FixturePath("pki/signer.der"));
  }
  void TearDown() override { EVP_PKEY_free(key_); }
  int Verify(const char* digest, const Bytes& data, const Bytes& sig) {
    return varquel_pdf_rsa_verify(cert_.data(), static_cast<int>(cert_.size()), digest, data.data(),
                                  static_cast<int>(data.size()), sig.data(), static_cast<int>(sig.size()));
  }
  EVP_PKEY* key_ = nullptr;
  Bytes cert_;
  // 777 bytes of 0x33 used as the signed data.
  Bytes data_ = Bytes(777, 0x33);
};

// Digest names are accepted regardless of case. A signature made with the matching digest
// verifies, and flipping one bit of the data makes verification return 0.
TEST_F(RsaVerify, AcceptsTheSupportedDigests) {
  const struct {
    const char* name;
    const EVP_MD* md;
  } cases[] = {{"sha1", EVP_sha1()}, {"sha256", EVP_sha256()}, {"SHA256", EVP_sha256()}, {"sha512", EVP_sha512()}};
  for (const auto& c : cases) {
    Bytes sig = OpenSslSign(key_, c.md, data_);
    EXPECT_EQ(Verify(c.name, data_, sig), 1) << c.name;
    Bytes changed = data_;
    changed[0] ^= 1;
    EXPECT_EQ(Verify(c.name, changed, sig), 0) << c.name;
  }
}

// MD5 and sm3 are refused even when the signature is valid. A signature shortened by one byte, a
// null digest name and 100 bytes that are no certificate also give 0.
TEST_F(RsaVerify, RefusesOtherDigestsAndShortSignatures) {
  EXPECT_EQ(Verify("md5", data_, OpenSslSign(key_, EVP_md5(), data_)), 0);
  Bytes sig = OpenSslSign(key_, EVP_sha256(), data_);
  EXPECT_EQ(Verify("sm3", data_, sig), 0);
  EXPECT_EQ(Verify("sha256", data_, Bytes(sig.begin() + 1, sig.end())), 0);
  EXPECT_EQ(Verify(nullptr, data_, sig), 0);
  Bytes garbage(100, 0x30);
  EXPECT_EQ(varquel_pdf_rsa_verify(garbage.data(), 100, "sha256", data_.data(), static_cast<int>(data_.size()),
                                   sig.data(), static_cast<int>(sig.size())),
            0);
}

// A null buffer gets the needed length and 0. A buffer of 9 gets ES_ERR_BUFFER_TOO_SMALL with
// length set to 10 and its bytes left at 0xCC. A buffer of 16 receives the 10 bytes, length 10 and
// zeros in the 6 bytes after them.
TEST(Conventions, CopyOutBufferFollowsTheCallerBufferRule) {
  const uint8_t source[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  uint32_t length = 0;
  EXPECT_EQ(CopyOutBuffer(nullptr, &length, 10, source), 0u);
  EXPECT_EQ(length, 10u);
  uint8_t buffer[16];
  std::memset(buffer, 0xCC, sizeof buffer);
  length = 9;
  EXPECT_EQ(CopyOutBuffer(buffer, &length, 10, source), ES_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, 10u);
  EXPECT_EQ(buffer[0], 0xCC);
  length = 16;
  EXPECT_EQ(CopyOutBuffer(buffer, &length, 10, source), 0u);
  EXPECT_EQ(length, 10u);
  EXPECT_EQ(std::memcmp(buffer, source, 10), 0);
  for (int i = 10; i < 16; i++) EXPECT_EQ(buffer[i], 0) << i;
}

// Known names map to the listed type numbers in any letter case; md5, the empty string and sha384
// are rejected.
TEST(Conventions, DigestNamesIgnoreCase) {
  const struct {
    const char* name;
    bool known;
    int type;
  } cases[] = {{"sha1", true, 4}, {"SHA256", true, 6}, {"sha512", true, 8}, {"Sm3", true, 10},
               {"md5", false, 0}, {"", false, 0},      {"sha384", false, 0}};
  for (const auto& c : cases) {
    int type = 0;
    EXPECT_EQ(seal::_parse_md_alg_id(c.name, &type), c.known) << c.name;
    if (c.known) {
      EXPECT_EQ(type, c.type) << c.name;
    }
  }
}

// Each callback logs a start line beginning with [pid-tid] and its function name.
TEST(Conventions, DebugLogWritesOneLinePerCall) {
  testing::internal::CaptureStderr();
  uint8_t* out = nullptr;
  int length = 0;
  varquel_pdf_md5(reinterpret_cast<const uint8_t*>("a"), 1, &out, &length);
  varquel_pdf_free(out);
  // The sign callbacks' lines are their names alone (no stamp is selected, so both sign nothing).
  const uint8_t bytes[4] = {1, 2, 3, 4};
  EXPECT_EQ(varquel_pdf_rsa_sign(bytes, 4, "sha256", bytes, 4, &out, &length), 0);
  EXPECT_EQ(varquel_pdf_sm_sign(bytes, 4, nullptr, 0, "sm3", bytes, 4, &out, &length), 0);
  // A 6000-character message makes formatting fail, so the log holds the "_vsnprintf return error"
  // text and none of the message itself.
  SealDebugLog("%s", std::string(6000, 'x').c_str());
  std::string log = testing::internal::GetCapturedStderr();
  std::string start = "[" + std::to_string(getpid()) + "-" + std::to_string(gettid()) +
                      "] >====>start Function[varquel_pdf_md5]";
  EXPECT_NE(log.find(start), std::string::npos) << log;
  EXPECT_NE(log.find(">====>start Function[varquel_pdf_free]"), std::string::npos);
  EXPECT_NE(log.find("] >====>start Function[varquel_pdf_rsa_sign]\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] >====>start Function[varquel_pdf_sm_sign]\n"), std::string::npos) << log;
  EXPECT_NE(log.find("_vsnprintf return error"), std::string::npos);
  EXPECT_EQ(log.find("xxxxxxxx"), std::string::npos);
}

}  // namespace
