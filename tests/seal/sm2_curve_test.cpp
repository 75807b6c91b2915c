// The SM2 curve arithmetic against mbedTLS's general curve code on the same scalars, edge cases included.
#include <gtest/gtest.h>

#include <mbedtls/ecp.h>

#include "seal_test_support.h"
#include "sm2.h"
#include "sm2_curve.h"

namespace {

const char kN[] = "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54123";
const char kNMinus1[] = "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54122";

// Writes v as 32 big-endian bytes padded with zeros on the left, the layout MulAddX takes.
Bytes Be(const mbedtls_mpi& v) {
  Bytes b(32);
  mbedtls_mpi_write_binary(&v, b.data(), 32);
  return b;
}

// Each case computes Q = d*G and R = s*G + t*Q with mbedTLS, then asks MulAddX for x of the same
// sum. Where R is infinity, MulAddX must return false; otherwise the x coordinates must match.
TEST(Sm2Curve, MulAddMatchesMbedTls) {
  mbedtls_ecp_group grp;
  mbedtls_ecp_group_init(&grp);
  ASSERT_EQ(Sm2GroupLoad(&grp), 0);
  mbedtls_mpi d, s, t;
  mbedtls_ecp_point Q, R;
  mbedtls_mpi_init(&d), mbedtls_mpi_init(&s), mbedtls_mpi_init(&t);
  mbedtls_ecp_point_init(&Q), mbedtls_ecp_point_init(&R);
  const struct {
    const char *d, *s, *t;  // Q = d*G
  } kCases[] = {
      {"1", "1", "1"},  // s*G + t*G: the sum doubles
      {"2", "3", "5"},
      {"1", "1", kNMinus1},  // G + (n-1)G: infinity
      {"7E3A95C1B2D4F60817263544536271808192A3B4C5D6E7F8091A2B3C4D5E6F70", "F", "10"},
      {kNMinus1, kNMinus1, "123456789ABCDEF"},
      {"5", "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D5411F", "8000000000000000000000000000000000000000000000000000000000000001"},
  };
  for (const auto& c : kCases) {
    mbedtls_mpi_read_string(&d, 16, c.d);
    mbedtls_mpi_read_string(&s, 16, c.s);
    mbedtls_mpi_read_string(&t, 16, c.t);
    ASSERT_EQ(mbedtls_ecp_mul(&grp, &Q, &d, &grp.G, nullptr, nullptr), 0);
    int rc = mbedtls_ecp_muladd(&grp, &R, &s, &grp.G, &t, &Q);
    Bytes x(32);
    bool ok = sm2curve::MulAddX(Be(s).data(), Be(t).data(), Be(Q.X).data(), Be(Q.Y).data(), x.data());
    // Only a successful call that yields the zero point counts as infinity. Any other result
    // requires MulAddX to succeed and match R.X.
    bool infinity = rc == 0 && mbedtls_ecp_is_zero(&R);
    ASSERT_EQ(ok, !infinity) << c.d << " " << c.s << " " << c.t;
    if (ok) {
      EXPECT_EQ(x, Be(R.X)) << c.d << " " << c.s << " " << c.t;
    }
  }
  mbedtls_mpi_free(&d), mbedtls_mpi_free(&s), mbedtls_mpi_free(&t);
  mbedtls_ecp_point_free(&Q), mbedtls_ecp_point_free(&R);
  mbedtls_ecp_group_free(&grp);
}

TEST(Sm2Curve, VerifyRefusesScalarsOutOfRange) {
  Bytes q = ReadBytes(FixturePath("pki/sm2-signer.der"));  // any bytes: refused before the point is used
  // Hex(kN) gives 32 bytes. one is 31 zero bytes followed by 1.
  Bytes e(32, 1), zero(32, 0), one(32, 0), n = Hex(kN);
  one[31] = 1;
  // Zero or n in either of the last two arguments must be refused, and so must the pair 1 and n-1,
  // whose sum is n.
  EXPECT_FALSE(sm2curve::Verify(e.data(), q.data(), q.data(), zero.data(), one.data()));
  EXPECT_FALSE(sm2curve::Verify(e.data(), q.data(), q.data(), one.data(), zero.data()));
  EXPECT_FALSE(sm2curve::Verify(e.data(), q.data(), q.data(), n.data(), one.data()));
  EXPECT_FALSE(sm2curve::Verify(e.data(), q.data(), q.data(), one.data(), n.data()));
  Bytes nMinus1 = Hex(kNMinus1);  // r + s = n
  EXPECT_FALSE(sm2curve::Verify(e.data(), q.data(), q.data(), one.data(), nMinus1.data()));
}

}  // namespace
