// Certificate names as CryptoAPI gives them, from OpenSSL.
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <cstring>

#include "../registry/text.h"
#include "context.h"
#include "win/kernel.h"

using namespace layer::crypt;

namespace {

// Copies text into a buffer of size units (terminator included), truncating; returns the units
// written, or needed when there is no buffer.
template <typename Char>
DWORD CopyText(const std::basic_string<Char>& text, Char* out, DWORD size) {
  // With no buffer or a zero size, returns the length plus one for the terminator, which is the
  // size the caller needs.
  if (!out || size == 0) return static_cast<DWORD>(text.size() + 1);
  // Truncates to leave room for the terminator. For a buffer of 4 and the text "hello", n is 3,
  // "hel" plus a terminator is written, and 4 is returned.
  DWORD n = std::min<DWORD>(size - 1, static_cast<DWORD>(text.size()));
  if constexpr (sizeof(Char) == 1) {
    // Never cut a UTF-8 sequence.
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(out, text.data(), n * sizeof(Char));
  out[n] = 0;
  return n + 1;
}

// Uses the first entry with that OID. Returns empty when the OID text does not parse, the
// attribute is absent, or conversion fails.
std::wstring AttributeOf(const X509_NAME* name, const char* oid) {
  ASN1_OBJECT* obj = OBJ_txt2obj(oid, 1);
  if (!obj) return {};
  int i = X509_NAME_get_index_by_OBJ(name, obj, -1);
  ASN1_OBJECT_free(obj);
  if (i < 0) return {};
  unsigned char* utf8 = nullptr;
  int n = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i)));
  if (n < 0) return {};
  std::wstring out = layer::FromUtf8(std::string_view(reinterpret_cast<char*>(utf8), n));
  OPENSSL_free(utf8);
  return out;
}

std::optional<std::wstring> NameText(PCERT_NAME_BLOB name, DWORD strType) {
  // Only the CERT_X500_NAME_STR format in the low byte is handled. Any other format gives nullopt.
  if (!name || (strType & 0xFF) != CERT_X500_NAME_STR) return std::nullopt;
  return layer::X500NameText(name->pbData, name->cbData, (strType & CERT_NAME_STR_REVERSE_FLAG) != 0);
}

}  // namespace

DWORD WINAPI CertGetNameStringW(PCCERT_CONTEXT pCertContext, DWORD dwType, DWORD dwFlags, void* pvTypePara,
                                LPWSTR pszNameString, DWORD cchNameString) {
  std::wstring text;
  if (pCertContext) {
    Context* c = ContextOf(pCertContext);
    bool issuer = (dwFlags & CERT_NAME_ISSUER_FLAG) != 0;
    X509* x = c->cert.get();
    const X509_NAME* name = issuer ? X509_get_issuer_name(x) : X509_get_subject_name(x);
    // CERT_NAME_ISSUER_FLAG picks the issuer's name instead of the subject's for every type.
    switch (dwType) {
      case CERT_NAME_SIMPLE_DISPLAY_TYPE:
      case CERT_NAME_FRIENDLY_DISPLAY_TYPE:
        text = c->cert.SimpleDisplayName(issuer);
        break;
      case CERT_NAME_ATTR_TYPE:
        if (pvTypePara) text = AttributeOf(name, static_cast<const char*>(pvTypePara));
        break;
      case CERT_NAME_RDN_TYPE:
        text = layer::X500NameText(name);
        break;
      default:
        // An unsupported type still writes an empty string and returns 1.
        SetLastError(ERROR_NOT_SUPPORTED);
        break;
    }
  }
  // A null context also yields an empty string.
  return CopyText(text, pszNameString, cchNameString);
}

DWORD WINAPI CertNameToStrW(DWORD, PCERT_NAME_BLOB pName, DWORD dwStrType, LPWSTR psz, DWORD csz) {
  auto text = NameText(pName, dwStrType);
  if (!text) SetLastError(static_cast<DWORD>(CRYPT_E_ASN1_BADTAG));
  return CopyText(text.value_or(std::wstring()), psz, csz);
}

DWORD WINAPI CertNameToStrA(DWORD, PCERT_NAME_BLOB pName, DWORD dwStrType, LPSTR psz, DWORD csz) {
  auto text = NameText(pName, dwStrType);
  if (!text) SetLastError(static_cast<DWORD>(CRYPT_E_ASN1_BADTAG));
  // The A form converts to UTF-8, so sizes and counts are in bytes and CopyText keeps characters
  // whole.
  return CopyText(layer::ToUtf8(text.value_or(std::wstring())), psz, csz);
}
