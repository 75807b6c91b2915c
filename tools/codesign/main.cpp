// codesign: signs a file with a code-signing certificate, or verifies a signed file against the
// TrustedPublisher store of the prefix (TAVRIN_PREFIX), as WinVerifyTrust does.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "layer/paths.h"
#include "layer/trust.h"
#include "windows.h"

namespace {

// The exit codes listed here are what Sign, Verify and main return. Fail and a failed verification
// give 1, and any argument the parsers reject gives 2.
const char kUsage[] =
    "usage: codesign sign --cert CERT.pem --key KEY.pem FILE [OUTPUT]\n"
    "       codesign verify FILE\n"
    "\n"
    "  sign    appends a signature trailer to FILE (or writes the signed copy to OUTPUT): a DER CMS\n"
    "          signature over the file's bytes by the certificate (PEM; further certificates in the file\n"
    "          are carried as intermediates) and its private key (PEM).\n"
    "  verify  checks FILE as WinVerifyTrust does, against the TrustedPublisher store of the prefix\n"
    "          (TAVRIN_PREFIX); prints \"verified\" or the result code.\n"
    "\n"
    "  Exit code 0 on success, 1 when the file does not verify or the signing fails, 2 on wrong usage.\n";

// Returns false only when the file cannot be opened or the stream reports a hard error. An empty
// file gives true and an empty string.
bool ReadFileBytes(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Written beside the target and renamed over it, keeping the target's mode.
bool WriteFileBytes(const std::string& path, const std::string& bytes, mode_t mode) {
  std::string temp = path + ".signing";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    // A failed write or flush removes the partial temporary file and leaves the target as it was.
    if (!out || !out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !out.flush()) {
      std::remove(temp.c_str());
      return false;
    }
  }
  // The mode is set before the rename, so the signed file only appears under its name with its
  // final mode. If either step fails, the temporary file is removed and the target is untouched.
  if (chmod(temp.c_str(), mode) != 0 || std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "codesign: %s\n", what.c_str());
  return 1;
}

int Sign(int argc, char** argv) {
  std::string cert, key, input, output;
  // --cert and --key each take the next word. The first other word is FILE, the second is OUTPUT,
  // and a third is wrong usage. A --cert or --key with nothing after it is taken as FILE or
  // OUTPUT.
  for (int i = 2; i < argc; ++i) {
    std::string word = argv[i];
    if ((word == "--cert" || word == "--key") && i + 1 < argc) {
      (word == "--cert" ? cert : key) = argv[++i];
    } else if (input.empty()) {
      input = word;
    } else if (output.empty()) {
      output = word;
    } else {
      return 2;
    }
  }
  if (cert.empty() || key.empty() || input.empty()) return 2;
  if (output.empty()) output = input;
  std::string certPem, keyPem, content, signedFile, error;
  if (!ReadFileBytes(cert, &certPem)) return Fail("cannot read " + cert);
  if (!ReadFileBytes(key, &keyPem)) return Fail("cannot read " + key);
  if (!ReadFileBytes(input, &content)) return Fail("cannot read " + input);
  if (!layer::SignCode(content, certPem, keyPem, &signedFile, &error)) return Fail(error);
  struct stat st {};
  // The output keeps the input's permission bits, for example 0755 for an executable. It gets 0644
  // when stat fails on the input.
  mode_t mode = stat(input.c_str(), &st) == 0 ? st.st_mode & 07777 : 0644;
  if (!WriteFileBytes(output, signedFile, mode)) return Fail("cannot write " + output);
  return 0;
}

const char* NameOf(LONG code) {
  switch (code) {
    case TRUST_E_NOSIGNATURE: return "TRUST_E_NOSIGNATURE";
    case TRUST_E_BAD_DIGEST: return "TRUST_E_BAD_DIGEST";
    case CERT_E_UNTRUSTEDROOT: return "CERT_E_UNTRUSTEDROOT";
    case CERT_E_WRONG_USAGE: return "CERT_E_WRONG_USAGE";
    case CERT_E_EXPIRED: return "CERT_E_EXPIRED";
    case TRUST_E_SUBJECT_NOT_TRUSTED: return "TRUST_E_SUBJECT_NOT_TRUSTED";
    default: return "the file's open or read error";
  }
}

int Verify(const std::string& file) {
  std::wstring path = layer::ToWindowsPath(file);
  WINTRUST_FILE_INFO info{};
  info.cbStruct = sizeof(info);
  info.pcwszFilePath = path.c_str();
  WINTRUST_DATA data{};
  data.cbStruct = sizeof(data);
  data.dwUIChoice = WTD_UI_NONE;
  // No revocation lookups and no UI, so the check runs without prompting, against the prefix's
  // stores.
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &info;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  LONG result = WinVerifyTrust(nullptr, &action, &data);
  // Only 0 counts as verified. Any other code is printed in hex, with its name where known, and
  // exits 1.
  if (result == 0) {
    std::printf("%s: verified\n", file.c_str());
    return 0;
  }
  std::printf("%s: not verified (0x%08X %s)\n", file.c_str(), static_cast<unsigned>(result), NameOf(result));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "--help" || command == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  int code = 2;
  if (command == "sign") code = Sign(argc, argv);
  // verify needs exactly one file. Any other word count, or an unknown command, leaves code 2. A 2
  // returned by Sign also prints the usage to stderr.
  if (command == "verify" && argc == 3) code = Verify(argv[2]);
  if (code == 2) std::fputs(kUsage, stderr);
  return code;
}
