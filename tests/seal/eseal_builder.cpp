/*
 * Assembles SESeal test inputs as DER bytes. Tlv wraps content in a one-byte tag and a
 * shortest-form definite length, and Concat joins parts. BuildSealInfo takes an EsealSpec and
 * nests the header, esId, property and picture inside one SEQUENCE, adding a [0] extension list
 * only when extensions exist. BuildSeal appends the signInfo after the seal info, and Base64
 * encodes bytes through OpenSSL.
 */
#include "eseal_builder.h"

#include <openssl/evp.h>

Bytes Tlv(uint8_t tag, const Bytes& content) {
  Bytes out{tag};
  size_t n = content.size();
  if (n < 0x80) {
    out.push_back(static_cast<uint8_t>(n));
  } else {
    Bytes len;
    // Length octets come out big-endian with no leading zero, so 200 gives 81 C8 and 256 gives 82
    // 01 00.
    for (size_t v = n; v; v >>= 8) len.insert(len.begin(), static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(0x80 | len.size()));
    out.insert(out.end(), len.begin(), len.end());
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

namespace {

Bytes Text(uint8_t tag, const std::string& s) { return Tlv(tag, Bytes(s.begin(), s.end())); }

Bytes Int(int v) {
  Bytes b;
  // The value starts as four big-endian bytes, and leading zeros are dropped while the next byte's
  // top bit is clear, so 40 encodes as 28 and 128 as 00 80.
  for (int i = 0; i < 4; i++) b.insert(b.begin(), static_cast<uint8_t>(v >> (8 * i)));
  while (b.size() > 1 && b[0] == 0 && !(b[1] & 0x80)) b.erase(b.begin());
  return Tlv(0x02, b);
}

}  // namespace

Bytes BuildSealInfo(const EsealSpec& s) {
  Bytes header = Tlv(0x30, Concat({Text(0x16, s.id), Int(s.version), Text(0x16, s.vid)}));
  Bytes certs;
  for (const Bytes& c : s.certList) certs = Concat({certs, Tlv(0x04, c)});
  Bytes certList = s.certListRaw.empty() ? Tlv(0x30, certs) : s.certListRaw;
  Bytes property = Tlv(0x30, Concat({Int(s.type), Text(0x0C, s.name), certList, Text(0x17, "250101000000Z"),
                                     Text(0x17, "250101000000Z"), Text(0x18, "20350101000000Z")}));
  Bytes picture = Tlv(0x30, Concat({Text(0x16, s.pictureType), Tlv(0x04, s.picture), Int(s.width), Int(s.height)}));
  Bytes body = Concat({header, Text(0x16, s.esId), property, picture});
  if (!s.exts.empty()) {
    Bytes list;
    for (const EsealExt& e : s.exts) {
      // Leaving the BOOLEAN out entirely builds an extension that the decoder refuses.
      Bytes critical = e.omitCritical ? Bytes{} : Tlv(0x01, {static_cast<uint8_t>(e.critical ? 0xFF : 0)});
      list = Concat({list, Tlv(0x30, Concat({Tlv(0x06, e.oid), critical, Tlv(0x04, e.value)}))});
    }
    body = Concat({body, Tlv(0xA0, Tlv(0x30, list))});
  }
  return Tlv(0x30, body);
}

Bytes BuildSeal(const EsealSpec& s) {
  // The BIT STRING gets a zero unused-bits octet in front of the signature.
  Bytes signData = s.signDataAsOctetString ? Tlv(0x04, s.signature) : Tlv(0x03, Concat({{0x00}, s.signature}));
  Bytes signInfo = Tlv(0x30, Concat({Tlv(0x04, s.signCert), Tlv(0x06, s.signatureAlgorithm), signData}));
  return Tlv(0x30, Concat({BuildSealInfo(s), signInfo}));
}

std::string Base64(const Bytes& data) {
  // The buffer has room for 4 * ceil(n / 3) characters plus the NUL that EVP_EncodeBlock writes,
  // and is trimmed to the count it returns.
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(), static_cast<int>(data.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}
