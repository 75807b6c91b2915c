/*
 * Sets up the seal tests and gives them shared helpers. A global gtest environment fixes the time
 * zone and points TAVRIN_PREFIX at a fresh temporary directory, which it removes after every test
 * has run. Path helpers build fixture paths and their Z: drive form, and byte helpers read files
 * and convert to and from hex. LoadKey reads a PEM key from the fixture tree through ReadBytes and
 * FixturePath, and OpenSslSign signs with such a key to give an independent signature, throwing
 * when OpenSSL fails.
 */
#include "seal_test_support.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <gtest/gtest.h>
#include <openssl/pem.h>

namespace {

// Every test program runs in its own temporary prefix, on a PC set to UTC+8 (the dates expected below).
class PrefixEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    // The overwrite flag 0 keeps any TZ already set in the environment. tzset must follow so the C
    // library rereads TZ before any time conversion.
    setenv("TZ", "Asia/Shanghai", 0);
    tzset();
    char pattern[] = "/tmp/seal-test-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so pattern has to be a writable array, and the
    // rewritten name becomes the prefix.
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
    dir_ = pattern;
    setenv("TAVRIN_PREFIX", dir_.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

 private:
  std::string dir_;
};

// Registering during static initialisation hands ownership to gtest, which runs SetUp before the
// first test and TearDown after the last.
const auto* const g_prefix = testing::AddGlobalTestEnvironment(new PrefixEnvironment);

}  // namespace

std::string FixturePath(const std::string& relative) {
  const char* source = std::getenv("TAVRIN_SOURCE_DIR");
  return std::string(source ? source : ".") + "/tests/fixtures/" + relative;
}

std::string WindowsPath(const std::string& linuxPath) {
  // The path is made absolute and then normalised, so "../" segments are resolved: /tmp/a/../b.pdf
  // becomes Z:/tmp/b.pdf, keeping forward slashes.
  return "Z:" + std::filesystem::absolute(linuxPath).lexically_normal().string();
}

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes Hex(const std::string& hex) {
  Bytes out;
  // Digits are read in pairs, so an odd trailing digit is dropped: "abc" gives the single byte
  // 0xab.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string ToHex(const uint8_t* data, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; i++) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
  }
  return out;
}

EVP_PKEY* LoadKey(const std::string& name) {
  Bytes pem = ReadBytes(FixturePath("pki/" + name + ".key"));
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!key) throw std::runtime_error("cannot load key " + name);
  return key;
}

Bytes OpenSslSign(EVP_PKEY* key, const EVP_MD* md, const Bytes& data) {
  EVP_MD_CTX* mctx = EVP_MD_CTX_new();
  EVP_PKEY_CTX* pctx = nullptr;
  if (EVP_PKEY_is_a(key, "SM2")) {
    // Only SM2 keys get a separate key context, which carries the identity and must be attached
    // before EVP_DigestSignInit. It is freed after the signing context.
    pctx = EVP_PKEY_CTX_new(key, nullptr);
    EVP_PKEY_CTX_set1_id(pctx, "0103206273620427", 16);
    EVP_MD_CTX_set_pkey_ctx(mctx, pctx);
  }
  size_t n = 0;
  Bytes sig;
  if (EVP_DigestSignInit(mctx, nullptr, md, nullptr, key) == 1 &&
      EVP_DigestSign(mctx, nullptr, &n, data.data(), data.size()) == 1) {
    sig.resize(n);
    if (EVP_DigestSign(mctx, sig.data(), &n, data.data(), data.size()) == 1) sig.resize(n);
    else sig.clear();
  }
  EVP_MD_CTX_free(mctx);
  EVP_PKEY_CTX_free(pctx);
  if (sig.empty()) throw std::runtime_error("OpenSSL could not sign");
  return sig;
}
