// Seal properties of one signature field, and the verification of its signature.
#include <cstring>
#include <vector>

#include <podofo/podofo.h>

#include "der.h"
#include "p7_sign.h"
#include "pdf_callbacks.h"
#include "pdf_fields.h"
#include "seal_verify.h"
#include "sm3.h"

using namespace PoDoFo;

namespace {

// A string value: UTF-16 text converted to ANSI, other strings as PoDoFo holds their bytes.
std::string StringValue(const PdfString& s) {
  if (s.IsUnicode()) return PdfTextToAnsi(s);
  const char* bytes = s.GetString();
  return std::string(bytes ? bytes : "", static_cast<size_t>(s.GetCharacterLength()));
}

// Runs a digest callback and takes its result; false when the callback fails.
template <typename Callback, typename... Args>
bool TakeDigest(std::vector<uint8_t>& digest, Callback callback, Args... args) {
  uint8_t* out = nullptr;
  int length = 0;
  if (callback(args..., &out, &length) != 1) return false;
  digest.assign(out, out + length);
  varquel_pdf_free(out);
  return true;
}

bool ContentDigest(const std::string& name, const RefHolder& bytes, std::vector<uint8_t>& digest) {
  const uint8_t* data = bytes.data();
  int length = static_cast<int>(bytes.size());
  if (name == "md5") return TakeDigest(digest, varquel_pdf_md5, data, length);
  if (name == "sha1") return TakeDigest(digest, varquel_pdf_sha1, data, length);
  if (name == "sha512") return TakeDigest(digest, varquel_pdf_sha512, data, length);
  return TakeDigest(digest, varquel_pdf_sha256, data, length);
}

bool SameBytes(const std::vector<uint8_t>& a, const RefHolder& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

}  // namespace

bool VerifyP7Signature(RefHolder package, RefHolder signedBytes, RefHolder identity) {
  RefHolder signedAttrs, digestName, certificate, messageDigest, signature;
  uint8_t isRsa = 1;
  if (!p7Sign::UnPack(package, signedAttrs, digestName, certificate, messageDigest, signature, isRsa))
    return false;
  const uint8_t* cert = certificate.data();
  int certLength = static_cast<int>(certificate.size());
  const uint8_t* id = identity.data();
  int idLength = static_cast<int>(identity.size());

  // SM2 signers digest the content as SM3(Z || content) or as plain SM3(content).
  std::vector<std::vector<uint8_t>> accepted(1);
  std::string name(digestName.text());
  if (isRsa) {
    if (!ContentDigest(name, signedBytes, accepted[0])) return false;
  } else {
    if (!TakeDigest(accepted[0], varquel_pdf_sm3, signedBytes.data(), static_cast<int>(signedBytes.size()), cert,
                    certLength, id, idLength))
      return false;
    accepted.emplace_back(SM3_DIGEST_LENGTH);
    Sm3(signedBytes.data(), signedBytes.size(), accepted.back().data());
  }
  // With signed attributes the content is bound only through messageDigest: an empty one never matches.
  if (!signedAttrs.empty()) {
    bool matches = false;
    for (const auto& d : accepted) matches = matches || SameBytes(d, messageDigest);
    if (!matches) return false;
  }

  // Signed attributes are signed as the standard SET OF (0x31), by the firm's signer as a SEQUENCE (0x30).
  std::vector<RefHolder> candidates;
  if (signedAttrs.empty()) {
    candidates.push_back(signedBytes);
  } else {
    for (uint8_t tag : {0x31, 0x30}) {
      RefHolder copy = RefHolder::FromBytes(signedAttrs.data(), signedAttrs.size());
      if (copy.size() != signedAttrs.size()) return false;
      copy.data()[0] = tag;
      candidates.push_back(copy);
    }
  }
  std::vector<uint8_t> rs;
  if (!isRsa) DecodeSm2SignatureDer(signature.size(), signature.data(), rs);
  for (const RefHolder& data : candidates) {
    int length = static_cast<int>(data.size());
    if (isRsa ? varquel_pdf_rsa_verify(cert, certLength, name.c_str(), data.data(), length, signature.data(),
                                       static_cast<int>(signature.size())) == 1
              : varquel_pdf_sm_verify(cert, certLength, id, idLength, "sm3", data.data(), length, rs.data(),
                                      static_cast<int>(rs.size())) == 1)
      return true;
  }
  return false;
}

bool SignedPdfDocument::GetSealPropInfo(RefHolder& signTime, RefHolder& location, RefHolder fieldName,
                                        RefHolder& subject, RefHolder& sealType, RefHolder& sealName,
                                        RefHolder& certNotAfter, RefHolder& certDer, RefHolder& digestName) {
  // Outputs never keep an earlier signature's values.
  for (RefHolder* out : {&signTime, &location, &subject, &sealType, &sealName, &certNotAfter, &certDer, &digestName})
    (*out)->Resize(0);
  const char* step = "GetSealPropInfo";
  PdfDictionary* signature = FindSignatureDictionary(this, fieldName, step);
  if (!signature) return false;

  if (const PdfObject* m = signature->GetKey(PdfName("M")))
    signTime.SetText(DateText(PdfDateSeconds(m->GetString())));
  const struct {
    const char* key;
    RefHolder* out;
  } texts[] = {{"Location", &location}, {"sealType", &sealType}, {"sealName", &sealName}};
  for (const auto& t : texts)
    if (const PdfObject* value = signature->GetKey(PdfName(t.key))) t.out->SetText(StringValue(value->GetString()));

  RefHolder signedAttrs, name, certificate, messageDigest, signatureValue;
  uint8_t isRsaPackage = 1;
  if (!p7Sign::UnPack(get_field_p7package(this, fieldName), signedAttrs, name, certificate, messageDigest,
                      signatureValue, isRsaPackage)) {
    LogSignError(this, "p7Sign.UnPack is failure", 5, step);
    return false;
  }
  X509CertInfo info;
  if (!p7Sign::GetX509CertInfo(certificate, info)) {
    LogSignError(this, "p7Sign.GetX509CertInfo is failure", 6, step);
    return false;
  }
  subject.SetText(info.subject);
  certNotAfter.SetText(info.notAfter);
  certDer.Set(certificate.data(), certificate.size());
  digestName.SetText(name.text());
  return true;
}

bool SignedPdfDocument::GenericVerify(RefHolder fieldName) {
  if (fieldName.size() == 0) {
    ReportSignError(this, "GenericVerify", 0, "Param failure");
    return false;
  }
  RefHolder package = get_field_p7package(this, fieldName);
  RefHolder signedBytes = get_field_src(this, fieldName);
  if (package.empty() || signedBytes.empty()) return false;
  return VerifyP7Signature(package, signedBytes, sm2UserId);
}
