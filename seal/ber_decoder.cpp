/*
 * Decodes BER from a private malloc'd copy of the caller's bytes, read through position_ up to
 * end_. Each getter reads one part of an element (tag, length, integer, bit string, OID, hex text)
 * and advances position_. GetTag with pushBack and PushBack step back by writing bytes in front of
 * the position. Scanf drives the getters from a format string: for most letters it first consumes
 * a tag and a length, then passes the content length to the getter the letter selects, and it
 * stops at the first nonzero result. DefiniteLengthForm separately rewrites a BER element so that
 * every length is definite.
 */
#include "ber_decoder.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <vector>

BerDecoder* BerDecoder::Create(int length, const uint8_t* bytes) {
  if (!bytes || length < 0) return nullptr;
  auto* d = new BerDecoder();
  // capacity_ is at least 1 so that malloc never gets a zero size for empty input. end_ is 0 then,
  // and every reader reports the end of data.
  d->capacity_ = length > 0 ? length : 1;
  d->data_ = static_cast<uint8_t*>(std::malloc(d->capacity_));
  if (!d->data_) {
    delete d;
    return nullptr;
  }
  if (length) std::memcpy(d->data_, bytes, length);
  d->end_ = length;
  return d;
}

void BerDecoder::Free(BerDecoder* decoder) {
  if (!decoder) return;
  std::free(decoder->data_);
  delete decoder;
}

// Reads are clipped to what remains, so the result can be less than n; callers that need every
// byte compare it with n. destination must have room for n bytes.
int BerDecoder::Read(int n, uint8_t* destination) {
  if (n <= 0) return 0;
  if (n > Left()) n = Left();
  std::memcpy(destination, data_ + position_, n);
  position_ += n;
  return n;
}

int BerDecoder::GetTag(int* byteCount, uint8_t* classBits, bool pushBack, uint8_t* raw) {
  // -2 comes back only when no byte is left before the identifier octet. Every other failure
  // returns -1 and leaves the position where it was.
  if (Left() <= 0) return -2;
  uint8_t octets[kMaxTagOctets];
  int count = 0;
  octets[count++] = data_[position_++];
  int64_t tag = octets[0] & 0x1F;
  if (tag == 31) {  // high-tag form: up to four continuation octets and a final one
    tag = 0;
    for (;;) {
      // When another continuation octet is due but kMaxTagOctets are already taken, or the data
      // runs out, the octets read so far are pushed back and -1 is returned.
      if (count == kMaxTagOctets || Left() <= 0) {
        PushBack(count, octets);
        return -1;
      }
      uint8_t b = data_[position_++];
      octets[count++] = b;
      // Base-128, most significant group first. Example: octets 1F 81 05 give (1 << 7) | 5 = 133,
      // with count 3.
      tag = (tag << 7) | (b & 0x7F);
      if (!(b & 0x80)) break;
    }
    // At most five 7-bit groups fit in 35 bits, so int64_t holds any value. Values above INT32_MAX
    // would become negative and be mistaken for error codes.
    if (tag > INT32_MAX) {  // a number the result cannot hold
      PushBack(count, octets);
      return -1;
    }
  }
  // The class bits keep the constructed flag 0x20 along with the two class bits.
  if (classBits) *classBits = octets[0] & 0xE0;
  if (byteCount) *byteCount = count;
  if (raw) std::memcpy(raw, octets, count);
  // With pushBack the same octets are written back in front of position_, so the caller only peeks
  // at the tag.
  if (pushBack) PushBack(count, octets);
  return static_cast<int>(tag);
}

// raw, when given, must have room for 5 octets: the first length octet and up to four more.
int BerDecoder::GetLength(int* byteCount, uint8_t* raw) {
  if (Left() <= 0) return -1;
  uint8_t first = data_[position_++];
  int count = 1;
  if (raw) raw[0] = first;
  int64_t length = first;
  // Long form: the low 7 bits count the length octets that follow. Example: 82 01 F4 gives n = 2,
  // length 500, count 3. A lone 0x80 gives n = 0 and length 0. On failure the octets already read
  // stay consumed.
  if (first & 0x80) {
    int n = first & 0x7F;
    if (n > 4 || n > Left()) return -1;
    length = 0;
    for (int i = 0; i < n; i++) {
      uint8_t b = data_[position_++];
      if (raw) raw[count] = b;
      count++;
      length = (length << 8) | b;
    }
  }
  if (length > INT32_MAX) return -1;
  if (byteCount) *byteCount = count;
  return static_cast<int>(length);
}

int BerDecoder::GetInt(int n, int* value) {
  // The value is big-endian two's complement over n octets, where n runs from 0 to 4. With n = 0
  // the value is 0 and nothing is read.
  if (n < 0 || n > 4 || n > Left()) return -1;
  uint32_t v = 0;
  for (int i = 0; i < n; i++) v = (v << 8) | data_[position_++];
  // Sign extension for short integers. Example: n = 1 with byte FF gives v = 0xFF; bit 7 is set,
  // so v becomes 0xFFFFFFFF, which is -1. With n = 4 the cast carries the sign itself.
  if (n > 0 && n < 4 && (v & (1u << (8 * n - 1)))) v |= ~0u << (8 * n);
  *value = static_cast<int>(v);
  return n;
}

// The first content octet counts the unused trailing bits of the last octet, and the other n - 1
// octets go to destination. Example: n = 3 with unused 4 gives 2 data bytes, the last one's low
// four bits cleared, and a result of 16 - 4 = 12 bits.
int BerDecoder::GetBitString(int n, uint8_t* destination) {
  if (n < 0 || n > Left()) return -1;
  // With n = 0 nothing is read. With n = 1 only the unused-bits octet is consumed, and the result
  // is 0 bits.
  if (n == 0) return 0;
  uint8_t unused = data_[position_];
  if (unused > 8) return -1;
  position_++;
  if (n == 1) return 0;
  Read(n - 1, destination);
  destination[n - 2] &= static_cast<uint8_t>(0xFF << unused);
  int bits = (n - 1) * 8 - unused;
  return bits < 0 ? 0 : bits;
}

// destination needs 2n + 1 characters. Each byte becomes two uppercase digits (0x3A gives "3A"),
// and the result is the text length without the terminator.
int BerDecoder::GetHexString(int n, char* destination) {
  static const char kHex[] = "0123456789ABCDEF";
  if (n < 0 || n > Left()) return -1;
  const uint8_t* p = data_ + position_;
  for (int i = 0; i < n; i++) {
    destination[2 * i] = kHex[p[i] >> 4];
    destination[2 * i + 1] = kHex[p[i] & 15];
  }
  destination[2 * n] = 0;
  position_ += n;
  return 2 * n;
}

// arcs needs room for kMaxArcs ints. All n content octets are consumed even when decoding fails.
int BerDecoder::GetOid(int* arcs, int n) {
  if (n < 1 || n > Left()) return -1;
  const uint8_t* p = data_ + position_;
  position_ += n;
  // The first octet packs the first two arcs as 40x + y; for example 0x2A gives arcs 1 and 2.
  if (p[0] / 40 > 2) return -1;
  int count = 0;
  arcs[count++] = p[0] / 40;
  arcs[count++] = p[0] % 40;
  int i = 1;
  while (i < n) {
    // Stops at kMaxArcs, the size of the array Scanf allocates for 'O'.
    if (count == kMaxArcs) return -1;
    uint32_t arc = 0;
    for (;;) {
      if (i == n) return -1;  // cut off by the end of the content
      // Checked before shifting, so arc << 7 never passes INT32_MAX and the cast to int stays
      // non-negative. Example: 86 48 gives 6 * 128 + 72 = 840.
      if (arc > (INT32_MAX >> 7)) return -1;
      uint8_t b = p[i++];
      arc = (arc << 7) | (b & 0x7F);
      if (!(b & 0x80)) break;
    }
    arcs[count++] = static_cast<int>(arc);
  }
  return count;
}

int BerDecoder::Skip(int n) {
  if (n < 0 || n > Left()) return -1;
  position_ += n;
  return n;
}

int BerDecoder::PushBack(int n, const uint8_t* bytes) {
  // The bytes are written back just before position_ rather than only rewinding, so the private
  // copy is changed in place. At most as many bytes as were already read can be pushed back, and
  // the buffer never grows past its size from Create.
  if (n < 0 || position_ < n) return -1;
  position_ -= n;
  std::memmove(data_ + position_, bytes, n);
  return n;
}

int BerDecoder::GetElement(uint8_t** block, int* length) {
  // Up to kMaxTagOctets identifier octets and at most 5 length octets. GetTag fills the start of
  // the array, and GetLength writes right after the tag octets.
  uint8_t header[kMaxTagOctets + 5];  // identifier and length octets
  int tagBytes = 0, lengthBytes = 0;
  int tag = GetTag(&tagBytes, nullptr, false, header);
  if (tag < 0) return tag;
  int content = GetLength(&lengthBytes, header + tagBytes);
  // A content longer than the remaining data is refused after its tag and length have already been
  // consumed.
  if (content < 0 || content > Left()) return -1;
  int headerLength = tagBytes + lengthBytes;
  // The caller owns the block, which has one spare byte past the element, and releases it with
  // free.
  auto* out = static_cast<uint8_t*>(std::malloc(headerLength + content + 1));
  if (!out) return -1;
  std::memcpy(out, header, headerLength);
  Read(content, out + headerLength);
  *block = out;
  *length = headerLength + content;
  return 0;
}

// A new block of n + 1 bytes holding the next n content bytes and a zero; nullptr on failure.
static uint8_t* TakeContent(BerDecoder* d, int n) {
  auto* block = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(n) + 1));
  if (!block) return nullptr;
  // A short read means fewer than n bytes were left. The block is then dropped, so the caller
  // never gets partial content.
  if (d->Read(n, block) != n) {
    std::free(block);
    return nullptr;
  }
  block[n] = 0;
  return block;
}

int BerDecoder::Scanf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int result = 0;
  // The loop stops at the first nonzero result, leaving the output pointers of later letters
  // untouched. Each letter takes its va_arg pointers in order, so the arguments must match the
  // format exactly.
  for (const char* f = format; *f && result == 0; f++) {
    char letter = *f;
    int length = 0;
    // Every letter except $ ) ] } t first consumes a tag and a length. The tag number is not
    // compared with anything, so any element is accepted at each place. After '{', '[' or '(' the
    // position sits at the start of the content, and the closing letters consume nothing.
    if (!std::strchr("$)]}t", letter)) {
      int tag = GetTag(nullptr, nullptr, false, nullptr);
      if (tag < 0) {
        result = tag;
        break;
      }
      length = GetLength(nullptr, nullptr);
      // Checking here means every getter below can rely on length fitting in the remaining data.
      if (length < 0 || length > Left()) {
        result = -1;
        break;
      }
    }
    switch (letter) {
      // For 'n' only the header is consumed; with an empty content such as NULL's, nothing else is
      // left to read.
      case '{': case '[': case '(': case '}': case ']': case ')': case 'n':
        break;
      case 'O': {
        int** arcs = va_arg(ap, int**);
        int* count = va_arg(ap, int*);
        *arcs = static_cast<int*>(std::calloc(kMaxArcs, sizeof(int)));
        if (!*arcs) { result = -1; break; }
        int n = GetOid(*arcs, length);
        if (n < 0) { result = -1; break; }
        *count = n;
        break;
      }
      // These letters copy the raw content into a new zero-terminated block owned by the caller.
      // 'a' takes only the text pointer; the other letters also take a length pointer.
      case 'o': case '6': case '8': case 'a': {
        char** text = va_arg(ap, char**);
        int* outLength = letter == 'a' ? nullptr : va_arg(ap, int*);
        uint8_t* block = TakeContent(this, length);
        if (!block) { result = -1; break; }
        *text = reinterpret_cast<char*>(block);
        if (outLength) *outLength = length;
        break;
      }
      case 'B': {
        char** bits = va_arg(ap, char**);
        int* count = va_arg(ap, int*);
        // Zeroed with one spare byte, so the n - 1 bytes GetBitString writes are always followed
        // by a zero.
        auto* block = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(length) + 1, 1));
        int n = block ? GetBitString(length, block) : -1;
        if (n < 0) { std::free(block); result = -1; break; }
        *bits = reinterpret_cast<char*>(block);
        *count = n;
        break;
      }
      case 'I': {
        char** hex = va_arg(ap, char**);
        int* outLength = va_arg(ap, int*);
        // Two hex digits per content byte plus a terminator; *outLength excludes the terminator.
        auto* block = static_cast<char*>(std::malloc(2 * static_cast<size_t>(length) + 1));
        if (!block || GetHexString(length, block) < 0) { std::free(block); result = -1; break; }
        *hex = block;
        *outLength = 2 * length;
        break;
      }
      case 'b': {
        char* value = va_arg(ap, char*);
        uint8_t b = 0;
        // A BOOLEAN must be exactly one octet of 00 or FF; any other encoding of true is refused.
        if (length != 1 || Read(1, &b) != 1 || (b != 0x00 && b != 0xFF)) { result = -1; break; }
        *value = static_cast<char>(b);
        break;
      }
      // ENUMERATED ('e') is read the same way as INTEGER ('i').
      case 'e': case 'i': {
        int* value = va_arg(ap, int*);
        if (GetInt(length, value) < 0) result = -1;
        break;
      }
      case 'x':
        if (Skip(length) < 0) result = -1;
        break;
      case 't': {
        int* tag = va_arg(ap, int*);
        char* classBits = va_arg(ap, char*);
        uint8_t cls = 0;
        // 't' only peeks: the tag and class bits of the next element are reported and its octets
        // pushed back, so the next letter reads the same element.
        int t = GetTag(nullptr, &cls, true, nullptr);
        if (t < 0) { result = t; break; }
        *tag = t;
        *classBits = static_cast<char>(cls);
        break;
      }
      case '$': {
        uint8_t** element = va_arg(ap, uint8_t**);
        int* outLength = va_arg(ap, int*);
        // '$' takes the next element whole, header included, as a new block; nothing is consumed
        // before it.
        result = GetElement(element, outLength);
        break;
      }
      default:  // includes 'g' and 'u', whose unbounded copy into a caller's buffer is not offered
        result = -1;
        break;
    }
  }
  va_end(ap);
  return result;
}

namespace {

// Nesting limit for AppendDefinite's recursion. Deeper input makes DefiniteLengthForm return the
// input unchanged.
constexpr int kMaxBerDepth = 32;

void AppendLength(std::vector<uint8_t>& out, size_t n) {
  // Short form below 128. Otherwise the output is 0x80 | count followed by the big-endian octets;
  // for example 300 becomes 82 01 2C.
  if (n < 0x80) {
    out.push_back(static_cast<uint8_t>(n));
    return;
  }
  uint8_t octets[8];
  int count = 0;
  for (; n; n >>= 8) octets[count++] = static_cast<uint8_t>(n);
  out.push_back(static_cast<uint8_t>(0x80 | count));
  while (count) out.push_back(octets[--count]);
}

// Appends the element at p (at most n bytes) in definite-length form; used := its size in the input.
bool AppendDefinite(const uint8_t* p, size_t n, int depth, std::vector<uint8_t>& out, size_t& used) {
  if (depth > kMaxBerDepth || n < 2) return false;
  size_t pos = 1;
  // pos ends just past the last identifier octet. The element must still have a length octet after
  // it.
  if ((p[0] & 0x1F) == 0x1F) {  // high tag number: continuation octets up to one without bit 8
    while (pos < n && (p[pos] & 0x80)) pos++;
    if (++pos >= n) return false;
  }
  size_t tagLength = pos;
  uint8_t first = p[pos++];
  // A lone 0x80 marks an indefinite length. Long forms use up to 8 octets, which fit in size_t on
  // 64-bit platforms.
  bool indefinite = first == 0x80;
  size_t length = first;
  if (first > 0x80) {
    size_t k = first & 0x7F;
    if (k > 8 || k > n - pos) return false;
    length = 0;
    for (size_t i = 0; i < k; i++) length = (length << 8) | p[pos++];
  }
  if (!indefinite && length > n - pos) return false;
  bool constructed = (p[0] & 0x20) != 0;
  if (!constructed) {
    // A primitive element cannot be indefinite, so its bytes are copied unchanged.
    if (indefinite) return false;
    out.insert(out.end(), p, p + pos + length);
    used = pos + length;
    return true;
  }
  std::vector<uint8_t> content;
  // Indefinite content is scanned up to the end-of-contents octets, anywhere within the remaining
  // n bytes. Definite content ends exactly at pos + length, and a child that crosses that end
  // fails.
  size_t at = pos, end = indefinite ? n : pos + length;
  for (;;) {
    // Two zero octets end an indefinite content; they are consumed but not copied.
    if (indefinite && end - at >= 2 && p[at] == 0 && p[at + 1] == 0) {
      at += 2;  // end-of-contents
      break;
    }
    if (!indefinite && at == end) break;
    size_t child = 0;
    if (!AppendDefinite(p + at, end - at, depth + 1, content, child)) return false;
    at += child;
  }
  used = at;
  // When the children come back identical, the original bytes are copied unchanged, keeping their
  // length encoding even when it is not minimal.
  if (!indefinite && content.size() == length && (length == 0 || std::memcmp(content.data(), p + pos, length) == 0)) {
    out.insert(out.end(), p, p + at);
    return true;
  }
  // Otherwise the tag octets are kept and a minimal length is written for the new content.
  // Example: 30 80 02 01 05 00 00 becomes 30 03 02 01 05.
  out.insert(out.end(), p, p + tagLength);
  AppendLength(out, content.size());
  out.insert(out.end(), content.begin(), content.end());
  return true;
}

}  // namespace

RefHolder DefiniteLengthForm(const RefHolder& ber) {
  std::vector<uint8_t> out;
  size_t used = 0;
  // The input is returned unchanged when it is empty, malformed or too deep, or when the result
  // would not fit a 32-bit size.
  if (ber.empty() || !AppendDefinite(ber.data(), ber.size(), 0, out, used) || out.size() > UINT32_MAX) return ber;
  RefHolder definite = RefHolder::FromBytes(out.data(), static_cast<uint32_t>(out.size()));
  // A holder that could not be made at full size also yields the unchanged input.
  return definite.size() == out.size() ? definite : ber;
}
