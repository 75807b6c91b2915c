// seal_bench: SM3 and SHA-256 throughput and SM2 verification against OpenSSL on the same inputs (like with
// like: the digest fetched once, the key parsed beforehand on both sides, or the certificate parsed on both),
// and the whole verification of signed vouchers of 10 and 100 MB made on first use in a folder removed at exit.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "der.h"
#include "pdf_callbacks.h"
#include "signed_pdf.h"
#include "sm2.h"
#include "sm3.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes Buffer(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
  return b;
}

void Sm3Ours(benchmark::State& state) {
  Bytes data = Buffer(static_cast<size_t>(state.range(0)));
  uint8_t out[32];
  for (auto _ : state) {
    Sm3(data.data(), data.size(), out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// The digest fetched once and one context reused, as a caller that hashes often would.
void Sm3OpenSsl(benchmark::State& state) {
  Bytes data = Buffer(static_cast<size_t>(state.range(0)));
  uint8_t out[32];
  unsigned n = 0;
  EVP_MD* md = EVP_MD_fetch(nullptr, "SM3", nullptr);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  for (auto _ : state) {
    EVP_DigestInit_ex(ctx, md, nullptr);
    EVP_DigestUpdate(ctx, data.data(), data.size());
    EVP_DigestFinal_ex(ctx, out, &n);
    benchmark::DoNotOptimize(out);
  }
  EVP_MD_CTX_free(ctx);
  EVP_MD_free(md);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(Sm3Ours)->Arg(64)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20);
BENCHMARK(Sm3OpenSsl)->Arg(64)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20);

// The exported SHA-256 callback (its buffer handed out and freed) against OpenSSL's digest on the same input.
void Sha256Ours(benchmark::State& state) {
  Bytes data = Buffer(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    uint8_t* out = nullptr;
    int length = 0;
    if (varquel_pdf_sha256(data.data(), static_cast<int>(data.size()), &out, &length) != 1) {
      state.SkipWithError("no digest");
      break;
    }
    benchmark::DoNotOptimize(out);
    varquel_pdf_free(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void Sha256OpenSsl(benchmark::State& state) {
  Bytes data = Buffer(static_cast<size_t>(state.range(0)));
  uint8_t out[32];
  for (auto _ : state) {
    EVP_Digest(data.data(), data.size(), out, nullptr, EVP_sha256(), nullptr);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(Sha256Ours)->Arg(1 << 10)->Arg(1 << 20);
BENCHMARK(Sha256OpenSsl)->Arg(1 << 10)->Arg(1 << 20);

struct Sm2Fixture {
  EVP_MD* sm3 = EVP_MD_fetch(nullptr, "SM3", nullptr);
  Bytes cert = ReadAll(FIXTURE_DIR "/pki/sm2-signer.der");
  Bytes data = Buffer(1024);
  Bytes der, rs;
  EVP_PKEY* key = nullptr;
  Sm2Fixture() {
    Bytes pem = ReadAll(FIXTURE_DIR "/pki/sm2-signer.key");
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    EVP_MD_CTX* m = NewContext(true);
    size_t n = 128;
    der.resize(n);
    EVP_DigestSign(m, der.data(), &n, data.data(), data.size());
    der.resize(n);
    EVP_MD_CTX_free(m);
    DecodeSm2SignatureDer(static_cast<uint32_t>(der.size()), der.data(), rs);
  }
  EVP_MD_CTX* NewContext(bool sign) const {
    EVP_MD_CTX* m = EVP_MD_CTX_new();
    EVP_PKEY_CTX* p = EVP_PKEY_CTX_new(key, nullptr);
    EVP_PKEY_CTX_set1_id(p, "0103206273620427", 16);
    EVP_MD_CTX_set_pkey_ctx(m, p);  // the context takes p
    if (sign) EVP_DigestSignInit(m, nullptr, sm3, nullptr, key);
    else EVP_DigestVerifyInit(m, nullptr, sm3, nullptr, key);
    return m;
  }
  // OpenSSL's verification with a key of its own.
  bool OpenSslVerify(EVP_PKEY* pkey) const {
    EVP_MD_CTX* m = EVP_MD_CTX_new();
    EVP_PKEY_CTX* p = EVP_PKEY_CTX_new(pkey, nullptr);
    EVP_PKEY_CTX_set1_id(p, "0103206273620427", 16);
    EVP_MD_CTX_set_pkey_ctx(m, p);
    bool ok = EVP_DigestVerifyInit(m, nullptr, sm3, nullptr, pkey) == 1 &&
              EVP_DigestVerify(m, der.data(), der.size(), data.data(), data.size()) == 1;
    EVP_MD_CTX_free(m);
    EVP_PKEY_CTX_free(p);
    return ok;
  }
};

const Sm2Fixture& Sm2Inputs() {
  static Sm2Fixture f;
  return f;
}

// The key parsed beforehand: Z, SM3 and the verification per signature.
void Sm2VerifyOurs(benchmark::State& state) {
  const Sm2Fixture& f = Sm2Inputs();
  Sm2Context ctx;
  if (!seal::_parse_sm2_pubkey_from_cert(&ctx, f.cert.data(), f.cert.size())) {
    state.SkipWithError("no key");
    return;
  }
  for (auto _ : state) {
    uint8_t e[SM3_DIGEST_LENGTH];
    Sm2ComputeZ(&ctx, e);
    Sm3Context sm3;
    Sm3Init(&sm3);
    Sm3Update(SM3_DIGEST_LENGTH, &sm3, e);
    Sm3Update(f.data.size(), &sm3, f.data.data());
    Sm3Final(&sm3, e);
    if (Sm2Verify(e, &ctx, f.rs.data(), f.rs.data() + 32) != 0) state.SkipWithError("not valid");
  }
  Sm2ContextFree(&ctx);
}

void Sm2VerifyOpenSsl(benchmark::State& state) {
  const Sm2Fixture& f = Sm2Inputs();
  for (auto _ : state)
    if (!f.OpenSslVerify(f.key)) state.SkipWithError("not valid");
}

// The certificate parsed on every signature, as the voucher check's callback runs it.
void Sm2VerifyWithCertificateOurs(benchmark::State& state) {
  const Sm2Fixture& f = Sm2Inputs();
  for (auto _ : state) {
    uint32_t rc = varquel_pdf_sm_verify(f.cert.data(), static_cast<int>(f.cert.size()), nullptr, 0, "sm3",
                                        f.data.data(), static_cast<int>(f.data.size()), f.rs.data(), 64);
    if (rc != 1) state.SkipWithError("not valid");
  }
}

void Sm2VerifyWithCertificateOpenSsl(benchmark::State& state) {
  const Sm2Fixture& f = Sm2Inputs();
  for (auto _ : state) {
    const unsigned char* p = f.cert.data();
    X509* cert = d2i_X509(nullptr, &p, static_cast<long>(f.cert.size()));
    EVP_PKEY* pkey = cert ? X509_get_pubkey(cert) : nullptr;
    if (!pkey || !f.OpenSslVerify(pkey)) state.SkipWithError("not valid");
    EVP_PKEY_free(pkey);
    X509_free(cert);
  }
}

BENCHMARK(Sm2VerifyOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(Sm2VerifyOpenSsl)->Unit(benchmark::kMicrosecond);
BENCHMARK(Sm2VerifyWithCertificateOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(Sm2VerifyWithCertificateOpenSsl)->Unit(benchmark::kMicrosecond);

// The benchmark's folder in the temporary folder (voucher files and prefix), removed at exit.
struct WorkFolder {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("seal-bench-" + std::to_string(getpid()));
  ~WorkFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

// A signed voucher padded to mb MiB in the work folder, made on first use; empty when it cannot be made.
const std::string& Voucher(int64_t mb) {
  static WorkFolder work;
  static std::map<int64_t, std::string> vouchers;
  std::string& voucher = vouchers[mb];
  if (voucher.empty()) {
    const std::filesystem::path& dir = work.dir;
    std::filesystem::create_directories(dir / "prefix");
    setenv("TAVRIN_PREFIX", (dir / "prefix").c_str(), 1);
    std::string size = std::to_string(mb);
    std::string unsigned_ = (dir / ("big" + size + ".pdf")).string();
    std::string signed_ = (dir / ("big" + size + "-signed.pdf")).string();
    std::string signer = VOUCHER_SIGNER;
    std::string pki = FIXTURE_DIR "/pki/";
    if (std::system((signer + " create " + unsigned_ + " --pad " + std::to_string(mb << 20)).c_str()) == 0 &&
        std::system((signer + " sign " + unsigned_ + " " + signed_ + " --cert " + pki + "signer.pem --key " + pki +
                     "signer.key").c_str()) == 0)
      voucher = "Z:" + signed_;
  }
  return voucher;
}

// Open, list, read the seal properties and verify one signature of a voucher of the argument's MiB; the
// difference between two sizes is the cost per MiB of the signed bytes, without the process's start.
void VerifyVoucher(benchmark::State& state) {
  const std::string& voucher = Voucher(state.range(0));
  if (voucher.empty()) {
    state.SkipWithError("cannot make the voucher");
    return;
  }
  for (auto _ : state) {
    uint8_t valid = 0;
    if (!SignedPdfOpen(voucher.c_str()) || SignedPdfVerifySignature(0, &valid) != 0 || valid != 1)
      state.SkipWithError("not verified");
    SignedPdfClose();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (state.range(0) << 20));
}

BENCHMARK(VerifyVoucher)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
