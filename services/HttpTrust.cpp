#include "HttpTrust.h"

#include <layer/trust.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

namespace {

// The system's CAs where libcurl was built to find them: its CA folder (certificates by subject hash, read
// only when a chain needs one) when it names one, else its bundle (read once, parsed into each store).
struct SystemCas {
  std::string folder, bundle;
};

const SystemCas& System() {
  static const SystemCas cas = [] {
    SystemCas found;
    const CurlLibrary* lib = CurlLibrary::Get();
    CURL* probe = NewCurlHandle();
    char* path = nullptr;
    std::error_code error;
    if (probe && lib->easy_getinfo(probe, CURLINFO_CAPATH, &path) == CURLE_OK && path &&
        std::filesystem::is_directory(path, error)) {
      found.folder = path;
    } else if (probe && lib->easy_getinfo(probe, CURLINFO_CAINFO, &path) == CURLE_OK && path) {
      std::ifstream in(path, std::ios::binary);
      std::ostringstream content;
      content << in.rdbuf();
      found.bundle = content.str();
    }
    FreeCurlHandle(probe);
    return found;
  }();
  return cas;
}

// A store of the system's CAs and the certificates (and revocation lists) of the PEM text; null when it has
// no CA at all.
X509_STORE* StoreOf(const std::string& pem) {
  X509_STORE* store = X509_STORE_new();
  if (!store) return nullptr;
  const SystemCas& system = System();
  bool any = !system.folder.empty() && X509_STORE_load_path(store, system.folder.c_str());
  std::string text = system.bundle + "\n" + pem;
  BIO* bio = BIO_new_mem_buf(text.data(), int(text.size()));
  STACK_OF(X509_INFO)* infos = bio ? PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(bio);
  for (int i = 0; infos && i < sk_X509_INFO_num(infos); ++i) {
    X509_INFO* info = sk_X509_INFO_value(infos, i);
    if (info->x509 && X509_STORE_add_cert(store, info->x509)) any = true;
    if (info->crl) X509_STORE_add_crl(store, info->crl);
  }
  sk_X509_INFO_pop_free(infos, X509_INFO_free);
  if (!any) X509_STORE_free(store), store = nullptr;
  return store;
}

// The store of the system's CAs and the prefix's ROOT store, a reference for the caller. Building it is most
// of a transfer's set-up, so it is kept while the ROOT store's certificates stay the same.
X509_STORE* TrustStore() {
  static std::mutex mutex;
  static std::string roots;
  static X509_STORE* store = nullptr;
  std::string now = layer::RootStorePem();
  std::lock_guard<std::mutex> lock(mutex);
  if (!store || now != roots) {
    X509_STORE_free(store);
    store = StoreOf(now);
    roots = now;
  }
  if (store) X509_STORE_up_ref(store);
  return store;
}

CURLcode OnSslContext(CURL*, void* context, void*) {
  X509_STORE* store = TrustStore();
  if (!store) return CURLE_SSL_CACERT_BADFILE;
  SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(context), store);  // takes the reference
  return CURLE_OK;
}

}  // namespace

void SetTrustedCertificates(const CurlLibrary& lib, CURL* curl) {
  // libcurl reads no CA file or folder itself: each connection's context gets the shared store.
  lib.easy_setopt(curl, CURLOPT_CAINFO, nullptr);
  lib.easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  lib.easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &OnSslContext);
}
