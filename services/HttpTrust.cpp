#include "HttpTrust.h"

#include <layer/trust.h>

#include <fstream>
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

}  // namespace

void SetTrustedCertificates(CURL* curl) {
  // A CA blob replaces libcurl's CA file, so the blob carries both.
  std::string pem = SystemCaBundle() + "\n" + layer::RootStorePem();
  curl_blob blob{pem.data(), pem.size(), CURL_BLOB_COPY};
  curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
}
