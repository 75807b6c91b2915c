// Arithmetic on the SM2 curve for signature verification: the field of the SM2 prime in Montgomery form
// with 64-bit limbs, Jacobian points (a = -3), a precomputed table for the base point.
#pragma once

#include <cstdint>

namespace sm2curve {

// x of s*G + t*Q for big-endian scalars below n and Q on the curve (affine, big-endian); false when the
// sum is the point at infinity.
bool MulAddX(const uint8_t s[32], const uint8_t t[32], const uint8_t qx[32], const uint8_t qy[32], uint8_t x[32]);

// (r, s) is a valid signature of e under Q: r and s in [1, n-1], t = r + s mod n nonzero, and
// r = e + x(s*G + t*Q) mod n.
bool Verify(const uint8_t e[32], const uint8_t qx[32], const uint8_t qy[32], const uint8_t r[32],
            const uint8_t s[32]);

}  // namespace sm2curve
