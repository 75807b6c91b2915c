/*
 * Parses DER certificates into SealCert records chained by next. mbedTLS parses the keys it knows,
 * and when it fails the SM2 parser is tried only to confirm the key, which is then recorded as 256
 * bits. Each record keeps its own malloc'd copy of the DER. SealCertFree releases the chain and
 * zeroes the head so that it can be parsed into again.
 */
#include "seal_cert.h"

#include <cstdlib>
#include <cstring>

#include <mbedtls/pk.h>

#include "sm2.h"

namespace {

int ParseOne(SealCert* cert, const uint8_t* der, size_t length) {
  // Zeroing also clears next, so a freshly parsed node ends the list.
  std::memset(cert, 0, sizeof *cert);
  mbedtls_x509_crt_init(&cert->crt);
  int rc = mbedtls_x509_crt_parse_der(&cert->crt, der, length);
  if (rc == 0) {
    cert->keyType = mbedtls_pk_get_type(&cert->crt.pk) == MBEDTLS_PK_RSA ? SEAL_KEY_RSA : SEAL_KEY_OTHER;
    cert->keyBits = mbedtls_pk_get_bitlen(&cert->crt.pk);
  } else {
    Sm2Context ctx;
    // When both parsers fail, mbedTLS's error is returned, not the SM2 one.
    if (!seal::_parse_sm2_pubkey_from_cert(&ctx, der, length)) return rc;
    Sm2ContextFree(&ctx);
    cert->keyType = SEAL_KEY_SM2;
    cert->keyBits = 256;
  }
  cert->der = static_cast<uint8_t*>(std::malloc(length ? length : 1));
  if (!cert->der) {
    mbedtls_x509_crt_free(&cert->crt);
    return MBEDTLS_ERR_X509_ALLOC_FAILED;
  }
  std::memcpy(cert->der, der, length);
  cert->length = length;
  return 0;
}

}  // namespace

int SealCertParse(SealCert* cert, const uint8_t* der, size_t length) {
  if (!cert || !der || length == 0) return MBEDTLS_ERR_X509_BAD_INPUT_DATA;
  // A head with no DER counts as empty and is filled in place.
  if (!cert->der) return ParseOne(cert, der, length);
  SealCert* last = cert;
  while (last->next) last = last->next;
  auto* node = static_cast<SealCert*>(std::calloc(1, sizeof(SealCert)));
  if (!node) return MBEDTLS_ERR_X509_ALLOC_FAILED;
  int rc = ParseOne(node, der, length);
  if (rc != 0) {
    std::free(node);
    return rc;
  }
  last->next = node;
  return 0;
}

void SealCertFree(SealCert* cert) {
  if (!cert) return;
  SealCert* node = cert->next;
  while (node) {
    SealCert* after = node->next;
    mbedtls_x509_crt_free(&node->crt);
    std::free(node->der);
    std::free(node);
    node = after;
  }
  mbedtls_x509_crt_free(&cert->crt);
  std::free(cert->der);
  std::memset(cert, 0, sizeof *cert);
}

size_t SealCertSignatureSize(const SealCert* cert) {
  // A 2048-bit RSA key gives 256 bytes; an SM2 key gives (256+7)/8 = 32, doubled to 64.
  size_t bytes = (cert->keyBits + 7) / 8;
  return cert->keyType == SEAL_KEY_RSA ? bytes : 2 * bytes;
}
