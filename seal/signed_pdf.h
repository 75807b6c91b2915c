// The signed-PDF interface: one process-wide open document, queried by signature index.
// Query functions return 0 or an SPDF_ERR code; "length" is in/out (in: buffer size; out: as documented
// in signed_pdf.cpp). No function writes a terminating zero.
#pragma once

#include <cstdint>

class SignedPdfDocument;

constexpr uint32_t SPDF_ERR_NO_DOCUMENT = 0x80001001;
constexpr uint32_t SPDF_ERR_NULL_ARGUMENT = 0x80001002;
constexpr uint32_t SPDF_ERR_BUFFER_TOO_SMALL = 0x80001003;
constexpr uint32_t SPDF_ERR_SEAL_PROPS = 0x80001004;
constexpr uint32_t SPDF_ERR_INDEX = 0x80001005;
constexpr uint32_t SPDF_ERR_NO_FIELD_NAME = 0x80001006;
constexpr uint32_t SPDF_ERR_XMP_EMPTY = 0x80001007;
constexpr uint32_t SPDF_ERR_NO_OU = 0x80001008;
constexpr uint32_t SPDF_ERR_NO_CREATION_DATE = 0x80001009;

// Properties of one signature; the texts and bytes stay valid until the next GetSealProps call.
struct SealPropInfo {
  const char* subject;
  const char* signTime;
  const char* location;
  const char* sealType;
  const char* sealName;
  const char* certNotAfter;
  const uint8_t* certDer;
  int certLength;
  const char* digestName;
  uint8_t isRsa;
};

class SignedPdfHandle {
 public:
  explicit SignedPdfHandle(SignedPdfDocument* document);
  ~SignedPdfHandle();
  SignedPdfHandle(const SignedPdfHandle&) = delete;
  SignedPdfHandle& operator=(const SignedPdfHandle&) = delete;

  int GetSignatureCount();
  // Valid until the next call; nullptr when the listing fails or the index is out of range.
  const char* GetSignatureName(int index);
  bool GetSealProps(const char* fieldName, SealPropInfo* info);
  bool VerifySignature(const char* fieldName);
  bool SignatureReachesEnd(const char* fieldName);
  // The offset after the signature's signed bytes; 0 when its byte range cannot be read.
  uint64_t SignedEnd(const char* fieldName);

  SignedPdfDocument* document;
};

extern SignedPdfHandle* g_signedPdf;

bool SignedPdfOpen(const char* path);
void SignedPdfClose();
void SignedPdfSetRsaFlag(uint8_t flag);

uint32_t SignedPdfGetFieldName(int index, char* buffer, uint32_t* length);
uint32_t SignedPdfGetSigningTime(int index, char* buffer, uint32_t* length);
uint32_t SignedPdfGetSignerOU(int index, char* buffer, uint32_t* length);
uint32_t SignedPdfGetSignerCert(int index, uint8_t* buffer, uint32_t* length);
uint32_t SignedPdfGetCreationDate(char* buffer, uint32_t* length);
uint32_t SignedPdfGetXmpValues(char* date, uint32_t* dateLength, char* serial, uint32_t* serialLength, char* code,
                               uint32_t* codeLength);
// valid := 1 when the signature is intact and valid, else 0.
uint32_t SignedPdfVerifySignature(int index, uint8_t* valid);
// reaches := 1 when the signature's signed bytes run to the end of the file (nothing appended after it).
uint32_t SignedPdfSignatureReachesEnd(int index, uint8_t* reaches);
// end := the offset after the signature's signed bytes in the file, 0 when its byte range cannot be read.
uint32_t SignedPdfGetSignedEnd(int index, uint64_t* end);
