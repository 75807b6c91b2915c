/*
 * Decodes a DER electronic seal into SESeal and SES_SealInfo using mbedtls's ASN.1 readers, and
 * frees those structures. eseal_stamp_decode copies the outer element into seal->raw and passes
 * the eSealInfo element to eseal_stamp_tbs_decode. That decoder copies it again into info->raw and
 * walks the header, esID, property, picture and optional extension list using the seal namespace
 * helpers. eseal_stamp_decode then reads signInfo's certificate, algorithm OID and signature bit
 * string. Copied fields get their own heap blocks, so the free functions release them and zero the
 * structures; any decoding failure frees what was filled before ES_ERR_FAILED returns.
 */
#include "eseal.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <mbedtls/asn1.h>
#include <mbedtls/pem.h>
#include <mbedtls/platform_util.h>
#include <mbedtls/x509.h>

#include "seal_common.h"

namespace {

// The single identifier octet of a constructed SEQUENCE.
constexpr unsigned char kSequence = MBEDTLS_ASN1_CONSTRUCTED | MBEDTLS_ASN1_SEQUENCE;

// A zeroed block, logged with the helper that asked for it.
uint8_t* NewBlock(const char* function, size_t size) {
  // A zero size still gets one byte, so a non-null result always means success. The log line
  // records only the block's address and size.
  auto* block = static_cast<uint8_t*>(std::calloc(size ? size : 1, 1));
  if (block)
    SealDebugLog(">====>start Function[%s], 0x%08x, 0x%08x", function,
                 static_cast<unsigned>(reinterpret_cast<uintptr_t>(block)), static_cast<unsigned>(size));
  return block;
}

// A SEQUENCE at *p: its content length, with the position past the header.
bool GetSequence(unsigned char** p, const unsigned char* end, size_t* len) {
  // Only the one-octet SEQUENCE identifier is accepted, and *p stays put on a mismatch.
  // mbedtls_asn1_get_len refuses a content longer than the distance to end.
  if (*p >= end || **p != kSequence) return false;
  ++*p;
  return mbedtls_asn1_get_len(p, end, len) == 0;
}

// A copy of the whole DER element at bytes (header and content) into buf; the element's size.
bool CopyElement(const char* function, size_t length, const uint8_t* bytes, EsealBuf* buf) {
  // The cast is needed only because mbedtls's readers take non-const pointers; the bytes are only
  // read.
  auto* p = const_cast<unsigned char*>(bytes);
  size_t len;
  if (!GetSequence(&p, bytes + length, &len)) return false;
  // Header plus content: for 30 82 01 00 the size is 4 + 256 = 260, and it lies within length
  // because the length read above was checked against bytes + length.
  size_t size = static_cast<size_t>(p - bytes) + len;
  buf->data = NewBlock(function, size + 1);
  if (!buf->data) return false;
  std::memcpy(buf->data, bytes, size);
  buf->length = static_cast<int>(size);
  return true;
}

// signInfo's certificate: DER, or PEM when the bytes before any zero hold the PEM header (the PEM text
// may end with or without a zero).
int ParseSigningCert(SealCert* cert, const unsigned char* p, size_t len) {
  static const char kHeader[] = "-----BEGIN CERTIFICATE-----";
  // The std::string copy supplies the terminator that strstr and mbedtls_pem_read_buffer need.
  // strstr stops at the first zero byte, so a header that appears only after a zero is not found,
  // and the bytes go to the DER parser.
  std::string text(reinterpret_cast<const char*>(p), len);
  if (std::strstr(text.c_str(), kHeader) == nullptr) return SealCertParse(cert, p, len);
  mbedtls_pem_context pem;
  mbedtls_pem_init(&pem);
  size_t used = 0;
  // No password is given. pem.buf holds the decoded DER until mbedtls_pem_free releases it after
  // parsing.
  int rc = mbedtls_pem_read_buffer(&pem, kHeader, "-----END CERTIFICATE-----",
                                   reinterpret_cast<const unsigned char*>(text.c_str()), nullptr, 0, &used);
  if (rc == 0) rc = SealCertParse(cert, pem.buf, pem.buflen);
  mbedtls_pem_free(&pem);
  return rc;
}

}  // namespace

namespace seal {

int mbedtls_asn1_get_simple_string_copy(const unsigned char* end, unsigned char** p, int tag, EsealBuf* field) {
  // tag is compared with the single identifier octet.
  if (*p >= end || **p != tag) return MBEDTLS_ERR_ASN1_UNEXPECTED_TAG;
  ++*p;
  size_t len;
  int rc = mbedtls_asn1_get_len(p, end, &len);
  if (rc != 0) return rc;
  // Any earlier block in field is released first, so reading into the same field twice keeps only
  // the newest copy.
  eseal_buf_free(field);
  // The spare zeroed byte lets an IA5 or UTF8 text be used as a C string.
  field->data = NewBlock("mbedtls_asn1_get_simple_string_copy", len + 1);
  if (!field->data) return MBEDTLS_ERR_ASN1_ALLOC_FAILED;
  std::memcpy(field->data, *p, len);
  field->length = static_cast<int>(len);
  *p += len;
  return 0;
}

// The certificates the seal is bound to: a SEQUENCE of OCTET STRINGs each holding a DER certificate.
// Any element that is not a parsable certificate fails the list.
int mbedtls_asn1_get_octetstring(const unsigned char* end, unsigned char** p, SealCert* chain) {
  size_t len;
  if (!GetSequence(p, end, &len)) return static_cast<int>(ES_ERR_FAILED);
  const unsigned char* listEnd = *p + len;
  while (*p < listEnd) {
    if (mbedtls_asn1_get_tag(p, listEnd, &len, MBEDTLS_ASN1_OCTET_STRING) != 0) return static_cast<int>(ES_ERR_FAILED);
    uint8_t* copy = NewBlock("mbedtls_asn1_get_octetstring", len);
    if (!copy) return static_cast<int>(ES_ERR_FAILED);
    std::memcpy(copy, *p, len);
    // Each OCTET STRING is parsed into chain from a temporary block that is freed right after the
    // call.
    int rc = SealCertParse(chain, copy, len);
    std::free(copy);
    *p += len;
    if (rc != 0) return static_cast<int>(ES_ERR_FAILED);
  }
  return 0;
}

int mbedtls_asn1_get_bitstring_copy(unsigned char** p, const unsigned char* end, EsealBitString* copy) {
  mbedtls_asn1_bitstring bs;
  int rc = mbedtls_asn1_get_bitstring(p, end, &bs);
  if (rc != 0) return rc;
  copy->data = NewBlock("mbedtls_asn1_get_bitstring_copy", bs.len);
  if (!copy->data) return MBEDTLS_ERR_ASN1_ALLOC_FAILED;
  if (bs.len) std::memcpy(copy->data, bs.p, bs.len);
  copy->length = static_cast<int>(bs.len);
  copy->unusedBits = bs.unused_bits;
  return 0;
}

uint32_t eseal_header_decode(const unsigned char* end, unsigned char** p, SES_SealInfo* info) {
  size_t len;
  if (!GetSequence(p, end, &len)) return ES_ERR_FAILED;
  const unsigned char* e = *p + len;
  // Order of the header SEQUENCE: IA5String ID, INTEGER version, IA5String Vid. *p is then set to
  // the SEQUENCE's end, so any extra fields inside it are skipped.
  if (mbedtls_asn1_get_simple_string_copy(e, p, MBEDTLS_ASN1_IA5_STRING, &info->ID) != 0 ||
      mbedtls_asn1_get_int(p, e, &info->version) != 0 ||
      mbedtls_asn1_get_simple_string_copy(e, p, MBEDTLS_ASN1_IA5_STRING, &info->Vid) != 0)
    return ES_ERR_FAILED;
  *p = const_cast<unsigned char*>(e);
  return 0;
}

uint32_t eseal_property_decode(const unsigned char* end, unsigned char** p, SES_SealInfo* info) {
  size_t len;
  if (!GetSequence(p, end, &len)) return ES_ERR_FAILED;
  const unsigned char* e = *p + len;
  // Order of the property SEQUENCE: INTEGER type, UTF8String name, the certificate list, then
  // creation, validity start and validity end times.
  if (mbedtls_asn1_get_int(p, e, &info->type) != 0 ||
      mbedtls_asn1_get_simple_string_copy(e, p, MBEDTLS_ASN1_UTF8_STRING, &info->name) != 0 ||
      mbedtls_asn1_get_octetstring(e, p, &info->certList) != 0 ||
      mbedtls_x509_get_time(p, e, &info->createDate) != 0 || mbedtls_x509_get_time(p, e, &info->validStart) != 0 ||
      mbedtls_x509_get_time(p, e, &info->validEnd) != 0)
    return ES_ERR_FAILED;
  *p = const_cast<unsigned char*>(e);
  return 0;
}

uint32_t eseal_picture_decode(const unsigned char* end, unsigned char** p, SES_SealInfo* info) {
  size_t len;
  if (!GetSequence(p, end, &len)) return ES_ERR_FAILED;
  const unsigned char* e = *p + len;
  // Order of the picture SEQUENCE: IA5String type, OCTET STRING data, INTEGER width, INTEGER
  // height.
  if (mbedtls_asn1_get_simple_string_copy(e, p, MBEDTLS_ASN1_IA5_STRING, &info->pictureType) != 0 ||
      mbedtls_asn1_get_simple_string_copy(e, p, MBEDTLS_ASN1_OCTET_STRING, &info->pictureData) != 0 ||
      mbedtls_asn1_get_int(p, e, &info->pictureWidth) != 0 || mbedtls_asn1_get_int(p, e, &info->pictureHeight) != 0)
    return ES_ERR_FAILED;
  *p = const_cast<unsigned char*>(e);
  return 0;
}

uint32_t eseal_extdatas_decode(const unsigned char* end, unsigned char** p, SES_SealInfo* info) {
  size_t len;
  // The list sits inside a [0] constructed wrapper. Each entry is a SEQUENCE of an OID, a BOOLEAN
  // critical flag and an OCTET STRING value.
  if (mbedtls_asn1_get_tag(p, end, &len, MBEDTLS_ASN1_CONTEXT_SPECIFIC | MBEDTLS_ASN1_CONSTRUCTED | 0) != 0)
    return ES_ERR_FAILED;
  const unsigned char* tagEnd = *p + len;
  if (!GetSequence(p, tagEnd, &len)) return ES_ERR_FAILED;
  const unsigned char* listEnd = *p + len;
  while (*p < listEnd) {
    if (!GetSequence(p, listEnd, &len)) return ES_ERR_FAILED;
    const unsigned char* e = *p + len;
    size_t oidLength, valueLength;
    if (mbedtls_asn1_get_tag(p, e, &oidLength, MBEDTLS_ASN1_OID) != 0) return ES_ERR_FAILED;
    const unsigned char* oid = *p;
    *p += oidLength;
    // critical must be there, even though DER leaves out a FALSE default.
    if (e - *p < 3 || (*p)[0] != MBEDTLS_ASN1_BOOLEAN || (*p)[1] != 1) return ES_ERR_FAILED;
    // The BOOLEAN must have a one-octet content, and any nonzero octet counts as true.
    int critical = (*p)[2] != 0;
    *p += 3;
    if (mbedtls_asn1_get_tag(p, e, &valueLength, MBEDTLS_ASN1_OCTET_STRING) != 0) return ES_ERR_FAILED;
    // oid and the value point into the raw copy; eseal_extdata_append gives the node its own
    // copies of both.
    if (eseal_extdata_append(&info->extDatas, oid, oidLength, critical, *p, valueLength) != 0) return ES_ERR_FAILED;
    *p = const_cast<unsigned char*>(e);
  }
  return 0;
}

}  // namespace seal

uint32_t eseal_buf_init(EsealBuf* buf, size_t length, int tag, const uint8_t* bytes) {
  if (!buf) return ES_ERR_FAILED;
  // Old contents are freed first, so buf must be zeroed or hold a valid block before its first
  // use.
  eseal_buf_free(buf);
  // The extra zeroed byte terminates the data; tag is stored as given and never checked.
  buf->data = static_cast<uint8_t*>(std::calloc(length + 1, 1));
  if (!buf->data) return ES_ERR_FAILED;
  SealDebugLog("start Function[%s], %08x, %08x", "eseal_buf_init",
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(buf->data)), static_cast<unsigned>(length));
  if (length) std::memcpy(buf->data, bytes, length);
  buf->tag = tag;
  buf->length = static_cast<int>(length);
  return 0;
}

void eseal_buf_free(EsealBuf* buf) {
  if (!buf) return;
  std::free(buf->data);
  // Zeroing after free means a second call on the same buf frees a null pointer and changes
  // nothing.
  std::memset(buf, 0, sizeof *buf);
}

uint32_t eseal_extdata_append(ExtData* head, const uint8_t* oid, size_t oidLength, int critical,
                              const uint8_t* value, size_t valueLength) {
  if (!head) return ES_ERR_FAILED;
  ExtData* node = head;
  while (node->extnID.length != 0 && node->next) node = node->next;
  if (node->extnID.length != 0) {
    node->next = reinterpret_cast<ExtData*>(NewBlock("eseal_extdata_append", sizeof(ExtData)));
    if (!node->next) return ES_ERR_FAILED;
    node = node->next;
  }
  node->critical = critical;
  if (eseal_buf_init(&node->extnID, oidLength, MBEDTLS_ASN1_OID, oid) != 0 ||
      eseal_buf_init(&node->extnValue, valueLength, MBEDTLS_ASN1_OCTET_STRING, value) != 0)
    return ES_ERR_FAILED;
  return 0;
}

void eseal_extdata_free(ExtData* node) {
  if (!node) return;
  // Iteratively, so that a long list cannot exhaust the stack.
  ExtData* next = node->next;
  // The head node itself is never freed, only its buffers, because it is embedded in its owner.
  while (next) {
    ExtData* after = next->next;
    eseal_buf_free(&next->extnID);
    eseal_buf_free(&next->extnValue);
    std::free(next);
    next = after;
  }
  node->next = nullptr;
  eseal_buf_free(&node->extnID);
  eseal_buf_free(&node->extnValue);
}

void eseal_stamp_tbs_free(SES_SealInfo* info) {
  if (!info) return;
  eseal_buf_free(&info->raw);
  eseal_buf_free(&info->ID);
  eseal_buf_free(&info->Vid);
  eseal_buf_free(&info->esID);
  eseal_buf_free(&info->name);
  // The certificate list is released by the certificate helper, not by eseal_buf_free.
  SealCertFree(&info->certList);
  eseal_buf_free(&info->pictureType);
  eseal_buf_free(&info->pictureData);
  eseal_extdata_free(&info->extDatas);
  // Zeroing leaves every pointer null, so a second call frees nothing.
  std::memset(info, 0, sizeof *info);
}

void eseal_stamp_free(SESeal* seal) {
  if (!seal) return;
  eseal_buf_free(&seal->raw);
  eseal_stamp_tbs_free(&seal->sealInfo);
  SealCertFree(&seal->cert);
  eseal_buf_free(&seal->signatureAlgorithm);
  // signData is an EsealBitString, so its block is released with free directly.
  std::free(seal->signData.data);
  std::memset(seal, 0, sizeof *seal);
}

uint32_t eseal_stamp_tbs_decode(size_t length, const uint8_t* bytes, SES_SealInfo* info) {
  if (!info || !bytes) return ES_ERR_FAILED;
  auto fail = [info] {
    eseal_stamp_tbs_free(info);
    return ES_ERR_FAILED;
  };
  // Later fields are copied out of info->raw; p walks only that copy, never the caller's bytes.
  if (!CopyElement("eseal_stamp_tbs_decode", length, bytes, &info->raw)) return fail();
  unsigned char* p = info->raw.data;
  size_t len;
  // The result is ignored because CopyElement has already accepted this same SEQUENCE header.
  GetSequence(&p, info->raw.data + info->raw.length, &len);
  const unsigned char* end = p + len;
  using namespace seal;
  if (eseal_header_decode(end, &p, info) != 0 ||
      mbedtls_asn1_get_simple_string_copy(end, &p, MBEDTLS_ASN1_IA5_STRING, &info->esID) != 0 ||
      eseal_property_decode(end, &p, info) != 0 || eseal_picture_decode(end, &p, info) != 0)
    return fail();
  // The extension list is optional and is read only when bytes remain inside the SEQUENCE.
  if (p < end && eseal_extdatas_decode(end, &p, info) != 0) return fail();
  return 0;
}

uint32_t eseal_stamp_decode(size_t length, SESeal* seal, const uint8_t* bytes) {
  if (!seal || !bytes) return ES_ERR_FAILED;
  auto fail = [seal] {
    eseal_stamp_free(seal);
    return ES_ERR_FAILED;
  };
  // On failure, fail also frees the partly filled sealInfo through eseal_stamp_free.
  if (!CopyElement("eseal_stamp_decode", length, bytes, &seal->raw)) return fail();
  unsigned char* p = seal->raw.data;
  size_t len;
  GetSequence(&p, seal->raw.data + seal->raw.length, &len);
  const unsigned char* end = p + len;
  // eSealInfo: the whole element goes to its own decoder.
  unsigned char* info = p;
  // The element is measured here, header and content, so p - info is its whole size when passed
  // on.
  if (mbedtls_asn1_get_tag(&p, end, &len, kSequence) != 0) return fail();
  p += len;
  if (eseal_stamp_tbs_decode(static_cast<size_t>(p - info), info, &seal->sealInfo) != 0) return fail();
  // signInfo { cert, signatureAlgorithm, signData }.
  if (!GetSequence(&p, end, &len)) return fail();
  // signEnd bounds the three signInfo fields that follow.
  const unsigned char* signEnd = p + len;
  if (mbedtls_asn1_get_tag(&p, signEnd, &len, MBEDTLS_ASN1_OCTET_STRING) != 0) return fail();
  // The certificate may be DER or PEM, as ParseSigningCert decides.
  if (ParseSigningCert(&seal->cert, p, len) != 0) return fail();
  p += len;
  // Only the OID's content is kept, with tag 0.
  if (mbedtls_asn1_get_tag(&p, signEnd, &len, MBEDTLS_ASN1_OID) != 0 ||
      eseal_buf_init(&seal->signatureAlgorithm, len, 0, p) != 0)
    return fail();
  p += len;
  // Fails unless the signature BIT STRING lies within signInfo.
  if (seal::mbedtls_asn1_get_bitstring_copy(&p, signEnd, &seal->signData) != 0) return fail();
  return 0;
}
