// The exported PDF callbacks: digests, RSA and SM2 verification, and the release of handed-out buffers.
// Every byte string handed out is released with varquel_pdf_free.
#pragma once

#include <cstddef>
#include <cstdint>

#define SEAL_EXPORT __attribute__((visibility("default")))

constexpr uint32_t PDF_OUT_BUFFER_TAG = 0xABBA1221;

extern "C" {
SEAL_EXPORT void varquel_pdf_free(uint8_t* buffer);
SEAL_EXPORT int varquel_pdf_md5(const uint8_t* data, int dataLength, uint8_t** out, int* outLength);
SEAL_EXPORT int varquel_pdf_sha1(const uint8_t* data, int dataLength, uint8_t** out, int* outLength);
SEAL_EXPORT int varquel_pdf_sha256(const uint8_t* data, int dataLength, uint8_t** out, int* outLength);
SEAL_EXPORT int varquel_pdf_sha512(const uint8_t* data, int dataLength, uint8_t** out, int* outLength);
// SM3(Z || data) with Z of the certificate's SM2 key.
SEAL_EXPORT int varquel_pdf_sm3(const uint8_t* data, int dataLength, const uint8_t* certificate,
                                int certificateLength, const uint8_t* id, int idLength, uint8_t** out,
                                int* outLength);
SEAL_EXPORT int varquel_pdf_rsa_verify(const uint8_t* certificate, int certificateLength,
                                       const char* digestName, const uint8_t* data, int dataLength,
                                       const uint8_t* signature, int signatureLength);
// 1 valid, 0 not valid or bad input, ES_ERR_DIGEST_NAME for an unknown digest name.
SEAL_EXPORT uint32_t varquel_pdf_sm_verify(const uint8_t* certificate, int certificateLength,
                                           const uint8_t* id, int idLength, const char* digestName,
                                           const uint8_t* data, int dataLength, const uint8_t* signature,
                                           int signatureLength);
}

// Hands a copy of the payload out in a new tagged block; false when it cannot be allocated.
bool HandOutBuffer(const uint8_t* payload, int length, uint8_t** out, int* outLength);

typedef struct mbedtls_rsa_context mbedtls_rsa_context;
namespace seal {
// The certificate's RSA public key in a PKCS#1 v1.5 context (always initialised; free it); 1 or 0.
int _parse_rsa_pubkey_from_cert(const uint8_t* certificate, mbedtls_rsa_context* rsa, size_t length);
}  // namespace seal
