// The e-seal structure (SESeal) of a USB key, decoded from DER into zero-terminated copies and parsed
// certificates. Every record is zero before decoding; freeing a zeroed record does nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include <mbedtls/x509.h>

#include "seal_cert.h"

struct EsealBuf {
  int tag;
  int length;
  uint8_t* data;  // length + 1 bytes for strings read from the structure
};

struct EsealBitString {
  int length;  // bytes
  int unusedBits;
  uint8_t* data;
};

struct ExtData {
  EsealBuf extnID;  // tag 6; a node with an empty extnID is unused
  int critical;
  EsealBuf extnValue;  // tag 4
  ExtData* next;
};

struct SES_SealInfo {
  EsealBuf raw;
  EsealBuf ID;
  int version;
  EsealBuf Vid;
  EsealBuf esID;
  int type;
  EsealBuf name;
  SealCert certList;  // the certificates the seal is bound to
  mbedtls_x509_time createDate, validStart, validEnd;
  EsealBuf pictureType;
  EsealBuf pictureData;
  int pictureWidth, pictureHeight;
  ExtData extDatas;
};

struct SESeal {
  EsealBuf raw;
  SES_SealInfo sealInfo;
  SealCert cert;  // the seal maker's signing certificate
  EsealBuf signatureAlgorithm;
  EsealBitString signData;
};

// 0 or ES_ERR_FAILED; on failure the record is freed and zeroed.
uint32_t eseal_stamp_decode(size_t length, SESeal* seal, const uint8_t* bytes);
uint32_t eseal_stamp_tbs_decode(size_t length, const uint8_t* bytes, SES_SealInfo* info);
void eseal_stamp_free(SESeal* seal);
void eseal_stamp_tbs_free(SES_SealInfo* info);

uint32_t eseal_buf_init(EsealBuf* buf, size_t length, int tag, const uint8_t* bytes);
void eseal_buf_free(EsealBuf* buf);
uint32_t eseal_extdata_append(ExtData* head, const uint8_t* oid, size_t oidLength, int critical,
                              const uint8_t* value, size_t valueLength);
void eseal_extdata_free(ExtData* node);
