// Layout of the resource section, shared by the build's packer (pack/rcpack.cpp) and the layer's reader.
//
// Blob: magic (8 bytes), u32 entry count, the entries, then the data. Entry: u16 type length, type,
// u16 name length, name, u64 offset, u64 size (offset from the blob's start). Numbers little-endian.
// Types and names are keys: "#<decimal>" for a number, upper-case ASCII otherwise.
// The version record is the resource "#16" "#1": u16[4] file version (a.b.c.d), u16 language,
// u16 code page, u32 string count, then per string u16 key length, key, u32 value length, value (UTF-8).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace rsrc {

inline constexpr const char* kSection = ".tavrin.rsrc";
inline constexpr char kMagic[8] = {'T', 'V', 'R', 'S', 'R', 'C', '1', '\0'};
inline constexpr unsigned kVersionType = 16;
inline constexpr unsigned kVersionId = 1;
inline constexpr uint16_t kDefaultLanguage = 0x0804;  // Chinese (PRC)
inline constexpr uint16_t kDefaultCodePage = 1200;    // Unicode

inline std::string NumberKey(unsigned n) { return "#" + std::to_string(n); }

// The key of a type or name as written in the build ("ZIPRES", "bin", "129"); empty when it is not valid.
inline std::string KeyOf(std::string_view text) {
  if (text.empty() || text.size() > 255) return {};
  bool digits = true;
  for (char c : text) digits = digits && c >= '0' && c <= '9';
  if (digits) {
    if (text.size() > 5) return {};
    unsigned n = std::stoul(std::string(text));
    return n <= 0xFFFF ? NumberKey(n) : std::string();
  }
  std::string key;
  for (char c : text) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return {};
    key += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
  }
  return key;
}

class Writer {
 public:
  void U16(uint16_t v) { Raw(&v, 2); }
  void U32(uint32_t v) { Raw(&v, 4); }
  void U64(uint64_t v) { Raw(&v, 8); }
  void Raw(const void* p, size_t n) {
    auto b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  }
  std::vector<uint8_t> out;
};

// Reads a byte range that may be malformed: every read is checked, a short one clears ok().
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : p_(data), n_(size) {}
  uint16_t U16() { uint16_t v = 0; Raw(&v, 2); return v; }
  uint32_t U32() { uint32_t v = 0; Raw(&v, 4); return v; }
  uint64_t U64() { uint64_t v = 0; Raw(&v, 8); return v; }
  std::string Text(size_t len) {
    std::string s;
    if (!Need(len)) return s;
    s.assign(reinterpret_cast<const char*>(p_ + pos_), len);
    pos_ += len;
    return s;
  }
  void Raw(void* dst, size_t len) {
    if (!Need(len)) return;
    std::memcpy(dst, p_ + pos_, len);
    pos_ += len;
  }
  bool ok() const { return ok_; }
  size_t pos() const { return pos_; }

 private:
  bool Need(size_t len) {
    if (!ok_ || len > n_ - pos_) ok_ = false;
    return ok_;
  }
  const uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace rsrc
