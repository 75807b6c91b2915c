// SM3 digest (GB/T 32905): 256-bit digest over 64-byte blocks.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t SM3_DIGEST_LENGTH = 32;

struct Sm3Context {
  uint32_t state[8];
  uint32_t bitCountLow;
  uint32_t bitCountHigh;
  uint8_t block[64];
};

void Sm3Init(Sm3Context* ctx);
void Sm3Update(size_t length, Sm3Context* ctx, const uint8_t* data);
void Sm3Final(Sm3Context* ctx, uint8_t out[SM3_DIGEST_LENGTH]);
void Sm3Free(Sm3Context* ctx);

// One-shot digest.
void Sm3(const uint8_t* data, size_t length, uint8_t out[SM3_DIGEST_LENGTH]);
