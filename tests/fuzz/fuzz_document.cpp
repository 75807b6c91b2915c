// Loading a signed PDF and reading every listed signature, on any file.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include <podofo/podofo.h>

#include "signed_pdf_document.h"
#include "quiet_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The input file and the prefix, in a folder removed when the fuzzer ends (its name is left alive for
  // the exit handler).
  static const std::string& dir = *[] {
    char pattern[] = "/tmp/fuzz-document-XXXXXX";
    auto* d = new std::string(mkdtemp(pattern));
    setenv("TAVRIN_PREFIX", (*d + "/prefix").c_str(), 1);
    PoDoFo::PdfError::EnableLogging(false);
    PoDoFo::PdfError::EnableDebug(false);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    });
    return d;
  }();
  std::string path = dir + "/input.pdf";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  std::string windowsPath = "Z:" + path;
  try {
    SignedPdfDocument doc(RefHolder::FromText(windowsPath), 1, 0);
    doc.Load(windowsPath.c_str());
    std::vector<RefHolder> names;
    GetFieldNames(&doc, names);
    for (const RefHolder& name : names) {
      try {
        RefHolder a, b, c, d, e, g, h, i;
        doc.GetSealPropInfo(a, b, name, c, d, e, g, h, i);
        doc.GenericVerify(name);
        SignatureReachesFileEnd(&doc, name);
      } catch (const PoDoFo::PdfError&) {
      }
    }
  } catch (const PoDoFo::PdfError&) {
  }
  return 0;
}
