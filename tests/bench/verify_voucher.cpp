// verify-voucher FILE: opens a voucher through the signed-PDF interface and verifies every signature, as the
// voucher check does; the whole process is what scripts/voucher-speed times against pdfsig.
// Prints one line per signature; exit 0 when every signature is valid, 1 otherwise, 2 when the file does
// not open.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "signed_pdf.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: verify-voucher FILE\n");
    return 2;
  }
  std::string path = argv[1][0] == '/' ? std::string("Z:") + argv[1] : argv[1];
  if (!SignedPdfOpen(path.c_str()) || !g_signedPdf) {
    std::fprintf(stderr, "verify-voucher: cannot open %s\n", argv[1]);
    return 2;
  }
  int count = g_signedPdf->GetSignatureCount();
  bool allValid = count > 0;
  for (int i = 0; i < count; i++) {
    uint8_t valid = 0;
    uint32_t rc = SignedPdfVerifySignature(i, &valid);
    std::printf("signature %d: %s\n", i, rc ? "error" : valid ? "valid" : "invalid");
    allValid = allValid && rc == 0 && valid;
  }
  SignedPdfClose();
  return allValid ? 0 : 1;
}
