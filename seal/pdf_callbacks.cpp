/*
 * Implements the exported PDF callbacks: plain digests of caller data, SM3 over the SM2 Z value
 * and the data, RSA PKCS#1 v1.5 and SM2 signature checks against a certificate's public key, and
 * the release of returned buffers. Each digest result goes out through HandOutBuffer, which copies
 * it after a four-byte tag in a calloc block and records the payload address in a mutex-guarded
 * set. varquel_pdf_free releases only an address found in that set and removes it. Most callbacks
 * return 1 on success and 0 on bad input or failure.
 */
#include "pdf_callbacks.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include <mbedtls/md5.h>
#include <mbedtls/pk.h>
#include <mbedtls/platform_util.h>
#include <mbedtls/rsa.h>
#include <mbedtls/sha1.h>
#include <mbedtls/sha256.h>
#include <mbedtls/sha512.h>
#include <mbedtls/x509_crt.h>
#include <openssl/evp.h>

#include "seal_common.h"
#include "sm2.h"
#include "sm3.h"

namespace {

// Payload addresses handed out and not yet freed: a foreign or already freed address is never touched.
std::mutex g_liveLock;
std::unordered_set<uint8_t*> g_live;

// A null pointer is accepted only with length 0, and a negative length never: (nullptr, 0) passes,
// while (nullptr, 5) and (p, -1) fail.
bool ValidInput(const uint8_t* data, int length) { return length >= 0 && (data || length == 0); }

// N is the digest length in bytes. The digest callable returns 0 on success, like the mbedTLS
// one-shot functions, and writes into a stack array that is then copied out.
template <size_t N, typename Digest>
int DigestCallback(const char* name, const uint8_t* data, int dataLength, uint8_t** out, int* outLength,
                   Digest digest) {
  SealDebugLog(">====>start Function[%s]", name);
  if (!ValidInput(data, dataLength) || !out || !outLength) return 0;
  uint8_t value[N];
  if (digest(data, static_cast<size_t>(dataLength), value) != 0) return 0;
  return HandOutBuffer(value, N, out, outLength) ? 1 : 0;
}

// OpenSSL's digest (it uses the processor's SHA instructions); 0 on success, as the mbedTLS digests return.
int OpenSslDigest(const EVP_MD* md, const uint8_t* data, size_t length, uint8_t* value) {
  return EVP_Digest(data, length, value, nullptr, md, nullptr) == 1 ? 0 : -1;
}

}  // namespace

bool HandOutBuffer(const uint8_t* payload, int length, uint8_t** out, int* outLength) {
  // Four extra bytes hold the tag ahead of the payload. A zero length still yields a four-byte
  // block, and the caller gets the address just past the tag.
  auto* block = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(length) + 4, 1));
  if (!block) return false;
  uint32_t tag = PDF_OUT_BUFFER_TAG;
  std::memcpy(block, &tag, 4);
  if (length) std::memcpy(block + 4, payload, length);
  {
    std::lock_guard<std::mutex> lock(g_liveLock);
    // The payload address is recorded, not the block start, because that is the address callers
    // pass back to varquel_pdf_free.
    g_live.insert(block + 4);
  }
  *out = block + 4;
  *outLength = length;
  return true;
}

namespace seal {

int _parse_rsa_pubkey_from_cert(const uint8_t* certificate, mbedtls_rsa_context* rsa, size_t length) {
  // The context is initialised before any check so the caller can always free it, even when 0 is
  // returned.
  mbedtls_rsa_init(rsa, MBEDTLS_RSA_PKCS_V15, 0);
  if (!certificate || length == 0) return 0;
  mbedtls_x509_crt crt;
  mbedtls_x509_crt_init(&crt);
  int ok = 0;
  if (mbedtls_x509_crt_parse_der(&crt, certificate, length) == 0 &&
      mbedtls_pk_get_type(&crt.pk) == MBEDTLS_PK_RSA) {
    const mbedtls_rsa_context* key = mbedtls_pk_rsa(crt.pk);
    // Only the modulus and exponent are imported, and mbedtls_rsa_complete derives the rest of the
    // public context. Parsing must succeed and the key must be RSA, or 0 is returned.
    ok = mbedtls_rsa_import(rsa, &key->N, nullptr, nullptr, nullptr, &key->E) == 0 &&
         mbedtls_rsa_complete(rsa) == 0;
  }
  mbedtls_x509_crt_free(&crt);
  return ok;
}

}  // namespace seal

extern "C" {

void varquel_pdf_free(uint8_t* buffer) {
  SealDebugLog(">====>start Function[%s]", "varquel_pdf_free");
  if (!buffer) return;
  std::lock_guard<std::mutex> lock(g_liveLock);
  // The lock is held across lookup, erase and free, so two frees of one address cannot both reach
  // std::free. An address not in the set, including one already freed, returns here untouched.
  if (!g_live.erase(buffer)) return;
  uint8_t* block = buffer - 4;
  uint32_t tag;
  std::memcpy(&tag, block, 4);
  if (tag != PDF_OUT_BUFFER_TAG) return;
  std::memset(block, 0, 4);
  std::free(block);
}

int varquel_pdf_md5(const uint8_t* data, int dataLength, uint8_t** out, int* outLength) {
  return DigestCallback<16>("varquel_pdf_md5", data, dataLength, out, outLength,
                            [](const uint8_t* d, size_t n, uint8_t* v) { return mbedtls_md5_ret(d, n, v); });
}

int varquel_pdf_sha1(const uint8_t* data, int dataLength, uint8_t** out, int* outLength) {
  return DigestCallback<20>("varquel_pdf_sha1", data, dataLength, out, outLength,
                            [](const uint8_t* d, size_t n, uint8_t* v) {
                              return OpenSslDigest(EVP_sha1(), d, n, v);
                            });
}

int varquel_pdf_sha256(const uint8_t* data, int dataLength, uint8_t** out, int* outLength) {
  return DigestCallback<32>("varquel_pdf_sha256", data, dataLength, out, outLength,
                            [](const uint8_t* d, size_t n, uint8_t* v) {
                              return OpenSslDigest(EVP_sha256(), d, n, v);
                            });
}

int varquel_pdf_sha512(const uint8_t* data, int dataLength, uint8_t** out, int* outLength) {
  return DigestCallback<64>("varquel_pdf_sha512", data, dataLength, out, outLength,
                            [](const uint8_t* d, size_t n, uint8_t* v) { return mbedtls_sha512_ret(d, n, v, 0); });
}

int varquel_pdf_sm3(const uint8_t* data, int dataLength, const uint8_t* certificate, int certificateLength,
                    const uint8_t* id, int idLength, uint8_t** out, int* outLength) {
  SealDebugLog(">====>start Function[%s]", "varquel_pdf_sm3");
  // The identity is checked before anything else, so a refused identity returns 0 even when the
  // data is valid.
  if (!Sm2IdentityAccepted(id, idLength)) return 0;
  if (!ValidInput(data, dataLength) || certificateLength < 0 || !out || !outLength) return 0;
  Sm2Context ctx;
  if (!seal::_parse_sm2_pubkey_from_cert(&ctx, certificate, static_cast<size_t>(certificateLength))) return 0;
  uint8_t z[32];
  int rc = Sm2ComputeZ(&ctx, z);
  // The SM2 context is freed as soon as Z is computed; only the 32-byte Z is hashed ahead of the
  // data.
  Sm2ContextFree(&ctx);
  if (rc != 0) return 0;
  Sm3Context sm3;
  Sm3Init(&sm3);
  Sm3Update(sizeof z, &sm3, z);
  Sm3Update(static_cast<size_t>(dataLength), &sm3, data);
  uint8_t digest[SM3_DIGEST_LENGTH];
  Sm3Final(&sm3, digest);
  return HandOutBuffer(digest, sizeof digest, out, outLength) ? 1 : 0;
}

int varquel_pdf_rsa_verify(const uint8_t* certificate, int certificateLength, const char* digestName,
                           const uint8_t* data, int dataLength, const uint8_t* signature, int signatureLength) {
  SealDebugLog(">====>start Function[%s]", "varquel_pdf_rsa_verify");
  int type = 0;
  // The name is mapped to a type first. Only SHA-1, SHA-256 and SHA-512 are handled below; any
  // other type returns 0.
  if (!digestName || !seal::_parse_md_alg_id(digestName, &type)) return 0;
  if (!ValidInput(data, dataLength) || !signature || signatureLength <= 0 || certificateLength < 0) return 0;
  uint8_t digest[64];
  mbedtls_md_type_t md;
  size_t digestLength;
  int rc;
  switch (type) {
    case MD_TYPE_SHA1:
      md = MBEDTLS_MD_SHA1, digestLength = 20, rc = mbedtls_sha1_ret(data, dataLength, digest);
      break;
    case MD_TYPE_SHA256:
      md = MBEDTLS_MD_SHA256, digestLength = 32, rc = mbedtls_sha256_ret(data, dataLength, digest, 0);
      break;
    case MD_TYPE_SHA512:
      md = MBEDTLS_MD_SHA512, digestLength = 64, rc = mbedtls_sha512_ret(data, dataLength, digest, 0);
      break;
    default:
      return 0;
  }
  if (rc != 0) return 0;
  mbedtls_rsa_context rsa;
  int result = 0;
  // The signature must be exactly the modulus length in bytes, for example 256 for a 2048-bit key.
  // mbedtls_rsa_free runs on every path because the parse helper always initialises the context.
  if (seal::_parse_rsa_pubkey_from_cert(certificate, &rsa, static_cast<size_t>(certificateLength)) &&
      static_cast<size_t>(signatureLength) == mbedtls_rsa_get_len(&rsa) &&
      mbedtls_rsa_pkcs1_verify(&rsa, nullptr, nullptr, MBEDTLS_RSA_PUBLIC, md,
                               static_cast<unsigned>(digestLength), digest, signature) == 0)
    result = 1;
  mbedtls_rsa_free(&rsa);
  return result;
}

uint32_t varquel_pdf_sm_verify(const uint8_t* certificate, int certificateLength, const uint8_t* id,
                               int idLength, const char* digestName, const uint8_t* data, int dataLength,
                               const uint8_t* signature, int signatureLength) {
  SealDebugLog(">====>start Function[%s]", "varquel_pdf_sm_verify");
  if (!Sm2IdentityAccepted(id, idLength)) return 0;
  int type = 0;
  // An unrecognised name returns ES_ERR_DIGEST_NAME, but a recognised digest other than SM3
  // returns plain 0 on the next line.
  if (!digestName || !seal::_parse_md_alg_id(digestName, &type)) return ES_ERR_DIGEST_NAME;
  // The 64-byte signature is r in the first 32 bytes and s in the last 32, passed to Sm2Verify in
  // that order.
  if (!signature || signatureLength != 64 || type != MD_TYPE_SM3) return 0;
  if (!ValidInput(data, dataLength) || certificateLength < 0) return 0;
  Sm2Context ctx;
  if (!seal::_parse_sm2_pubkey_from_cert(&ctx, certificate, static_cast<size_t>(certificateLength))) return 0;
  uint8_t e[SM3_DIGEST_LENGTH];
  uint32_t result = 0;
  // e first receives Z and is then overwritten with SM3(Z || data), the value Sm2Verify checks; a
  // result of 0 from Sm2Verify counts as valid.
  if (Sm2ComputeZ(&ctx, e) == 0) {
    Sm3Context sm3;
    Sm3Init(&sm3);
    Sm3Update(SM3_DIGEST_LENGTH, &sm3, e);
    Sm3Update(static_cast<size_t>(dataLength), &sm3, data);
    Sm3Final(&sm3, e);
    result = Sm2Verify(e, &ctx, signature, signature + 32) == 0 ? 1 : 0;
  }
  Sm2ContextFree(&ctx);
  return result;
}

}  // extern "C"
