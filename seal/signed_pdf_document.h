// One loaded signed PDF: its signature fields, their packages and signed bytes, and the voucher values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ref_buffer.h"

namespace PoDoFo {
class PdfMemDocument;
class PdfObject;
}  // namespace PoDoFo

// Texts of the most recently loaded PDF.
extern char g_pdfCreationDate[32];
extern char g_xmpSignDate[512];
extern char g_xmpSerialCode[512];
extern char g_xmpVerifyCode[512];

class SignedPdfDocument {
 public:
  SignedPdfDocument(const RefHolder& fileName, uint8_t isRsa, uint8_t showErrors);
  ~SignedPdfDocument();

  // PoDoFo's load, then the creation-date text and the XMP values. Throws PoDoFo::PdfError, also for a file
  // whose objects nest dictionaries and arrays deeper than kMaxPdfNesting (pdf_load.cpp).
  void Load(const char* path);

  bool GetSealPropInfo(RefHolder& signTime, RefHolder& location, RefHolder fieldName, RefHolder& subject,
                       RefHolder& sealType, RefHolder& sealName, RefHolder& certNotAfter, RefHolder& certDer,
                       RefHolder& digestName);
  bool GenericVerify(RefHolder fieldName);

  char lastError[2048] = {};
  uint8_t showErrors;
  std::unique_ptr<PoDoFo::PdfMemDocument> document;
  RefHolder fileName;
  uint8_t isRsa;
  RefHolder sm2UserId;
};

bool GetFieldNames(SignedPdfDocument* doc, std::vector<RefHolder>& names);
PoDoFo::PdfObject* find_existing_signature_field(SignedPdfDocument* doc, PoDoFo::PdfObject* form,
                                                 const std::string& name);
RefHolder get_field_p7package(SignedPdfDocument* doc, const RefHolder& fieldName);
// Both byte ranges joined; empty unless the ranges start at 0, lie inside the file and leave out exactly
// the signature's /Contents string.
RefHolder get_field_src(SignedPdfDocument* doc, const RefHolder& fieldName);
// Hands the same bytes as get_field_src to the sink in blocks of at most 64 KiB, never holding them whole;
// false when get_field_src would give nothing or a read fails.
bool ReadSignedBytes(SignedPdfDocument* doc, const RefHolder& fieldName,
                     const std::function<bool(const uint8_t*, size_t)>& sink);
// end := the offset after the field's second byte range; false when /ByteRange cannot be read.
bool SignedBytesEnd(SignedPdfDocument* doc, const RefHolder& fieldName, uint64_t* end);
// True when the field's second byte range ends at the end of the file (or at "%%EOF" followed by one line end).
bool SignatureReachesFileEnd(SignedPdfDocument* doc, const RefHolder& fieldName);

RefHolder ReportSignError(SignedPdfDocument* doc, const char* step, int code, const char* message);
void LogSignError(SignedPdfDocument* doc, const char* message, int code, const char* step);
std::string ConvertWideToAnsi(const std::wstring& text);
// Copies the three XMP values, each with its zero, into buffers of 512 bytes.
void GetXmpSigningInfo(char* date, char* serial, char* code);
