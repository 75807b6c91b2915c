/*
 * Verifies SM2 signatures with the curve's prime field held as four little-endian 64-bit limbs in
 * Montgomery form. Field addition, subtraction, Montgomery product and inversion feed Jacobian
 * point doubling and addition with a = -3. MulAddX computes s·G + t·Q, t·Q by 4-bit windows and
 * s·G from a table of nibble multiples of G built once on first use. Verify checks ranges, forms t
 * = r + s mod n, calls MulAddX and compares (e + x) mod n with r. All inputs and outputs are
 * 32-byte big-endian.
 */
#include "sm2_curve.h"

#include <cstring>
#include <mutex>

namespace sm2curve {
namespace {

using u64 = uint64_t;
using u128 = unsigned __int128;
using Fe = u64[4];  // little-endian limbs

constexpr u64 kP[4] = {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFF00000000ull, 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFEFFFFFFFFull};
constexpr u64 kN[4] = {0x53BBF40939D54123ull, 0x7203DF6B21C6052Bull, 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFEFFFFFFFFull};
constexpr u64 kGx[4] = {0x715A4589334C74C7ull, 0x8FE30BBFF2660BE1ull, 0x5F9904466A39C994ull, 0x32C4AE2C1F198119ull};
constexpr u64 kGy[4] = {0x02DF32E52139F0A0ull, 0xD0A9877CC62A4740ull, 0x59BDCEE36B692153ull, 0xBC3736A2F4F6779Cull};

// Byte 0 becomes the top byte of limb 3, byte 31 the low byte of limb 0; Store reverses this.
void Load(const uint8_t b[32], u64 out[4]) {
  for (int i = 0; i < 4; i++) {
    u64 v = 0;
    for (int j = 0; j < 8; j++) v = (v << 8) | b[(3 - i) * 8 + j];
    out[i] = v;
  }
}

void Store(const u64 in[4], uint8_t b[32]) {
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 8; j++) b[(3 - i) * 8 + j] = static_cast<uint8_t>(in[i] >> (56 - 8 * j));
}

bool IsZero(const u64 a[4]) { return (a[0] | a[1] | a[2] | a[3]) == 0; }

// a >= b
bool Geq(const u64 a[4], const u64 b[4]) {
  for (int i = 3; i >= 0; i--)
    if (a[i] != b[i]) return a[i] > b[i];
  return true;
}

// r = a - b, the borrow out.
u64 Sub(u64 r[4], const u64 a[4], const u64 b[4]) {
  u64 borrow = 0;
  for (int i = 0; i < 4; i++) {
    u128 d = static_cast<u128>(a[i]) - b[i] - borrow;
    r[i] = static_cast<u64>(d);
    // A wrapped difference has all ones in its high half, so bit 0 is the borrow.
    borrow = static_cast<u64>(d >> 64) & 1;
  }
  return borrow;
}

// r = a + b, the carry out.
u64 Add(u64 r[4], const u64 a[4], const u64 b[4]) {
  u128 c = 0;
  for (int i = 0; i < 4; i++) {
    c += static_cast<u128>(a[i]) + b[i];
    r[i] = static_cast<u64>(c);
    c >>= 64;
  }
  return static_cast<u64>(c);
}

// a + b mod m for a, b < m.
void AddMod(u64 r[4], const u64 a[4], const u64 b[4], const u64 m[4]) {
  u64 carry = Add(r, a, b);
  // One subtraction suffices because a + b < 2m; a carry out of 2^256 is absorbed by that
  // subtraction's wrap.
  if (carry || Geq(r, m)) Sub(r, r, m);
}

void SubMod(u64 r[4], const u64 a[4], const u64 b[4]) {
  // A borrow means the limbs hold a - b + 2^256, and adding p wraps back to a - b + p.
  if (Sub(r, a, b)) Add(r, r, kP);
}

// Montgomery product a * b / 2^256 mod p; -p^-1 mod 2^64 is 1 for this prime.
void Mul(u64 r[4], const u64 a[4], const u64 b[4]) {
  u64 t[6] = {};
  for (int i = 0; i < 4; i++) {
    u128 c = 0;
    for (int j = 0; j < 4; j++) {
      c += static_cast<u128>(a[j]) * b[i] + t[j];
      t[j] = static_cast<u64>(c);
      c >>= 64;
    }
    c += t[4];
    t[4] = static_cast<u64>(c);
    t[5] = static_cast<u64>(c >> 64);
    // p's low limb is all ones, so p ≡ -1 mod 2^64 and m is just t[0]; adding m·p clears t[0] so
    // each row shifts down one limb.
    u64 m = t[0];
    c = static_cast<u128>(m) * kP[0] + t[0];
    c >>= 64;
    for (int j = 1; j < 4; j++) {
      c += static_cast<u128>(m) * kP[j] + t[j];
      t[j - 1] = static_cast<u64>(c);
      c >>= 64;
    }
    c += t[4];
    t[3] = static_cast<u64>(c);
    t[4] = t[5] + static_cast<u64>(c >> 64);
  }
  std::memcpy(r, t, 4 * sizeof(u64));
  // The sum is below 2p here, so one conditional subtraction brings it below p.
  if (t[4] || Geq(r, kP)) Sub(r, r, kP);
}

void Sqr(u64 r[4], const u64 a[4]) { Mul(r, a, a); }

struct Constants {
  u64 r2[4];   // 2^512 mod p
  u64 one[4];  // 1 in Montgomery form
};

const Constants& K() {
  static const Constants k = [] {
    Constants c{};
    u64 zero[4] = {};
    Sub(c.one, zero, kP);  // 2^256 - p = 2^256 mod p
    std::memcpy(c.r2, c.one, sizeof c.r2);
    // 256 doublings multiply 2^256 by 2^256, giving 2^512 mod p; the static is built once, on
    // first use.
    for (int i = 0; i < 256; i++) AddMod(c.r2, c.r2, c.r2, kP);
    return c;
  }();
  return k;
}

// a · R^2 / R = a·R puts a into Montgomery form; FromMont's product with plain 1 divides by R
// again.
void ToMont(u64 r[4], const u64 a[4]) { Mul(r, a, K().r2); }
void FromMont(u64 r[4], const u64 a[4]) {
  const u64 one[4] = {1, 0, 0, 0};
  Mul(r, a, one);
}

// a^(p-2): the inverse in Montgomery form.
void Inv(u64 r[4], const u64 a[4]) {
  u64 e[4];
  const u64 two[4] = {2, 0, 0, 0};
  Sub(e, kP, two);
  u64 x[4];
  std::memcpy(x, K().one, sizeof x);
  // Square-and-multiply over the bits of p - 2 from the top, starting at Montgomery one so x stays
  // in Montgomery form; zero maps to zero.
  for (int i = 255; i >= 0; i--) {
    Sqr(x, x);
    if ((e[i / 64] >> (i % 64)) & 1) Mul(x, x, a);
  }
  std::memcpy(r, x, sizeof x);
}

struct Jac {
  u64 X[4], Y[4], Z[4];  // Z = 0: the point at infinity
};
struct Aff {
  u64 x[4], y[4];
};

// r may be p itself: each input is read before the part of r it feeds is written. Infinity stays
// infinity.
void Double(Jac& r, const Jac& p) {
  if (IsZero(p.Z)) {
    r = p;
    return;
  }
  u64 delta[4], gamma[4], beta[4], alpha[4], t[4], u[4];
  Sqr(delta, p.Z);
  Sqr(gamma, p.Y);
  Mul(beta, p.X, gamma);
  SubMod(t, p.X, delta);
  AddMod(u, p.X, delta, kP);
  Mul(alpha, t, u);
  AddMod(t, alpha, alpha, kP);
  AddMod(alpha, t, alpha, kP);  // 3 (X - delta)(X + delta), from a = -3
  u64 z[4];
  AddMod(z, p.Y, p.Z, kP);
  Sqr(z, z);
  SubMod(z, z, gamma);
  // Z3 = (Y + Z)^2 - gamma - delta = 2YZ.
  SubMod(r.Z, z, delta);
  u64 b4[4], b8[4];
  AddMod(b4, beta, beta, kP);
  AddMod(b4, b4, b4, kP);
  AddMod(b8, b4, b4, kP);
  Sqr(t, alpha);
  // X3 = alpha^2 - 8·beta; Y3 below is alpha·(4·beta - X3) - 8·gamma^2.
  SubMod(r.X, t, b8);
  SubMod(t, b4, r.X);
  Mul(t, alpha, t);
  Sqr(u, gamma);
  AddMod(u, u, u, kP);
  AddMod(u, u, u, kP);
  AddMod(u, u, u, kP);
  SubMod(r.Y, t, u);
}

// r = p + q for Jacobian q; q's Z1Z1 and Z1^3 come from z2 (nullptr: q is affine, Z = 1).
void Add(Jac& r, const Jac& p, const u64 qx[4], const u64 qy[4], const u64* qz) {
  // r may be p: results reach r only in the early returns or at the end.
  if (IsZero(p.Z)) {
    std::memcpy(r.X, qx, 32);
    std::memcpy(r.Y, qy, 32);
    std::memcpy(r.Z, qz ? qz : K().one, 32);
    return;
  }
  // An affine q (null qz) is never infinity.
  if (qz && IsZero(qz)) {
    r = p;
    return;
  }
  u64 z1z1[4], u1[4], u2[4], s1[4], s2[4], t[4];
  Sqr(z1z1, p.Z);
  Mul(u2, qx, z1z1);
  Mul(t, p.Z, z1z1);
  Mul(s2, qy, t);
  u64 z2z2[4];
  if (qz) {
    Sqr(z2z2, qz);
    Mul(u1, p.X, z2z2);
    Mul(t, qz, z2z2);
    Mul(s1, p.Y, t);
  } else {
    std::memcpy(u1, p.X, 32);
    std::memcpy(s1, p.Y, 32);
  }
  u64 h[4], rr[4];
  SubMod(h, u2, u1);
  SubMod(rr, s2, s1);
  // Equal scaled x: the same point is doubled, while opposite points give infinity (all zero, Z =
  // 0).
  if (IsZero(h)) {
    if (IsZero(rr)) {
      Jac q;
      std::memcpy(q.X, qx, 32);
      std::memcpy(q.Y, qy, 32);
      std::memcpy(q.Z, qz ? qz : K().one, 32);
      Double(r, q);
    } else {
      std::memset(&r, 0, sizeof r);
    }
    return;
  }
  u64 i[4], j[4], v[4];
  // I = (2H)^2, J = H·I, the r difference is doubled, V = U1·I.
  AddMod(i, h, h, kP);
  Sqr(i, i);
  Mul(j, h, i);
  AddMod(rr, rr, rr, kP);
  Mul(v, u1, i);
  u64 x3[4], y3[4], z3[4];
  Sqr(x3, rr);
  SubMod(x3, x3, j);
  SubMod(x3, x3, v);
  SubMod(x3, x3, v);
  SubMod(t, v, x3);
  Mul(y3, rr, t);
  Mul(t, s1, j);
  AddMod(t, t, t, kP);
  SubMod(y3, y3, t);
  // Z3 = ((Z1 + Z2)^2 - Z1Z1 - Z2Z2)·H, which equals 2·Z1·Z2·H.
  AddMod(z3, p.Z, qz ? qz : K().one, kP);
  Sqr(z3, z3);
  SubMod(z3, z3, z1z1);
  if (qz) SubMod(z3, z3, z2z2);
  else SubMod(z3, z3, K().one);
  Mul(z3, z3, h);
  std::memcpy(r.X, x3, 32);
  std::memcpy(r.Y, y3, 32);
  std::memcpy(r.Z, z3, 32);
}

void ToAffine(Aff& a, const Jac& p) {
  u64 zi[4], zi2[4], zi3[4];
  // Z must be nonzero: the inverse of zero is zero and would give (0, 0).
  Inv(zi, p.Z);
  Sqr(zi2, zi);
  Mul(zi3, zi2, zi);
  Mul(a.x, p.X, zi2);
  Mul(a.y, p.Y, zi3);
}

// T[i][d - 1] = d * 16^i * G, affine in Montgomery form, for the 64 nibbles of a scalar.
struct BaseTable {
  // 64 × 15 affine points of 64 bytes each, 61440 bytes.
  Aff t[64][15];
};

const BaseTable& Base() {
  static BaseTable* table = nullptr;
  static std::once_flag once;
  // Built once under call_once and kept for the process; row i starts at 16^i·G, each step adds it
  // once more, then four doublings move base to 16^(i+1)·G.
  std::call_once(once, [] {
    table = new BaseTable;
    Jac base{};
    ToMont(base.X, kGx);
    ToMont(base.Y, kGy);
    std::memcpy(base.Z, K().one, 32);
    for (int i = 0; i < 64; i++) {
      Jac m = base;
      for (int d = 1; d <= 15; d++) {
        ToAffine(table->t[i][d - 1], m);
        Add(m, m, base.X, base.Y, base.Z);
      }
      for (int k = 0; k < 4; k++) Double(base, base);
    }
  });
  return *table;
}

// Nibble 0 is the least significant; e.g. i = 17 reads bits 4 to 7 of limb 1.
int Nibble(const u64 k[4], int i) { return static_cast<int>((k[i / 16] >> (4 * (i % 16))) & 15); }

}  // namespace

bool MulAddX(const uint8_t s[32], const uint8_t t[32], const uint8_t qx[32], const uint8_t qy[32], uint8_t x[32]) {
  u64 ks[4], kt[4], q[4];
  Load(s, ks);
  Load(t, kt);
  // t*Q by 4-bit windows over 1Q..15Q.
  Jac multiples[16];
  // multiples[0] is infinity and never added, since digit 0 is skipped; multiples[d] holds d·Q in
  // Jacobian form.
  std::memset(&multiples[0], 0, sizeof multiples[0]);
  Load(qx, q);
  ToMont(multiples[1].X, q);
  Load(qy, q);
  ToMont(multiples[1].Y, q);
  std::memcpy(multiples[1].Z, K().one, 32);
  for (int d = 2; d < 16; d++) Add(multiples[d], multiples[d - 1], multiples[1].X, multiples[1].Y, multiples[1].Z);
  Jac acc{};
  // Horner over t's nibbles from the top: four doublings multiply by 16, then the digit's multiple
  // is added; acc starts at infinity (Z = 0).
  for (int i = 63; i >= 0; i--) {
    for (int k = 0; k < 4; k++) Double(acc, acc);
    int d = Nibble(kt, i);
    if (d) Add(acc, acc, multiples[d].X, multiples[d].Y, multiples[d].Z);
  }
  // s*G from the table: one addition per nibble.
  const BaseTable& base = Base();
  for (int i = 0; i < 64; i++) {
    int d = Nibble(ks, i);
    // Table entries are affine, so the nullptr form of Add is used; the scalars are not reduced
    // mod n.
    if (d) Add(acc, acc, base.t[i][d - 1].x, base.t[i][d - 1].y, nullptr);
  }
  // The point at infinity has no x and fails the signature.
  if (IsZero(acc.Z)) return false;
  Aff a;
  ToAffine(a, acc);
  u64 plain[4];
  FromMont(plain, a.x);
  Store(plain, x);
  return true;
}

bool Verify(const uint8_t e[32], const uint8_t qx[32], const uint8_t qy[32], const uint8_t r[32],
            const uint8_t s[32]) {
  u64 kr[4], ks[4], ke[4], kt[4];
  Load(r, kr);
  Load(s, ks);
  Load(e, ke);
  // r and s must lie in 1 to n - 1.
  if (IsZero(kr) || IsZero(ks) || Geq(kr, kN) || Geq(ks, kN)) return false;
  AddMod(kt, kr, ks, kN);
  // t = 0 means r + s = n, which is rejected.
  if (IsZero(kt)) return false;
  uint8_t t[32], x[32];
  Store(kt, t);
  if (!MulAddX(s, t, qx, qy, x)) return false;
  u64 kx[4], R[4];
  Load(x, kx);
  // x < p and e < 2^256 both lie below 2n, so one subtraction reduces each mod n.
  if (Geq(kx, kN)) Sub(kx, kx, kN);
  if (Geq(ke, kN)) Sub(ke, ke, kN);
  AddMod(R, ke, kx, kN);
  // R and r are both plain limbs below n, so comparing their bytes compares the integers.
  return std::memcmp(R, kr, sizeof R) == 0;
}

}  // namespace sm2curve
