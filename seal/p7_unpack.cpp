/*
 * Takes a PKCS#7 SignedData package apart by splitting DER elements one level at a time: the outer
 * ContentInfo, its explicit content, SignedData's five elements and its single SignerInfo. The
 * digest algorithm's OID gives the digest name and the RSA flag. The SignerInfo's sid picks the
 * signer's certificate out of the certificate set. When signed attributes are present, they are
 * returned as a whole element and the messageDigest value is pulled out of them. The helpers hold
 * no state; they work on TlvNode vectors from Split and compare raw content bytes.
 */
#include <cstring>
#include <vector>

#include "ber_decoder.h"
#include "der.h"
#include "p7_sign.h"

namespace {

std::vector<TlvNode> Split(const RefHolder& content) {
  std::vector<TlvNode> nodes;
  SplitDerTlv(content.data(), content.size(), nodes);  // the result is not looked at: padding is harmless
  return nodes;
}

// One row of the digest table: the OID's arcs, how many of them are used, the name handed back and
// the RSA flag (0 only for sm3).
struct DigestOid {
  int arcs[10];
  int count;
  const char* name;
  uint8_t isRsa;
};

// Digest algorithms by OID; anything else is "sha256".
const DigestOid kDigests[] = {
    {{1, 2, 840, 113549, 2, 5}, 6, "md5", 1},
    {{1, 3, 14, 3, 2, 26}, 6, "sha1", 1},
    {{1, 2, 156, 10197, 1, 401}, 6, "sm3", 0},
    {{2, 16, 840, 1, 101, 3, 4, 2, 1}, 9, "sha256", 1},
    {{2, 16, 840, 1, 101, 3, 4, 2, 2}, 9, "sha384", 1},  // not supported: its verification fails
    {{2, 16, 840, 1, 101, 3, 4, 2, 3}, 9, "sha512", 1},
};

// The arc count is matched first and only that many ints are compared, so a six-arc OID never
// matches a nine-arc row even when they share a prefix.
const DigestOid* FindDigest(const int* arcs, int count) {
  for (const auto& d : kDigests)
    if (count == d.count && std::memcmp(arcs, d.arcs, count * sizeof(int)) == 0) return &d;
  return nullptr;
}

// Two empty holders match without any bytes being compared.
bool SameContent(const RefHolder& a, const RefHolder& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

// Matches an OBJECT IDENTIFIER element (tag 6) whose content bytes equal the given encoded OID
// exactly.
bool IsOid(const TlvNode& node, const uint8_t* oid, uint32_t length) {
  return node.tag == 0x06 && node.content.size() == length && std::memcmp(node.content.data(), oid, length) == 0;
}

const uint8_t kMessageDigestOid[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x04};  // 1.2.840.113549.1.9.4
const uint8_t kSubjectKeyIdOid[] = {0x55, 0x1D, 0x0E};                                       // 2.5.29.14

// The subject key identifier extension of a certificate's TBS elements; empty when it has none.
RefHolder SubjectKeyId(const std::vector<TlvNode>& tbs) {
  // Only the [3] element of the TBS holds extensions. It must wrap exactly one SEQUENCE of
  // extensions; anything else ends the search with an empty result.
  for (const TlvNode& part : tbs) {
    if (part.tag != 0xA3) continue;
    std::vector<TlvNode> wrapper = Split(part.content);
    if (wrapper.size() != 1) break;
    for (const TlvNode& extension : Split(wrapper[0].content)) {
      std::vector<TlvNode> fields = Split(extension.content);
      if (fields.size() < 2 || !IsOid(fields[0], kSubjectKeyIdOid, sizeof kSubjectKeyIdOid)) continue;
      // An extension is extnID, an optional critical flag, then extnValue, so the value is the
      // last field. Its content must be a single OCTET STRING, whose content is returned.
      std::vector<TlvNode> value = Split(fields.back().content);
      if (value.size() == 1 && value[0].tag == 0x04) return value[0].content;
    }
  }
  return RefHolder();
}

// Whether a certificate is the one a SignerInfo's sid names: IssuerAndSerialNumber (SEQUENCE) or
// subjectKeyIdentifier ([0] IMPLICIT OCTET STRING).
bool NamesCertificate(const TlvNode& sid, const TlvNode& certificate) {
  std::vector<TlvNode> cert = Split(certificate.content);
  if (certificate.tag != 0x30 || cert.empty() || cert[0].tag != 0x30) return false;
  std::vector<TlvNode> tbs = Split(cert[0].content);
  // Worked: a v3 TBS starts with [0] version, so serial is 1 and the issuer sits at 3, after the
  // signature algorithm, which needs at least four elements. Without the version, serial is 0 and
  // the issuer is at 2.
  size_t serial = !tbs.empty() && tbs[0].tag == 0xA0 ? 1 : 0;  // after the optional [0] version
  if (tbs.size() < serial + 3) return false;
  // A [0] sid matches only a certificate carrying the same subject key identifier; one without the
  // extension never matches.
  if (sid.tag == 0x80) {
    RefHolder keyId = SubjectKeyId(tbs);
    return !keyId.empty() && SameContent(keyId, sid.content);
  }
  if (sid.tag != 0x30) return false;
  std::vector<TlvNode> issuerAndSerial = Split(sid.content);
  // IssuerAndSerialNumber holds issuer then serial, the reverse of the TBS order, so element 0 is
  // compared with the TBS issuer and element 1 with the serial. Only contents are compared, not
  // tags.
  return issuerAndSerial.size() == 2 && tbs[serial].tag == 0x02 && tbs[serial + 2].tag == 0x30 &&
         SameContent(issuerAndSerial[0].content, tbs[serial + 2].content) &&
         SameContent(issuerAndSerial[1].content, tbs[serial].content);
}

// The signer's certificate (one DER element) out of the package's set; only when none matches and the
// set holds exactly one certificate is that one taken.
bool SignerCertificate(const RefHolder& set, const TlvNode& sid, RefHolder& certificate) {
  std::vector<TlvNode> certificates = Split(set);
  const TlvNode* chosen = nullptr;
  for (const TlvNode& c : certificates)
    if (NamesCertificate(sid, c)) {
      chosen = &c;
      break;
    }
  // Two or more certificates with no match fail.
  if (!chosen && certificates.size() == 1) chosen = &certificates[0];
  if (!chosen) return false;
  // The chosen element is rebuilt from its tag, content and length, so the caller gets the whole
  // certificate element rather than only its content.
  certificate = BuildDerTlv(chosen->tag, chosen->content, static_cast<uint32_t>(chosen->length));
  return !certificate.empty();
}

// The content of the messageDigest attribute's single value, found by its type among any number of
// attributes.
bool FindMessageDigest(const RefHolder& attributes, RefHolder& messageDigest) {
  for (const TlvNode& attribute : Split(attributes)) {
    std::vector<TlvNode> parts = Split(attribute.content);
    if (parts.size() != 2 || !IsOid(parts[0], kMessageDigestOid, sizeof kMessageDigestOid)) continue;
    std::vector<TlvNode> values = Split(parts[1].content);
    // The first messageDigest attribute decides: a value set of other than one element fails at
    // once, without looking further.
    if (values.size() != 1) return false;
    messageDigest = values[0].content;
    return true;
  }
  return false;
}

}  // namespace

namespace p7Sign {

bool UnPack(RefHolder package, RefHolder& signedAttrs, RefHolder& digestName, RefHolder& certificate,
            RefHolder& messageDigest, RefHolder& signature, uint8_t& isRsa) {
  std::vector<TlvNode> top = Split(DefiniteLengthForm(package));
  if (top.empty()) return false;
  std::vector<TlvNode> contentInfo = Split(top[0].content);
  // ContentInfo must be exactly contentType and [0] content, and the [0] must wrap exactly one
  // element.
  if (contentInfo.size() != 2) return false;
  std::vector<TlvNode> explicitContent = Split(contentInfo[1].content);
  if (explicitContent.size() != 1) return false;
  std::vector<TlvNode> signedData = Split(explicitContent[0].content);
  // Exactly five elements: version, digestAlgorithms, encapContentInfo, certificates and
  // signerInfos. A package with CRLs or without certificates fails here.
  if (signedData.size() != 5) return false;

  const RefHolder& algorithms = signedData[1].content;
  int* arcs = nullptr;
  int arcCount = 0;
  // When no decoder is made, nothing decodes or the OID is not in the table, the name falls back
  // to sha256 with isRsa 1.
  BerDecoder* decoder = BerDecoder::Create(static_cast<int>(algorithms.size()), algorithms.data());
  if (decoder) decoder->Scanf("{On}", &arcs, &arcCount);
  RefBlob arcBlock;
  arcBlock.Reset(arcs);
  BerDecoder::Free(decoder);
  const DigestOid* digest = arcs ? FindDigest(arcs, arcCount) : nullptr;
  if (!digestName.SetText(digest ? digest->name : "sha256")) return false;
  isRsa = digest ? digest->isRsa : 1;

  std::vector<TlvNode> signerInfos = Split(signedData[4].content);
  if (signerInfos.size() != 1) return false;
  std::vector<TlvNode> signerInfo = Split(signerInfos[0].content);
  // Six elements put the signed attributes at index 3 (version, sid, digestAlgorithm, [0]
  // attributes, signatureAlgorithm, signature); five mean they are absent. In both cases sid is
  // index 1 and the signature is the last element.
  if (signerInfo.size() != 6 && signerInfo.size() != 5) return false;
  bool hasAttributes = signerInfo.size() == 6;
  if (!SignerCertificate(signedData[3].content, signerInfo[1], certificate)) return false;

  if (hasAttributes) {
    const TlvNode& attrs = signerInfo[3];
    signedAttrs = BuildDerTlv(attrs.tag, attrs.content, static_cast<uint32_t>(attrs.length));
  } else {
    signedAttrs = RefHolder();
  }
  signature = signerInfo.back().content;
  // Without attributes, signedAttrs and messageDigest are both empty and the call still succeeds.
  if (!hasAttributes) {
    messageDigest = RefHolder();
    return true;
  }

  return FindMessageDigest(signerInfo[3].content, messageDigest);
}

}  // namespace p7Sign
