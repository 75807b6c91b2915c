// A small BER reader over a private copy of a byte string, with a format-driven Scanf.
#pragma once

#include <cstdint>

#include "ref_buffer.h"

class BerDecoder {
 public:
  static constexpr int kMaxArcs = 50;
  // Identifier octets of a tag: the first, four continuation octets and a final one.
  static constexpr int kMaxTagOctets = 6;

  // nullptr when bytes are missing or the length is negative.
  static BerDecoder* Create(int length, const uint8_t* bytes);
  static void Free(BerDecoder* decoder);

  int Read(int n, uint8_t* destination);
  // Tag number; -1 on error, -2 at the end of data. raw, when given, holds kMaxTagOctets bytes.
  int GetTag(int* byteCount, uint8_t* classBits, bool pushBack, uint8_t* raw);
  int GetLength(int* byteCount, uint8_t* raw);
  int GetInt(int n, int* value);
  int GetBitString(int n, uint8_t* destination);
  int GetHexString(int n, char* destination);
  int GetOid(int* arcs, int n);
  int Skip(int n);
  int PushBack(int n, const uint8_t* bytes);
  // The next element whole (header and content) in a new block; 0, -1, or -2 at the end of data.
  int GetElement(uint8_t** block, int* length);

  // Letters: { [ ( } ] ) n O o 6 8 a B I b e i x t $ (see ber_decoder.cpp). 0, -1, or -2.
  int Scanf(const char* format, ...);

 private:
  BerDecoder() = default;
  int Left() const { return end_ - position_; }

  uint8_t* data_ = nullptr;
  int capacity_ = 0;
  int position_ = 0;
  int end_ = 0;
};

// The first element of a BER byte string with every indefinite length replaced by its definite form
// (elements without one keep their bytes); what follows the element is dropped. The input as it is when
// the element is malformed or nested deeper than a package needs.
RefHolder DefiniteLengthForm(const RefHolder& ber);
