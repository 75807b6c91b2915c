/*
 * Keeps one process-wide SignedPdfDocument behind g_signedPdf and answers index-based queries that
 * return 0 or an SPDF_ERR code. SignedPdfOpen must succeed before any query does work. Each query
 * checks the document and its arguments first. It then turns the index into a field name through
 * GetSignatureCount and GetSignatureName, and passes that name to a SignedPdfHandle method, which
 * lists the fields again before it calls the document. Names and seal properties come back in
 * static holders, so the pointers from one call last only until the next call of the same method.
 * PoDoFo exceptions stop at the handle methods and become false, nullptr or 0.
 */
#include "signed_pdf.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <podofo/podofo.h>

#include "seal_box.h"
#include "signed_pdf_document.h"

// Owns the document from SignedPdfOpen to SignedPdfClose; null means nothing is open, and each
// query function checks it before use.
SignedPdfHandle* g_signedPdf = nullptr;

namespace {

void StopBox(const char* text) { ShowSealErrorBox(text, "STOP"); }

// Compares each listed name's text with name, so the match is exact and case-sensitive; an empty
// list gives false.
bool IsListed(const std::vector<RefHolder>& names, const char* name) {
  for (const RefHolder& n : names)
    if (n.text() == name) return true;
  return false;
}

// The checks every index-based query makes after its argument checks: the index and the name.
uint32_t NameOf(int index, const char** name) {
  // Callers must have checked g_signedPdf already. A failed field listing makes the count 0, so
  // every index then gives SPDF_ERR_INDEX rather than a listing error.
  if (index < 0 || index >= g_signedPdf->GetSignatureCount()) return SPDF_ERR_INDEX;
  *name = g_signedPdf->GetSignatureName(index);
  // A null name here means the second listing failed or the copy into the name buffer failed.
  return *name ? 0 : SPDF_ERR_NO_FIELD_NAME;
}

// The checks of a query by index with one output: the document, the output, the index and the name.
uint32_t NamedQuery(int index, const void* out, const char** name) {
  // The order of checks decides the code: a null output with no document reports
  // SPDF_ERR_NO_DOCUMENT.
  if (!g_signedPdf) return SPDF_ERR_NO_DOCUMENT;
  if (!out) return SPDF_ERR_NULL_ARGUMENT;
  return NameOf(index, name);
}

// Whether the document lists a signature field of that name; PoDoFo errors pass to the caller.
bool ListsField(SignedPdfDocument* document, const char* fieldName) {
  std::vector<RefHolder> names;
  // A null document or name gives false before any listing is made.
  return document && fieldName && GetFieldNames(document, names) && IsListed(names, fieldName);
}

// Needs g_signedPdf non-null; the returned pointers lead into GetSealProps's static holders.
uint32_t PropsOf(int index, SealPropInfo* props) {
  const char* name = nullptr;
  if (uint32_t rc = NameOf(index, &name)) return rc;
  return g_signedPdf->GetSealProps(name, props) ? 0 : SPDF_ERR_SEAL_PROPS;
}

// Copies data of size n when the buffer is strictly longer; length := n either way.
uint32_t CopyStrictlyLonger(void* buffer, uint32_t* length, const void* data, uint32_t n) {
  // Equal length counts as too small, so a 10-byte text needs *length of at least 11.
  if (*length <= n) {
    *length = n;
    return SPDF_ERR_BUFFER_TOO_SMALL;
  }
  // With n of 0 nothing is copied, so an empty text never passes its pointer to memcpy.
  if (n) std::memcpy(buffer, data, n);
  *length = n;
  return 0;
}

// Takes the first "OU=" anywhere in the subject, up to the next comma, with its outer spaces
// trimmed. For example, "CN=A, OU= Sales , O=B" gives "Sales". An OU made only of spaces gives an
// empty view while found stays true.
std::string_view SignerOU(std::string_view subject, bool* found) {
  size_t at = subject.find("OU=");
  *found = at != std::string_view::npos;
  if (!*found) return {};
  std::string_view value = subject.substr(at + 3);
  value = value.substr(0, value.find(','));
  size_t first = value.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return value.substr(first, value.find_last_not_of(' ') - first + 1);
}

}  // namespace

SignedPdfHandle::SignedPdfHandle(SignedPdfDocument* doc) : document(doc) {}

// The handle owns the document, and copying is deleted, so no document is deleted twice.
SignedPdfHandle::~SignedPdfHandle() { delete document; }

int SignedPdfHandle::GetSignatureCount() {
  if (!document) {
    StopBox("Pdf file object failure");
    return 0;
  }
  try {
    std::vector<RefHolder> names;
    // A failed listing gives 0, the same answer as a document with no signatures.
    return GetFieldNames(document, names) ? static_cast<int>(names.size()) : 0;
  } catch (...) {  // PoDoFo::PdfError (not a std::exception) and allocation failures end only this call
    return 0;
  }
}

const char* SignedPdfHandle::GetSignatureName(int index) {
  // A single buffer shared by every handle and call, so the name stays valid after the local names
  // vector is gone.
  static RefHolder nameBuffer;
  if (!document) {
    StopBox("Pdf file object failure");
    return nullptr;
  }
  try {
    std::vector<RefHolder> names;
    // An empty listing returns nullptr without a box; only an out-of-range index shows one.
    if (!GetFieldNames(document, names) || names.empty()) return nullptr;
    if (index < 0 || static_cast<size_t>(index) >= names.size()) {
      StopBox("Param is not right");
      return nullptr;
    }
    if (!nameBuffer.Set(names[index].data(), names[index].size())) return nullptr;
    return reinterpret_cast<const char*>(nameBuffer.data());
  } catch (...) {
    return nullptr;
  }
}

bool SignedPdfHandle::GetSealProps(const char* fieldName, SealPropInfo* info) {
  // These holders back the pointers put into info and are overwritten on each call.
  static RefHolder subject, signTime, location, sealType, sealName, certNotAfter, certDer, digestName;
  if (!document) {
    StopBox("Pdf file object failure");
    return false;
  }
  // An empty but non-null name shows the box and goes on; the listing check below then decides.
  if (!fieldName || !*fieldName) {
    StopBox("Param is empty");
    if (!fieldName) return false;
  }
  try {
    std::vector<RefHolder> names;
    if (!GetFieldNames(document, names) || !IsListed(names, fieldName)) return false;
    // The return value is ignored: the result below depends only on whether the digest name came
    // out non-empty.
    document->GetSealPropInfo(signTime, location, RefHolder::FromText(fieldName), subject, sealType, sealName,
                              certNotAfter, certDer, digestName);
  } catch (...) {
    return false;
  }
  // A holder with no data gives "", so no field of info is ever null.
  auto text = [](const RefHolder& h) { return h.data() ? reinterpret_cast<const char*>(h.data()) : ""; };
  info->subject = text(subject);
  info->signTime = text(signTime);
  info->location = text(location);
  info->sealType = text(sealType);
  info->sealName = text(sealName);
  info->certNotAfter = text(certNotAfter);
  info->certDer = certDer.data();
  info->certLength = static_cast<int>(certDer.size());
  info->digestName = text(digestName);
  // Only the exact lowercase "sm3" marks an SM2 signature; any other name, including "SM3", counts
  // as RSA.
  info->isRsa = std::strcmp(info->digestName, "sm3") == 0 ? 0 : 1;
  // True only when a digest name was read.
  return *info->digestName != 0;
}

bool SignedPdfHandle::VerifySignature(const char* fieldName) {
  if (!document) {
    StopBox("Pdf file object failure");
    return false;
  }
  if (!fieldName || !*fieldName) {
    StopBox("Param is empty");
    if (!fieldName) return false;
  }
  std::vector<RefHolder> names;
  // Listing and verifying are wrapped in separate try blocks, so the box names the step that
  // threw.
  try {
    if (!GetFieldNames(document, names)) return false;
  } catch (...) {
    StopBox("VerifySign Error|GetFieldNames");
    return false;
  }
  if (!IsListed(names, fieldName)) return false;
  try {
    // GenericVerify reads the field's package and signed bytes and checks them against the
    // document's sm2UserId.
    return document->GenericVerify(RefHolder::FromText(fieldName));
  } catch (...) {
    StopBox("VerifySign Error");
    return false;
  }
}

bool SignedPdfHandle::SignatureReachesEnd(const char* fieldName) {
  try {
    // No box here: a missing document or an unlisted name just gives false.
    return ListsField(document, fieldName) && SignatureReachesFileEnd(document, RefHolder::FromText(fieldName));
  } catch (...) {
    return false;
  }
}

uint64_t SignedPdfHandle::SignedEnd(const char* fieldName) {
  uint64_t end = 0;
  try {
    // end stays 0 when the field is not listed or its byte range cannot be read, and an exception
    // resets it to 0.
    if (ListsField(document, fieldName)) SignedBytesEnd(document, RefHolder::FromText(fieldName), &end);
  } catch (...) {
    end = 0;
  }
  return end;
}

bool SignedPdfOpen(const char* path) {
  // A null path returns true and leaves the current document open.
  if (!path) return true;
  // The previous document is closed first, so a failed open leaves g_signedPdf null.
  SignedPdfClose();
  SignedPdfHandle* handle = nullptr;
  try {
    PoDoFo::PdfError::EnableLogging(false);
    PoDoFo::PdfError::EnableDebug(false);
    // The document starts with isRsa 1 and showErrors 0.
    auto* document = new SignedPdfDocument(RefHolder::FromText(path), 1, 0);
    // The handle is made before Load, so when Load throws, the catch frees the document through
    // the handle's destructor.
    handle = new SignedPdfHandle(document);
    document->Load(path);
  } catch (...) {
    delete handle;
    return false;
  }
  // The handle is published only after Load succeeds.
  g_signedPdf = handle;
  return true;
}

void SignedPdfClose() {
  delete g_signedPdf;
  g_signedPdf = nullptr;
}

void SignedPdfSetRsaFlag(uint8_t flag) {
  if (!g_signedPdf || !g_signedPdf->document) {
    StopBox("Pdf file object failure");
    return;
  }
  // SignedPdfVerifySignature sets this from the seal properties just before it verifies.
  g_signedPdf->document->isRsa = flag;
}

// Too small when length <= the whole name's length (length := it); copies the part before the first "_".
uint32_t SignedPdfGetFieldName(int index, char* buffer, uint32_t* length) {
  // Here length is checked before the document, which is the reverse of SignedPdfGetSigningTime's
  // order.
  if (!length) return SPDF_ERR_NULL_ARGUMENT;
  if (!g_signedPdf) return SPDF_ERR_NO_DOCUMENT;
  const char* name = nullptr;
  if (uint32_t rc = NameOf(index, &name)) return rc;
  auto whole = static_cast<uint32_t>(std::strlen(name));
  // A null buffer asks for the size, and the size reported is the whole name, underscore part
  // included.
  if (!buffer) {
    *length = whole;
    return 0;
  }
  if (*length <= whole) {
    *length = whole;
    return SPDF_ERR_BUFFER_TOO_SMALL;
  }
  const char* underscore = std::strchr(name, '_');
  auto n = static_cast<uint32_t>(underscore ? underscore - name : whole);
  // For "Sig_1", whole is 5, so *length must be at least 6; then "Sig" is copied and *length
  // becomes 3.
  std::memcpy(buffer, name, n);
  *length = n;
  return 0;
}

uint32_t SignedPdfGetSigningTime(int index, char* buffer, uint32_t* length) {
  if (!g_signedPdf) return SPDF_ERR_NO_DOCUMENT;
  // A null buffer is an error here, so this query cannot report the needed size.
  if (!buffer || !length) return SPDF_ERR_NULL_ARGUMENT;
  SealPropInfo props;
  if (uint32_t rc = PropsOf(index, &props)) return rc;
  // A 19-character time needs *length of at least 20.
  return CopyStrictlyLonger(buffer, length, props.signTime, static_cast<uint32_t>(std::strlen(props.signTime)));
}

uint32_t SignedPdfGetSignerOU(int index, char* buffer, uint32_t* length) {
  if (!length) return SPDF_ERR_NULL_ARGUMENT;
  if (!g_signedPdf) return SPDF_ERR_NO_DOCUMENT;
  SealPropInfo props;
  if (uint32_t rc = PropsOf(index, &props)) return rc;
  bool found = false;
  std::string_view ou = SignerOU(props.subject, &found);
  // An OU that is present but empty still succeeds, with a length of 0.
  if (!found) return SPDF_ERR_NO_OU;
  auto n = static_cast<uint32_t>(ou.size());
  if (!buffer) {
    *length = n;
    return 0;
  }
  return CopyStrictlyLonger(buffer, length, ou.data(), n);
}

// Too small when length <= the certificate's length; length then stays as it was.
uint32_t SignedPdfGetSignerCert(int index, uint8_t* buffer, uint32_t* length) {
  if (!length) return SPDF_ERR_NULL_ARGUMENT;
  if (!g_signedPdf) return SPDF_ERR_NO_DOCUMENT;
  SealPropInfo props;
  if (uint32_t rc = PropsOf(index, &props)) return rc;
  // certLength comes from the size of the static certDer holder.
  auto n = static_cast<uint32_t>(props.certLength);
  if (!buffer) {
    *length = n;
    return 0;
  }
  if (*length <= n) return SPDF_ERR_BUFFER_TOO_SMALL;
  if (n) std::memcpy(buffer, props.certDer, n);
  *length = n;
  return 0;
}

// A buffer exactly as long as the text is enough; too small leaves length as it was.
uint32_t SignedPdfGetCreationDate(char* buffer, uint32_t* length) {
  if (!g_signedPdf) return SPDF_ERR_NO_DOCUMENT;
  if (!buffer || !length) return SPDF_ERR_NULL_ARGUMENT;
  // Clears the buffer's old text up to its first zero byte or *length bytes, whichever comes
  // first, before any other check.
  std::memset(buffer, 0, strnlen(buffer, *length));
  // Bounded by the array size because the stored date is not required to end with a zero.
  auto n = static_cast<uint32_t>(strnlen(g_pdfCreationDate, sizeof g_pdfCreationDate));
  if (n == 0) return SPDF_ERR_NO_CREATION_DATE;
  // Unlike CopyStrictlyLonger, a buffer exactly as long as the text is accepted.
  if (*length < n) return SPDF_ERR_BUFFER_TOO_SMALL;
  std::memcpy(buffer, g_pdfCreationDate, n);
  *length = n;
  return 0;
}

uint32_t SignedPdfGetXmpValues(char* date, uint32_t* dateLength, char* serial, uint32_t* serialLength, char* code,
                               uint32_t* codeLength) {
  if (!g_signedPdf) return SPDF_ERR_NO_DOCUMENT;
  if (!date || !dateLength || !serial || !serialLength || !code || !codeLength) return SPDF_ERR_NULL_ARGUMENT;
  struct Out {
    char* buffer;
    uint32_t* length;
    // 512 bytes match the size GetXmpSigningInfo writes into, zero included.
    char value[512];
  } outs[3] = {{date, dateLength, {}}, {serial, serialLength, {}}, {code, codeLength, {}}};
  // Every buffer is zeroed over its full incoming length first, so error returns also leave the
  // buffers cleared.
  for (Out& o : outs) std::memset(o.buffer, 0, *o.length);
  GetXmpSigningInfo(outs[0].value, outs[1].value, outs[2].value);
  // If any one of the three values is empty, the whole call fails.
  for (Out& o : outs)
    if (!o.value[0]) return SPDF_ERR_XMP_EMPTY;
  // All three sizes are checked before anything is copied, so either all three values are written
  // or none is.
  for (Out& o : outs)
    if (*o.length < std::strlen(o.value)) return SPDF_ERR_BUFFER_TOO_SMALL;
  for (Out& o : outs) {
    auto n = static_cast<uint32_t>(std::strlen(o.value));
    std::memcpy(o.buffer, o.value, n);
    *o.length = n;
  }
  return 0;
}

uint32_t SignedPdfVerifySignature(int index, uint8_t* valid) {
  const char* name = nullptr;
  if (uint32_t rc = NamedQuery(index, valid, &name)) return rc;
  std::string fieldName(name);  // the name buffer is reused by the calls below
  SealPropInfo props;
  // Fails when the field is not listed or no digest name could be read.
  if (!g_signedPdf->GetSealProps(fieldName.c_str(), &props)) return SPDF_ERR_SEAL_PROPS;
  // Passes 0 only for a digest named "sm3", 1 otherwise.
  SignedPdfSetRsaFlag(props.isRsa);
  *valid = g_signedPdf->VerifySignature(fieldName.c_str()) ? 1 : 0;
  return 0;
}

uint32_t SignedPdfSignatureReachesEnd(int index, uint8_t* reaches) {
  const char* name = nullptr;
  if (uint32_t rc = NamedQuery(index, reaches, &name)) return rc;
  *reaches = g_signedPdf->SignatureReachesEnd(name) ? 1 : 0;
  return 0;
}

uint32_t SignedPdfGetSignedEnd(int index, uint64_t* end) {
  const char* name = nullptr;
  if (uint32_t rc = NamedQuery(index, end, &name)) return rc;
  *end = g_signedPdf->SignedEnd(name);
  return 0;
}
