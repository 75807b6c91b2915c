/*
 * Splits a buffer into consecutive DER elements with one-octet tags and rebuilds a single element
 * from tag and content; cert_info pairs the two to isolate a certificate. It also turns an SM2
 * signature, a SEQUENCE of two INTEGERs, into the fixed 64-byte r || s form. SplitDerTlv copies
 * each content into its own RefHolder, so nodes outlive the input buffer.
 */
#include "der.h"

#include <cstring>

int SplitDerTlv(const uint8_t* bytes, uint32_t length, std::vector<TlvNode>& nodes) {
  uint64_t pos = 0;
  while (pos < length) {
    if (length - pos < 2) return 0;
    uint8_t tag = bytes[pos];
    uint8_t first = bytes[pos + 1];
    pos += 2;
    uint64_t len = first;
    // A lone 0x80 gives n = 0 and a zero length.
    if (first >= 0x80) {
      unsigned n = first & 0x7F;
      // At most 8 length octets, and they must end before the end of the buffer.
      if (n > 8 || (n > 0 && pos + n >= length)) return 0;
      len = 0;
      // Up to 8 octets fit in uint64_t. The check below keeps len within the remaining bytes
      // before it is cast to int.
      for (unsigned i = 0; i < n; i++) len = (len << 8) | bytes[pos + i];
      pos += n;
    }
    if (len > length - pos) return 0;
    TlvNode node;
    node.tag = tag;
    node.length = static_cast<int>(len);
    // Fails when a holder for the content cannot be set; earlier nodes stay appended.
    if (!node.content.Set(bytes + pos, static_cast<uint32_t>(len))) return 0;
    nodes.push_back(node);
    pos += len;
  }
  return 1;
}

RefHolder BuildDerTlv(uint8_t tag, const RefHolder& content, uint32_t length) {
  uint8_t header[6];
  uint32_t h = 0;
  header[h++] = tag;
  // Short form below 128. Otherwise 0x80 | n with n big-endian octets; for example 300 gives 82 01
  // 2C and a 4-byte header. The header is never longer than 6 bytes.
  if (length < 0x80) {
    header[h++] = static_cast<uint8_t>(length);
  } else {
    unsigned n = 1;
    while (n < 4 && (length >> (8 * n)) != 0) n++;
    header[h++] = static_cast<uint8_t>(0x80 | n);
    for (unsigned i = n; i > 0; i--) header[h++] = static_cast<uint8_t>(length >> (8 * (i - 1)));
  }
  if (length > content.size()) length = content.size();
  RefHolder out(RefBuffer::CreateSized(h + length));
  // An empty holder signals that the buffer could not be made at full size.
  if (out.size() != h + length) return RefHolder();
  std::memcpy(out.data(), header, h);
  if (length) std::memcpy(out.data() + h, content.data(), length);
  return out;
}

namespace {
// Places one INTEGER's content right-aligned into 32 bytes; false when it does not fit.
bool ReadInteger(const uint8_t* bytes, uint32_t length, uint32_t& pos, uint8_t* out32) {
  // Only a short-form length is read, so an INTEGER's content is at most 127 bytes here, and more
  // than 33 is refused below.
  if (pos + 2 > length || bytes[pos] != 0x02) return false;
  uint32_t n = bytes[pos + 1];
  pos += 2;
  if (n < 1 || n > 33 || n > length - pos) return false;
  const uint8_t* p = bytes + pos;
  pos += n;
  // A 33-byte content carries a leading sign octet before a 32-byte value, and that octet is
  // dropped. A shorter value is right-aligned, so 20 bytes land at offsets 12 to 31 behind zeros.
  if (n == 33) {
    p++;
    n--;
  }
  std::memcpy(out32 + (32 - n), p, n);
  return true;
}
}  // namespace

int DecodeSm2SignatureDer(uint32_t length, const uint8_t* bytes, std::vector<uint8_t>& rs) {
  rs.resize(64);
  // The outer SEQUENCE must use a short-form length that covers the buffer exactly, so the whole
  // signature is under 130 bytes.
  if (!bytes || length < 3 || bytes[0] != 0x30 || length != static_cast<uint32_t>(bytes[1]) + 2 ||
      bytes[2] != 0x02)
    return 1;
  uint8_t value[64] = {};
  uint32_t pos = 2;
  // r fills the first 32 bytes and s the second. rs was already resized to 64 above, even for
  // failures.
  if (!ReadInteger(bytes, length, pos, value) || !ReadInteger(bytes, length, pos, value + 32)) return 1;
  std::memcpy(rs.data(), value, 64);
  return 0;
}
