/*
 * Sets up SM2 on mbedTLS records: loads the recommended curve with its own fast reduction,
 * computes the Z prehash value, checks the user identity and takes a public point out of an X.509
 * certificate. Verification itself runs in sm2curve on the raw 32-byte coordinates. A context
 * comes from Sm2ContextInit or _parse_sm2_pubkey_from_cert and is released with Sm2ContextFree.
 * The group's A stays unset, so code that needs a reads kA.
 */
#include "sm2.h"

#include <cstring>

#include <mbedtls/asn1.h>
#include <mbedtls/oid.h>
#include <mbedtls/platform_util.h>

#include "sm2_curve.h"
#include "sm3.h"

namespace {

// Curve parameters as hex for mbedtls_mpi_read_string; kA is read only for Z.
const char kP[] = "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFF";
const char kA[] = "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFC";
const char kB[] = "28E9FA9E9D9F5E344D5A9E4BCF6509A7F39789F515AB8F92DDBCBD414D940E93";
const char kGx[] = "32C4AE2C1F1981195F9904466A39C9948FE30BBFF2660BE1715A4589334C74C7";
const char kGy[] = "BC3736A2F4F6779C59BDCEE36B692153D0A9877CC62A474002DF32E52139F0A0";
const char kN[] = "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54123";

// Writes exactly 32 big-endian bytes and fails when the value needs more.
int WriteCoordinate(const mbedtls_mpi* x, uint8_t* out) { return mbedtls_mpi_write_binary(x, out, 32); }

// 2^(32k) mod p for k = 8..15 as small coefficients of the 32-bit words 0..7, from
// 2^256 = 2^224 + 2^96 - 2^64 + 1 (mod p).
constexpr int8_t kFold[8][8] = {
    {1, 0, -1, 1, 0, 0, 0, 1}, {1, 1, -1, 0, 1, 0, 0, 1}, {1, 1, 0, 0, 0, 1, 0, 1}, {1, 1, 0, 1, 0, 0, 1, 1},
    {1, 1, 0, 1, 1, 0, 0, 2}, {2, 1, -1, 2, 1, 1, 0, 2}, {2, 2, -1, 1, 2, 1, 1, 2}, {2, 2, 0, 1, 1, 2, 1, 3},
};

static_assert(sizeof(mbedtls_mpi_uint) == 8, "64-bit limbs");

}  // namespace

int Sm2ModP(mbedtls_mpi* N) {
  // Growing to 8 limbs lets the word split below read p[0..7] even for a short N; a negative N or
  // one above 512 bits is rejected.
  int rc = mbedtls_mpi_grow(N, 8);
  if (rc != 0) return rc;
  if (N->s < 0 || mbedtls_mpi_bitlen(N) > 512) return MBEDTLS_ERR_ECP_BAD_INPUT_DATA;
  uint32_t c[16];
  for (int i = 0; i < 16; i++) c[i] = static_cast<uint32_t>(N->p[i / 2] >> (32 * (i % 2)));
  int64_t acc[8];
  for (int i = 0; i < 8; i++) {
    // Each word is the low word plus the high words times their fold coefficients; e.g. word 8
    // (2^256) adds to words 0, 3 and 7 and subtracts from word 2, as in kFold row 0.
    acc[i] = c[i];
    for (int k = 0; k < 8; k++) acc[i] += kFold[k][i] * static_cast<int64_t>(c[8 + k]);
  }
  // Carries into 32-bit words; a signed carry out of word 7 counts 2^256 and is folded in again.
  uint32_t w[8];
  for (;;) {
    int64_t carry = 0;
    for (int i = 0; i < 8; i++) {
      int64_t t = acc[i] + carry;
      w[i] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    // Ends when no carry leaves word 7; a carry of 1 adds 1 to words 0, 3 and 7 and subtracts 1
    // from word 2, i.e. 2^224 + 2^96 - 2^64 + 1.
    if (carry == 0) break;
    for (int i = 0; i < 8; i++) acc[i] = w[i];
    acc[0] += carry;
    acc[2] -= carry;
    acc[3] += carry;
    acc[7] += carry;
  }
  // Writes four result limbs and zeroes any higher ones, leaving N below 2^256 but not necessarily
  // below p.
  for (size_t i = 0; i < N->n; i++) N->p[i] = i < 4 ? (static_cast<mbedtls_mpi_uint>(w[2 * i + 1]) << 32) | w[2 * i] : 0;
  N->s = 1;
  return 0;
}

int Sm2GroupLoad(mbedtls_ecp_group* grp) {
  // Freed and reinitialised so any earlier contents of grp are released.
  mbedtls_ecp_group_free(grp);
  mbedtls_ecp_group_init(grp);
  int rc;
  // A stays unset: mbedTLS then uses its a = -3 formulas, which hold for SM2 (a = p - 3).
  if ((rc = mbedtls_mpi_read_string(&grp->P, 16, kP)) != 0 ||
      (rc = mbedtls_mpi_read_string(&grp->B, 16, kB)) != 0 ||
      (rc = mbedtls_mpi_read_string(&grp->G.X, 16, kGx)) != 0 ||
      (rc = mbedtls_mpi_read_string(&grp->G.Y, 16, kGy)) != 0 ||
      (rc = mbedtls_mpi_lset(&grp->G.Z, 1)) != 0 ||
      (rc = mbedtls_mpi_read_string(&grp->N, 16, kN)) != 0) {
    // A partial load is freed again, so the caller holds nothing to release.
    mbedtls_ecp_group_free(grp);
    return rc;
  }
  grp->pbits = mbedtls_mpi_bitlen(&grp->P);
  grp->nbits = mbedtls_mpi_bitlen(&grp->N);
  grp->h = 0;  // mbedTLS's flag for static constants: ours are on the heap
  // mbedTLS calls this reduction for products modulo P instead of its generic division.
  grp->modp = Sm2ModP;
  return 0;
}

int Sm2ContextInit(Sm2Context* ctx) {
  std::memset(ctx, 0, sizeof *ctx);
  mbedtls_mpi_init(&ctx->d);
  mbedtls_ecp_group_init(&ctx->grp);
  mbedtls_ecp_point_init(&ctx->Q);
  return Sm2GroupLoad(&ctx->grp);
}

void Sm2ContextFree(Sm2Context* ctx) {
  mbedtls_mpi_free(&ctx->d);
  mbedtls_ecp_group_free(&ctx->grp);
  mbedtls_ecp_point_free(&ctx->Q);
  // Zeroizes the whole struct after releasing its buffers, the scalar d included.
  mbedtls_platform_zeroize(ctx, sizeof *ctx);
}

int Sm2ComputeZ(const Sm2Context* ctx, uint8_t z[32]) {
  // 2 + 16 + 6 * 32 = 210 bytes: ENTL, identity, then a, b, xG, yG, xA, yA as 32-byte big-endian
  // fields.
  uint8_t input[2 + SM2_DEFAULT_ID_LENGTH + 6 * 32];
  input[0] = 0x00;
  input[1] = 0x80;  // ENTL: 128 bits of identity
  std::memcpy(input + 2, SM2_DEFAULT_ID, SM2_DEFAULT_ID_LENGTH);
  uint8_t* p = input + 2 + SM2_DEFAULT_ID_LENGTH;
  mbedtls_mpi a;
  mbedtls_mpi_init(&a);
  int rc = mbedtls_mpi_read_string(&a, 16, kA);
  // a comes from kA because the group's A is unset.
  if (rc == 0) rc = WriteCoordinate(&a, p);
  mbedtls_mpi_free(&a);
  if (rc == 0) rc = WriteCoordinate(&ctx->grp.B, p + 32);
  if (rc == 0) rc = WriteCoordinate(&ctx->grp.G.X, p + 64);
  if (rc == 0) rc = WriteCoordinate(&ctx->grp.G.Y, p + 96);
  if (rc == 0) rc = WriteCoordinate(&ctx->Q.X, p + 128);
  if (rc == 0) rc = WriteCoordinate(&ctx->Q.Y, p + 160);
  if (rc != 0) return rc;
  Sm3(input, sizeof input, z);
  return 0;
}

int Sm2Verify(const uint8_t e[32], Sm2Context* ctx, const uint8_t r[32], const uint8_t s[32]) {
  // The curve arithmetic of sm2_curve: mbedTLS's general one rebuilds its tables and seeds a generator
  // on every call.
  uint8_t qx[32], qy[32];
  // Q must already hold a point; coordinates wider than 32 bytes give -1, distinct from 1 for a
  // bad signature.
  if (WriteCoordinate(&ctx->Q.X, qx) != 0 || WriteCoordinate(&ctx->Q.Y, qy) != 0) return -1;
  return sm2curve::Verify(e, qx, qy, r, s) ? 0 : 1;
}

bool Sm2IdentityAccepted(const uint8_t* id, int idLength) {
  // A null pointer or zero length counts as the default; a negative length is rejected.
  if (!id || idLength == 0) return true;
  return idLength == static_cast<int>(SM2_DEFAULT_ID_LENGTH) &&
         std::memcmp(id, SM2_DEFAULT_ID, SM2_DEFAULT_ID_LENGTH) == 0;
}

namespace seal {

namespace {
// Walks Certificate -> TBSCertificate -> SubjectPublicKeyInfo and returns the key's BIT STRING.
bool FindEcPublicKey(const uint8_t* certificate, size_t length, mbedtls_asn1_bitstring* key) {
  // const_cast only to fit mbedTLS's parser signature, which advances p through the buffer.
  auto* p = const_cast<unsigned char*>(certificate);
  const unsigned char* end = p + length;
  size_t len;
  if (mbedtls_asn1_get_tag(&p, end, &len, MBEDTLS_ASN1_CONSTRUCTED | MBEDTLS_ASN1_SEQUENCE) != 0) return false;
  end = p + len;
  if (mbedtls_asn1_get_tag(&p, end, &len, MBEDTLS_ASN1_CONSTRUCTED | MBEDTLS_ASN1_SEQUENCE) != 0) return false;
  const unsigned char* tbsEnd = p + len;
  // [0] version is optional.
  if (p < tbsEnd && *p == (MBEDTLS_ASN1_CONTEXT_SPECIFIC | MBEDTLS_ASN1_CONSTRUCTED | 0)) {
    if (mbedtls_asn1_get_tag(&p, tbsEnd, &len, *p) != 0) return false;
    p += len;
  }
  // serialNumber, signature, issuer, validity, subject.
  for (int i = 0; i < 5; i++) {
    if (p >= tbsEnd) return false;
    if (mbedtls_asn1_get_tag(&p, tbsEnd, &len, *p) != 0) return false;
    p += len;
  }
  if (mbedtls_asn1_get_tag(&p, tbsEnd, &len, MBEDTLS_ASN1_CONSTRUCTED | MBEDTLS_ASN1_SEQUENCE) != 0) return false;
  const unsigned char* spkiEnd = p + len;
  mbedtls_asn1_buf algorithm, parameters;
  if (mbedtls_asn1_get_alg(&p, spkiEnd, &algorithm, &parameters) != 0) return false;
  // The algorithm must be id-ecPublicKey; the curve parameters are not read here, and the caller's
  // point check against SM2 decides the curve.
  if (MBEDTLS_OID_CMP(MBEDTLS_OID_EC_ALG_UNRESTRICTED, &algorithm) != 0) return false;
  // key->p points into the certificate; nothing is copied.
  return mbedtls_asn1_get_bitstring(&p, spkiEnd, key) == 0 && key->unused_bits == 0;
}
}  // namespace

int _parse_sm2_pubkey_from_cert(Sm2Context* ctx, const uint8_t* certificate, size_t length) {
  // Null or empty input returns 0 without touching ctx.
  if (!certificate || length == 0) return 0;
  mbedtls_asn1_bitstring key;
  if (!FindEcPublicKey(certificate, length, &key)) return 0;
  // From here ctx is owned: after success the caller must call Sm2ContextFree; every failure below
  // frees it already.
  if (Sm2ContextInit(ctx) != 0) return 0;
  if (mbedtls_ecp_point_read_binary(&ctx->grp, &ctx->Q, key.p, key.len) != 0 ||
      mbedtls_ecp_check_pubkey(&ctx->grp, &ctx->Q) != 0) {
    Sm2ContextFree(ctx);
    return 0;
  }
  return 1;
}

}  // namespace seal
