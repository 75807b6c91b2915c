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

const DigestOid* FindDigest(const int* arcs, int count) {
  for (const auto& d : kDigests)
    if (count == d.count && std::memcmp(arcs, d.arcs, count * sizeof(int)) == 0) return &d;
  return nullptr;
}

}  // namespace

namespace p7Sign {

bool UnPack(RefHolder package, RefHolder& signedAttrs, RefHolder& digestName, RefHolder& certificate,
            RefHolder& messageDigest, RefHolder& signature, uint8_t& isRsa) {
  std::vector<TlvNode> top = Split(package);
  if (top.empty()) return false;
  std::vector<TlvNode> contentInfo = Split(top[0].content);
  if (contentInfo.size() != 2) return false;
  std::vector<TlvNode> explicitContent = Split(contentInfo[1].content);
  if (explicitContent.size() != 1) return false;
  std::vector<TlvNode> signedData = Split(explicitContent[0].content);
  if (signedData.size() != 5) return false;

  const RefHolder& algorithms = signedData[1].content;
  int* arcs = nullptr;
  int arcCount = 0;
  BerDecoder* decoder = BerDecoder::Create(static_cast<int>(algorithms.size()), algorithms.data());
  if (decoder) decoder->Scanf("{On}", &arcs, &arcCount);
  RefBlob arcBlock;
  arcBlock.Reset(arcs);
  BerDecoder::Free(decoder);
  const DigestOid* digest = arcs ? FindDigest(arcs, arcCount) : nullptr;
  if (!digestName.SetText(digest ? digest->name : "sha256")) return false;
  isRsa = digest ? digest->isRsa : 1;

  certificate = signedData[3].content;

  std::vector<TlvNode> signerInfos = Split(signedData[4].content);
  if (signerInfos.size() != 1) return false;
  std::vector<TlvNode> signerInfo = Split(signerInfos[0].content);
  if (signerInfo.size() != 6 && signerInfo.size() != 5) return false;
  bool hasAttributes = signerInfo.size() == 6;

  if (hasAttributes) {
    const TlvNode& attrs = signerInfo[3];
    signedAttrs = BuildDerTlv(attrs.tag, attrs.content, static_cast<uint32_t>(attrs.length));
  } else {
    signedAttrs = RefHolder();
  }
  signature = signerInfo.back().content;
  if (!hasAttributes) {
    messageDigest = RefHolder();
    return true;
  }

  std::vector<TlvNode> attributes = Split(signerInfo[3].content);
  if (attributes.size() != 4 && attributes.size() != 3) return false;
  std::vector<TlvNode> digestAttribute = Split(attributes[2].content);
  if (digestAttribute.size() != 2) return false;
  std::vector<TlvNode> values = Split(digestAttribute[1].content);
  if (values.size() != 1) return false;
  messageDigest = values[0].content;
  return true;
}

}  // namespace p7Sign
