/*
 * Sets up a SoftHSM2 token for tests inside the test prefix and writes certificate objects to it.
 * The constructor writes a config that puts the token store under the prefix, exports
 * SOFTHSM2_CONF so the module and the command-line tools both read it, and initialises the token.
 * Every other member finds the token by that label, so the constructor must run first.
 * WriteCertificate goes through pkcs11-tool, while WriteRawCertificate and SlotIndex load the
 * module themselves through WithModule. The written_ counter is shared by both writers, so each
 * object gets its own file name and CKA_ID. The static helpers copy the module into the prefix's
 * System32 and create the CSP registry key.
 */
#include "softhsm_token.h"

#include <windows.h>
#include <p11-kit/pkcs11.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <stdexcept>

#include "layer/paths.h"
#include "prefix_fixture.h"

namespace keyfix {

const char kSoftHsmModule[] = "/usr/lib/softhsm/libsofthsm2.so";

namespace {

constexpr char kPin[] = "123456";

void Run(const std::string& command) {
  // Tool output is discarded, so the command text in the exception is the only trace of which step
  // failed.
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// The single quotes make the shell pass a label or path containing spaces as one argument.
std::string Quote(const std::string& text) { return "'" + text + "'"; }

}  // namespace

SoftHsmToken::SoftHsmToken(const std::string& label) : label_(label) {
  dir_ = tavrin::test::Prefix() + "/softhsm";
  std::filesystem::create_directories(dir_ + "/tokens");
  std::string conf = dir_ + "/softhsm2.conf";
  std::ofstream(conf) << "directories.tokendir = " << dir_ << "/tokens\nobjectstore.backend = file\n";
  // Overwrite is on, so the module and tools in this process follow the most recently constructed
  // token's store.
  setenv("SOFTHSM2_CONF", conf.c_str(), 1);
  Run("softhsm2-util --init-token --free --label " + Quote(label) + " --so-pin " + kPin + " --pin " + kPin);
}

void SoftHsmToken::InstallModule(const std::wstring& dllName, const char* module) {
  std::wstring target = L"C:\\Windows\\System32\\" + dllName;
  // overwrite_existing lets a test install the same DLL name twice, the later module replacing the
  // earlier copy.
  std::filesystem::copy_file(module, *layer::ToLinuxPath(target),
                             std::filesystem::copy_options::overwrite_existing);
}

void SoftHsmToken::RegisterCsp(const std::wstring& cspName) {
  std::wstring key = L"SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\" + cspName;
  HKEY hkey = nullptr;
  // Opens the key if it already exists; only a failure to create or open it throws.
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hkey, nullptr) !=
      ERROR_SUCCESS)
    throw std::runtime_error("csp key");
  DWORD type = PROV_RSA_FULL;
  RegSetValueExW(hkey, L"Type", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&type), sizeof(type));
  RegCloseKey(hkey);
}

void SoftHsmToken::WriteCertificate(const std::vector<unsigned char>& der, const std::string& label) {
  // The counter is bumped here, before the command is built: the first call writes cert0.der with
  // id 11, the second writes cert1.der with id 12.
  std::string file = dir_ + "/cert" + std::to_string(written_++) + ".der";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(der.data()), der.size());
  Run(std::string("pkcs11-tool --module ") + kSoftHsmModule + " --token-label " + Quote(label_) + " --login --pin " +
      kPin + " --write-object " + Quote(file) + " --type cert --label " + Quote(label) + " --id " +
      std::to_string(10 + written_));
}

int SoftHsmToken::SlotIndex() const {
  int index = -1;
  // WithModule throws when the token is not listed, so this returns the found index and never the
  // initial -1.
  WithModule([&](CK_FUNCTION_LIST*, const std::vector<CK_SLOT_ID>&, int found) { index = found; });
  return index;
}

void SoftHsmToken::WriteRawCertificate(const std::vector<unsigned char>& value, const std::string& label) {
  // Pre-increment shares the counter with WriteCertificate: one call of each, in either order,
  // gives ids 11 and 12.
  std::vector<unsigned char> id{static_cast<unsigned char>(10 + ++written_)};
  bool done = false;
  WithModule([&](CK_FUNCTION_LIST* p11, const std::vector<CK_SLOT_ID>& slots, int found) {
    CK_SESSION_HANDLE session = 0;
    // A failed open leaves done false, which throws below.
    if (p11->C_OpenSession(slots[found], CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session) != CKR_OK)
      return;
    std::string pin = kPin;
    // C_Login takes a non-const pointer, so the PIN is copied into a mutable string first.
    if (p11->C_Login(session, CKU_USER, reinterpret_cast<CK_UTF8CHAR*>(pin.data()), pin.size()) == CKR_OK) {
      CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
      CK_CERTIFICATE_TYPE type = CKC_X_509;
      CK_BBOOL yes = CK_TRUE, no = CK_FALSE;
      std::string name = label;
      // The raw value also fills CKA_SUBJECT. CKA_PRIVATE is false, so the object can be read
      // without logging in.
      CK_ATTRIBUTE attrs[] = {{CKA_CLASS, &cls, sizeof cls},
                              {CKA_CERTIFICATE_TYPE, &type, sizeof type},
                              {CKA_TOKEN, &yes, sizeof yes},
                              {CKA_PRIVATE, &no, sizeof no},
                              {CKA_LABEL, name.data(), name.size()},
                              {CKA_ID, id.data(), id.size()},
                              {CKA_SUBJECT, const_cast<unsigned char*>(value.data()), value.size()},
                              {CKA_VALUE, const_cast<unsigned char*>(value.data()), value.size()}};
      CK_OBJECT_HANDLE object = 0;
      done = p11->C_CreateObject(session, attrs, sizeof attrs / sizeof attrs[0], &object) == CKR_OK;
      p11->C_Logout(session);
    }
    p11->C_CloseSession(session);
  });
  if (!done) throw std::runtime_error("raw certificate object");
}

void SoftHsmToken::WithModule(
    const std::function<void(CK_FUNCTION_LIST*, const std::vector<CK_SLOT_ID>&, int)>& use) const {
  // RTLD_NODELETE keeps the library mapped after dlclose, so repeated calls reuse one loaded copy.
  // RTLD_LOCAL keeps its symbols out of the global namespace.
  void* module = dlopen(kSoftHsmModule, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!module) throw std::runtime_error("softhsm module");
  auto getList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(module, "C_GetFunctionList"));
  CK_FUNCTION_LIST* p11 = nullptr;
  int index = -1;
  // A missing entry point or a failed initialise leaves index at -1, which throws after dlclose.
  if (getList && getList(&p11) == CKR_OK && p11->C_Initialize(nullptr) == CKR_OK) {
    CK_ULONG count = 0;
    p11->C_GetSlotList(CK_TRUE, nullptr, &count);
    std::vector<CK_SLOT_ID> slots(count);
    // Two-call pattern: the first call only counts, this one fills. The vector is resized to the
    // count this call reports.
    p11->C_GetSlotList(CK_TRUE, slots.data(), &count);
    slots.resize(count);
    for (CK_ULONG i = 0; i < count && index < 0; ++i) {
      CK_TOKEN_INFO info{};
      if (p11->C_GetTokenInfo(slots[i], &info) != CKR_OK) continue;
      std::string name(reinterpret_cast<char*>(info.label), sizeof(info.label));
      // Token labels are fixed-width and padded with spaces, not terminated. An all-space label
      // trims to empty because npos + 1 wraps to 0.
      name.erase(name.find_last_not_of(' ') + 1);
      if (name == label_) index = static_cast<int>(i);
    }
    if (index >= 0) use(p11, slots, index);
    // Finalizing after every use lets the next call initialise the module again.
    p11->C_Finalize(nullptr);
  }
  dlclose(module);
  if (index < 0) throw std::runtime_error("token not listed");
}

}  // namespace keyfix
