// Code signatures: the trailer of a signed file, made and checked with OpenSSL's CMS.
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <memory>

#include "layer/trust.h"
#include "win/clock.h"
#include "win/error.h"

namespace layer {

namespace {

// The signed file is laid out as content, then the DER CMS signature, then its 4-byte
// little-endian length, then kCodeSignMagic. kFooterSize is that fixed tail after the signature.
constexpr size_t kLengthSize = 4;
constexpr size_t kFooterSize = kLengthSize + kCodeSignMagic.size();

// Deleters for Owned<T>, each matching its OpenSSL free call; the X509 stack variant also frees
// every certificate left on the stack.
struct Free {
  void operator()(BIO* b) const { BIO_free(b); }
  void operator()(X509* x) const { X509_free(x); }
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
  void operator()(CMS_ContentInfo* c) const { CMS_ContentInfo_free(c); }
  void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
  void operator()(X509_STORE* s) const { X509_STORE_free(s); }
  void operator()(X509_STORE_CTX* c) const { X509_STORE_CTX_free(c); }
};
template <typename T>
using Owned = std::unique_ptr<T, Free>;

// A read-only memory BIO that reads the view's bytes in place, so the view must outlive the BIO;
// the size is narrowed to int.
Owned<BIO> MemoryOf(std::string_view bytes) {
  return Owned<BIO>(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}

// Every certificate of a PEM text, in order.
Owned<STACK_OF(X509)> CertificatesOf(std::string_view pem) {
  // Null only when the stack or the BIO cannot be made; a text without any certificate yields an
  // empty stack, and reading stops at the first block that fails to parse.
  Owned<STACK_OF(X509)> certs(sk_X509_new_null());
  auto bio = MemoryOf(pem);
  if (!certs || !bio) return nullptr;
  while (X509* x = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) sk_X509_push(certs.get(), x);
  ERR_clear_error();  // the end of the text reads as an error
  return certs;
}

// Low byte first: 0x01020304 appends 04 03 02 01, and GetLength reverses it; the unsigned char
// cast there keeps bytes of 0x80 and above from sign-extending.
void PutLength(std::string* out, uint32_t n) {
  for (size_t i = 0; i < kLengthSize; ++i) out->push_back(static_cast<char>((n >> (8 * i)) & 0xff));
}

uint32_t GetLength(const char* p) {
  uint32_t n = 0;
  for (size_t i = 0; i < kLengthSize; ++i) n |= static_cast<uint32_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  return n;
}

// The signer's chain against the publisher roots, at the layer's clock.
LONG VerifySigner(X509* signer, STACK_OF(X509) * carried) {
  // The store is rebuilt on every call from the current user's TrustedPublisher certificates,
  // which are the only anchors; the carried certificates serve as untrusted intermediates.
  Owned<X509_STORE> store(X509_STORE_new());
  if (!store) return TRUST_E_SUBJECT_NOT_TRUSTED;
  for (const auto& cert : StoreCertificates(L"TrustedPublisher")) X509_STORE_add_cert(store.get(), cert.get());
  Owned<X509_STORE_CTX> ctx(X509_STORE_CTX_new());
  if (!ctx || X509_STORE_CTX_init(ctx.get(), store.get(), signer, carried) != 1) return TRUST_E_SUBJECT_NOT_TRUSTED;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  // Verification time comes from the system clock through UnixFromFileTime instead of OpenSSL's
  // own time source.
  X509_STORE_CTX_set_time(ctx.get(), 0, static_cast<time_t>(UnixFromFileTime(now)));
  if (X509_verify_cert(ctx.get()) != 1) {
    int error = X509_STORE_CTX_get_error(ctx.get());
    // An expired or not-yet-valid certificate anywhere in the chain gives CERT_E_EXPIRED; every
    // other chain failure is reported as CERT_E_UNTRUSTEDROOT.
    if (error == X509_V_ERR_CERT_HAS_EXPIRED || error == X509_V_ERR_CERT_NOT_YET_VALID) return CERT_E_EXPIRED;
    return CERT_E_UNTRUSTEDROOT;
  }
  // A certificate that names its uses must name code signing.
  if ((X509_get_extension_flags(signer) & EXFLAG_XKUSAGE) && !(X509_get_extended_key_usage(signer) & XKU_CODE_SIGN))
    return CERT_E_WRONG_USAGE;
  // 0 means the signer chains to a trusted publisher and may sign code.
  return 0;
}

}  // namespace

// The first certificate of certPem signs and must match keyPem; any further ones travel inside the
// signature as its chain. On any failure error is set and signedFile is left as it was.
bool SignCode(std::string_view content, std::string_view certPem, std::string_view keyPem, std::string* signedFile,
              std::string* error) {
  auto certs = CertificatesOf(certPem);
  if (!certs || sk_X509_num(certs.get()) == 0) {
    *error = "no certificate in the certificate file";
    return false;
  }
  auto keyBio = MemoryOf(keyPem);
  Owned<EVP_PKEY> key(keyBio ? PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!key) {
    *error = "no private key in the key file";
    return false;
  }
  X509* signer = sk_X509_value(certs.get(), 0);
  if (X509_check_private_key(signer, key.get()) != 1) {
    *error = "the key does not belong to the certificate";
    return false;
  }
  // Each certificate is up-referenced because both stacks free what they hold; the signer at index
  // 0 is not carried twice.
  Owned<STACK_OF(X509)> extra(sk_X509_new_null());
  for (int i = 1; i < sk_X509_num(certs.get()); ++i) {
    X509* x = sk_X509_value(certs.get(), i);
    X509_up_ref(x);
    sk_X509_push(extra.get(), x);
  }
  auto data = MemoryOf(content);
  Owned<CMS_ContentInfo> cms(
      CMS_sign(signer, key.get(), extra.get(), data.get(), CMS_DETACHED | CMS_BINARY));
  unsigned char* der = nullptr;
  // With der null, i2d allocates the buffer and returns its length; -1 stands for a missing CMS so
  // one check covers both failures.
  int n = cms ? i2d_CMS_ContentInfo(cms.get(), &der) : -1;
  if (n <= 0) {
    *error = "signing failed";
    ERR_clear_error();
    return false;
  }
  signedFile->assign(content);
  signedFile->append(reinterpret_cast<char*>(der), static_cast<size_t>(n));
  OPENSSL_free(der);
  // The length goes after the DER so a verifier can locate the signature from the end: content of
  // 10 bytes and a 1200-byte signature put the length 1200 at offset 1210.
  PutLength(signedFile, static_cast<uint32_t>(n));
  signedFile->append(kCodeSignMagic);
  return true;
}

// Works from the end: trailer, CMS shape, signature over the content, then the signer's chain.
// signerDer is filled only when the result is 0; a malformed trailer or CMS reads as unsigned, not
// as tampered.
LONG VerifyCode(std::string_view file, std::vector<BYTE>* signerDer) {
  if (file.size() < kFooterSize || file.substr(file.size() - kCodeSignMagic.size()) != kCodeSignMagic)
    return TRUST_E_NOSIGNATURE;
  size_t length = GetLength(file.data() + file.size() - kFooterSize);
  // The signature must fit before the footer; with a 1000-byte file the length may be at most 1000
  // - kFooterSize, and the content is whatever precedes it.
  if (length == 0 || length > file.size() - kFooterSize) return TRUST_E_NOSIGNATURE;
  std::string_view content = file.substr(0, file.size() - kFooterSize - length);
  std::string_view signature = file.substr(content.size(), length);

  const unsigned char* p = reinterpret_cast<const unsigned char*>(signature.data());
  Owned<CMS_ContentInfo> cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(length)));
  // The DER must use exactly length bytes, be SignedData and be detached; anything else counts as
  // no signature.
  if (!cms || p != reinterpret_cast<const unsigned char*>(signature.data() + length) ||
      OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed || CMS_is_detached(cms.get()) != 1) {
    ERR_clear_error();
    return TRUST_E_NOSIGNATURE;
  }
  Owned<STACK_OF(X509)> carried(CMS_get1_certs(cms.get()));
  STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms.get());
  // Exactly one SignerInfo is accepted, and the signature must carry at least one certificate.
  if (!carried || sk_X509_num(carried.get()) == 0 || sk_CMS_SignerInfo_num(signers) != 1) return TRUST_E_NOSIGNATURE;

  // The signature over the content first, then the signer.
  auto data = MemoryOf(content);
  // CMS_NO_SIGNER_CERT_VERIFY limits this step to the digest and signature; trust is decided
  // afterwards by VerifySigner against TrustedPublisher.
  int ok = CMS_verify(cms.get(), nullptr, nullptr, data.get(), nullptr, CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY);
  ERR_clear_error();
  if (ok != 1) return TRUST_E_BAD_DIGEST;
  // CMS_get0_signers hands out borrowed certificates: free the stack only.
  STACK_OF(X509)* signer = CMS_get0_signers(cms.get());
  // signerCert belongs to cms and stays usable until cms is freed when this function returns.
  X509* signerCert = signer && sk_X509_num(signer) == 1 ? sk_X509_value(signer, 0) : nullptr;
  sk_X509_free(signer);
  LONG result = signerCert ? VerifySigner(signerCert, carried.get()) : TRUST_E_NOSIGNATURE;
  if (result == 0 && signerDer) {
    unsigned char* der = nullptr;
    int n = i2d_X509(signerCert, &der);
    if (n > 0) signerDer->assign(der, der + n);
    OPENSSL_free(der);
    // If the signer cannot be encoded, success is withdrawn so a 0 result always comes with
    // signerDer filled.
    if (n <= 0) result = TRUST_E_SUBJECT_NOT_TRUSTED;
  }
  ERR_clear_error();
  return result;
}

}  // namespace layer
