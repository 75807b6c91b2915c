/*
 * Parses an X.509 certificate from DER or PEM with OpenSSL and reads it back in Windows types:
 * names as UTF-16 text, validity times as FILETIME or SYSTEMTIME in UTC, and the thumbprint,
 * serial number and key-usage bits as bytes or upper-case hex. Each certificate holds the OpenSSL
 * object and the exact DER bytes it was parsed from. FromPemOrDer re-encodes PEM input and passes
 * it through FromDer, so both are set on every returned object. The accessors read x509_ or der_
 * directly, so they expect an object from one of these two factories.
 */
#include "layer/x509.h"

#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <ctime>

#include "layer/text.h"

namespace layer {

namespace {

// Seconds between the FILETIME epoch and the Unix epoch; added before scaling to 100-ns ticks.
constexpr int64_t kUnixEpochIn1601 = 11644473600LL;

std::wstring Utf8OfAsn1(const ASN1_STRING* s) {
  unsigned char* utf8 = nullptr;
  // On success OpenSSL allocates the UTF-8 copy, which must be released with OPENSSL_free once it
  // has been widened.
  int n = ASN1_STRING_to_UTF8(&utf8, s);
  if (n < 0) return {};
  std::wstring out = FromUtf8(std::string_view(reinterpret_cast<char*>(utf8), n));
  OPENSSL_free(utf8);
  return out;
}

std::wstring FirstOf(const X509_NAME* name, int nid) {
  // Only the first entry with this NID is used; a name with two CNs yields the one that comes
  // earlier in the encoding.
  int i = X509_NAME_get_index_by_NID(name, nid, -1);
  if (i < 0) return {};
  return Utf8OfAsn1(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i)));
}

const char* Label(int nid) {
  // Short attribute labels for DN text; a NID not listed here makes EntryText fall back to the
  // dotted OID.
  switch (nid) {
    case NID_commonName: return "CN";
    case NID_localityName: return "L";
    case NID_organizationName: return "O";
    case NID_organizationalUnitName: return "OU";
    case NID_pkcs9_emailAddress: return "E";
    case NID_countryName: return "C";
    case NID_stateOrProvinceName: return "S";
    case NID_streetAddress: return "STREET";
    case NID_title: return "T";
    case NID_givenName: return "G";
    case NID_initials: return "I";
    case NID_surname: return "SN";
    case NID_domainComponent: return "DC";
    case NID_serialNumber: return "SERIALNUMBER";
    default: return nullptr;
  }
}

std::wstring Quoted(const std::wstring& v) {
  // Quoting is needed for empty values, values with a leading or trailing space, or values with a
  // separator or special character; for example `a,b` becomes `"a,b"` and `x"y` becomes `"x""y"`,
  // with inner quotes doubled.
  bool quote = v.empty() || v.front() == L' ' || v.back() == L' ' ||
               v.find_first_of(L",+=\"<>#;\r\n") != std::wstring::npos;
  if (!quote) return v;
  std::wstring out = L"\"";
  for (wchar_t c : v) {
    if (c == L'"') out += L'"';
    out += c;
  }
  return out + L"\"";
}

std::wstring EntryText(const X509_NAME_ENTRY* e) {
  const ASN1_OBJECT* obj = X509_NAME_ENTRY_get_object(e);
  const char* label = Label(OBJ_obj2nid(obj));
  std::wstring out;
  if (label) {
    out = FromUtf8(label);
  } else {
    char oid[128];
    // The last argument of 1 asks for the numeric dotted form, so the text reads like
    // `OID.1.2.3=value`.
    OBJ_obj2txt(oid, sizeof(oid), obj, 1);
    out = L"OID." + FromUtf8(oid);
  }
  return out + L"=" + Quoted(Utf8OfAsn1(X509_NAME_ENTRY_get_data(e)));
}

SYSTEMTIME SystemTimeOf(const ASN1_TIME* t) {
  SYSTEMTIME st{};
  struct tm tm{};
  // A missing or unparsable time gives an all-zero SYSTEMTIME; wMilliseconds stays 0 in every
  // case.
  if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return st;
  st.wYear = static_cast<WORD>(tm.tm_year + 1900);
  st.wMonth = static_cast<WORD>(tm.tm_mon + 1);
  st.wDay = static_cast<WORD>(tm.tm_mday);
  st.wHour = static_cast<WORD>(tm.tm_hour);
  st.wMinute = static_cast<WORD>(tm.tm_min);
  st.wSecond = static_cast<WORD>(tm.tm_sec);
  st.wDayOfWeek = static_cast<WORD>(tm.tm_wday);
  return st;
}

FILETIME FileTimeOf(const ASN1_TIME* t) {
  struct tm tm{};
  if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return FILETIME{};
  // timegm reads tm as UTC, so no local-time offset is added to the validity dates.
  return FileTimeFromUnix(timegm(&tm));
}

std::vector<BYTE> SerialOctets(X509* x) {
  const ASN1_INTEGER* serial = X509_get0_serialNumber(x);
  unsigned char* der = nullptr;
  // The serial is DER-encoded again so that its content octets keep the leading 0x00 sign byte.
  // For example, serial 128 encodes as 02 02 00 80, and its content octets are 00 80.
  int n = i2d_ASN1_INTEGER(serial, &der);
  if (n <= 0) return {};
  // Skip the INTEGER's tag and length to keep its content octets, sign byte included.
  const unsigned char* p = der;
  long len = 0;
  int tag = 0, cls = 0;
  std::vector<BYTE> out;
  // Bit 0x80 in the return value of ASN1_get_object flags a parse error; in that case the result
  // stays empty.
  if (!(ASN1_get_object(&p, &len, &tag, &cls, n) & 0x80)) out.assign(p, p + len);
  OPENSSL_free(der);
  return out;
}

}  // namespace

std::string HexUpper(const BYTE* data, size_t size) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    // High nibble first, so byte 0xA7 becomes "A7".
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
  }
  return out;
}

FILETIME FileTimeFromUnix(int64_t seconds) {
  // Example: 0 seconds gives 11644473600 × 10^7 = 116444736000000000 ticks, which is split into
  // the low and high 32-bit halves.
  uint64_t v = static_cast<uint64_t>((seconds + kUnixEpochIn1601) * 10000000LL);
  return FILETIME{static_cast<DWORD>(v & 0xFFFFFFFFu), static_cast<DWORD>(v >> 32)};
}

int64_t UnixFromFileTime(const FILETIME& ft) {
  uint64_t v = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  // Integer division drops sub-second ticks, so FileTimeFromUnix followed by this function returns
  // the same whole number of seconds.
  return static_cast<int64_t>(v / 10000000ULL) - kUnixEpochIn1601;
}

std::optional<X509Cert> X509Cert::FromDer(const void* der, size_t size) {
  // The size cap keeps the later cast to long within range.
  if (!der || size == 0 || size > (1u << 30)) return std::nullopt;
  const unsigned char* p = static_cast<const unsigned char*>(der);
  X509* x = d2i_X509(nullptr, &p, static_cast<long>(size));
  if (!x) return std::nullopt;
  X509Cert cert;
  // The deleter is attached before the trailing-bytes check, so the parsed object is freed on that
  // early return.
  cert.x509_.reset(x, X509_free);
  // Input with bytes after the certificate is rejected, so der_ holds exactly one encoding; Sha1
  // hashes these bytes.
  if (p != static_cast<const unsigned char*>(der) + size) return std::nullopt;
  cert.der_.assign(static_cast<const BYTE*>(der), static_cast<const BYTE*>(der) + size);
  return cert;
}

std::optional<X509Cert> X509Cert::FromPemOrDer(std::string_view bytes) {
  // Input without the PEM header is treated as raw DER; with the header, only the first
  // certificate block is read.
  if (bytes.find("-----BEGIN CERTIFICATE-----") == std::string_view::npos)
    return FromDer(bytes.data(), bytes.size());
  BIO* bio = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
  if (!bio) return std::nullopt;
  X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!x) return std::nullopt;
  unsigned char* der = nullptr;
  // Re-encoding gives FromDer a contiguous DER buffer to validate and copy into der_.
  int n = i2d_X509(x, &der);
  X509_free(x);
  if (n <= 0) return std::nullopt;
  auto cert = FromDer(der, static_cast<size_t>(n));
  OPENSSL_free(der);
  return cert;
}

std::string X509Cert::Pem() const {
  BIO* bio = BIO_new(BIO_s_mem());
  if (!bio) return {};
  std::string out;
  // The text is written from the parsed object, not from der_; an empty string means the
  // allocation or the write failed.
  if (PEM_write_bio_X509(bio, x509_.get()) == 1) {
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    out.assign(data, static_cast<size_t>(n));
  }
  BIO_free(bio);
  return out;
}

std::wstring X509Cert::SubjectCommonName() const {
  return FirstOf(X509_get_subject_name(x509_.get()), NID_commonName);
}

std::wstring X509Cert::IssuerCommonName() const {
  return FirstOf(X509_get_issuer_name(x509_.get()), NID_commonName);
}

std::wstring X509Cert::SimpleDisplayName(bool issuer) const {
  const X509_NAME* name = issuer ? X509_get_issuer_name(x509_.get()) : X509_get_subject_name(x509_.get());
  // The first non-empty value wins, in this order: CN, OU, O, then the email attribute.
  for (int nid : {NID_commonName, NID_organizationalUnitName, NID_organizationName, NID_pkcs9_emailAddress}) {
    std::wstring v = FirstOf(name, nid);
    if (!v.empty()) return v;
  }
  if (!issuer) {
    // Only for the subject: the first rfc822 subject-alternative name is used; the decoded
    // extension is freed whether or not one was found.
    auto* alt = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(x509_.get(), NID_subject_alt_name, nullptr, nullptr));
    std::wstring email;
    for (int i = 0; alt && i < sk_GENERAL_NAME_num(alt) && email.empty(); ++i) {
      const GENERAL_NAME* g = sk_GENERAL_NAME_value(alt, i);
      if (g->type == GEN_EMAIL) email = Utf8OfAsn1(g->d.rfc822Name);
    }
    GENERAL_NAMES_free(alt);
    if (!email.empty()) return email;
  }
  // As a last resort the first entry of any type is used; a name with no entries gives empty text.
  if (X509_NAME_entry_count(name) > 0) return Utf8OfAsn1(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, 0)));
  return {};
}

std::wstring X509Cert::SubjectX500() const { return X500NameText(X509_get_subject_name(x509_.get())); }
std::wstring X509Cert::IssuerX500() const { return X500NameText(X509_get_issuer_name(x509_.get())); }
FILETIME X509Cert::NotBefore() const { return FileTimeOf(X509_get0_notBefore(x509_.get())); }
FILETIME X509Cert::NotAfter() const { return FileTimeOf(X509_get0_notAfter(x509_.get())); }
SYSTEMTIME X509Cert::NotBeforeUtc() const { return SystemTimeOf(X509_get0_notBefore(x509_.get())); }
SYSTEMTIME X509Cert::NotAfterUtc() const { return SystemTimeOf(X509_get0_notAfter(x509_.get())); }

std::array<BYTE, 20> X509Cert::Sha1() const {
  std::array<BYTE, 20> out{};
  unsigned int n = 0;
  // The digest is taken over the stored DER bytes, the same bytes a Windows thumbprint covers; the
  // output length n is not checked.
  EVP_Digest(der_.data(), der_.size(), out.data(), &n, EVP_sha1(), nullptr);
  return out;
}

std::string X509Cert::Sha1Hex() const {
  auto h = Sha1();
  return HexUpper(h.data(), h.size());
}

std::string X509Cert::SerialHex() const {
  auto octets = SerialOctets(x509_.get());
  return HexUpper(octets.data(), octets.size());
}

std::vector<BYTE> X509Cert::SerialLittleEndian() const {
  auto octets = SerialOctets(x509_.get());
  // The content octets are reversed, so 00 80 becomes 80 00, least significant byte first.
  return std::vector<BYTE>(octets.rbegin(), octets.rend());
}

std::optional<BYTE> X509Cert::KeyUsageFirstByte() const {
  auto* ku = static_cast<ASN1_BIT_STRING*>(X509_get_ext_d2i(x509_.get(), NID_key_usage, nullptr, nullptr));
  if (!ku) return std::nullopt;
  // The first byte of the bit string holds the first eight key-usage bits. With no extension the
  // result is nullopt; with an empty bit string it is 0.
  BYTE first = ASN1_STRING_length(ku) > 0 ? ASN1_STRING_get0_data(ku)[0] : 0;
  ASN1_BIT_STRING_free(ku);
  return first;
}

std::wstring X500NameText(const X509_NAME* name, bool reverse) {
  std::vector<std::wstring> rdns;
  int lastSet = -1;
  for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
    const X509_NAME_ENTRY* e = X509_NAME_get_entry(name, i);
    int set = X509_NAME_ENTRY_set(e);
    // Entries that share a set index form one multi-valued RDN, joined with " + ".
    if (set == lastSet && !rdns.empty()) rdns.back() += L" + " + EntryText(e);
    else rdns.push_back(EntryText(e));
    lastSet = set;
  }
  // Reversing changes only the order of whole RDNs. With C=X, O=Y, CN=Z in three sets, the text
  // becomes "CN=Z, O=Y, C=X"; the order inside a multi-valued RDN is kept.
  if (reverse) std::reverse(rdns.begin(), rdns.end());
  std::wstring out;
  for (const auto& r : rdns) {
    if (!out.empty()) out += L", ";
    out += r;
  }
  return out;
}

std::optional<std::wstring> X500NameText(const BYTE* der, size_t size, bool reverse) {
  // Inputs that are null, empty, or larger than 16 MiB are refused. A valid name with no entries
  // gives an empty string, not nullopt.
  if (!der || size == 0 || size > (1u << 24)) return std::nullopt;
  const unsigned char* p = der;
  X509_NAME* name = d2i_X509_NAME(nullptr, &p, static_cast<long>(size));
  if (!name) return std::nullopt;
  std::wstring out = X500NameText(name, reverse);
  X509_NAME_free(name);
  return out;
}

}  // namespace layer
