// GetX509CertInfo: the texts of a signer certificate, through the layer's certificate helpers.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include <openssl/x509.h>
#include <layer/x509.h>

#include "der.h"
#include "p7_sign.h"
#include "signed_pdf_document.h"

namespace {

// snprintf cuts the text to 127 characters and always terminates the slot.
void CopyCut(char (&slot)[128], const std::string& text) { std::snprintf(slot, sizeof slot, "%s", text.c_str()); }

std::string LocalTimeText(const FILETIME& ft) {
  // The FILETIME is turned into Unix seconds and shown in the local time zone. If localtime_r
  // fails, the text stays empty.
  time_t t = static_cast<time_t>(layer::UnixFromFileTime(ft));
  struct tm local;
  char text[64] = {};
  if (localtime_r(&t, &local))
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

std::string SignatureAlgorithmOid(X509* x509) {
  const X509_ALGOR* algorithm = nullptr;
  X509_get0_signature(nullptr, &algorithm, x509);
  const ASN1_OBJECT* oid = nullptr;
  if (algorithm) X509_ALGOR_get0(&oid, nullptr, nullptr, algorithm);
  char text[128] = {};
  // The last argument of 1 gives the numeric dotted form instead of a name. The text stays empty
  // when the certificate has no algorithm.
  if (oid) OBJ_obj2txt(text, sizeof text, oid, 1);
  return text;
}

}  // namespace

namespace p7Sign {

bool GetX509CertInfo(RefHolder certificate, X509CertInfo& info) {
  if (certificate.empty()) return false;
  // Zeroing first gives every field a terminated empty text, even on the failure returns below.
  std::memset(&info, 0, sizeof info);
  // A package may carry more certificates behind the signer's: decode the first element.
  std::vector<TlvNode> nodes;
  // The result of SplitDerTlv is not checked, so elements split before a malformed one are still
  // used.
  SplitDerTlv(certificate.data(), certificate.size(), nodes);
  if (nodes.empty()) return false;
  // The first element is rebuilt with a minimal DER length from its one-octet tag and content
  // before the layer parses it.
  RefHolder first = BuildDerTlv(nodes[0].tag, nodes[0].content, static_cast<uint32_t>(nodes[0].length));
  std::optional<layer::X509Cert> cert = layer::X509Cert::FromDer(first.data(), first.size());
  if (!cert) return false;
  CopyCut(info.subject, ConvertWideToAnsi(cert->SubjectX500()));
  CopyCut(info.issuer, ConvertWideToAnsi(cert->IssuerX500()));
  CopyCut(info.notBefore, LocalTimeText(cert->NotBefore()));
  CopyCut(info.notAfter, LocalTimeText(cert->NotAfter()));
  CopyCut(info.serialNumber, cert->SerialHex());
  CopyCut(info.signatureAlgorithm, SignatureAlgorithmOid(cert->get()));
  return true;
}

}  // namespace p7Sign
