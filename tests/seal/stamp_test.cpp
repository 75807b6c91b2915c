// The stamp interface over the SKF provider and the fixture SKF module: listing, reading, signing with
// RSA and SM2 keys (checked with OpenSSL), the PIN dialog driven by uictl, the PIN cache and bad devices.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <openssl/ecdsa.h>
#include <openssl/x509.h>

#include "eseal_builder.h"
#include "layer/text.h"
#include "prefix_fixture.h"
#include "seal_common.h"
#include "seal_test_support.h"
#include "skf_provider.h"
#include "sm2.h"
#include "stamp.h"

// Passed to posix_spawn so uictl inherits this process's environment, including TAVRIN_PREFIX and
// DISPLAY.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Title of the PIN dialog as matched by uictl; the same text is searched with FindWindowW in the
// dialog-length test.
const std::string kDialog = "验证设备PIN";
const std::string kErrorBox = "错误提示";

// Requires TAVRIN_PREFIX to be set. The fixture module, its configuration, the seal files and the
// log all live in this directory.
fs::path System32() { return fs::path(std::getenv("TAVRIN_PREFIX")) / "drive_c/Windows/System32"; }
fs::path ModulePath() { return System32() / "vorlixkey_csp11.dll"; }
fs::path LogPath() { return System32() / "skf.log"; }

// Overwrites any module already installed, so a test can switch variants between child runs.
void InstallModule(const std::string& variant) {
  fs::create_directories(System32());
  fs::copy_file(fs::path(SKF_FIXTURE_BUILD_DIR) / variant / "vorlixkey_csp11.dll", ModulePath(),
                fs::copy_options::overwrite_existing);
}

// The keys of the fixture module's configuration.
struct Key {
  // Every field is copied as given. sealSize defaults to empty, meaning no size line is written
  // and the module reports the file's real size.
  Key(std::string name, std::string serial, std::string pin, int retries, std::vector<std::string> containers,
      std::string sealFile, std::string sealSize = "")
      : name(name), serial(serial), pin(pin), retries(retries), containers(containers), sealFile(sealFile),
        sealSize(sealSize) {}
  std::string name, serial, pin;
  int retries;
  std::vector<std::string> containers;  // "<name> rsa|sm2 <key> <cert>" lines
  std::string sealFile;                 // text of SKFFile01, none when empty
  std::string sealSize;                 // reported size, when set
};

// Rewrites the configuration from scratch, so only the given keys exist afterwards; an empty list
// leaves a configuration with no devices. Each key gets one application APP1 with its PIN and
// retry count. A non-empty sealFile is written to <name>.b64 and exposed as SKFFile01.
void WriteConfig(const std::vector<Key>& keys) {
  fs::create_directories(System32());
  std::ofstream out(System32() / "vorlixkey_csp11.conf");
  out << "log skf.log\n";
  for (const Key& k : keys) {
    out << "device " << k.name << " " << k.serial << "\n  application APP1 " << k.pin << " " << k.retries << "\n";
    for (const std::string& c : k.containers) out << "    container " << c << "\n";
    if (!k.sealFile.empty()) {
      std::ofstream(System32() / (k.name + ".b64")) << k.sealFile;
      out << "    file SKFFile01 " << k.name << ".b64\n";
    }
    if (!k.sealSize.empty()) out << "    filesize SKFFile01 " << k.sealSize << "\n";
  }
}

// Resolves a file in the test fixtures' pki directory. Rsa and Sm2 build container lines pairing
// that directory's key and certificate under the given container name.
std::string Pki(const std::string& name) { return FixturePath("pki/" + name); }
std::string Rsa(const std::string& c) { return c + " rsa " + Pki("signer.key") + " " + Pki("signer.der"); }
std::string Sm2(const std::string& c) { return c + " sm2 " + Pki("sm2-signer.key") + " " + Pki("sm2-signer.der"); }

// The 300-byte picture of 0x42 bytes is what ReadStampPicture must return in the listing test.
EsealSpec SealSpec() {
  EsealSpec s;
  s.signCert = ReadBytes(Pki("signer.der"));
  s.picture = Bytes(300, 0x42);
  return s;
}
std::string SealText() { return Base64(BuildSeal(SealSpec())); }

std::string ReadLog() {
  std::ifstream in(LogPath());
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
// Advances one character past each match, so overlapping matches count: "aa" occurs twice in
// "aaa".
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// The module instance the provider loaded: its handles still open.
int OpenHandles() {
  // RTLD_NOLOAD only finds an instance that is already loaded, and returns -1 when the provider
  // has not loaded the module. dlclose drops just the reference this call added.
  void* module = dlopen(ModulePath().c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!module) return -1;
  auto count = reinterpret_cast<int (*)()>(dlsym(module, "FixtureSkfOpenHandles"));
  int n = count ? count() : -1;
  dlclose(module);
  return n;
}

// uictl on the test's prefix: exit code and output.
struct UiResult {
  int rc;
  std::string out;
};
// Runs uictl with the given arguments and collects all of its standard output until EOF, then
// reaps it. Trailing newlines are stripped. rc is -1 when the spawn fails or the child does not
// exit normally.
UiResult Uictl(std::vector<std::string> args, pid_t* running = nullptr) {
  std::string program = std::string(std::getenv("TAVRIN_BIN_DIR")) + "/uictl";
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int pipe[2];
  if (pipe2(pipe, O_CLOEXEC) != 0) return {-1, ""};  // no other thread's child may hold it open
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout becomes the pipe's write end and its copy of the read end is closed. The
  // parent then closes its own write end so read() sees EOF once uictl exits.
  posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe[0]);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe[1]);
  if (spawned != 0) {
    close(pipe[0]);
    return {-1, ""};
  }
  // The pid is published before the blocking read, so a caller can signal a uictl that is still
  // waiting.
  if (running) *running = pid;
  std::string out;
  char buf[512];
  for (ssize_t n; (n = read(pipe[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  close(pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Answers the PIN dialogs of the test on its own thread, one step list per dialog.
class PinDriver {
 public:
  // Each entry: the PIN to enter ("" cancels). A wrong PIN's message box is read and confirmed.
  explicit PinDriver(std::vector<std::string> answers) : thread_([this, answers] { Run(answers); }) {}
  // Joining in the destructor makes leaving the driver's scope wait until every dialog has been
  // answered or a step failed.
  ~PinDriver() { thread_.join(); }
  std::vector<std::string> messages;  // the texts of the PIN error boxes
  bool failed = false;

 private:
  // For each answer, waits for the dialog. A PIN is typed into control 1001 and then control 1 is
  // clicked; an empty answer clicks control 2 instead. It then waits until the dialog is gone, so
  // the next answer is not typed into the same window. Any failed uictl step sets failed and
  // stops.
  void Run(const std::vector<std::string>& answers) {
    for (const std::string& pin : answers) {
      if (Uictl({"wait", "window", kDialog}).rc != 0) return Fail();
      if (pin.empty()) {
        if (Uictl({"click", kDialog, "2"}).rc != 0) return Fail();
      } else if (Uictl({"type", kDialog, "1001", pin}).rc != 0 || Uictl({"click", kDialog, "1"}).rc != 0) {
        return Fail();
      }
      if (Uictl({"wait", "gone", kDialog}).rc != 0) return Fail();
    }
  }
  void Fail() { failed = true; }
  std::thread thread_;
};

// While it lives, a PIN dialog cannot open (its template is looked up in a module without it), so a
// signature that would ask for the PIN fails at once.
class NoPinDialog {
 public:
  // Saves the current g_signModule and restores it on destruction, so the swap lasts exactly for
  // the object's scope.
  NoPinDialog() : saved_(g_signModule) { g_signModule = GetModuleHandleW(L"vorlixkey_csp11.dll"); }
  ~NoPinDialog() { g_signModule = saved_; }

 private:
  HMODULE saved_;
};

class StampTest : public testing::Test {
 protected:
  // Removes the log so that each test's counts start from zero, then installs the full module
  // variant.
  void SetUp() override {
    fs::remove(LogPath());
    InstallModule("full");
  }
  // Only after Init ran: every device handle must be closed before the interface is finalised.
  void TearDown() override {
    if (initialised_) {
      EXPECT_EQ(OpenHandles(), 0);
      InterfaceGenericSignFinal();
    }
  }
  void Init(const std::vector<Key>& keys) {
    WriteConfig(keys);
    InterfaceGenericSignInit();
    initialised_ = true;
  }
  bool initialised_ = false;
};

// Returns empty when nothing is selected. A null keyType pointer is passed because only the bytes
// are needed.
Bytes SelectedCert() {
  uint32_t length = 0;
  if (ReadStampCert(nullptr, &length, nullptr) != 0) return {};
  Bytes cert(length);
  ReadStampCert(cert.data(), &length, nullptr);
  return cert;
}

// OpenSSL's check of an SM2 r||s or an RSA PKCS#1 v1.5 signature by the certificate's key.
bool OpenSslVerifies(const Bytes& certDer, const EVP_MD* md, const Bytes& data, Bytes signature) {
  const unsigned char* p = certDer.data();
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(certDer.size()));
  EVP_PKEY* key = cert ? X509_get_pubkey(cert) : nullptr;
  bool sm2 = key && EVP_PKEY_is_a(key, "SM2");
  if (sm2) {
    if (signature.size() != 64) return false;
    ECDSA_SIG* sig = ECDSA_SIG_new();
    ECDSA_SIG_set0(sig, BN_bin2bn(signature.data(), 32, nullptr), BN_bin2bn(signature.data() + 32, 32, nullptr));
    unsigned char* der = nullptr;
    int n = i2d_ECDSA_SIG(sig, &der);
    signature.assign(der, der + n);
    OPENSSL_free(der);
    ECDSA_SIG_free(sig);
  }
  EVP_MD_CTX* m = EVP_MD_CTX_new();
  EVP_PKEY_CTX* pctx = nullptr;
  if (sm2) {
    pctx = EVP_PKEY_CTX_new(key, nullptr);
    EVP_PKEY_CTX_set1_id(pctx, SM2_DEFAULT_ID, SM2_DEFAULT_ID_LENGTH);
    EVP_MD_CTX_set_pkey_ctx(m, pctx);
  }
  bool ok = key && EVP_DigestVerifyInit(m, nullptr, md, nullptr, key) == 1 &&
            EVP_DigestVerify(m, signature.data(), signature.size(), data.data(), data.size()) == 1;
  EVP_MD_CTX_free(m);
  EVP_PKEY_CTX_free(pctx);
  EVP_PKEY_free(key);
  X509_free(cert);
  return ok;
}

// The signature a sign callback handed out (released), empty when it gave 0.
Bytes TakeSignature(int rc, uint8_t* out, int length) {
  // The signature is copied only when rc is non-zero. Only then is the library buffer released, so
  // a failed call never frees out.
  Bytes sig(out, out + (rc ? length : 0));
  if (rc) varquel_pdf_free(out);
  return sig;
}

Bytes RsaSign(const Bytes& cert, const char* digest, const Bytes& data, int* rc) {
  uint8_t* out = nullptr;
  int length = 0;
  *rc = varquel_pdf_rsa_sign(cert.data(), static_cast<int>(cert.size()), digest, data.data(),
                             static_cast<int>(data.size()), &out, &length);
  return TakeSignature(*rc, out, length);
}

Bytes SmSign(const Bytes& cert, const Bytes& data, int* rc) {
  uint8_t* out = nullptr;
  int length = 0;
  *rc = varquel_pdf_sm_sign(cert.data(), static_cast<int>(cert.size()), nullptr, 0, "sm3", data.data(),
                            static_cast<int>(data.size()), &out, &length);
  return TakeSignature(*rc, out, length);
}

// Signs the four bytes "data" without the string terminator. A null buffer only asks for the
// signature size, as the SM2 and RSA tests use it.
uint32_t SignEx(const char* digest, const Bytes& cert, uint8_t* buffer, uint32_t* length) {
  const uint8_t data[] = "data";
  return StampCertSignEx(digest, cert.data(), static_cast<uint32_t>(cert.size()), data, 4, buffer, length);
}

// 1000 'a' bytes signed in most tests.
const Bytes kData(1000, 0x61);

// An SM2 signature for which the user enters the PIN given; the text of the error box that follows.
std::string SignWithAWrongPin(const Bytes& cert, const std::string& pin, int* rc) {
  std::string message;
  std::thread box([&] {
    if (Uictl({"wait", "window", kErrorBox}).rc != 0) return;
    message = Uictl({"text", kErrorBox, "mb_text"}).out;
    Uictl({"button", kErrorBox, "1"});
  });
  {
    PinDriver driver({pin});
    SmSign(cert, kData, rc);
  }
  box.join();
  return message;
}

// Runs in a separate process, so each module variant is loaded fresh. It reports SelectStampCert's
// code to the parent as decimal text.
TAVRIN_CHILD(selectStamp) {
  InterfaceGenericSignInit();
  uint32_t rc = SelectStampCert();
  InterfaceGenericSignFinal();
  tavrin::test::ToParent(std::to_string(rc));
  return 0;
}

// One key with an SM2 container and a seal is configured for every variant. Only "noclose" fails
// selection. Removing the module entirely also gives ES_ERR_FAILED.
TEST(StampBinding, ModulesBindByTheirEntryPoints) {
  WriteConfig({{"KEY-A", "S-A", "123456", 5, {Sm2("SIGN")}, SealText()}});
  const struct {
    const char* variant;
    uint32_t rc;
  } kCases[] = {
      {"full", 0},
      {"altname", 0},     // SKF_DisconnectDev instead of SKF_DisConnectDev
      {"nooptional", 0},  // without SKF_ClearSecueState and SKF_ECCDecrypt
      {"noclose", ES_ERR_FAILED},
  };
  for (const auto& c : kCases) {
    InstallModule(c.variant);
    auto child = tavrin::test::StartChild("selectStamp");
    EXPECT_EQ(child.Receive(30000), std::to_string(c.rc)) << c.variant;
    EXPECT_EQ(child.Wait(), 0);
  }
  fs::remove(ModulePath());
  auto child = tavrin::test::StartChild("selectStamp");
  EXPECT_EQ(child.Receive(30000), std::to_string(ES_ERR_FAILED)) << "no module";
  EXPECT_EQ(child.Wait(), 0);
}

// Three containers give three certificate exports. The two keys each open their first application
// once, and one more open happens per seal read.
TEST_F(StampTest, ListsTheKeysAndReadsTheSelectedStamp) {
  Key a{"KEY-A", "S-A", "123456", 5, {Rsa("A1")}, SealText()};
  Key b{"KEY-B", "S-B", "123456", 5, {Rsa("B1"), Sm2("B2")}, SealText()};
  Init({a, b});
  ASSERT_EQ(SelectStampCert(), 0u);
  std::string log = ReadLog();
  EXPECT_EQ(Count(log, "SKF_ExportCertificate"), 3u);
  EXPECT_EQ(Count(log, "SKF_OpenApplication"), 2u + 3u);  // the first application of each key, then each seal
  EXPECT_EQ(OpenHandles(), 0);
  // The stamp found last: the second key's last container.
  EXPECT_EQ(SelectedCert(), ReadBytes(Pki("sm2-signer.der")));

  uint32_t length = 0;
  int keyType = -1;
  ASSERT_EQ(ReadStampCert(nullptr, &length, &keyType), 0u);
  EXPECT_EQ(keyType, 0);  // SM2
  EXPECT_EQ(length, ReadBytes(Pki("sm2-signer.der")).size());

  Bytes seal = BuildSeal(SealSpec());
  ASSERT_EQ(ReadStamp(nullptr, &length), 0u);
  EXPECT_EQ(length, seal.size());
  // A buffer one byte short is refused, length is set to the size needed, and the buffer is left
  // untouched.
  Bytes buffer(seal.size() - 1, 0xEE);
  length = static_cast<uint32_t>(buffer.size());
  EXPECT_EQ(ReadStamp(buffer.data(), &length), ES_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, seal.size());
  EXPECT_EQ(buffer, Bytes(seal.size() - 1, 0xEE));
  // Eight spare bytes: the seal fills the front, length becomes its real size, and the bytes after
  // it are cleared to zero.
  buffer.assign(seal.size() + 8, 0xEE);
  length = static_cast<uint32_t>(buffer.size());
  ASSERT_EQ(ReadStamp(buffer.data(), &length), 0u);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + length), seal);
  EXPECT_EQ(buffer.back(), 0);  // zeroed beyond the data

  length = 300;
  buffer.assign(300, 0);
  ASSERT_EQ(ReadStampPicture(buffer.data(), &length), 0u);
  EXPECT_EQ(buffer, SealSpec().picture);

  // Nothing reaches the key for the two exports that do nothing.
  std::string before = ReadLog();
  // Both calls return 0, and the log must stay byte-for-byte the same.
  EXPECT_EQ(StampCertSign(1, 2, 3, 4), 0u);
  EXPECT_EQ(StampVerifyPin(), 0u);
  EXPECT_EQ(ReadLog(), before);

  // After final nothing is selected. Init runs again so TearDown's final call stays paired with an
  // init.
  InterfaceGenericSignFinal();
  EXPECT_EQ(ReadStamp(nullptr, &length), ES_ERR_NOT_SELECTED);
  InterfaceGenericSignInit();
}

// Only a key with no seal file is listed, and then its seal and picture read as not found. Text
// that is not base64, base64 that is not a seal, and a reported size of 0 or 4294967295 all keep
// the key out of the list.
TEST_F(StampTest, KeysWithoutAReadableSeal) {
  const struct {
    Key key;
    bool listed;
  } kCases[] = {
      {{"NOFILE", "S-1", "123456", 5, {Rsa("C")}, ""}, true},
      {{"NOTBASE64", "S-2", "123456", 5, {Rsa("C")}, "***not base64***"}, false},
      {{"NOTASEAL", "S-3", "123456", 5, {Rsa("C")}, Base64(Bytes(40, 0x30))}, false},
      {{"HUGE", "S-4", "123456", 5, {Rsa("C")}, SealText(), "4294967295"}, false},
      {{"EMPTY", "S-5", "123456", 5, {Rsa("C")}, SealText(), "0"}, false},
  };
  for (const auto& c : kCases) {
    WriteConfig({c.key});
    InterfaceGenericSignInit();
    initialised_ = true;
    EXPECT_EQ(SelectStampCert(), c.listed ? 0u : ES_ERR_FAILED) << c.key.name;
    uint32_t length = 0;
    if (c.listed) {
      EXPECT_EQ(ReadStamp(nullptr, &length), ES_ERR_NOT_FOUND) << c.key.name;
      EXPECT_EQ(ReadStampPicture(nullptr, &length), ES_ERR_NOT_FOUND) << c.key.name;
    }
    EXPECT_EQ(OpenHandles(), 0) << c.key.name;
  }
}

// Stderr is captured so it can be checked for the PIN. The first signature goes through the dialog
// and is checked both by OpenSSL and by the library's own verifier.
TEST_F(StampTest, SignsWithSm2AfterThePinAndRemembersItForTheKey) {
  Init({{"KEY-A", "S-A", "123456", 5, {Sm2("SIGN")}, SealText()}});
  ASSERT_EQ(SelectStampCert(), 0u);
  Bytes cert = SelectedCert();
  testing::internal::CaptureStderr();
  int rc = 0;
  Bytes sig;
  {
    PinDriver driver({"123456"});
    sig = SmSign(cert, kData, &rc);
  }
  ASSERT_EQ(rc, 1);
  ASSERT_EQ(sig.size(), 64u);
  EXPECT_TRUE(OpenSslVerifies(cert, EVP_sm3(), kData, sig));
  EXPECT_EQ(varquel_pdf_sm_verify(cert.data(), static_cast<int>(cert.size()), nullptr, 0, "sm3", kData.data(),
                                  static_cast<int>(kData.size()), sig.data(), 64),
            1u);
  // The device computed SM3 with Z of the key and the fixed identity.
  EXPECT_EQ(Count(ReadLog(), "SKF_DigestInit KEY-A alg=1 key=1 id=0103206273620427"), 1u);

  // Again on the same key: the remembered PIN is verified without a dialog.
  {
    // With the dialog blocked, this signature can only succeed through the remembered PIN. The log
    // then shows two successful device PIN checks, and the PIN text appears neither in the log nor
    // on stderr.
    NoPinDialog none;
    sig = SmSign(cert, kData, &rc);
  }
  EXPECT_EQ(rc, 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Count(ReadLog(), "SKF_VerifyPIN KEY-A APP1 type=1 -> 0x00000000"), 2u);
  EXPECT_EQ(ReadLog().find("123456"), std::string::npos);
  EXPECT_EQ(err.find("123456"), std::string::npos);
  EXPECT_TRUE(OpenSslVerifies(cert, EVP_sm3(), kData, sig));
  // The signature size of an SM2 stamp.
  uint32_t length = 0;
  // A null buffer returns the SM2 signature size of 64 bytes.
  EXPECT_EQ(SignEx("sm3", cert, nullptr, &length), 0u);
  EXPECT_EQ(length, 64u);
}

TEST_F(StampTest, SignsWithRsaAndRefusesMismatchedDigests) {
  Init({{"KEY-R", "S-R", "123456", 5, {Rsa("SIGN")}, SealText()}});
  ASSERT_EQ(SelectStampCert(), 0u);
  Bytes cert = SelectedCert();
  uint32_t length = 0;
  EXPECT_EQ(SignEx("sha256", cert, nullptr, &length), 0u);
  // 2048 bits / 8 = 256 bytes.
  EXPECT_EQ(length, 256u);  // a 2048-bit key
  {
    NoPinDialog none;
    // Refused before any PIN is asked: a wrong pairing, a digest the key cannot make, an unknown name.
    EXPECT_EQ(SignEx("sm3", cert, reinterpret_cast<uint8_t*>(&length), &length), ES_ERR_UNSUPPORTED);
    EXPECT_EQ(SignEx("sha512", cert, reinterpret_cast<uint8_t*>(&length), &length), ES_ERR_UNSUPPORTED);
    EXPECT_EQ(SignEx("md5", cert, reinterpret_cast<uint8_t*>(&length), &length), ES_ERR_DIGEST_NAME);
    Bytes other = ReadBytes(Pki("other-signer.der"));
    EXPECT_EQ(SignEx("sha256", other, reinterpret_cast<uint8_t*>(&length), &length), ES_ERR_NOT_SELECTED);
  }
  // None of the refusals reached the device's PIN check.
  EXPECT_EQ(Count(ReadLog(), "SKF_VerifyPIN"), 0u);

  int rc = 0;
  Bytes sig;
  {
    PinDriver driver({"123456"});
    // The digest name "SHA256" in capitals is accepted. The following sha1 signature succeeds with
    // the dialog blocked, so it uses the PIN remembered here.
    sig = RsaSign(cert, "SHA256", kData, &rc);
  }
  ASSERT_EQ(rc, 1);
  EXPECT_EQ(sig.size(), 256u);
  EXPECT_TRUE(OpenSslVerifies(cert, EVP_sha256(), kData, sig));
  {
    NoPinDialog none;
    sig = RsaSign(cert, "sha1", kData, &rc);
  }
  ASSERT_EQ(rc, 1);
  EXPECT_TRUE(OpenSslVerifies(cert, EVP_sha1(), kData, sig));
  EXPECT_EQ(varquel_pdf_rsa_verify(cert.data(), static_cast<int>(cert.size()), "sha1", kData.data(),
                                   static_cast<int>(kData.size()), sig.data(), static_cast<int>(sig.size())),
            1);
}

// Five retries and one wrong PIN: the error box reports 4 remaining, and the signature returns 0.
TEST_F(StampTest, AWrongPinShowsTheRetriesAndForgetsTheCache) {
  Init({{"KEY-A", "S-A", "123456", 5, {Sm2("SIGN")}, SealText()}});
  ASSERT_EQ(SelectStampCert(), 0u);
  Bytes cert = SelectedCert();
  int rc = 1;
  EXPECT_EQ(SignWithAWrongPin(cert, "654321", &rc), "PIN错误，错误码：0x0a000024，剩余重试次数：4次！");
  EXPECT_EQ(rc, 0);
  // Nothing remembered: the next signature asks again, and a cancel ends it.
  {
    // The cancelled dialog is the only other step. The single VerifyPIN in the log is the wrong
    // attempt, no signing call reaches the device, and the wrong PIN is never logged.
    PinDriver driver({""});
    SmSign(cert, kData, &rc);
    EXPECT_FALSE(driver.failed);
  }
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(Count(ReadLog(), "SKF_VerifyPIN"), 1u);
  EXPECT_EQ(Count(ReadLog(), "SKF_ECCSignData"), 0u);
  EXPECT_EQ(ReadLog().find("654321"), std::string::npos);
}

// With a single retry, one wrong PIN locks the key and the box shows the locked message.
TEST_F(StampTest, ALockedKeyShowsItsMessage) {
  Init({{"KEY-A", "S-A", "123456", 1, {Sm2("SIGN")}, SealText()}});
  ASSERT_EQ(SelectStampCert(), 0u);
  Bytes cert = SelectedCert();
  int rc = 1;
  EXPECT_EQ(SignWithAWrongPin(cert, "000000", &rc), "usbkey已被锁死，请先解锁PIN码！");
  EXPECT_EQ(rc, 0);
}

// PIN cache scope: the cache must not apply when either the serial or the key name differs.
TEST_F(StampTest, TheRememberedPinIsOnlyForItsOwnKey) {
  // The second key differs by its serial, the third by its name only.
  Key a{"KEY-A", "S-A", "123456", 5, {Sm2("SIGN")}, SealText()};
  Key b{"KEY-B", "S-B", "123456", 5, {Rsa("SIGN")}, SealText()};
  Key c{"KEY-C", "S-A", "123456", 5, {Rsa("OTHER")}, SealText()};
  Init({a});
  ASSERT_EQ(SelectStampCert(), 0u);
  Bytes sm2Cert = SelectedCert();
  int rc = 0;
  {
    PinDriver driver({"123456"});
    SmSign(sm2Cert, kData, &rc);
  }
  ASSERT_EQ(rc, 1);
  // The configuration is swapped while initialised, and selection lists the new key. With the
  // dialog blocked, signing can only succeed with a cached PIN, so rc 0 and no VerifyPIN for that
  // key show the cache was not used.
  for (const Key& other : {b, c}) {
    WriteConfig({other});
    ASSERT_EQ(SelectStampCert(), 0u);
    Bytes rsaCert = SelectedCert();
    {
      NoPinDialog none;
      RsaSign(rsaCert, "sha256", kData, &rc);
    }
    EXPECT_EQ(rc, 0) << other.name;
    EXPECT_EQ(Count(ReadLog(), "SKF_VerifyPIN " + other.name), 0u) << other.name;
  }
}

// The configuration is emptied while the dialog is open and before the PIN is confirmed, as if the
// key were pulled out. Signing must return 0 and leave no handle open.
TEST_F(StampTest, AKeyRemovedWhileThePinIsAskedFailsCleanly) {
  Key a{"KEY-A", "S-A", "123456", 5, {Sm2("SIGN")}, SealText()};
  Init({a});
  ASSERT_EQ(SelectStampCert(), 0u);
  Bytes cert = SelectedCert();
  int rc = 1;
  std::thread user([&] {
    if (Uictl({"wait", "window", kDialog}).rc != 0) return;
    WriteConfig({});  // the key is pulled out
    Uictl({"type", kDialog, "1001", "123456"});
    Uictl({"click", kDialog, "1"});
  });
  SmSign(cert, kData, &rc);
  user.join();
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(OpenHandles(), 0);
  // Gone for good: the next signature cannot connect.
  uint32_t length = 256;
  uint8_t buffer[256];
  EXPECT_EQ(SignEx("sm3", cert, buffer, &length), ES_ERR_CONNECT);
  EXPECT_EQ(SelectStampCert(), ES_ERR_FAILED);
}

// Five characters leave OK disabled and six enable it. Thirteen typed characters are cut to the
// twelve read in-process.
TEST_F(StampTest, ThePinDialogTakesSixToTwelveCharacters) {
  Init({{"KEY-A", "S-A", "123456", 5, {Sm2("SIGN")}, SealText()}});
  ASSERT_EQ(SelectStampCert(), 0u);
  Bytes cert = SelectedCert();
  std::string prompt, ok, cancel, five, six, kept;
  UiResult pinText, fields;
  std::thread user([&] {
    if (Uictl({"wait", "window", kDialog}).rc != 0) return;
    prompt = Uictl({"text", kDialog, "1002"}).out;
    ok = Uictl({"text", kDialog, "1"}).out;
    cancel = Uictl({"text", kDialog, "2"}).out;
    Uictl({"type", kDialog, "1001", "12345"});
    five = Uictl({"state", kDialog, "1"}).out;
    Uictl({"type", kDialog, "1001", "123456"});
    six = Uictl({"state", kDialog, "1"}).out;
    Uictl({"type", kDialog, "1001", "1234567890123"});
    // Another process gets neither the PIN field's text nor that text among its neighbours' ...
    pinText = Uictl({"text", kDialog, "1001"});
    fields = Uictl({"list", kDialog, "@VerticalLayoutUI#1"});
    // ... which this process reads as the dialog does.
    wchar_t text[32] = {};
    // Read in this process directly through the window handle, as the dialog itself reads it.
    if (HWND dialog = FindWindowW(nullptr, L"验证设备PIN")) GetWindowTextW(GetDlgItem(dialog, 1001), text, 32);
    kept = layer::ToUtf8(text);
    Uictl({"click", kDialog, "2"});
  });
  int rc = 1;
  SmSign(cert, kData, &rc);
  user.join();
  // Cancelled, so the device's PIN check was never called.
  EXPECT_EQ(rc, 0);  // cancelled
  EXPECT_EQ(prompt, "请输入用户设备PIN");
  EXPECT_EQ(ok, "验证");
  EXPECT_EQ(cancel, "取消");
  EXPECT_NE(five.find("enabled=0"), std::string::npos) << five;
  EXPECT_NE(six.find("enabled=1"), std::string::npos) << six;
  EXPECT_NE(pinText.rc, 0);
  EXPECT_EQ(pinText.out, "");
  EXPECT_EQ(fields.rc, 0);
  EXPECT_EQ(fields.out, "请输入用户设备PIN");
  EXPECT_EQ(kept, "123456789012");
  EXPECT_EQ(Count(ReadLog(), "SKF_VerifyPIN"), 0u);
}

// A SHA-256 digest of 32 bytes gets a 19-byte prefix, for 51 in all; SHA-1 gets 15 + 20 = 35.
// Algorithm 0 copies the digest unchanged and returns its length, 7. SM3, or a length that does
// not match the algorithm, returns -1.
TEST(DigestInfo, PrefixesTheDigestWithItsAlgorithm) {
  uint8_t digest[64];
  for (int i = 0; i < 64; i++) digest[i] = static_cast<uint8_t>(i);
  uint8_t out[128];
  ASSERT_EQ(BuildDigestInfo(out, MD_TYPE_SHA256, digest, 32), 51);
  EXPECT_EQ(ToHex(out, 19), "3031300d060960864801650304020105000420");
  EXPECT_EQ(Bytes(out + 19, out + 51), Bytes(digest, digest + 32));
  ASSERT_EQ(BuildDigestInfo(out, MD_TYPE_SHA1, digest, 20), 35);
  EXPECT_EQ(ToHex(out, 15), "3021300906052b0e03021a05000414");
  EXPECT_EQ(BuildDigestInfo(out, 0, digest, 7), 7);
  EXPECT_EQ(BuildDigestInfo(out, MD_TYPE_SM3, digest, 32), -1);
  EXPECT_EQ(BuildDigestInfo(out, MD_TYPE_SHA256, digest, 20), -1);  // shorter than the algorithm's digest
}

}  // namespace
