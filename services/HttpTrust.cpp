#include "HttpTrust.h"

#include <layer/trust.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

namespace {

// The bundle libcurl was built to use, read once.
const std::string& SystemCaBundle() {
  static const std::string bundle = [] {
    std::string text;
    CURL* probe = curl_easy_init();
    char* path = nullptr;
    if (probe && curl_easy_getinfo(probe, CURLINFO_CAINFO, &path) == CURLE_OK && path) {
      std::ifstream in(path, std::ios::binary);
      std::ostringstream content;
      content << in.rdbuf();
      text = content.str();
    }
    if (probe) curl_easy_cleanup(probe);
    return text;
  }();
  return bundle;
}

// A store of the certificates (and revocation lists) of the PEM text; null when it holds none.
X509_STORE* StoreOf(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), int(pem.size()));
  STACK_OF(X509_INFO)* infos = bio ? PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(bio);
  X509_STORE* store = infos ? X509_STORE_new() : nullptr;
  int added = 0;
  for (int i = 0; store && i < sk_X509_INFO_num(infos); ++i) {
    X509_INFO* info = sk_X509_INFO_value(infos, i);
    if (info->x509 && X509_STORE_add_cert(store, info->x509)) ++added;
    if (info->crl) X509_STORE_add_crl(store, info->crl);
  }
  sk_X509_INFO_pop_free(infos, X509_INFO_free);
  if (store && !added) X509_STORE_free(store), store = nullptr;
  return store;
}

// The store of the system bundle and the prefix's ROOT store, a reference for the caller. Parsing the bundle
// is most of a transfer's set-up, so the store is kept while the ROOT store's certificates stay the same.
X509_STORE* TrustStore() {
  static std::mutex mutex;
  static std::string roots;
  static X509_STORE* store = nullptr;
  std::string now = layer::RootStorePem();
  std::lock_guard<std::mutex> lock(mutex);
  if (!store || now != roots) {
    X509_STORE_free(store);
    store = StoreOf(SystemCaBundle() + "\n" + now);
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

void SetTrustedCertificates(CURL* curl) {
  // No CA file of libcurl's own: the connection's context gets the shared store.
  curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &OnSslContext);
}
