// The e-seal decoder: a whole seal into its records, and every malformed input failing with a zeroed record.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "eseal.h"
#include "eseal_builder.h"
#include "seal_common.h"
#include "seal_test_support.h"

namespace {

// Copies of an EsealBuf's length bytes, as text or as raw bytes.
std::string Str(const EsealBuf& b) { return std::string(reinterpret_cast<const char*>(b.data), b.length); }
Bytes Of(const EsealBuf& b) { return Bytes(b.data, b.data + b.length); }

// A failed decode and a free must both leave every byte of the record zero, pointers and lengths
// included.
bool IsZero(const SESeal& seal) {
  SESeal zero{};
  return std::memcmp(&seal, &zero, sizeof seal) == 0;
}

// The list holds an RSA certificate followed by an SM2 certificate, the signing certificate is
// SM2, and there are three extensions: critical, not critical, and critical with an empty value.
EsealSpec FullSpec() {
  EsealSpec s;
  s.certList = {ReadBytes(FixturePath("pki/signer.der")), ReadBytes(FixturePath("pki/sm2-signer.der"))};
  s.signCert = ReadBytes(FixturePath("pki/sm2-signer.der"));
  s.exts = {{{0x2A, 0x03}, true, {1, 2, 3}}, {{0x2A, 0x04}, false, {4}}, {{0x2A, 0x05}, true, {}}};
  return s;
}

TEST(EsealDecode, FillsEveryRecordFromAWholeSeal) {
  EsealSpec spec = FullSpec();
  Bytes der = BuildSeal(spec);
  Bytes input = Concat({der, Bytes{0x00, 0x00, 0x30}});  // bytes after the element are not part of it
  SESeal seal{};
  ASSERT_EQ(eseal_stamp_decode(input.size(), &seal, input.data()), 0u);

  EXPECT_EQ(Of(seal.raw), der);
  EXPECT_EQ(seal.raw.data[seal.raw.length], 0);  // zero-terminated copy
  const SES_SealInfo& info = seal.sealInfo;
  EXPECT_EQ(Of(info.raw), BuildSealInfo(spec));
  EXPECT_EQ(Str(info.ID), "ES");
  EXPECT_EQ(info.version, 4);
  EXPECT_EQ(Str(info.Vid), "VRNQ-FIXTURE");
  EXPECT_EQ(Str(info.esID), "ES-0001");
  EXPECT_EQ(info.type, 1);
  EXPECT_EQ(Str(info.name), "测试专用章");
  // certList is an embedded first node whose next links the rest, here the SM2 certificate
  // followed by null.
  ASSERT_NE(info.certList.next, nullptr);
  EXPECT_EQ(info.certList.keyType, SEAL_KEY_RSA);
  EXPECT_EQ(info.certList.next->keyType, SEAL_KEY_SM2);
  EXPECT_EQ(Bytes(info.certList.der, info.certList.der + info.certList.length), spec.certList[0]);
  EXPECT_EQ(info.certList.next->next, nullptr);
  // The years come from the fixed time strings that BuildSealInfo writes.
  EXPECT_EQ(info.createDate.year, 2025);
  EXPECT_EQ(info.validEnd.year, 2035);
  EXPECT_EQ(Str(info.pictureType), "png");
  EXPECT_EQ(Of(info.pictureData), spec.picture);
  EXPECT_EQ(info.pictureWidth, 40);
  EXPECT_EQ(info.pictureHeight, 40);

  // Three extensions: the embedded node and two linked ones, in order.
  const ExtData* e = &info.extDatas;
  // Walks the chain in spec order, checking tag 6 for the OID and tag 4 for the value of each
  // node.
  for (const EsealExt& want : spec.exts) {
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->extnID.tag, 6);
    EXPECT_EQ(Of(e->extnID), want.oid);
    EXPECT_EQ(e->critical, want.critical ? 1 : 0);
    EXPECT_EQ(e->extnValue.tag, 4);
    EXPECT_EQ(Of(e->extnValue), want.value);
    e = e->next;
  }
  EXPECT_EQ(e, nullptr);

  EXPECT_EQ(seal.cert.keyType, SEAL_KEY_SM2);
  EXPECT_EQ(Of(seal.signatureAlgorithm), spec.signatureAlgorithm);
  // The BIT STRING's leading unused-bits octet is not counted in the 64 bytes of signature.
  EXPECT_EQ(seal.signData.length, 64);
  EXPECT_EQ(seal.signData.unusedBits, 0);
  EXPECT_EQ(Bytes(seal.signData.data, seal.signData.data + 64), spec.signature);

  // Freeing returns the record to all zero bytes.
  eseal_stamp_free(&seal);
  EXPECT_TRUE(IsZero(seal));
  eseal_stamp_free(&seal);  // a zeroed record frees again harmlessly
}

// With no extensions the embedded first node stays empty, and with no certificates its der stays
// null; an RSA signing certificate gives SEAL_KEY_RSA.
TEST(EsealDecode, OptionalPartsMayBeAbsent) {
  EsealSpec spec = FullSpec();
  spec.exts.clear();
  spec.certList.clear();
  spec.signCert = ReadBytes(FixturePath("pki/signer.der"));
  Bytes der = BuildSeal(spec);
  SESeal seal{};
  ASSERT_EQ(eseal_stamp_decode(der.size(), &seal, der.data()), 0u);
  EXPECT_EQ(seal.sealInfo.extDatas.extnID.length, 0);  // unused first node
  EXPECT_EQ(seal.sealInfo.extDatas.next, nullptr);
  EXPECT_EQ(seal.sealInfo.certList.der, nullptr);  // empty chain
  EXPECT_EQ(seal.cert.keyType, SEAL_KEY_RSA);
  eseal_stamp_free(&seal);
}

// signCert may hold DER, PEM with or without a trailing zero byte, or PEM of an SM2 key, and each
// decodes to the same DER as the fixture; a PEM cut at half its length makes the whole decode
// fail.
TEST(EsealDecode, TheSigningCertificateIsDerOrPem) {
  auto text = [](const std::string& name) { return ReadBytes(FixturePath("pki/" + name + ".pem")); };
  auto withZero = [](Bytes b) {
    b.push_back(0);
    return b;
  };
  Bytes rsa = ReadBytes(FixturePath("pki/signer.der")), sm2 = ReadBytes(FixturePath("pki/sm2-signer.der"));
  Bytes cutPem = text("signer");
  cutPem.resize(cutPem.size() / 2);
  const struct {
    const char* what;
    Bytes signCert;
    Bytes der;  // of the decoded certificate; empty where the decoding fails
    int keyType;
  } cases[] = {
      {"DER", rsa, rsa, SEAL_KEY_RSA},
      {"PEM", text("signer"), rsa, SEAL_KEY_RSA},
      {"PEM with its zero", withZero(text("signer")), rsa, SEAL_KEY_RSA},
      {"PEM of an SM2 key", text("sm2-signer"), sm2, SEAL_KEY_SM2},
      {"PEM cut short", cutPem, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EsealSpec spec = FullSpec();
    spec.signCert = c.signCert;
    Bytes der = BuildSeal(spec);
    SESeal seal{};
    // An empty expected DER marks the failing case, whose record must stay zero.
    if (c.der.empty()) {
      EXPECT_EQ(eseal_stamp_decode(der.size(), &seal, der.data()), ES_ERR_FAILED);
      EXPECT_TRUE(IsZero(seal));
      continue;
    }
    ASSERT_EQ(eseal_stamp_decode(der.size(), &seal, der.data()), 0u);
    EXPECT_EQ(Bytes(seal.cert.der, seal.cert.der + seal.cert.length), c.der);
    EXPECT_EQ(seal.cert.keyType, c.keyType);
    eseal_stamp_free(&seal);
  }
}

// Each case breaks one part of an otherwise valid full seal; the builder still produces
// well-formed DER, so the failure comes from the decoder's own checks of that part.
TEST(EsealDecode, MalformedSealsFailWithAZeroedRecord) {
  Bytes cert = ReadBytes(FixturePath("pki/signer.der"));
  const struct {
    const char* what;
    std::function<void(EsealSpec&)> change;
  } kCases[] = {
      {"critical flag omitted", [](EsealSpec& s) { s.exts[1].omitCritical = true; }},
      {"signData not a BIT STRING", [](EsealSpec& s) { s.signDataAsOctetString = true; }},
      {"signing certificate unparsable", [](EsealSpec& s) { s.signCert = Bytes(100, 0x30); }},
      {"bad certificate first in the list", [](EsealSpec& s) { s.certList.insert(s.certList.begin(), Bytes(50, 7)); }},
      {"bad certificate last in the list", [](EsealSpec& s) { s.certList.push_back(Bytes{0x30, 0x00}); }},
      {"list element not an OCTET STRING",
       [&](EsealSpec& s) { s.certListRaw = Tlv(0x30, Concat({Tlv(0x04, cert), Tlv(0x02, {1})})); }},
      {"list not a SEQUENCE", [&](EsealSpec& s) { s.certListRaw = Tlv(0x31, {}); }},
  };
  for (const auto& c : kCases) {
    EsealSpec spec = FullSpec();
    c.change(spec);
    Bytes der = BuildSeal(spec);
    SESeal seal{};
    EXPECT_EQ(eseal_stamp_decode(der.size(), &seal, der.data()), ES_ERR_FAILED) << c.what;
    EXPECT_TRUE(IsZero(seal)) << c.what;
  }
}

// Every proper prefix, from zero bytes to one byte short of the whole, must fail and leave the
// record zero.
TEST(EsealDecode, TruncatedAndGarbageInputFails) {
  Bytes der = BuildSeal(FullSpec());
  for (size_t n = 0; n < der.size(); n++) {
    SESeal seal{};
    ASSERT_EQ(eseal_stamp_decode(n, &seal, der.data()), ES_ERR_FAILED) << n;
    ASSERT_TRUE(IsZero(seal)) << n;
  }
  // A length past the input, a length of nine octets, a SEQUENCE of empty members and a
  // non-SEQUENCE all fail.
  const Bytes kGarbage[] = {
      {0x30, 0x84, 0xFF, 0xFF, 0xFF, 0xFF},           // length past the input
      {0x30, 0x89, 1, 2, 3, 4, 5, 6, 7, 8, 9},        // length of nine octets
      {0x30, 0x02, 0x30, 0x00},                       // empty members
      {0x04, 0x00},                                   // not a SEQUENCE
  };
  for (const Bytes& g : kGarbage) {
    SESeal seal{};
    EXPECT_EQ(eseal_stamp_decode(g.size(), &seal, g.data()), ES_ERR_FAILED);
    EXPECT_TRUE(IsZero(seal));
  }
  SESeal seal{};
  // A null record or a null data pointer is also refused with ES_ERR_FAILED.
  EXPECT_EQ(eseal_stamp_decode(der.size(), nullptr, der.data()), ES_ERR_FAILED);
  EXPECT_EQ(eseal_stamp_decode(der.size(), &seal, nullptr), ES_ERR_FAILED);
}

}  // namespace
