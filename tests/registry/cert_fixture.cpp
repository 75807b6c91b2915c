/*
 * Builds certificates for tests with OpenSSL. Make generates a fresh EC P-256 key, fills a v3
 * certificate from a Spec (serial, names, validity, and the optional key usage and email
 * alternative name), signs it with SHA-256 using that same key and returns the DER. ToPem parses
 * DER and writes it back as PEM text. NameOf and AddExt are helpers for Make, and Make and ToPem
 * free the OpenSSL objects they create before returning byte vectors or strings.
 */
#include "cert_fixture.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace certfix {

namespace {

X509_NAME* NameOf(const std::vector<std::pair<std::string, std::string>>& parts) {
  X509_NAME* name = X509_NAME_new();
  for (const auto& [field, value] : parts) {
    // "+O" joins the previous RDN (a multi-valued RDN).
    bool join = !field.empty() && field[0] == '+';
    // Passing set -1 adds the entry to the previous RDN and 0 starts a new one, and loc -1
    // appends. Thus {OU, Ops} followed by {+CN, Svc} gives one RDN holding both.
    X509_NAME_add_entry_by_txt(name, field.c_str() + (join ? 1 : 0), MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1, join ? -1 : 0);
  }
  return name;
}

void AddExt(X509* x, int nid, const std::string& value) {
  X509V3_CTX ctx;
  // The certificate itself serves as both issuer and subject for resolving the extension's text.
  X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) throw std::runtime_error("extension");
  // X509_add_ext keeps its own copy, so the extension built here is freed right after.
  X509_add_ext(x, ext, -1);
  X509_EXTENSION_free(ext);
}

}  // namespace

std::vector<unsigned char> Make(const Spec& spec) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* x = X509_new();
  // The value 2 marks an X.509 v3 certificate, which extensions require.
  X509_set_version(x, 2);
  ASN1_INTEGER_set_uint64(X509_get_serialNumber(x), spec.serial);
  X509_NAME* subject = NameOf(spec.subject);
  // An empty issuer reuses the subject's attributes, giving a self-issued name.
  X509_NAME* issuer = NameOf(spec.issuer.empty() ? spec.subject : spec.issuer);
  X509_set_subject_name(x, subject);
  X509_set_issuer_name(x, issuer);
  ASN1_TIME_set(X509_getm_notBefore(x), static_cast<time_t>(spec.notBefore));
  ASN1_TIME_set(X509_getm_notAfter(x), static_cast<time_t>(spec.notAfter));
  X509_set_pubkey(x, key);
  if (!spec.keyUsage.empty()) AddExt(x, NID_key_usage, spec.keyUsage);
  if (!spec.email.empty()) AddExt(x, NID_subject_alt_name, "email:" + spec.email);
  // The certificate is always signed with its own new key, even when the issuer names another
  // certificate, so signatures never chain.
  X509_sign(x, key, EVP_sha256());
  unsigned char* der = nullptr;
  int n = i2d_X509(x, &der);
  std::vector<unsigned char> out(der, der + n);
  OPENSSL_free(der);
  X509_NAME_free(subject);
  X509_NAME_free(issuer);
  X509_free(x);
  EVP_PKEY_free(key);
  return out;
}

std::string ToPem(const std::vector<unsigned char>& der) {
  const unsigned char* p = der.data();
  X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, x);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<size_t>(n));
  BIO_free(bio);
  X509_free(x);
  return pem;
}

}  // namespace certfix
