// Seal properties of one signature field, and the verification of its signature.
#include <cstring>
#include <vector>

#include <openssl/evp.h>
#include <podofo/podofo.h>

#include "der.h"
#include "p7_sign.h"
#include "pdf_callbacks.h"
#include "pdf_fields.h"
#include "seal_verify.h"
#include "sm2.h"
#include "sm3.h"

using namespace PoDoFo;

namespace {

// A string value: UTF-16 text converted to ANSI, other strings as PoDoFo holds their bytes.
std::string StringValue(const PdfString& s) {
  if (s.IsUnicode()) return PdfTextToAnsi(s);
  const char* bytes = s.GetString();
  return std::string(bytes ? bytes : "", static_cast<size_t>(s.GetCharacterLength()));
}

bool SameBytes(const std::vector<uint8_t>& a, const RefHolder& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

// The digest of the content as the package names it (anything unknown as SHA-256, so SHA-384 never matches).
const EVP_MD* ContentDigest(const std::string& name) {
  if (name == "md5") return EVP_md5();
  if (name == "sha1") return EVP_sha1();
  if (name == "sha512") return EVP_sha512();
  return EVP_sha256();
}

// Digests computed side by side over one pass of the signed bytes, each after its own prefix.
class Digests {
 public:
  ~Digests() {
    for (EVP_MD_CTX* c : contexts_) EVP_MD_CTX_free(c);
  }
  bool Add(const EVP_MD* md, const uint8_t* prefix = nullptr, size_t length = 0) {
    EVP_MD_CTX* c = EVP_MD_CTX_new();
    if (!c) return false;
    contexts_.push_back(c);
    return EVP_DigestInit_ex(c, md, nullptr) == 1 && (!length || EVP_DigestUpdate(c, prefix, length) == 1);
  }
  bool Update(const uint8_t* data, size_t length) {
    for (EVP_MD_CTX* c : contexts_)
      if (EVP_DigestUpdate(c, data, length) != 1) return false;
    return true;
  }
  bool Final(std::vector<std::vector<uint8_t>>& out) {
    for (EVP_MD_CTX* c : contexts_) {
      uint8_t value[EVP_MAX_MD_SIZE];
      unsigned n = 0;
      if (EVP_DigestFinal_ex(c, value, &n) != 1) return false;
      out.emplace_back(value, value + n);
    }
    return true;
  }

 private:
  std::vector<EVP_MD_CTX*> contexts_;
};

// Z of the certificate's SM2 key with the default identity; false for an identity the callbacks refuse.
bool Sm2Z(const RefHolder& certificate, const RefHolder& identity, uint8_t z[32]) {
  if (!Sm2IdentityAccepted(identity.data(), static_cast<int>(identity.size()))) return false;
  Sm2Context ctx;
  if (!seal::_parse_sm2_pubkey_from_cert(&ctx, certificate.data(), certificate.size())) return false;
  int rc = Sm2ComputeZ(&ctx, z);
  Sm2ContextFree(&ctx);
  return rc == 0;
}

// The digests the messageDigest attribute may hold: the named digest for RSA; for SM2, SM3(Z || content)
// or plain SM3(content).
bool AcceptedDigests(bool isRsa, const std::string& name, const RefHolder& certificate, const RefHolder& identity,
                     const SignedBytesSource& signedBytes, std::vector<std::vector<uint8_t>>& accepted) {
  Digests digests;
  if (isRsa) {
    if (!digests.Add(ContentDigest(name))) return false;
  } else {
    uint8_t z[32];
    if (!Sm2Z(certificate, identity, z) || !digests.Add(EVP_sm3(), z, sizeof z) || !digests.Add(EVP_sm3()))
      return false;
  }
  if (!signedBytes([&](const uint8_t* data, size_t length) { return digests.Update(data, length); })) return false;
  return digests.Final(accepted);
}

// All the signed bytes in one buffer, for a signature over the content itself.
bool Gather(const SignedBytesSource& signedBytes, RefHolder& content) {
  std::vector<uint8_t> all;
  if (!signedBytes([&](const uint8_t* data, size_t length) {
        all.insert(all.end(), data, data + length);
        return all.size() <= UINT32_MAX;
      }))
    return false;
  content = RefHolder::FromBytes(all.data(), static_cast<uint32_t>(all.size()));
  return content.size() == all.size();
}

}  // namespace

bool VerifyP7Signature(RefHolder package, RefHolder signedBytes, RefHolder identity) {
  return VerifyP7Signature(
      package, [&](const SignedBlockSink& sink) { return sink(signedBytes.data(), signedBytes.size()); }, identity);
}

bool VerifyP7Signature(RefHolder package, const SignedBytesSource& signedBytes, RefHolder identity) {
  RefHolder signedAttrs, digestName, certificate, messageDigest, signature;
  uint8_t isRsa = 1;
  if (!p7Sign::UnPack(package, signedAttrs, digestName, certificate, messageDigest, signature, isRsa))
    return false;
  const uint8_t* cert = certificate.data();
  int certLength = static_cast<int>(certificate.size());
  const uint8_t* id = identity.data();
  int idLength = static_cast<int>(identity.size());
  std::string name(digestName.text());

  // With signed attributes the content is bound only through messageDigest: an empty one never matches.
  // Signed attributes are signed as the standard SET OF (0x31), by the firm's signer as a SEQUENCE (0x30).
  std::vector<RefHolder> candidates;
  if (signedAttrs.empty()) {
    RefHolder content;
    if (!Gather(signedBytes, content)) return false;
    candidates.push_back(content);
  } else {
    std::vector<std::vector<uint8_t>> accepted;
    if (!AcceptedDigests(isRsa, name, certificate, identity, signedBytes, accepted)) return false;
    bool matches = false;
    for (const auto& d : accepted) matches = matches || SameBytes(d, messageDigest);
    if (!matches) return false;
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
  if (fieldName.text().empty()) {  // also a name that is only its terminating zero
    LogSignError(this, "Param failure", 0, step);
    return false;
  }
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
  if (fieldName.text().empty()) {
    ReportSignError(this, "GenericVerify", 0, "Param failure");
    return false;
  }
  RefHolder package = get_field_p7package(this, fieldName);
  if (package.empty()) return false;
  return VerifyP7Signature(
      package, [&](const SignedBlockSink& sink) { return ReadSignedBytes(this, fieldName, sink); }, sm2UserId);
}
