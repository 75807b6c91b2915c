/*
 * Connects the system certificate stores to the layer's X509Cert type. StoreCertificates reads a
 * named store of the current user read-only and converts each DER entry. RootStorePem joins the
 * ROOT store into one PEM text. AddCertificateToStore writes a single certificate into a user or
 * machine store. Each call opens and closes its own store handle, and nothing is kept between
 * calls.
 */
#include "layer/trust.h"

#include "win/crypt.h"
#include "win/kernel.h"

namespace layer {

// Empty when the store cannot be opened; entries that FromDer rejects are skipped. Passing the
// previous context back to the enumerator releases it, so only the final null ends the loop.
std::vector<X509Cert> StoreCertificates(const std::wstring& store) {
  std::vector<X509Cert> out;
  HCERTSTORE h = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER | CERT_STORE_READONLY_FLAG,
                               store.c_str());
  if (!h) return out;
  for (PCCERT_CONTEXT c = CertEnumCertificatesInStore(h, nullptr); c; c = CertEnumCertificatesInStore(h, c)) {
    if (auto cert = X509Cert::FromDer(c->pbCertEncoded, c->cbCertEncoded)) out.push_back(std::move(*cert));
  }
  CertCloseStore(h, 0);
  return out;
}

std::string RootStorePem() {
  std::string pem;
  // PEM blocks are joined in the store's enumeration order.
  for (const auto& cert : StoreCertificates(L"ROOT")) pem += cert.Pem();
  return pem;
}

bool AddCertificateToStore(const std::wstring& store, bool machine, std::string_view pemOrDer, std::string* error) {
  auto cert = X509Cert::FromPemOrDer(pemOrDer);
  if (!cert) {
    *error = "not a certificate (PEM or DER)";
    return false;
  }
  DWORD location = machine ? CERT_SYSTEM_STORE_LOCAL_MACHINE : CERT_SYSTEM_STORE_CURRENT_USER;
  HCERTSTORE h = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, location, store.c_str());
  if (!h) {
    *error = "cannot open the store";
    return false;
  }
  // CERT_STORE_ADD_REPLACE_EXISTING makes adding the same certificate again succeed instead of
  // failing as a duplicate.
  BOOL ok = CertAddEncodedCertificateToStore(h, X509_ASN_ENCODING, cert->Der().data(),
                                             static_cast<DWORD>(cert->Der().size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                             nullptr);
  // The error code is taken before CertCloseStore, which could change the last error.
  DWORD code = GetLastError();
  CertCloseStore(h, 0);
  if (!ok) *error = "cannot write the store (error " + std::to_string(code) + ")";
  return ok;
}

}  // namespace layer
