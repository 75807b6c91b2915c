/*
 * Computes the SM3 digest. Sm3Init loads the initial value. Sm3Update compresses every full
 * 64-byte block straight from the input and keeps a partial tail in ctx->block. Sm3Final pads,
 * appends the 64-bit bit count and writes the big-endian digest. The running bit count also gives
 * the fill level of ctx->block, since that count in bytes, modulo 64, is the number of bytes
 * waiting there. Sm3Final and Sm3Free wipe the context, so it must go through Sm3Init again before
 * reuse.
 */
#include "sm3.h"

#include <array>
#include <cstring>

#include <mbedtls/platform_util.h>

namespace {

// The mask keeps the right shift below 32 when n is 0, where a shift by 32 would be undefined;
// Rol(x, 0) then yields x | x, which is x.
inline uint32_t Rol(uint32_t x, unsigned n) { return (x << n) | (x >> ((32 - n) & 31)); }
inline uint32_t P0(uint32_t x) { return x ^ Rol(x, 9) ^ Rol(x, 17); }
inline uint32_t P1(uint32_t x) { return x ^ Rol(x, 15) ^ Rol(x, 23); }

inline uint32_t LoadBe(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  // Reads the four bytes as a big-endian word on a little-endian host.
  return __builtin_bswap32(v);
}

// T_j rotated left by j mod 32, for every round.
constexpr std::array<uint32_t, 64> MakeRoundConstants() {
  std::array<uint32_t, 64> t{};
  for (unsigned j = 0; j < 64; j++) {
    uint32_t c = j < 16 ? 0x79CC4519u : 0x7A879D8Au;
    // Example: round 33 uses 0x7A879D8A rotated left by 1; an n of 0 (rounds 0 and 32) takes c
    // unrotated, avoiding a shift by 32.
    unsigned n = j % 32;
    t[j] = n ? (c << n) | (c >> (32 - n)) : c;
  }
  return t;
}
constexpr std::array<uint32_t, 64> kT = MakeRoundConstants();

// Message expansion on the fly: w holds the last 16 words, W[j] replaces W[j - 16].
#define SM3_EXPAND(j)                                                                               \
  w[(j)&15] = P1(w[(j)&15] ^ w[((j)-9) & 15] ^ Rol(w[((j)-3) & 15], 15)) ^ Rol(w[((j)-13) & 15], 7) ^ \
              w[((j)-6) & 15]

// One round; the new A lands in D and the new E in H, so callers rotate the names.
#define SM3_ROUND(j, A, B, C, D, E, F, G, H, FF, GG)      \
  do {                                                    \
    if ((j) + 4 >= 16) SM3_EXPAND((j) + 4);               \
    uint32_t a12 = Rol(A, 12);                            \
    uint32_t ss1 = Rol(a12 + E + kT[j], 7);               \
    uint32_t ss2 = ss1 ^ a12;                             \
    D = FF(A, B, C) + D + ss2 + (w[(j)&15] ^ w[((j) + 4) & 15]); \
    H = GG(E, F, G) + H + ss1 + w[(j)&15];                \
    B = Rol(B, 9);                                        \
    F = Rol(F, 19);                                       \
    H = P0(H);                                            \
  } while (0)

#define FF0(x, y, z) ((x) ^ (y) ^ (z))
#define FF1(x, y, z) (((x) & (y)) | (((x) | (y)) & (z)))
#define GG0(x, y, z) ((x) ^ (y) ^ (z))
#define GG1(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))

#define SM3_FOUR(j, FF, GG)                                     \
  SM3_ROUND(j, a, b, c, d, e, f, g, h, FF, GG);                 \
  SM3_ROUND((j) + 1, d, a, b, c, h, e, f, g, FF, GG);           \
  SM3_ROUND((j) + 2, c, d, a, b, g, h, e, f, FF, GG);           \
  SM3_ROUND((j) + 3, b, c, d, a, f, g, h, e, FF, GG)

void Compress(uint32_t state[8], const uint8_t* block, size_t blocks) {
  uint32_t w[16];
  while (blocks--) {
    // Only the first 16 words are loaded. From round 12 on, each round expands W[j + 4] in place
    // into the slot of W[j - 12], which no later round reads.
    for (int j = 0; j < 16; j++) w[j] = LoadBe(block + 4 * j);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    // Each SM3_FOUR passes the eight names rotated one step per round, so after four rounds a to h
    // again hold A to H without any copying. Rounds 0 to 15 use the XOR functions, and rounds 16
    // to 63 use the majority and choice forms.
    SM3_FOUR(0, FF0, GG0);
    SM3_FOUR(4, FF0, GG0);
    SM3_FOUR(8, FF0, GG0);
    SM3_FOUR(12, FF0, GG0);
    SM3_FOUR(16, FF1, GG1);
    SM3_FOUR(20, FF1, GG1);
    SM3_FOUR(24, FF1, GG1);
    SM3_FOUR(28, FF1, GG1);
    SM3_FOUR(32, FF1, GG1);
    SM3_FOUR(36, FF1, GG1);
    SM3_FOUR(40, FF1, GG1);
    SM3_FOUR(44, FF1, GG1);
    SM3_FOUR(48, FF1, GG1);
    SM3_FOUR(52, FF1, GG1);
    SM3_FOUR(56, FF1, GG1);
    SM3_FOUR(60, FF1, GG1);
    // SM3 chains blocks by XORing the working variables into the old state, not by adding them.
    state[0] ^= a; state[1] ^= b; state[2] ^= c; state[3] ^= d;
    state[4] ^= e; state[5] ^= f; state[6] ^= g; state[7] ^= h;
    block += 64;
  }
}

}  // namespace

void Sm3Init(Sm3Context* ctx) {
  static const uint32_t kIv[8] = {0x7380166F, 0x4914B2B9, 0x172442D7, 0xDA8A0600,
                                  0xA96F30BC, 0x163138AA, 0xE38DEE4D, 0xB0FB0E4E};
  std::memcpy(ctx->state, kIv, sizeof kIv);
  ctx->bitCountLow = ctx->bitCountHigh = 0;
  std::memset(ctx->block, 0, sizeof ctx->block);
}

void Sm3Update(size_t length, Sm3Context* ctx, const uint8_t* data) {
  if (length == 0) return;
  // Counts the bytes already waiting in ctx->block, read from the count before it grows below.
  size_t pending = (ctx->bitCountLow >> 3) & 63;
  uint64_t bits = (static_cast<uint64_t>(ctx->bitCountHigh) << 32 | ctx->bitCountLow) +
                  static_cast<uint64_t>(length) * 8;
  ctx->bitCountLow = static_cast<uint32_t>(bits);
  ctx->bitCountHigh = static_cast<uint32_t>(bits >> 32);
  // Example: with 60 bytes pending and 10 new, 4 fill the block, which is compressed, and the
  // other 6 fall through to the final copy at offset 0.
  if (pending) {
    size_t take = 64 - pending < length ? 64 - pending : length;
    std::memcpy(ctx->block + pending, data, take);
    data += take;
    length -= take;
    if (pending + take < 64) return;
    Compress(ctx->state, ctx->block, 1);
  }
  // Whole blocks are compressed straight from data, and a count of 0 does nothing; the remaining
  // bytes, fewer than 64, start a new partial block.
  Compress(ctx->state, data, length / 64);
  data += length & ~size_t{63};
  std::memcpy(ctx->block, data, length & 63);
}

void Sm3Final(Sm3Context* ctx, uint8_t out[SM3_DIGEST_LENGTH]) {
  uint8_t count[8];
  // The count is taken before padding because the two Sm3Update calls below advance it.
  for (int i = 0; i < 4; i++) {
    count[i] = static_cast<uint8_t>(ctx->bitCountHigh >> (24 - 8 * i));
    count[4 + i] = static_cast<uint8_t>(ctx->bitCountLow >> (24 - 8 * i));
  }
  size_t pending = (ctx->bitCountLow >> 3) & 63;
  static const uint8_t kPad[64] = {0x80};
  // Pads so that pending plus padding is 56 modulo 64. For example, 55 pending gives 1 byte (the
  // 0x80 alone) and 56 gives 64, so the 8-byte count always ends a block.
  size_t padLength = pending < 56 ? 56 - pending : 120 - pending;
  Sm3Update(padLength, ctx, kPad);
  Sm3Update(8, ctx, count);
  for (int i = 0; i < 8; i++) {
    uint32_t v = __builtin_bswap32(ctx->state[i]);
    std::memcpy(out + 4 * i, &v, 4);
  }
  // The whole context, chaining state and buffered input included, is wiped once the digest is
  // out.
  mbedtls_platform_zeroize(ctx, sizeof *ctx);
}

void Sm3Free(Sm3Context* ctx) { mbedtls_platform_zeroize(ctx, sizeof *ctx); }

void Sm3(const uint8_t* data, size_t length, uint8_t out[SM3_DIGEST_LENGTH]) {
  Sm3Context ctx;
  Sm3Init(&ctx);
  Sm3Update(length, &ctx, data);
  Sm3Final(&ctx, out);
}
