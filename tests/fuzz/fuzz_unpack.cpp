// UnPack, the certificate texts and the whole package verification on any bytes.
#include "p7_sign.h"
#include "seal_verify.h"
#include "quiet_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RefHolder package = RefHolder::FromBytes(data, static_cast<uint32_t>(size));
  RefHolder attrs, digest, cert, messageDigest, signature;
  uint8_t isRsa = 1;
  if (p7Sign::UnPack(package, attrs, digest, cert, messageDigest, signature, isRsa)) {
    X509CertInfo info;
    p7Sign::GetX509CertInfo(cert, info);
    VerifyP7Signature(package, RefHolder::FromBytes(data, static_cast<uint32_t>(size / 2)), RefHolder());
  }
  return 0;
}
