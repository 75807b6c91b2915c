// stamp-demo: tries the stamp interface on the keys of TAVRIN_PREFIX (scripts/run --demo-key installs the
// fixture SKF module with a demo key).
//   stamp-demo [text]                 lists the selected stamp, signs the text, verifies the signature
//   stamp-demo make-seal <cert.der>   writes the base64 e-seal of a demo key, bound to the certificate
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "eseal_builder.h"
#include "seal_common.h"
#include "stamp.h"

namespace {

// Reads the whole certificate file as bytes. A missing or unreadable file gives no bytes, so the
// empty check covers both cases. The same certificate is used as the certificate list and as the
// signing certificate. The built seal is printed as one base64 line.
int MakeSeal(const char* certPath) {
  std::ifstream in(certPath, std::ios::binary);
  Bytes cert(std::istreambuf_iterator<char>(in), {});
  if (cert.empty()) {
    std::fprintf(stderr, "stamp-demo: cannot read %s\n", certPath);
    return 1;
  }
  EsealSpec spec;
  spec.name = "演示专用章";
  spec.certList = {cert};
  spec.signCert = cert;
  std::printf("%s\n", Base64(BuildSeal(spec)).c_str());
  return 0;
}

// Writes two lowercase hex digits per byte; the three-byte buffer holds the two digits plus
// snprintf's terminator. For the bytes 0x0a 0xff the result is "0aff".
std::string Hex(const uint8_t* p, int n) {
  std::string s;
  char b[3];
  for (int i = 0; i < n; i++) std::snprintf(b, sizeof b, "%02x", p[i]), s += b;
  return s;
}

// Every return after InterfaceGenericSignInit calls InterfaceGenericSignFinal, so init and final
// stay paired whether selection, signing or verification fails. Returns 0 only when the library
// accepts its own signature.
int Demo(const std::string& text) {
  InterfaceGenericSignInit();
  uint32_t rc = SelectStampCert();
  if (rc != 0) {
    std::printf("no stamp found (0x%08x): is a key installed (scripts/run --demo-key)?\n", rc);
    InterfaceGenericSignFinal();
    return 1;
  }
  uint32_t length = 0;
  int keyType = 0;
  // Size query first: with a null buffer the call only fills length and keyType. The second call
  // then copies the certificate into a buffer of exactly that size.
  ReadStampCert(nullptr, &length, &keyType);
  Bytes cert(length);
  ReadStampCert(cert.data(), &length, &keyType);
  uint32_t sealLength = 0, pictureLength = 0;
  // Only ReadStamp's return code decides whether the e-seal is reported as present.
  // ReadStampPicture is called just for its length.
  uint32_t sealRc = ReadStamp(nullptr, &sealLength);
  ReadStampPicture(nullptr, &pictureLength);
  std::printf("selected stamp: %s key, certificate %u bytes, e-seal %s (%u bytes, picture %u bytes)\n",
              keyType == 1 ? "RSA" : "SM2", length, sealRc == 0 ? "present" : "absent", sealLength, pictureLength);

  const auto* data = reinterpret_cast<const uint8_t*>(text.data());
  int n = static_cast<int>(text.size());
  uint8_t* sig = nullptr;
  int sigLength = 0;
  // keyType 1 selects RSA with sha256. Any other value is treated as SM2 with sm3, passing a null
  // identity of length 0. A zero result means no signature was produced, and sig is then not
  // freed.
  int ok = keyType == 1
               ? varquel_pdf_rsa_sign(cert.data(), static_cast<int>(cert.size()), "sha256", data, n, &sig, &sigLength)
               : varquel_pdf_sm_sign(cert.data(), static_cast<int>(cert.size()), nullptr, 0, "sm3", data, n, &sig,
                                     &sigLength);
  if (!ok) {
    std::printf("signing failed (wrong or cancelled PIN, or the key is gone)\n");
    InterfaceGenericSignFinal();
    return 1;
  }
  std::printf("signature of \"%s\" (%s): %s\n", text.c_str(), keyType == 1 ? "sha256" : "sm3",
              Hex(sig, sigLength).c_str());
  // The RSA verifier's int result is cast so both branches compare against 1. Any other value
  // prints "NOT valid" and makes the exit status 1.
  uint32_t valid = keyType == 1 ? static_cast<uint32_t>(varquel_pdf_rsa_verify(
                                      cert.data(), static_cast<int>(cert.size()), "sha256", data, n, sig, sigLength))
                                : varquel_pdf_sm_verify(cert.data(), static_cast<int>(cert.size()), nullptr, 0, "sm3",
                                                        data, n, sig, sigLength);
  std::printf("verified by the seal library: %s\n", valid == 1 ? "valid" : "NOT valid");
  // The signature buffer was allocated by the seal library, so it is released with the library's
  // own free, before the final call.
  varquel_pdf_free(sig);
  InterfaceGenericSignFinal();
  return valid == 1 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // make-seal is checked first because, with three arguments, the usage check below would
  // otherwise reject it.
  if (argc == 3 && std::strcmp(argv[1], "make-seal") == 0) return MakeSeal(argv[2]);
  // A single argument starting with '-' is taken as an option, so the text to sign cannot begin
  // with a dash. Any other call with more than one argument also exits with status 2.
  if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
    std::fprintf(stderr, "usage: stamp-demo [text] | stamp-demo make-seal <cert.der>\n");
    return 2;
  }
  // Without a display the PIN dialog would wait where nobody can see or answer it.
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    std::fprintf(stderr, "stamp-demo: the PIN dialog needs a display: export the DISPLAY that scripts/run printed\n");
    return 2;
  }
  // Without an argument, the fixed text "hello, stamp" is signed.
  return Demo(argc == 2 ? argv[1] : "hello, stamp");
}
