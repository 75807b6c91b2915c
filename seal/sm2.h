// SM2 public-key verification (GB/T 32918.2): the key on mbedTLS's bignum and curve records, the
// verification on the curve arithmetic of sm2_curve.
#pragma once

#include <cstddef>
#include <cstdint>

#include <mbedtls/ecp.h>

// The only user identity the seal callbacks accept; Z always uses it.
constexpr char SM2_DEFAULT_ID[] = "0103206273620427";
constexpr size_t SM2_DEFAULT_ID_LENGTH = 16;

struct Sm2Context {
  mbedtls_mpi d;
  mbedtls_ecp_group grp;
  mbedtls_ecp_point Q;
};

// Loads the SM2 recommended curve into a group; 0 or an mbedTLS error.
int Sm2GroupLoad(mbedtls_ecp_group* grp);
// N mod p (to below 2^256) for 0 <= N < 2^512, the group's fast reduction; 0 or an mbedTLS error.
int Sm2ModP(mbedtls_mpi* N);
// Zeroes the context and loads the curve; 0 or an mbedTLS error.
int Sm2ContextInit(Sm2Context* ctx);
void Sm2ContextFree(Sm2Context* ctx);
// Z = SM3(ENTL || ID || a || b || xG || yG || xA || yA); 0, or nonzero when Q's coordinates do not fit.
int Sm2ComputeZ(const Sm2Context* ctx, uint8_t z[32]);
// 0 when (r, s) is a valid signature of the digest e under Q.
int Sm2Verify(const uint8_t e[32], Sm2Context* ctx, const uint8_t r[32], const uint8_t s[32]);

// True when the identity is absent, empty or the default one.
bool Sm2IdentityAccepted(const uint8_t* id, int idLength);

namespace seal {
// The public point of a DER certificate with an EC key, taken onto the SM2 curve; 1 or 0.
int _parse_sm2_pubkey_from_cert(Sm2Context* ctx, const uint8_t* certificate, size_t length);
}  // namespace seal
