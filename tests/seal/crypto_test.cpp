// SM3 against the standard's vectors and OpenSSL; SM2 verification against OpenSSL's signatures.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/x509.h>

#include "der.h"
#include "pdf_callbacks.h"
#include "seal_common.h"
#include "seal_test_support.h"
#include "sm2.h"
#include "sm3.h"

namespace {

TEST(Sm3, KnownAnswers) {
  const struct {
    std::string message;
    const char* digest;
  } cases[] = {
      {"abc", "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"},
      {"abcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcd",
       "debe9ff92275b8a138604889c18e5a4d6fdb70e5387e5765293dcba39c0c5732"},
  };
  for (const auto& c : cases) {
    uint8_t out[32];
    Sm3(reinterpret_cast<const uint8_t*>(c.message.data()), c.message.size(), out);
    EXPECT_EQ(ToHex(out, 32), c.digest) << c.message;
  }
}

TEST(Sm3, StreamingMatchesOpenSsl) {
  // A fixed byte pattern, (i * 131 + 7) truncated to a byte, so every run hashes the same data;
  // each case hashes a prefix of it.
  Bytes data(1100);
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(i * 131 + 7);
  // SM3 pads in 64-byte blocks with at least nine extra bytes, so 55 is the longest length padded
  // within one block and 56 the shortest that needs two; 119, 120 and 128 repeat those borders one
  // block on.
  for (size_t length : {0, 1, 55, 56, 63, 64, 65, 119, 120, 128, 1000, 1100}) {
    // Split 0 or split equal to length puts all the data in one update, while length / 3 cuts
    // inside a block, e.g. 1000 as 333 plus 667, so buffered partial input must carry across
    // calls.
    for (size_t split : {size_t{0}, length / 3, length}) {
      Sm3Context ctx;
      Sm3Init(&ctx);
      // Sm3Update takes the byte count first, then the context, then the data.
      Sm3Update(split, &ctx, data.data());
      Sm3Update(length - split, &ctx, data.data() + split);
      uint8_t ours[32], theirs[32];
      Sm3Final(&ctx, ours);
      unsigned n = 0;
      EVP_Digest(data.data(), length, theirs, &n, EVP_sm3(), nullptr);
      EXPECT_EQ(ToHex(ours, 32), ToHex(theirs, 32)) << length << "/" << split;
    }
  }
}

// The fast reduction agrees with mbedTLS's division on edge values and random ones below 2^512.
TEST(Sm2Curve, FastReductionMatchesDivision) {
  mbedtls_ecp_group grp;
  mbedtls_ecp_group_init(&grp);
  ASSERT_EQ(Sm2GroupLoad(&grp), 0);
  // Besides zero and one, the edge inputs are two fixed values, 2^512 - 1 written as 128 hex F
  // digits, and 2^256 written as a 1 followed by 64 hex zeros.
  std::vector<std::string> values = {"0", "1", "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFF",
                                     "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFE",
                                     std::string(128, 'F'), "1" + std::string(64, '0')};
  // A fixed-seed linear congruential generator, so every run checks the same 2000 values, their
  // sizes cycling from one to 128 hex digits.
  uint32_t x = 12345;
  for (int i = 0; i < 2000; i++) {
    std::string hex;
    int digits = 1 + i % 128;
    for (int d = 0; d < digits; d++) {
      x = x * 1103515245 + 12345;
      // Digits come from bits 16 to 19 of the state, because its low bits cycle with a short
      // period modulo 2^32.
      hex += "0123456789ABCDEF"[(x >> 16) & 15];
    }
    values.push_back(hex);
  }
  for (const std::string& hex : values) {
    mbedtls_mpi n, fast, slow;
    mbedtls_mpi_init(&n);
    mbedtls_mpi_init(&fast);
    mbedtls_mpi_init(&slow);
    ASSERT_EQ(mbedtls_mpi_read_string(&n, 16, hex.c_str()), 0);
    // Sm2ModP works in place, so it gets a copy and n stays whole for the division.
    ASSERT_EQ(mbedtls_mpi_copy(&fast, &n), 0);
    ASSERT_EQ(Sm2ModP(&fast), 0) << hex;
    // The fast path need only bring the value below 2^257, not below P, so a final division makes
    // it canonical before the comparison.
    EXPECT_LT(mbedtls_mpi_bitlen(&fast), 257u) << hex;
    ASSERT_EQ(mbedtls_mpi_mod_mpi(&fast, &fast, &grp.P), 0);
    ASSERT_EQ(mbedtls_mpi_mod_mpi(&slow, &n, &grp.P), 0);
    EXPECT_EQ(mbedtls_mpi_cmp_mpi(&fast, &slow), 0) << hex;
    mbedtls_mpi_free(&n);
    mbedtls_mpi_free(&fast);
    mbedtls_mpi_free(&slow);
  }
  mbedtls_ecp_group_free(&grp);
}

// SetUp signs 300 bytes of 0x5A with the SM2 key through OpenSSL using SM3, then decodes the DER
// signature into rs_, the 64 bytes of r followed by s that the verifier takes.
class Sm2 : public testing::Test {
 protected:
  void SetUp() override {
    key_ = LoadKey("sm2-signer");
    cert_ = ReadBytes(FixturePath("pki/sm2-signer.der"));
    data_ = Bytes(300, 0x5A);
    Bytes der = OpenSslSign(key_, EVP_sm3(), data_);
    ASSERT_EQ(DecodeSm2SignatureDer(static_cast<uint32_t>(der.size()), der.data(), rs_), 0);
  }
  void TearDown() override { EVP_PKEY_free(key_); }

  // Verifies against the fixture certificate; the tests read 1 as valid, 0 as rejected and
  // ES_ERR_DIGEST_NAME as an unknown digest name. A null id of length 0 is how the tests ask for
  // the default identity.
  uint32_t Verify(const Bytes& data, const Bytes& rs, const char* digest = "sm3", const char* id = nullptr,
                  int idLength = 0) {
    return varquel_pdf_sm_verify(cert_.data(), static_cast<int>(cert_.size()), reinterpret_cast<const uint8_t*>(id),
                                 idLength, digest, data.data(), static_cast<int>(data.size()), rs.data(),
                                 static_cast<int>(rs.size()));
  }

  EVP_PKEY* key_ = nullptr;
  Bytes cert_, data_, rs_;
};

TEST_F(Sm2, VerifiesOpenSslSignatureWithTheDefaultIdentity) {
  EXPECT_EQ(Verify(data_, rs_), 1u);
  for (int i = 0; i < 20; i++) {  // fresh signatures over other messages
    Bytes data(64 + i, static_cast<uint8_t>(i));
    Bytes der = OpenSslSign(key_, EVP_sm3(), data), rs;
    ASSERT_EQ(DecodeSm2SignatureDer(static_cast<uint32_t>(der.size()), der.data(), rs), 0);
    EXPECT_EQ(Verify(data, rs), 1u) << i;
  }
  EXPECT_EQ(Verify(data_, rs_, "SM3"), 1u);
  // Naming this 16-byte identity explicitly verifies just like passing none.
  EXPECT_EQ(Verify(data_, rs_, "sm3", "0103206273620427", 16), 1u);
}

TEST_F(Sm2, RejectsChangedInputAndBadArguments) {
  Bytes changed = data_;
  changed[10] ^= 1;
  EXPECT_EQ(Verify(changed, rs_), 0u);
  Bytes badS = rs_;
  // r fills bytes 0 to 31 and s fills bytes 32 to 63, so this flips the lowest bit of s.
  badS[63] ^= 1;
  EXPECT_EQ(Verify(data_, badS), 0u);
  EXPECT_EQ(Verify(data_, rs_, "sm3", "0103206273620428", 16), 0u);
  EXPECT_EQ(Verify(data_, rs_, "sm3", "010320627362042", 15), 0u);
  // sha256 is a known name and only fails the check, while md5 is refused as a name.
  EXPECT_EQ(Verify(data_, rs_, "sha256"), 0u);
  EXPECT_EQ(Verify(data_, rs_, "md5"), ES_ERR_DIGEST_NAME);
  Bytes longer = rs_;
  // A 65-byte r||s is rejected, not read as its first 64 bytes.
  longer.push_back(0);
  EXPECT_EQ(Verify(data_, longer), 0u);
  // r = 0 and s = n lie outside [1, n - 1].
  Bytes zeroR = rs_;
  std::fill(zeroR.begin(), zeroR.begin() + 32, 0);
  EXPECT_EQ(Verify(data_, zeroR), 0u);
  Bytes sIsN = rs_;
  Bytes n = Hex("FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54123");
  std::copy(n.begin(), n.end(), sIsN.begin() + 32);
  EXPECT_EQ(Verify(data_, sIsN), 0u);
}

TEST_F(Sm2, RejectsKeysThatAreNotOnTheCurve) {
  // An RSA certificate, and an EC certificate on P-256 whose point is not on the SM2 curve.
  Bytes rsa = ReadBytes(FixturePath("pki/signer.der"));
  EXPECT_EQ(varquel_pdf_sm_verify(rsa.data(), static_cast<int>(rsa.size()), nullptr, 0, "sm3", data_.data(),
                                  static_cast<int>(data_.size()), rs_.data(), 64),
            0u);
  EVP_PKEY* p256 = EVP_EC_gen("P-256");
  X509* x = X509_new();
  X509_set_pubkey(x, p256);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("p"),
                             -1, -1, 0);
  X509_set_issuer_name(x, X509_get_subject_name(x));
  X509_gmtime_adj(X509_getm_notBefore(x), 0);
  X509_gmtime_adj(X509_getm_notAfter(x), 3600);
  X509_sign(x, p256, EVP_sha256());
  // With a null output pointer i2d_X509 allocates the buffer, so OPENSSL_free must release it; n
  // is its length.
  unsigned char* der = nullptr;
  int n = i2d_X509(x, &der);
  EXPECT_EQ(varquel_pdf_sm_verify(der, n, nullptr, 0, "sm3", data_.data(), static_cast<int>(data_.size()),
                                  rs_.data(), 64),
            0u);
  OPENSSL_free(der);
  X509_free(x);
  EVP_PKEY_free(p256);
}

TEST_F(Sm2, DigestWithZAcceptsOnlyTheDefaultIdentity) {
  // Only a return of 1 hands back a library buffer, which is copied into out and released with
  // varquel_pdf_free.
  auto digest = [&](const char* id, int idLength, Bytes* out) {
    uint8_t* buffer = nullptr;
    int length = 0;
    int rc = varquel_pdf_sm3(data_.data(), static_cast<int>(data_.size()), cert_.data(),
                             static_cast<int>(cert_.size()), reinterpret_cast<const uint8_t*>(id), idLength, &buffer,
                             &length);
    if (rc == 1) {
      out->assign(buffer, buffer + length);
      varquel_pdf_free(buffer);
    }
    return rc;
  };
  Bytes none, given, ignored;
  ASSERT_EQ(digest(nullptr, 0, &none), 1);
  ASSERT_EQ(digest("0103206273620427", 16, &given), 1);
  EXPECT_EQ(none, given);
  ASSERT_EQ(none.size(), 32u);
  // The digest is SM3(Z || data): it differs from the plain SM3 of the data.
  uint8_t plain[32];
  Sm3(data_.data(), data_.size(), plain);
  EXPECT_NE(ToHex(none.data(), 32), ToHex(plain, 32));
  // A 15-byte prefix of the default identity and a different 16-byte identity are both refused
  // with 0.
  EXPECT_EQ(digest("010320627362042", 15, &ignored), 0);
  EXPECT_EQ(digest("1234567812345678", 16, &ignored), 0);
}

}  // namespace
