// Builds e-seal structures (SESeal DER) for the tests and the demo key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct EsealExt {
  Bytes oid;  // content octets
  bool critical = false;
  Bytes value;
  bool omitCritical = false;
};

struct EsealSpec {
  std::string id = "ES", vid = "VRNQ-FIXTURE", esId = "ES-0001", name = "测试专用章", pictureType = "png";
  int version = 4, type = 1, width = 40, height = 40;
  Bytes picture = {0x89, 'P', 'N', 'G'};
  std::vector<Bytes> certList;  // DER certificates
  Bytes certListRaw;            // when set, the whole certList element as given
  std::vector<EsealExt> exts;
  Bytes signCert;               // DER
  Bytes signatureAlgorithm = {0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x83, 0x75};  // SM2 with SM3
  Bytes signature = Bytes(64, 0x5A);
  bool signDataAsOctetString = false;
};

Bytes Tlv(uint8_t tag, const Bytes& content);
Bytes Concat(std::initializer_list<Bytes> parts);
Bytes BuildSealInfo(const EsealSpec& spec);
Bytes BuildSeal(const EsealSpec& spec);
std::string Base64(const Bytes& data);
