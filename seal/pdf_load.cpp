// Construction and loading of a signed PDF: the creation-date text and the XMP voucher values.
#include <cstdio>
#include <cstring>
#include <dlfcn.h>

#include <podofo/podofo.h>
#include <tinyxml.h>
#include <windows.h>
#include <layer/paths.h>

#include "pdf_fields.h"

using namespace PoDoFo;

char g_pdfCreationDate[32];
char g_xmpSignDate[512];
char g_xmpSerialCode[512];
char g_xmpVerifyCode[512];

namespace {

// How deep dictionaries and arrays may nest in one object; vouchers and ordinary PDFs nest 3 or 4 levels.
constexpr int kMaxPdfNesting = 16;
thread_local int t_nesting = 0;
thread_local bool t_tooDeep = false;

using NestedRead = void (*)(PdfTokenizer*, PdfVariant&, PdfEncrypt*);

NestedRead LibraryRead(const char* symbol) { return reinterpret_cast<NestedRead>(dlsym(RTLD_NEXT, symbol)); }

void ReadNested(NestedRead library, PdfTokenizer* tokenizer, PdfVariant& variant, PdfEncrypt* encrypt) {
  if (!library) PODOFO_RAISE_ERROR_INFO(ePdfError_InternalLogic, "PoDoFo's reader is missing");
  if (t_nesting >= kMaxPdfNesting) {
    t_tooDeep = true;
    PODOFO_RAISE_ERROR_INFO(ePdfError_BrokenFile, "nested too deeply");
  }
  struct Level {
    Level() { t_nesting++; }
    ~Level() { t_nesting--; }
  } level;
  library(tokenizer, variant, encrypt);
}

// PoDoFo's load writes /ModDate into an information dictionary read from the file, and makes one holding
// only its load time as /CreationDate and /Producer when the file has none; that one is emptied, so a
// document without information has no creation date.
void EmptyCreatedInfo(PdfMemDocument& document) {
  PdfInfo* info = document.GetInfo();
  if (!info) return;
  PdfDictionary& dictionary = info->GetObject()->GetDictionary();
  if (!dictionary.HasKey(PdfName("ModDate"))) dictionary.Clear();
}

void StoreCreationDate(PdfMemDocument& document) {
  std::memset(g_pdfCreationDate, 0, sizeof g_pdfCreationDate);
  time_t t = -1;
  PdfInfo* info = document.GetInfo();
  const PdfObject* date = info ? info->GetObject()->GetDictionary().GetKey(PdfName("CreationDate")) : nullptr;
  if (date && (date->IsString() || date->IsHexString())) t = PdfDateSeconds(date->GetString());
  std::snprintf(g_pdfCreationDate, sizeof g_pdfCreationDate, "%s", DateText(t).c_str());
}

// The last object of generation 0 whose dictionary has /Type /Metadata; broken objects are passed over.
PdfObject* LastMetadataObject(PdfMemDocument& document) {
  PdfVecObjects& objects = document.GetObjects();
  PdfObject* found = nullptr;
  size_t count = objects.GetObjectCount();
  for (size_t i = 1; i <= count; i++) {
    try {
      PdfObject* object = objects.GetObject(PdfReference(static_cast<pdf_objnum>(i), 0));
      if (!object || !object->IsDictionary()) continue;
      const PdfObject* type = object->GetDictionary().GetKey(PdfName("Type"));
      if (type && type->IsName() && type->GetName().GetName() == "Metadata") found = object;
    } catch (const PdfError&) {
    }
  }
  return found;
}

// The value named name: its attribute when present, else the text of its first child element.
bool XmpValue(const TiXmlElement* description, const char* name, char* out, size_t size) {
  const char* value = description->Attribute(name);
  if (!value) {
    const TiXmlElement* element = description->FirstChildElement(name);
    const TiXmlNode* first = element ? element->FirstChild() : nullptr;
    const TiXmlText* text = first ? first->ToText() : nullptr;
    if (!text) return false;
    value = text->Value();
  }
  std::snprintf(out, size, "%s", value);
  return true;
}

void ReadXmpValues(const TiXmlDocument& xml) {
  const TiXmlElement* root = xml.FirstChildElement();
  if (!root) return;
  for (const TiXmlElement* child = root->FirstChildElement(); child; child = child->NextSiblingElement()) {
    if (!child->Attribute("xmlns:rdf")) continue;
    const TiXmlElement* description = child->FirstChildElement("rdf:Description");
    if (!description) return;
    if (!XmpValue(description, "vrnq:pop_esign_date", g_xmpSignDate, sizeof g_xmpSignDate) ||
        !XmpValue(description, "vrnq:pop_esign_sn", g_xmpSerialCode, sizeof g_xmpSerialCode) ||
        !XmpValue(description, "vrnq:pop_esign_vcode", g_xmpVerifyCode, sizeof g_xmpVerifyCode))
      return;
  }
}

void ReadXmpSigningInfo(PdfMemDocument& document) {
  PdfObject* metadata = LastMetadataObject(document);
  std::memset(g_xmpSignDate, 0, sizeof g_xmpSignDate);
  std::memset(g_xmpSerialCode, 0, sizeof g_xmpSerialCode);
  std::memset(g_xmpVerifyCode, 0, sizeof g_xmpVerifyCode);
  if (!metadata) return;

  char* bytes = nullptr;
  pdf_long length = 0;
  try {  // the stream is read on demand here: a broken one leaves the values empty
    if (!metadata->HasStream()) return;
    metadata->GetStream()->GetCopy(&bytes, &length);
  } catch (const PdfError&) {
    return;
  }
  wchar_t path[MAX_PATH];
  DWORD n = GetTempPathW(MAX_PATH, path);
  bool fits = n > 0 && n + 8 < MAX_PATH;
  if (fits) wcscat(path, L"test.xml");
  FILE* file = fits ? _wfopen(path, L"wb") : nullptr;
  if (!file) {
    podofo_free(bytes);
    return;
  }
  bool written = length == 0 || std::fwrite(bytes, 1, static_cast<size_t>(length), file) == static_cast<size_t>(length);
  std::fclose(file);
  podofo_free(bytes);

  TiXmlDocument xml;
  bool parsed = false;
  if (written && (file = _wfopen(path, L"rb")) != nullptr) {
    parsed = xml.LoadFile(file);
    std::fclose(file);
  }
  DeleteFileW(path);
  if (parsed) ReadXmpValues(xml);
}

}  // namespace

// PoDoFo reads a nested value by recursing once per level, and a chain of n levels costs about n^3. Its
// RecursionGuard counts GetNextVariant only, which arrays pass through but dictionaries nested in a
// dictionary do not (ReadDictionary -> ReadDataType -> ReadDictionary), so 20000 of those overflow the
// stack. The library calls its two readers of nested values through its PLT: these definitions take their
// place in every PoDoFo parse of this program (file objects, object streams, trailers, delayed loads),
// count the levels on this thread and hand on to the library's own.
void PdfTokenizer::ReadDictionary(PdfVariant& variant, PdfEncrypt* encrypt) {
  static const NestedRead library =
      LibraryRead("_ZN6PoDoFo12PdfTokenizer14ReadDictionaryERNS_10PdfVariantEPNS_10PdfEncryptE");
  ReadNested(library, this, variant, encrypt);
}

void PdfTokenizer::ReadArray(PdfVariant& variant, PdfEncrypt* encrypt) {
  static const NestedRead library = LibraryRead("_ZN6PoDoFo12PdfTokenizer9ReadArrayERNS_10PdfVariantEPNS_10PdfEncryptE");
  ReadNested(library, this, variant, encrypt);
}

SignedPdfDocument::SignedPdfDocument(const RefHolder& name, uint8_t rsa, uint8_t show)
    : showErrors(show), document(std::make_unique<PdfMemDocument>()), fileName(name), isRsa(rsa) {}

SignedPdfDocument::~SignedPdfDocument() = default;

void SignedPdfDocument::Load(const char* path) {
  std::optional<std::string> linuxPath = layer::ToLinuxPath(std::string_view(path));
  if (!linuxPath) PODOFO_RAISE_ERROR(ePdfError_FileNotFound);
  t_tooDeep = false;
  document->Load(linuxPath->c_str());
  EmptyCreatedInfo(*document);
  StoreCreationDate(*document);
  ReadXmpSigningInfo(*document);
  // The metadata walk has read every object of generation 0: a file nested too deeply does not open, also when
  // PoDoFo or the walk passed over the object.
  if (t_tooDeep) PODOFO_RAISE_ERROR_INFO(ePdfError_BrokenFile, "nested too deeply");
}

void GetXmpSigningInfo(char* date, char* serial, char* code) {
  std::memcpy(date, g_xmpSignDate, sizeof g_xmpSignDate);
  std::memcpy(serial, g_xmpSerialCode, sizeof g_xmpSerialCode);
  std::memcpy(code, g_xmpVerifyCode, sizeof g_xmpVerifyCode);
}
