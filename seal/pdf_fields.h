// Walkers over the top-level /Fields of a document's form, shared by the field readers.
#pragma once

#include <ctime>
#include <string>

#include "signed_pdf_document.h"

namespace PoDoFo {
class PdfDictionary;
class PdfString;
}  // namespace PoDoFo

// The form's object, or nullptr when the catalog has none.
PoDoFo::PdfObject* FormObject(SignedPdfDocument* doc);
// A PDF text string (UTF-16 or PdfDocEncoding) as ANSI text.
std::string PdfTextToAnsi(const PoDoFo::PdfString& text);
// /T of a field as ANSI text.
std::string FieldName(const PoDoFo::PdfObject* field);
// Steps shared by the readers of one field: form, field, /P, /V. Reports under step (codes 0-4) and gives
// nullptr on failure.
PoDoFo::PdfDictionary* FindSignatureDictionary(SignedPdfDocument* doc, const RefHolder& fieldName, const char* step);
// Seconds of a PDF date (a bare "Z" read as UTC); -1 when it cannot be read.
time_t PdfDateSeconds(const PoDoFo::PdfString& date);
// t + 16 hours as "%04d-%02d-%02d %02d:%02d:%02d" of UTC.
std::string DateText(time_t t);
