/*
 * Keeps the stamps of attached devices in the singly linked list g_stampList, which the provider's
 * enumeration fills through eseal_cert_info_enum_cb. g_selectedStamp points at one entry of that
 * list or is null. SelectStampCert rebuilds the list and selects its last entry, and the read
 * functions copy out parts of the selected stamp. Signing looks an entry up by its certificate DER
 * and calls that entry's device callback. Both paths that free entries clear g_selectedStamp when
 * it pointed at a freed one, so the selection never refers to freed memory.
 */
#include "stamp.h"

#include <cstdlib>
#include <cstring>

#include "seal_common.h"
#include "skf_provider.h"
#include "sm2.h"

HMODULE g_signModule = nullptr;

namespace {

struct EnumContext {
  uint32_t (*filter)(void* userData, const SealCert* cert, const SESeal* seal);
  void* userData;
};

EsealCertInfo* g_stampList = nullptr;
EsealCertInfo* g_selectedStamp = nullptr;
// The provider functions are fixed from the start; InterfaceGenericSignInit clears final and
// enumerate when init fails.
SignProvider g_signProvider = {SkfProviderInit, SkfProviderFinal, SkfEnumStampCerts};

void FreeEntry(EsealCertInfo* entry) {
  SealCertFree(&entry->cert);
  eseal_stamp_free(&entry->seal);
  // The entry is zeroed before it is released.
  std::memset(entry, 0, sizeof *entry);
  std::free(entry);
}

EsealCertInfo* eseal_cert_info_append(void* device, StampSignCallback sign, const uint8_t* certificate,
                                      uint32_t length) {
  // calloc leaves the seal record, next and every other field zero, which the read callback's
  // zeroed-record rule and the list's null end rely on.
  auto* entry = static_cast<EsealCertInfo*>(std::calloc(1, sizeof(EsealCertInfo)));
  if (!entry) return nullptr;
  SealDebugLog(">====>start Function[%s], 0x%08x, 0x%08x", "eseal_cert_info_append",
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(entry)), static_cast<unsigned>(sizeof *entry));
  // A null certificate, or one that SealCertParse rejects, gives null and adds nothing to the
  // list.
  if (!certificate || SealCertParse(&entry->cert, certificate, length) != 0) {
    std::free(entry);
    return nullptr;
  }
  entry->device = device;
  entry->sign = sign;
  // Appending at the tail keeps the provider's enumeration order, which makes the last certificate
  // found the one SelectStampCert selects.
  EsealCertInfo** tail = &g_stampList;
  while (*tail) tail = &(*tail)->next;
  *tail = entry;
  return entry;
}

uint32_t eseal_cert_info_remove(void* device) {
  // Only the first entry whose device matches is removed; ES_ERR_FAILED when none does.
  for (EsealCertInfo** link = &g_stampList; *link; link = &(*link)->next) {
    if ((*link)->device != device) continue;
    EsealCertInfo* entry = *link;
    *link = entry->next;
    if (g_selectedStamp == entry) g_selectedStamp = nullptr;
    FreeEntry(entry);
    return 0;
  }
  return ES_ERR_FAILED;
}

void eseal_cert_info_free_all() {
  while (g_stampList) {
    EsealCertInfo* entry = g_stampList;
    g_stampList = entry->next;
    FreeEntry(entry);
  }
  g_selectedStamp = nullptr;
}

uint32_t eseal_cert_info_enum_cb(void* context, void* device, StampSignCallback sign, StampReadCallback readStamp,
                                 const uint8_t* certificate, uint32_t length) {
  EsealCertInfo* entry = eseal_cert_info_append(device, sign, certificate, length);
  if (!entry) return ES_ERR_FAILED;
  if (readStamp) {
    uint32_t rc = readStamp(device, &entry->seal);
    // With a read callback, a device without a stamp still keeps its entry, while any other
    // failure drops the entry again; the filter is not consulted on this path.
    if (rc == 0 || rc == ES_ERR_NOT_FOUND) return 0;
    eseal_cert_info_remove(device);
    return ES_ERR_FAILED;
  }
  const auto* ctx = static_cast<const EnumContext*>(context);
  // Without a read callback, the entry stays when there is no context, no filter, or the filter
  // returns 0; otherwise it is removed and the provider gets ES_ERR_FAILED.
  if (!ctx || !ctx->filter || ctx->filter(ctx->userData, &entry->cert, &entry->seal) == 0) return 0;
  eseal_cert_info_remove(device);
  return ES_ERR_FAILED;
}

EsealCertInfo* FindEsealCertInfo(const uint8_t* certificate, uint32_t length) {
  for (EsealCertInfo* entry = g_stampList; entry; entry = entry->next)
    if (certificate && entry->cert.length == length && std::memcmp(entry->cert.der, certificate, length) == 0)
      return entry;
  return nullptr;
}

// The data goes first, the digest type second, as the callers hand them on.
uint32_t StampSignWithEntry(EsealCertInfo* entry, const uint8_t* data, int digestType, uint32_t dataLength,
                            uint8_t* buffer, uint32_t* length) {
  SealDebugLog(">====>start Function[%s]", "_StampCertSign");
  // Signing requires that some stamp be selected, though the key used is that of the entry passed
  // in.
  if (!g_selectedStamp) return ES_ERR_NOT_SELECTED;
  if (!entry->device || !entry->sign) return ES_ERR_NO_DEVICE;
  if (!length) return ES_ERR_FAILED;
  // A null buffer is a size query: the reported length comes from the certificate's signature
  // size, and the device is not called.
  if (!buffer) {
    *length = static_cast<uint32_t>(SealCertSignatureSize(&entry->cert));
    return 0;
  }
  uint8_t signature[256] = {};
  uint32_t size = sizeof signature;
  // The device writes into the 256-byte local buffer, with size as its capacity going in and the
  // signature length coming out, before CopyOutBuffer applies the caller's limit.
  uint32_t rc = entry->sign(entry->device, digestType, data, dataLength, signature, &size);
  if (rc != 0) return rc;
  return CopyOutBuffer(buffer, length, size, signature);
}

// The whole buffer of a stamp's field by the caller-buffer rule; ES_ERR_NOT_FOUND for an empty field.
uint32_t ReadSealField(const char* name, const EsealBuf* (*field)(const SESeal&), uint8_t* buffer,
                       uint32_t* length) {
  SealDebugLog(">====>start Function[%s]", name);
  if (!g_selectedStamp) return ES_ERR_NOT_SELECTED;
  if (!length) return ES_ERR_FAILED;
  const EsealBuf* f = field(g_selectedStamp->seal);
  // Both a seal that was never read (no raw data) and an empty field report ES_ERR_NOT_FOUND.
  if (!g_selectedStamp->seal.raw.data || !f->data) return ES_ERR_NOT_FOUND;
  return CopyOutBuffer(buffer, length, static_cast<uint32_t>(f->length), f->data);
}

// StampCertSignEx into a fixed buffer, then handed out as a PDF buffer; 1 or 0.
int SignToPdfBuffer(const char* digestName, const uint8_t* certificate, int certificateLength, const uint8_t* data,
                    int dataLength, uint32_t capacity, uint8_t** out, int* outLength) {
  // Negative lengths, null data with a nonzero length, or missing outputs fail before anything is
  // signed.
  if (certificateLength < 0 || dataLength < 0 || (!data && dataLength) || !out || !outLength) return 0;
  uint8_t signature[512];
  // capacity caps what the signing may write into the 512-byte local buffer: the RSA caller passes
  // 512 and the SM2 caller 128.
  uint32_t length = capacity;
  if (StampCertSignEx(digestName, certificate, static_cast<uint32_t>(certificateLength), data,
                      static_cast<uint32_t>(dataLength), signature, &length) != 0)
    return 0;
  return HandOutBuffer(signature, static_cast<int>(length), out, outLength) ? 1 : 0;
}

}  // namespace

uint32_t StampCertSignEx(const char* digestName, const uint8_t* certificate, uint32_t certificateLength,
                         const uint8_t* data, uint32_t dataLength, uint8_t* buffer, uint32_t* length) {
  SealDebugLog(">====>start Function[%s]", "StampCertSignEx");
  int type = 0;
  // An unknown digest name fails before any entry is looked up.
  if (!seal::_parse_md_alg_id(digestName, &type)) return ES_ERR_DIGEST_NAME;
  EsealCertInfo* entry = FindEsealCertInfo(certificate, certificateLength);
  // A certificate that is not in the list reports ES_ERR_NOT_SELECTED, the same code as having no
  // selection.
  if (!entry) return ES_ERR_NOT_SELECTED;
  return StampSignWithEntry(entry, data, type, dataLength, buffer, length);
}

extern "C" {

uint32_t InterfaceGenericSignInit() {
  SealDebugLog(">====>start Function[%s]", "InterfaceGenericSignInit");
  // Taken from the executable on the first call and kept across later ones.
  if (!g_signModule) g_signModule = GetModuleHandleW(nullptr);
  if (g_signProvider.init && g_signProvider.init() != 0) {
    // A provider that cannot start stays off for the rest of the process.
    g_signProvider.final = nullptr;
    g_signProvider.enumerate = nullptr;
  }
  return 0;
}

uint32_t InterfaceGenericSignFinal() {
  SealDebugLog(">====>start Function[%s]", "InterfaceGenericSignFinal");
  eseal_cert_info_free_all();
  if (g_signProvider.final) g_signProvider.final();
  return 0;
}

uint32_t SelectStampCert() {
  SealDebugLog(">====>start Function[%s]", "SelectStampCert");
  g_selectedStamp = nullptr;
  // The old list is freed first, so the rebuilt list holds only what the provider reports now. The
  // empty context keeps every entry that arrives without a read callback.
  eseal_cert_info_free_all();
  EnumContext context{};
  if (g_signProvider.enumerate) g_signProvider.enumerate(eseal_cert_info_enum_cb, &context);
  // Fails when nothing was found or the first entry has no device, leaving the selection null.
  if (!g_stampList || !g_stampList->device) return ES_ERR_FAILED;
  EsealCertInfo* last = g_stampList;
  while (last->next) last = last->next;
  g_selectedStamp = last;
  return 0;
}

uint32_t ReadStampCert(uint8_t* buffer, uint32_t* length, int* keyType) {
  // Refreshes the selection first; its result is not checked here because the checks below catch
  // an empty selection.
  SelectStampCert();
  SealDebugLog(">====>start Function[%s]", "ReadStampCert");
  if (!g_selectedStamp || !g_selectedStamp->device) return ES_ERR_NOT_SELECTED;
  if (!length) return ES_ERR_FAILED;
  // keyType is 1 for an RSA certificate and 0 for any other key type.
  if (keyType) *keyType = g_selectedStamp->cert.keyType == SEAL_KEY_RSA ? 1 : 0;
  return CopyOutBuffer(buffer, length, static_cast<uint32_t>(g_selectedStamp->cert.length),
                       g_selectedStamp->cert.der);
}

uint32_t ReadStamp(uint8_t* buffer, uint32_t* length) {
  return ReadSealField("ReadStamp", [](const SESeal& s) { return &s.raw; }, buffer, length);
}

uint32_t ReadStampPicture(uint8_t* buffer, uint32_t* length) {
  return ReadSealField("ReadStampPicture", [](const SESeal& s) { return &s.sealInfo.pictureData; }, buffer,
                       length);
}

uint32_t StampCertSign(uint32_t, uint32_t, uint32_t, uint32_t) {
  SealDebugLog(">====>start Function[%s]", "StampCertSign");
  return 0;
}

uint32_t StampVerifyPin() {
  SealDebugLog(">====>start Function[%s]", "StampVerifyPin");
  return 0;
}

int varquel_pdf_rsa_sign(const uint8_t* certificate, int certificateLength, const char* digestName,
                         const uint8_t* data, int dataLength, uint8_t** out, int* outLength) {
  SealDebugLog(">====>start Function[%s]", "varquel_pdf_rsa_sign");
  return SignToPdfBuffer(digestName, certificate, certificateLength, data, dataLength, 512, out, outLength);
}

int varquel_pdf_sm_sign(const uint8_t* certificate, int certificateLength, const uint8_t* id, int idLength,
                        const char* digestName, const uint8_t* data, int dataLength, uint8_t** out,
                        int* outLength) {
  SealDebugLog(">====>start Function[%s]", "varquel_pdf_sm_sign");
  // The signer identity is checked before signing; a rejected one gives 0 without reaching the
  // device.
  if (!Sm2IdentityAccepted(id, idLength)) return 0;
  return SignToPdfBuffer(digestName, certificate, certificateLength, data, dataLength, 128, out, outLength);
}

}  // extern "C"
