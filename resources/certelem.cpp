// Host tool of the build: writes a DER certificate as a serialized certificate-store element, the bytes of a
// certificate resource: the SHA-1 hash property (3) and then the certificate (32), each as
// {id, 1, length, data} with 32-bit little-endian numbers.
// Usage: tavrin_certelem <certificate.der> <SHA-1 as 40 hex digits> <element file>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A DER certificate is one SEQUENCE that fills the file.
bool IsOneDerSequence(const std::vector<uint8_t>& der) {
  if (der.size() < 2 || der[0] != 0x30) return false;
  size_t length = der[1], head = 2;
  if (length & 0x80) {
    size_t bytes = length & 0x7F;
    if (bytes == 0 || bytes > 4 || der.size() < 2 + bytes) return false;
    length = 0;
    for (size_t i = 0; i < bytes; ++i) length = (length << 8) | der[2 + i];
    head += bytes;
  }
  return head + length == der.size();
}

bool ParseHex(const std::string& hex, std::vector<uint8_t>& bytes) {
  if (hex.size() != 40) return false;
  for (size_t i = 0; i < hex.size(); i += 2) {
    unsigned value = 0;
    if (std::sscanf(hex.c_str() + i, "%2x", &value) != 1) return false;
    bytes.push_back(static_cast<uint8_t>(value));
  }
  return true;
}

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutProperty(std::vector<uint8_t>& out, uint32_t id, const std::vector<uint8_t>& data) {
  PutU32(out, id);
  PutU32(out, 1);
  PutU32(out, static_cast<uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: tavrin_certelem <certificate.der> <sha1 hex> <element file>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<uint8_t> der((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!IsOneDerSequence(der)) {
    std::fprintf(stderr, "tavrin_certelem: %s is not a DER certificate\n", argv[1]);
    return 1;
  }
  std::vector<uint8_t> hash;
  if (!ParseHex(argv[2], hash)) {
    std::fprintf(stderr, "tavrin_certelem: %s is not a SHA-1 in hex\n", argv[2]);
    return 1;
  }
  std::vector<uint8_t> element;
  PutProperty(element, 3, hash);
  PutProperty(element, 32, der);
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(element.data()), static_cast<std::streamsize>(element.size()));
  if (!out.good()) {
    std::fprintf(stderr, "tavrin_certelem: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
