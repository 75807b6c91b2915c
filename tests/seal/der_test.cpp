// The DER splitter and builder, the BER reader, the SM2 signature value and the unpacking of packages.
#include <cctype>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "ber_decoder.h"
#include "der.h"
#include "p7_sign.h"
#include "seal_test_support.h"
#include "seal_verify.h"
#include "signed_pdf_document.h"

namespace {

TEST(SplitDerTlv, CoversTheBufferOrStopsAtTheMalformedElement) {
  const struct {
    const char* hex;
    int result;
    size_t elements;
  } cases[] = {
      {"", 1, 0},
      {"3003020105", 1, 1},
      {"30030201050400", 1, 2},
      {"3000000000000000", 1, 4},      // zero padding splits as empty elements
      {"30000000000000", 0, 3},        // an odd last zero byte
      {"0482010041", 0, 0},            // a long-form length beyond the buffer
      {"300004820100", 0, 1},          // length octets reaching the end
      {"0489010000000000000000", 0, 0},  // nine length octets
      {"04810141", 1, 1},
  };
  for (const auto& c : cases) {
    Bytes bytes = Hex(c.hex);
    std::vector<TlvNode> nodes;
    EXPECT_EQ(SplitDerTlv(bytes.data(), static_cast<uint32_t>(bytes.size()), nodes), c.result) << c.hex;
    EXPECT_EQ(nodes.size(), c.elements) << c.hex;
  }
}

TEST(BuildDerTlv, WritesTheShortestLength) {
  const struct {
    uint32_t length;
    const char* header;
  } cases[] = {{100, "a064"}, {200, "a081c8"}, {256, "a0820100"}, {65536, "a083010000"}};
  for (const auto& c : cases) {
    RefHolder content(RefBuffer::CreateSized(c.length));
    std::fill(content.data(), content.data() + c.length, 0x41);
    RefHolder element = BuildDerTlv(0xA0, content, c.length);
    std::string header = c.header;
    ASSERT_EQ(element.size(), header.size() / 2 + c.length);
    EXPECT_EQ(ToHex(element.data(), header.size() / 2), header);
    EXPECT_EQ(element.data()[element.size() - 1], 0x41);
  }
}

TEST(BerDecoder, ReadsAnAlgorithmIdentifier) {
  Bytes sha256 = Hex("300d06096086480165030402010500");
  BerDecoder* d = BerDecoder::Create(static_cast<int>(sha256.size()), sha256.data());
  int* arcs = nullptr;
  int count = 0;
  EXPECT_EQ(d->Scanf("{On}", &arcs, &count), 0);
  ASSERT_EQ(count, 9);
  EXPECT_EQ(arcs[2], 840);
  EXPECT_EQ(arcs[8], 1);
  std::free(arcs);
  BerDecoder::Free(d);

  // Without the NULL the call ends at the end of data, with the OID already stored.
  Bytes noNull = Hex("300b0609608648016503040201");
  d = BerDecoder::Create(static_cast<int>(noNull.size()), noNull.data());
  arcs = nullptr;
  EXPECT_EQ(d->Scanf("{On}", &arcs, &count), -2);
  EXPECT_EQ(count, 9);
  std::free(arcs);
  BerDecoder::Free(d);
}

TEST(BerDecoder, RefusesOidsThatDoNotFit) {
  const char* cases[] = {
      "0606788fffffff7f",  // an arc beyond 31 bits
      "06022a86",          // an arc cut off by the end of the content
      "0601ff",            // a first arc above 2
  };
  for (const char* hex : cases) {
    Bytes bytes = Hex(hex);
    BerDecoder* d = BerDecoder::Create(static_cast<int>(bytes.size()), bytes.data());
    int* arcs = nullptr;
    int count = 0;
    EXPECT_EQ(d->Scanf("O", &arcs, &count), -1) << hex;
    std::free(arcs);
    BerDecoder::Free(d);
  }
  Bytes many = {0x06, 60, 0x2a};
  many.resize(62, 0x01);  // 61 arcs
  BerDecoder* d = BerDecoder::Create(static_cast<int>(many.size()), many.data());
  int* arcs = nullptr;
  int count = 0;
  EXPECT_EQ(d->Scanf("O", &arcs, &count), -1);
  std::free(arcs);
  BerDecoder::Free(d);
}

TEST(BerDecoder, ReadsTagNumbersOfUpToFourContinuationOctets) {
  const struct {
    const char* hex;
    int tag;
    int octets;  // identifier octets read; 0 where the call fails
  } cases[] = {
      {"", -2, 0},
      {"02", 2, 1},
      {"bf1e", 30, 2},
      {"1f8101", 129, 3},
      {"1f8180808001", (1 << 28) | 1, 6},   // four continuation octets and the final one
      {"1f87ffffff7f", INT32_MAX, 6},
      {"1f8fffffff7f", -1, 0},              // a number beyond the result's range
      {"1f818080808001", -1, 0},            // five continuation octets
      {"1f8181", -1, 0},                    // cut off by the end of the data
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    Bytes bytes = Hex(c.hex);
    const uint8_t none = 0;
    BerDecoder* d = BerDecoder::Create(static_cast<int>(bytes.size()), bytes.empty() ? &none : bytes.data());
    int count = 0;
    uint8_t classBits = 0, raw[BerDecoder::kMaxTagOctets] = {};
    EXPECT_EQ(d->GetTag(&count, &classBits, true, raw), c.tag);  // a peek first
    EXPECT_EQ(d->GetTag(&count, &classBits, false, raw), c.tag);
    if (c.octets) {
      EXPECT_EQ(count, c.octets);
      EXPECT_EQ(ToHex(raw, count), c.hex);
      EXPECT_EQ(classBits, bytes[0] & 0xE0);
    } else if (!bytes.empty()) {  // a refused number leaves the reader where it was
      uint8_t first = 0;
      EXPECT_EQ(d->Read(1, &first), 1);
      EXPECT_EQ(first, bytes[0]);
    }
    BerDecoder::Free(d);
  }
  // The longest identifier with the longest length: an element of eleven header octets.
  Bytes element = Hex("1f81808080018400000001" "41");
  BerDecoder* d = BerDecoder::Create(static_cast<int>(element.size()), element.data());
  uint8_t* block = nullptr;
  int length = 0;
  EXPECT_EQ(d->GetElement(&block, &length), 0);
  EXPECT_EQ(ToHex(block, length), ToHex(element.data(), element.size()));
  std::free(block);
  BerDecoder::Free(d);
}

TEST(BerDecoder, ScanfTakesEachLetterAsItsType) {
  // SEQUENCE { INTEGER -2, BOOLEAN TRUE, BIT STRING (4 unused), OCTET STRING "ab", [1] "x" }
  Bytes bytes = Hex("30110201fe0101ff030204f0040261628101780500");
  BerDecoder* d = BerDecoder::Create(static_cast<int>(bytes.size()), bytes.data());
  int value = 0, bitCount = 0, textLength = 0, tag = 0, elementLength = 0;
  char boolean = 0, classBits = 0;
  char *bits = nullptr, *text = nullptr;
  uint8_t* element = nullptr;
  EXPECT_EQ(d->Scanf("{ibBotx$", &value, &boolean, &bits, &bitCount, &text, &textLength, &tag, &classBits, &element,
                     &elementLength),
            0);
  EXPECT_EQ(value, -2);
  EXPECT_EQ(static_cast<uint8_t>(boolean), 0xFF);
  EXPECT_EQ(bitCount, 4);
  EXPECT_EQ(static_cast<uint8_t>(bits[0]), 0xF0);
  EXPECT_EQ(std::string(text, textLength), "ab");
  EXPECT_EQ(tag, 1);
  EXPECT_EQ(static_cast<uint8_t>(classBits), 0x80);
  EXPECT_EQ(ToHex(element, elementLength), "0500");
  std::free(bits);
  std::free(text);
  std::free(element);
  BerDecoder::Free(d);
}

TEST(DecodeSm2SignatureDer, PlacesIntegersRightAligned) {
  std::string r31(62, 'a'), s33 = "00" + std::string(64, 'b');
  Bytes ok = Hex("3044021f" + r31 + "0221" + s33);
  std::vector<uint8_t> rs;
  ASSERT_EQ(DecodeSm2SignatureDer(static_cast<uint32_t>(ok.size()), ok.data(), rs), 0);
  ASSERT_EQ(rs.size(), 64u);
  EXPECT_EQ(ToHex(rs.data(), 64), "00" + r31 + std::string(64, 'b'));

  const std::string bad[] = {
      "3045021f" + r31 + "0221" + s33,  // SEQUENCE length does not match
      "3044041f" + r31 + "0221" + s33,  // not an INTEGER
      "3006020101020501",               // s beyond the given length
  };
  for (const auto& hex : bad) {
    Bytes b = Hex(hex);
    std::vector<uint8_t> out;
    EXPECT_EQ(DecodeSm2SignatureDer(static_cast<uint32_t>(b.size()), b.data(), out), 1) << hex;
    EXPECT_EQ(out, std::vector<uint8_t>(64, 0));
  }
}

// The package of a voucher's first signature.
RefHolder PackageOf(const std::string& voucher, const char* field) {
  std::string path = WindowsPath(FixturePath("vouchers/" + voucher));
  SignedPdfDocument doc(RefHolder::FromText(path), 1, 0);
  doc.Load(path.c_str());
  return get_field_p7package(&doc, RefHolder::FromText(field));
}

TEST(UnPack, TakesThePackagesOfTheFixtures) {
  const struct {
    const char* voucher;
    const char* field;
    const char* digest;
    uint8_t isRsa;
    size_t messageDigest;
    const char* cert;
  } cases[] = {
      {"rsa-sha256.pdf", "sign01_2025", "sha256", 1, 32, "signer.der"},
      {"rsa-sha1.pdf", "sign01", "sha1", 1, 20, "signer.der"},
      {"rsa-sha512.pdf", "sign01", "sha512", 1, 64, "signer.der"},
      {"rsa-sha384.pdf", "sign01", "sha384", 1, 48, "signer.der"},
      {"rsa-md5.pdf", "sign01", "md5", 1, 16, "signer.der"},
      {"rsa-no-attrs.pdf", "sign01", "sha256", 1, 0, "signer.der"},
      {"sm2-sm3.pdf", "sm2sign_01", "sm3", 0, 32, "sm2-signer.der"},
      {"pdfsig-rsa.pdf", "pdfsig01", "sha256", 1, 32, "signer.der"},
      {"cms-stream.pdf", "cms01", "sha256", 1, 32, "signer.der"},
      {"cms-keyid.pdf", "cms01", "sha256", 1, 32, "signer.der"},
      {"cms-cades.pdf", "cms01", "sha256", 1, 32, "signer.der"},
  };
  for (const auto& c : cases) {
    RefHolder package = PackageOf(c.voucher, c.field);
    ASSERT_GT(package.size(), 1000u) << c.voucher;  // the placeholder's zero padding included
    RefHolder attrs, digest, cert, messageDigest, signature;
    uint8_t isRsa = 9;
    ASSERT_TRUE(p7Sign::UnPack(package, attrs, digest, cert, messageDigest, signature, isRsa)) << c.voucher;
    EXPECT_EQ(digest.text(), c.digest) << c.voucher;
    EXPECT_EQ(isRsa, c.isRsa) << c.voucher;
    EXPECT_EQ(messageDigest.size(), c.messageDigest) << c.voucher;
    EXPECT_EQ(attrs.empty(), c.messageDigest == 0) << c.voucher;
    if (!attrs.empty()) {
      EXPECT_EQ(attrs.data()[0], 0xA0) << c.voucher;
    }
    Bytes expected = ReadBytes(FixturePath(std::string("pki/") + c.cert));
    EXPECT_EQ(Bytes(cert.data(), cert.data() + cert.size()), expected) << c.voucher;
    EXPECT_GE(signature.size(), 64u) << c.voucher;
  }
}

TEST(UnPack, RefusesCutPackagesWithoutCrashing) {
  RefHolder package = PackageOf("rsa-sha256.pdf", "sign01_2025");
  std::vector<TlvNode> top;
  SplitDerTlv(package.data(), package.size(), top);
  ASSERT_FALSE(top.empty());
  uint32_t bare = static_cast<uint32_t>(top[0].length) + 4;  // the ContentInfo with its 4-byte header
  for (uint32_t n = 0; n < bare; n++) {
    RefHolder attrs, digest, cert, messageDigest, signature;
    uint8_t isRsa = 0;
    EXPECT_FALSE(p7Sign::UnPack(RefHolder::FromBytes(package.data(), n), attrs, digest, cert, messageDigest,
                                signature, isRsa))
        << n;
  }
  RefHolder attrs, digest, cert, messageDigest, signature;
  uint8_t isRsa = 0;
  EXPECT_TRUE(p7Sign::UnPack(RefHolder::FromBytes(package.data(), bare), attrs, digest, cert, messageDigest,
                             signature, isRsa));
}

// One DER element of the given tag around content.
Bytes Tlv(uint8_t tag, const Bytes& content) {
  RefHolder e = BuildDerTlv(tag, RefHolder::FromBytes(content.data(), static_cast<uint32_t>(content.size())),
                            static_cast<uint32_t>(content.size()));
  return Bytes(e.data(), e.data() + e.size());
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A package of the firm's shape, signed with the fixture signer over the attributes in their SET OF form;
// by default the sid names nothing and the set holds the signer's certificate alone.
RefHolder SignedPackage(const Bytes& messageDigest, const Bytes& sid = Tlv(0x30, {}),
                        const Bytes& certificates = ReadBytes(FixturePath("pki/signer.der")),
                        const Bytes& extraAttributes = {}) {
  const Bytes sha256 = Tlv(0x30, Join({Hex("0609608648016503040201"), Hex("0500")}));
  const Bytes attrs = Join({
      Tlv(0x30, Join({Hex("06092A864886F70D010903"), Tlv(0x31, Hex("06092A864886F70D010701"))})),
      Tlv(0x30, Join({Hex("06092A864886F70D010905"), Tlv(0x31, Tlv(0x17, Bytes(13, '0')))})),
      extraAttributes,
      Tlv(0x30, Join({Hex("06092A864886F70D010904"), Tlv(0x31, Tlv(0x04, messageDigest))})),
  });
  EVP_PKEY* key = LoadKey("signer");
  Bytes signature = OpenSslSign(key, EVP_sha256(), Tlv(0x31, attrs));
  EVP_PKEY_free(key);
  Bytes signerInfo = Tlv(0x30, Join({Hex("020101"), sid, sha256, Tlv(0xA0, attrs),
                                     Tlv(0x30, Hex("06092A864886F70D0101010500")), Tlv(0x04, signature)}));
  Bytes signedData = Tlv(0x30, Join({Hex("020101"), Tlv(0x31, sha256), Tlv(0x30, Hex("06092A864886F70D010701")),
                                     Tlv(0xA0, certificates), Tlv(0x31, signerInfo)}));
  Bytes package = Tlv(0x30, Join({Hex("06092A864886F70D010702"), Tlv(0xA0, signedData)}));
  return RefHolder::FromBytes(package.data(), static_cast<uint32_t>(package.size()));
}

TEST(VerifyP7Signature, BindsTheContentThroughTheMessageDigest) {
  const Bytes content = {'v', 'o', 'u', 'c', 'h', 'e', 'r'};
  const RefHolder bytes = RefHolder::FromBytes(content.data(), static_cast<uint32_t>(content.size()));
  Bytes digest(32);
  SHA256(content.data(), content.size(), digest.data());
  EXPECT_TRUE(VerifyP7Signature(SignedPackage(digest), bytes, RefHolder()));
  digest[0] ^= 1;  // the digest of another content
  EXPECT_FALSE(VerifyP7Signature(SignedPackage(digest), bytes, RefHolder()));
  EXPECT_FALSE(VerifyP7Signature(SignedPackage({}), bytes, RefHolder()));  // an empty one binds nothing
}

// The sid of a certificate: IssuerAndSerialNumber, read from its TBS with the splitter under test's
// neighbour (OpenSSL would do, but the TBS fields are plain to see this way).
Bytes IssuerAndSerial(const Bytes& der) {
  std::vector<TlvNode> cert, tbs;
  SplitDerTlv(der.data(), static_cast<uint32_t>(der.size()), cert);
  std::vector<TlvNode> parts;
  SplitDerTlv(cert[0].content.data(), cert[0].content.size(), parts);
  SplitDerTlv(parts[0].content.data(), parts[0].content.size(), tbs);
  auto whole = [](const TlvNode& n) { return Tlv(n.tag, Bytes(n.content.data(), n.content.data() + n.length)); };
  return Tlv(0x30, Join({whole(tbs[3]), whole(tbs[1])}));  // tbs: [0] version, serial, algorithm, issuer
}

TEST(UnPack, TakesTheCertificateTheSignerInfoNames) {
  const Bytes signer = ReadBytes(FixturePath("pki/signer.der"));
  const Bytes ca = ReadBytes(FixturePath("pki/operation-ca01.der"));
  const Bytes root = ReadBytes(FixturePath("pki/root.der"));
  // The signer's subject key identifier, read by OpenSSL.
  const uint8_t* p = signer.data();
  X509* x509 = d2i_X509(nullptr, &p, static_cast<long>(signer.size()));
  ASSERT_NE(x509, nullptr);
  const ASN1_OCTET_STRING* ski = X509_get0_subject_key_id(x509);
  ASSERT_NE(ski, nullptr);
  const Bytes keyId(ski->data, ski->data + ski->length);
  X509_free(x509);
  Bytes digest(32);
  const Bytes content = {'v'};
  SHA256(content.data(), content.size(), digest.data());
  const RefHolder bytes = RefHolder::FromBytes(content.data(), 1);
  const struct {
    const char* what;
    Bytes sid;
    Bytes certificates;
    bool unpacks;
    const Bytes* taken;
  } cases[] = {
      {"CA first, named by issuer and serial", IssuerAndSerial(signer), Join({ca, root, signer}), true, &signer},
      {"named by key id", Tlv(0x80, keyId), Join({ca, signer, root}), true, &signer},
      {"only one, named", IssuerAndSerial(signer), signer, true, &signer},
      {"only one, not named", IssuerAndSerial(ca), signer, true, &signer},
      {"several, none named", IssuerAndSerial(root), Join({ca, signer}), false, nullptr},
      {"several, sid of an unknown form", Tlv(0x04, Hex("01")), Join({ca, signer}), false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RefHolder package = SignedPackage(digest, c.sid, c.certificates);
    RefHolder attrs, name, cert, messageDigest, signature;
    uint8_t isRsa = 0;
    ASSERT_EQ(p7Sign::UnPack(package, attrs, name, cert, messageDigest, signature, isRsa), c.unpacks);
    if (!c.unpacks) continue;
    EXPECT_EQ(Bytes(cert.data(), cert.data() + cert.size()), *c.taken);
    EXPECT_TRUE(VerifyP7Signature(package, bytes, RefHolder()));
  }
}

TEST(UnPack, FindsTheMessageDigestAmongAnyNumberOfAttributes) {
  Bytes digest(32);
  const Bytes content = {'v'};
  SHA256(content.data(), content.size(), digest.data());
  const RefHolder bytes = RefHolder::FromBytes(content.data(), 1);
  // signingCertificateV2 and two more attributes before the digest: six in all.
  const Bytes extra = Join({Tlv(0x30, Join({Hex("060B2A864886F70D010910022F"), Tlv(0x31, Tlv(0x30, {}))})),
                            Tlv(0x30, Join({Hex("06092A864886F70D01090F"), Tlv(0x31, Tlv(0x30, {}))})),
                            Tlv(0x30, Join({Hex("06092A864886F70D010906"), Tlv(0x31, Tlv(0x30, {}))}))});
  RefHolder package = SignedPackage(digest, Tlv(0x30, {}), ReadBytes(FixturePath("pki/signer.der")), extra);
  RefHolder attrs, name, cert, messageDigest, signature;
  uint8_t isRsa = 0;
  ASSERT_TRUE(p7Sign::UnPack(package, attrs, name, cert, messageDigest, signature, isRsa));
  EXPECT_EQ(Bytes(messageDigest.data(), messageDigest.data() + messageDigest.size()), digest);
  EXPECT_TRUE(VerifyP7Signature(package, bytes, RefHolder()));
}

TEST(DefiniteLengthForm, ReplacesIndefiniteLengthsAndKeepsTheRest) {
  const struct {
    const char* ber;
    const char* definite;  // empty: malformed, handed back as it was
  } cases[] = {
      {"3080020101000000", "3003020101"},                  // padding after the end-of-contents is dropped
      {"30800480020101000000", ""},                        // a primitive element cannot be indefinite
      {"3080A08031800401AA00000000000000", "3007A0053103" "0401AA"},  // nested, each closed by its own EOC
      {"3082000302010100", "30820003020101"},              // no indefinite length: bytes kept (non-minimal too)
      {"30053080020101", ""},                              // an EOC missing inside a definite element
      {"308002", ""},                                      // cut
  };
  for (const auto& c : cases) {
    Bytes in = Hex(c.ber);
    RefHolder out = DefiniteLengthForm(RefHolder::FromBytes(in.data(), static_cast<uint32_t>(in.size())));
    std::string expected = *c.definite ? c.definite : c.ber;
    for (char& ch : expected) ch = static_cast<char>(std::tolower(ch));
    EXPECT_EQ(ToHex(out.data(), out.size()), expected) << c.ber;
  }
  // Deeper than any package: left as it is, without exhausting the stack.
  Bytes deep;
  for (int i = 0; i < 10000; i++) deep.insert(deep.end(), {0x30, 0x80});
  RefHolder out = DefiniteLengthForm(RefHolder::FromBytes(deep.data(), static_cast<uint32_t>(deep.size())));
  EXPECT_EQ(out.size(), deep.size());
}

}  // namespace
