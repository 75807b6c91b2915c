// The issuer match of a signer certificate and the chain check against a built-in CA.
#include <cwchar>

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "PdfVerifyJob.h"

// Needs a certificate that CryptoAPI parses. With no name, any such certificate matches; otherwise
// its issuer's simple display name, read into 1024 characters, must equal name exactly, case
// included.
bool IsIssuedBy(const uint8_t* der, int length, const wchar_t* name) {
  if (!der || length <= 0) return false;
  PCCERT_CONTEXT context =
      CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der, static_cast<DWORD>(length));
  if (!context) return false;
  bool matches = true;
  if (name) {
    wchar_t issuer[1024] = {};
    CertGetNameStringW(context, CERT_NAME_SIMPLE_DISPLAY_TYPE, CERT_NAME_ISSUER_FLAG, nullptr, issuer, 1024);
    matches = std::wcscmp(issuer, name) == 0;
  }
  CertFreeCertificateContext(context);
  return matches;
}

int IgnoreExpiredCertCallback(int ok, X509_STORE_CTX* context) {
  // Only the expired-certificate error is turned into success, so an expired signer or CA still
  // verifies; every other error passes through unchanged.
  if (!ok && X509_STORE_CTX_get_error(context) == X509_V_ERR_CERT_HAS_EXPIRED) {
    X509_STORE_CTX_set_error(context, X509_V_OK);
    return 1;
  }
  return ok;
}

namespace {

X509* ReadCert(const uint8_t* der, int length) {
  const unsigned char* p = der;
  return d2i_X509(nullptr, &p, length);
}

}  // namespace

int VerifyCertChain(const uint8_t* caDer, int caLength, const uint8_t* signerDer, int signerLength,
                    const uint8_t* rootDer, int rootLength) {
  // A missing required certificate, or one under 128 bytes, gives -1; the root is optional and
  // used only when rootLength is positive.
  if (!caDer || !signerDer || (rootLength > 0 && !rootDer) || caLength < 128 || signerLength < 128) return -1;
  OpenSSL_add_all_algorithms();
  X509_STORE* store = X509_STORE_new();
  X509_STORE_CTX* context = X509_STORE_CTX_new();
  X509 *root = nullptr, *ca = nullptr, *signer = nullptr;
  int result = -1;
  // The failure codes tell the stages apart: -1001 and -1002 for the root, -2 and -3 for the CA,
  // -4 for the signer and -5 for the context.
  if (!store || !context) {
    result = -1;
  } else if (rootLength > 0 && !(root = ReadCert(rootDer, rootLength))) {
    result = -1001;
  } else if (!(ca = ReadCert(caDer, caLength))) {
    result = -2;
  } else if (root && X509_STORE_add_cert(store, root) != 1) {
    result = -1002;
  } else if (X509_STORE_add_cert(store, ca) != 1) {
    result = -3;
  } else if (!(signer = ReadCert(signerDer, signerLength))) {
    result = -4;
  } else if (X509_STORE_CTX_init(context, store, signer, nullptr) != 1) {
    result = -5;
  } else {
    X509_STORE_CTX_set_verify_cb(context, IgnoreExpiredCertCallback);
    int verified = X509_verify_cert(context);
    // X509_verify_cert's 1 becomes 0 for a valid chain, and its 0 becomes 1 for a failed one; any
    // other value, such as a negative one, is returned as it stands.
    result = verified == 1 ? 0 : verified == 0 ? 1 : verified;
  }
  // X509_free accepts null, so each object is freed whatever stage the check stopped at.
  X509_free(signer);
  X509_free(ca);
  X509_free(root);
  X509_STORE_CTX_free(context);
  X509_STORE_free(store);
  return result;
}
