/*
 * Reads signature fields out of a PDF's AcroForm with PoDoFo: it lists the names of the signature
 * fields, finds a field by name and resolves its /V signature dictionary, and converts PDF text
 * and dates into ANSI strings. Fields come from the /Fields array, and an entry counts only when
 * it is a reference to a dictionary with /T. A field's type is its own /FT or, when that is
 * missing, its /Parent's. Failures are reported through LogSignError, which writes
 * step|code:message into the document's lastError.
 */
#include "pdf_fields.h"
#include "seal_box.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include <podofo/podofo.h>
#include <windows.h>

using namespace PoDoFo;

namespace {

enum FieldType { kTypeSig, kTypeParentMissing, kTypeNone, kTypeOther };

// Only one level of /Parent is consulted. A /Parent key that cannot be resolved gives
// kTypeParentMissing, and no /FT on either gives kTypeNone.
FieldType TypeOf(PdfObject* field) {
  const PdfDictionary& dict = field->GetDictionary();
  const PdfObject* ft = dict.GetKey(PdfName("FT"));
  if (!ft && dict.HasKey(PdfName("Parent"))) {
    PdfObject* parent = field->GetIndirectKey(PdfName("Parent"));
    if (!parent) return kTypeParentMissing;
    ft = parent->GetDictionary().GetKey(PdfName("FT"));
  }
  if (!ft) return kTypeNone;
  return ft->GetName().GetName() == "Sig" ? kTypeSig : kTypeOther;
}

// The /Fields array, or nullptr when absent, unresolvable or not an array; hasKey tells absence apart.
PdfArray* FieldsArray(SignedPdfDocument* doc, PdfObject* form, bool* hasKey) {
  PdfObject* fields = form->GetDictionary().GetKey(PdfName("Fields"));
  if (hasKey) *hasKey = fields != nullptr;
  // An indirect /Fields is resolved once; a reference to a non-array yields nullptr while hasKey
  // stays true.
  if (fields && fields->IsReference()) fields = doc->document->GetObjects().GetObject(fields->GetReference());
  return fields && fields->IsArray() ? &fields->GetArray() : nullptr;
}

// A /Fields entry counts when it is a reference to a dictionary with /T.
PdfObject* ConsideredEntry(SignedPdfDocument* doc, const PdfObject& entry) {
  if (!entry.IsReference()) return nullptr;
  PdfObject* field = doc->document->GetObjects().GetObject(entry.GetReference());
  if (!field || !field->IsDictionary() || !field->GetDictionary().HasKey(PdfName("T"))) return nullptr;
  return field;
}

// Reads big-endian 16-bit units and stops at the first zero unit. A high surrogate followed by a
// low one is combined, for example D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; an
// unpaired surrogate is kept as it is.
std::wstring Utf16BeToWide(const PdfString& text) {
  PdfString unicode = text.IsUnicode() ? text : text.ToUnicode();
  const pdf_utf16be* units = unicode.GetUnicode();
  std::wstring out;
  if (!units) return out;
  auto* bytes = reinterpret_cast<const uint8_t*>(units);
  size_t count = static_cast<size_t>(unicode.GetLength()) / 2;
  for (size_t i = 0; i < count; i++) {
    uint32_t u = bytes[2 * i] << 8 | bytes[2 * i + 1];
    if (u == 0) break;
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < count) {
      uint32_t low = bytes[2 * i + 2] << 8 | bytes[2 * i + 3];
      if (low >= 0xDC00 && low < 0xE000) {
        u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        i++;
      }
    }
    out.push_back(static_cast<wchar_t>(u));
  }
  return out;
}

}  // namespace

PdfObject* FormObject(SignedPdfDocument* doc) {
  // Passing false only looks the form up; it is never created here.
  PdfAcroForm* form = doc->document->GetAcroForm(false, ePdfAcroFormDefaultAppearance_None);
  return form ? form->GetObject() : nullptr;
}

std::string PdfTextToAnsi(const PdfString& text) { return ConvertWideToAnsi(Utf16BeToWide(text)); }

std::string FieldName(const PdfObject* field) {
  // Relies on /T being present, which ConsideredEntry checks before each call in this file.
  return PdfTextToAnsi(field->GetDictionary().GetKey(PdfName("T"))->GetString());
}

bool GetFieldNames(SignedPdfDocument* doc, std::vector<RefHolder>& names) {
  PdfObject* form = FormObject(doc);
  if (!form) {
    LogSignError(doc, "AcroForm is failure", 1, "GetFieldNames");
    return false;
  }
  bool hasKey = false;
  PdfArray* fields = FieldsArray(doc, form, &hasKey);
  // A missing /Fields key fails, but a key that is not an array returns true with no names.
  if (!hasKey) {
    LogSignError(doc, "GetKey(PdfName(Fields) is failure", 2, "GetFieldNames");
    return false;
  }
  if (!fields) return true;
  for (const PdfObject& entry : *fields) {
    PdfObject* field = ConsideredEntry(doc, entry);
    if (!field) continue;
    // Any considered field that is not a signature field aborts the whole listing with false;
    // names already pushed stay in the vector.
    switch (TypeOf(field)) {
      case kTypeParentMissing:
        LogSignError(doc, "PdfName(Parent) is failure", 3, "GetFieldNames");
        return false;
      case kTypeNone:
        LogSignError(doc, "PdfName(FT) is failure", 4, "GetFieldNames");
        return false;
      case kTypeOther:
        LogSignError(doc, "PdfName(Sig) is failure", 5, "GetFieldNames");
        return false;
      case kTypeSig:
        break;
    }
    names.push_back(RefHolder::FromText(FieldName(field)));
  }
  return true;
}

PdfObject* find_existing_signature_field(SignedPdfDocument* doc, PdfObject* form, const std::string& name) {
  PdfArray* fields = FieldsArray(doc, form, nullptr);
  if (!fields) return nullptr;
  PdfObject* result = nullptr;
  for (const PdfObject& entry : *fields) {
    PdfObject* field = ConsideredEntry(doc, entry);
    if (!field || FieldName(field) != name) continue;
    // A same-named field that is not a signature field stops the search, but a signature field
    // matched before it is still returned.
    if (TypeOf(field) != kTypeSig) break;
    result = field;  // a later field of the same name replaces it
  }
  return result;
}

PdfDictionary* FindSignatureDictionary(SignedPdfDocument* doc, const RefHolder& fieldName, const char* step) {
  // Error codes 0 to 4 follow the order of these checks and are reported under the caller's step
  // name.
  if (fieldName.size() == 0) {
    LogSignError(doc, "Param failure", 0, step);
    return nullptr;
  }
  PdfObject* form = FormObject(doc);
  if (!form) {
    LogSignError(doc, "AcroForm is failure", 1, step);
    return nullptr;
  }
  PdfObject* field = find_existing_signature_field(doc, form, std::string(fieldName.text()));
  if (!field) {
    LogSignError(doc, "find_existing_signature_field is failure", 2, step);
    return nullptr;
  }
  const PdfDictionary& dict = field->GetDictionary();
  if (!dict.HasKey(PdfName("P"))) {
    LogSignError(doc, "HasKey(P) is failure", 3, step);
    return nullptr;
  }
  const PdfObject* v = dict.GetKey(PdfName("V"));
  // /V is resolved as a reference to the signature object, after the field is required to carry
  // /P.
  PdfObject* signature = v ? doc->document->GetObjects().GetObject(v->GetReference()) : nullptr;
  if (!signature) {
    LogSignError(doc, "SignatureObj is failure", 4, step);
    return nullptr;
  }
  return &signature->GetDictionary();
}

time_t PdfDateSeconds(const PdfString& date) {
  std::string text(date.GetString() ? date.GetString() : "", static_cast<size_t>(date.GetLength()));
  // A date ending in Z gets 00'00' appended so its zone reads as a zero offset before PdfDate
  // parses it.
  if (!text.empty() && text.back() == 'Z') text += "00'00'";
  return PdfDate(PdfString(text)).GetTime();
}

std::string DateText(time_t t) {
  // The time is shifted by a fixed 57600 seconds and formatted as UTC in YYYY-MM-DD hh:mm:ss form;
  // the text is empty when gmtime_r fails.
  time_t shifted = t + 57600;
  struct tm utc;
  char text[64] = {};
  if (gmtime_r(&shifted, &utc))
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

std::string ConvertWideToAnsi(const std::wstring& text) {
  if (text.empty()) return {};
  // The first call only sizes the output. Because the input length is explicit, no terminator is
  // counted and the string holds exactly n bytes. Any failure gives an empty string.
  int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

RefHolder ReportSignError(SignedPdfDocument* doc, const char* step, int code, const char* message) {
  // The text is step|code:message, cut to fit lastError. A box is shown only when showErrors is
  // set, and a copy of the text is returned.
  std::snprintf(doc->lastError, sizeof doc->lastError, "%s|%d:%s", step, code, message);
  if (doc->showErrors) ShowSealErrorBox(doc->lastError, "运行错误");
  return RefHolder::FromText(doc->lastError);
}

// Takes message, code and step in that order and drops the returned text.
void LogSignError(SignedPdfDocument* doc, const char* message, int code, const char* step) {
  ReportSignError(doc, step, code, message);
}
