// Certificates made for a test with OpenSSL (EC P-256 keys, quick to make).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace certfix {

struct Spec {
  // Name attributes in encoded order: {"C", "CN"}, {"O", "..."}, ...; values are UTF-8. A field "+X"
  // joins the previous RDN.
  std::vector<std::pair<std::string, std::string>> subject;
  std::vector<std::pair<std::string, std::string>> issuer;  // empty: self-signed
  int64_t notBefore = 1600000000;                           // Unix seconds
  int64_t notAfter = 1900000000;
  uint64_t serial = 1;
  std::string keyUsage;  // OpenSSL's text, e.g. "digitalSignature,dataEncipherment"; "" for none
  std::string email;     // an rfc822 subject alternative name; "" for none
};

// The DER of a certificate made to order (signed by a throw-away key).
std::vector<unsigned char> Make(const Spec& spec);
std::string ToPem(const std::vector<unsigned char>& der);

}  // namespace certfix
