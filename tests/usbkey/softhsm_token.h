// A SoftHSM2 token for the key tests: its configuration and store live in the test's prefix, its module
// is copied into the prefix's System32 under the name a key type registers, and certificates are written
// to it with pkcs11-tool, as a key maker's tool would.
#pragma once

#include <p11-kit/pkcs11.h>

#include <functional>
#include <string>
#include <vector>

namespace keyfix {

// Where Debian installs SoftHSM2's PKCS#11 module.
extern const char kSoftHsmModule[];

class SoftHsmToken {
 public:
  // Points SOFTHSM2_CONF at a store inside the prefix and makes an empty token with this label.
  explicit SoftHsmToken(const std::string& label);
  // Copies the module (or another module file) into C:\Windows\System32 of the prefix under `dllName`.
  static void InstallModule(const std::wstring& dllName, const char* module = kSoftHsmModule);
  // Registers the CSP (HKLM ...\Cryptography\Defaults\Provider\<name>, Type 1).
  static void RegisterCsp(const std::wstring& cspName);

  // Writes one certificate object (visible without login).
  void WriteCertificate(const std::vector<unsigned char>& der, const std::string& label);
  // Writes a certificate object with any value and label straight through the module (pkcs11-tool parses
  // what it writes), as a damaged or foreign token may hold it.
  void WriteRawCertificate(const std::vector<unsigned char>& value, const std::string& label);
  // Index of this token in the module's list of slots with a token present.
  int SlotIndex() const;
  const std::string& label() const { return label_; }

 private:
  // Runs use with the initialised module, its slots with a token and this token's index among them.
  void WithModule(const std::function<void(CK_FUNCTION_LIST*, const std::vector<CK_SLOT_ID>&, int)>& use) const;
  std::string label_;
  std::string dir_;
  int written_ = 0;
};

}  // namespace keyfix
