// DER element splitting and building, and the DER form of an SM2 signature value.
#pragma once

#include <cstdint>
#include <vector>

#include "ref_buffer.h"

struct TlvNode {
  uint8_t tag = 0;  // the identifier octet as found
  int length = 0;   // content octets
  RefHolder content;
};

// Appends the elements found one after the other; 1 when they cover the bytes exactly, 0 on a
// malformed element (the elements before it stay appended).
int SplitDerTlv(const uint8_t* bytes, uint32_t length, std::vector<TlvNode>& nodes);

// One element: tag, DER length, length bytes of content.
RefHolder BuildDerTlv(uint8_t tag, const RefHolder& content, uint32_t length);

// SEQUENCE { INTEGER r, INTEGER s } to the 64 bytes r || s; 0 on success, 1 otherwise.
// rs is always made 64 bytes long.
int DecodeSm2SignatureDer(uint32_t length, const uint8_t* bytes, std::vector<uint8_t>& rs);
