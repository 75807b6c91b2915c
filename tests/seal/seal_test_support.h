// Fixtures of the seal tests: paths of the committed PKI and vouchers, and OpenSSL as the oracle.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <openssl/evp.h>

using Bytes = std::vector<uint8_t>;

std::string FixturePath(const std::string& relative);  // below tests/fixtures
std::string WindowsPath(const std::string& linuxPath);  // as the program sees it: "Z:/..."
Bytes ReadBytes(const std::string& path);
Bytes Hex(const std::string& hex);
std::string ToHex(const uint8_t* data, size_t size);

// A private key of tests/fixtures/pki, loaded with OpenSSL.
EVP_PKEY* LoadKey(const std::string& name);
// OpenSSL's signature of data: RSA PKCS#1 v1.5 with md, or SM2 with SM3 and the default identity (DER r, s).
Bytes OpenSslSign(EVP_PKEY* key, const EVP_MD* md, const Bytes& data);
