// The stateless PKCS#7 helper: takes a signature package apart and reads its certificate.
#pragma once

#include <cstdint>

#include "ref_buffer.h"

struct X509CertInfo {
  char subject[128];
  char issuer[128];
  char notBefore[128];
  char notAfter[128];
  char serialNumber[128];
  char keySpec[128];
  char signatureAlgorithm[128];
};

namespace p7Sign {
// Splits a SignedData package (trailing zero padding allowed). On false the outputs must not be used.
bool UnPack(RefHolder package, RefHolder& signedAttrs, RefHolder& digestName, RefHolder& certificate,
            RefHolder& messageDigest, RefHolder& signature, uint8_t& isRsa);

bool GetX509CertInfo(RefHolder certificate, X509CertInfo& info);
}  // namespace p7Sign
