// A certificate of a stamp or an e-seal: its DER copy, its key, and mbedTLS's parse when mbedTLS knows
// the key's algorithm (RSA). mbedTLS has no SM2 curve, so an SM2 certificate is taken by its key alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include <mbedtls/x509_crt.h>

constexpr int SEAL_KEY_OTHER = 0;
constexpr int SEAL_KEY_RSA = 1;
constexpr int SEAL_KEY_SM2 = 2;

struct SealCert {
  uint8_t* der;
  size_t length;
  int keyType;
  size_t keyBits;
  mbedtls_x509_crt crt;  // parsed only for the keys mbedTLS knows
  SealCert* next;        // further certificates of a list (from calloc)
};

// Parses a DER certificate into a zeroed record, or into a new node at the end of a list whose head holds
// one already; 0 or an mbedTLS error. A failure leaves the list as it was.
int SealCertParse(SealCert* cert, const uint8_t* der, size_t length);
// Frees the record and every node after it and zeroes it.
void SealCertFree(SealCert* cert);
// The key's signature size in bytes: the modulus for RSA, r and s for any other key.
size_t SealCertSignatureSize(const SealCert* cert);
