// Certificate helpers of the layer on OpenSSL: names, dates, hashes and serial numbers of an X.509
// certificate in the forms the platform's CryptoAPI gives them.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../win/types.h"

typedef struct x509_st X509;
typedef struct X509_name_st X509_NAME;

namespace layer {

class X509Cert {
 public:
  // nullopt when the bytes are not one DER certificate (trailing bytes are refused too).
  static std::optional<X509Cert> FromDer(const void* der, size_t size);
  // A PEM text ("-----BEGIN CERTIFICATE-----") or DER bytes, as read from a file.
  static std::optional<X509Cert> FromPemOrDer(std::string_view bytes);

  X509* get() const { return x509_.get(); }
  const std::vector<BYTE>& Der() const { return der_; }
  std::string Pem() const;

  // The first commonName of the subject or issuer; "" when there is none.
  std::wstring SubjectCommonName() const;
  std::wstring IssuerCommonName() const;
  // CertGetNameStringW(CERT_NAME_SIMPLE_DISPLAY_TYPE): CN, else OU, else O, else the e-mail
  // attribute, else the rfc822 alternative name (subject only), else the first attribute.
  std::wstring SimpleDisplayName(bool issuer) const;
  // CertNameToStrW(CERT_X500_NAME_STR) of the subject or issuer: "C=CN, O=Firm, CN=Name".
  std::wstring SubjectX500() const;
  std::wstring IssuerX500() const;

  // Validity in UTC.
  FILETIME NotBefore() const;
  FILETIME NotAfter() const;
  SYSTEMTIME NotBeforeUtc() const;
  SYSTEMTIME NotAfterUtc() const;

  std::array<BYTE, 20> Sha1() const;
  std::string Sha1Hex() const;  // 40 upper-case hex digits, the store's key name
  // The serial number as upper-case hex of its DER content octets (a leading 00 sign byte kept).
  std::string SerialHex() const;
  // The same octets in CERT_INFO's order (little-endian).
  std::vector<BYTE> SerialLittleEndian() const;
  // The first byte of the KeyUsage bit string; nullopt when the extension is absent.
  std::optional<BYTE> KeyUsageFirstByte() const;

 private:
  std::shared_ptr<X509> x509_;
  std::vector<BYTE> der_;
};

// CertNameToStrW(CERT_X500_NAME_STR) of a name: RDNs in encoded order joined by ", " (reversed when
// asked), multi-valued RDNs joined by " + ", values holding ,+="<>#; a line end or outer blanks quoted.
std::wstring X500NameText(const X509_NAME* name, bool reverse = false);
// The same from a DER-encoded name (CERT_NAME_BLOB); nullopt when the bytes are not a name.
std::optional<std::wstring> X500NameText(const BYTE* der, size_t size, bool reverse = false);

// FILETIME (100 ns since 1601, UTC) of a Unix time, and back.
FILETIME FileTimeFromUnix(int64_t seconds);
int64_t UnixFromFileTime(const FILETIME& ft);

std::string HexUpper(const BYTE* data, size_t size);

}  // namespace layer
