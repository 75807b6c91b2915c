/*
 * Builds a Context from DER through X509Cert and OpenSSL, filling CERT_INFO fields that point into
 * the Context's own vectors and strings. It also converts a context and its properties to and from
 * the serialized store-element form. Reference counts change under one process-wide recursive
 * lock, and a count reaching zero deletes the context. Release also drops the store reference that
 * a handed-out context holds. The Cert* entry points treat a PCCERT_CONTEXT as the Context that
 * begins with it, so each handle they receive must be the ctx of a Context.
 */
#include "context.h"

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstring>

#include "win/kernel.h"

namespace layer::crypt {

namespace {

// Returns an empty vector when the name cannot be encoded.
std::vector<BYTE> NameDer(const X509_NAME* name) {
  unsigned char* der = nullptr;
  int n = i2d_X509_NAME(name, &der);
  if (n <= 0) return {};
  std::vector<BYTE> out(der, der + n);
  OPENSSL_free(der);
  return out;
}

// The final 1 asks for the dotted numeric form. The result is empty when the call fails or the
// text would not fit in 128 characters.
std::string OidText(const ASN1_OBJECT* obj) {
  char buf[128];
  int n = OBJ_obj2txt(buf, sizeof(buf), obj, 1);
  return n > 0 && n < static_cast<int>(sizeof(buf)) ? std::string(buf) : std::string();
}

// The blob points into v's buffer, so it stays valid only while v keeps that buffer.
CRYPT_INTEGER_BLOB Blob(std::vector<BYTE>& v) { return {static_cast<DWORD>(v.size()), v.data()}; }

// Reads a little-endian value, so bytes 01 00 00 00 give 1. The top byte is widened before the
// shift so it is not shifted as a signed int.
uint32_t ReadU32(const BYTE* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void PutU32(std::vector<BYTE>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<BYTE>(v >> (8 * i)));
}

}  // namespace

std::recursive_mutex& Lock() {
  // Allocated once and never deleted, so the lock still exists while static objects are destroyed.
  static auto* lock = new std::recursive_mutex;
  return *lock;
}

Context* NewContext(const BYTE* der, size_t size) {
  auto cert = X509Cert::FromDer(der, size);
  if (!cert) return nullptr;
  auto* c = new Context;
  // The certificate is moved in first so that every later pointer refers to the copy this Context
  // owns.
  c->cert = std::move(*cert);
  X509* x = c->cert.get();

  c->issuer = NameDer(X509_get_issuer_name(x));
  c->subject = NameDer(X509_get_subject_name(x));
  c->serial = c->cert.SerialLittleEndian();
  const X509_ALGOR* sigAlg = nullptr;
  // A null first argument fetches only the signature algorithm.
  X509_get0_signature(nullptr, &sigAlg, x);
  const ASN1_OBJECT* sigObj = nullptr;
  X509_ALGOR_get0(&sigObj, nullptr, nullptr, sigAlg);
  c->sigOid = OidText(sigObj);

  X509_PUBKEY* pub = X509_get_X509_PUBKEY(x);
  ASN1_OBJECT* keyObj = nullptr;
  const unsigned char* keyBits = nullptr;
  int keyLen = 0;
  X509_ALGOR* keyAlg = nullptr;
  // When the public key cannot be read, the key OID, key bits and parameters stay empty.
  if (pub && X509_PUBKEY_get0_param(&keyObj, &keyBits, &keyLen, &keyAlg, pub) == 1) {
    c->keyOid = OidText(keyObj);
    c->publicKey.assign(keyBits, keyBits + keyLen);
    const void* pval = nullptr;
    int ptype = 0;
    X509_ALGOR_get0(nullptr, &ptype, &pval, keyAlg);
    // Parameters are kept only when they are an OID, such as a named curve. Any other kind leaves
    // algParams empty.
    if (ptype == V_ASN1_OBJECT) {
      unsigned char* p = nullptr;
      int n = i2d_ASN1_OBJECT(static_cast<const ASN1_OBJECT*>(pval), &p);
      if (n > 0) c->algParams.assign(p, p + n);
      OPENSSL_free(p);
    }
  }

  // All OIDs and values are stored before any CERT_EXTENSION is made. The extensions point into
  // these vectors, and a later push_back could move a string's characters and leave those pointers
  // dangling.
  int extCount = X509_get_ext_count(x);
  for (int i = 0; i < extCount; ++i) {
    X509_EXTENSION* e = X509_get_ext(x, i);
    c->extOids.push_back(OidText(X509_EXTENSION_get_object(e)));
    const ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(e);
    c->extValues.emplace_back(ASN1_STRING_get0_data(data), ASN1_STRING_get0_data(data) + ASN1_STRING_length(data));
  }
  for (int i = 0; i < extCount; ++i) {
    c->exts.push_back(CERT_EXTENSION{c->extOids[i].data(), X509_EXTENSION_get_critical(X509_get_ext(x, i)) > 0,
                                     Blob(c->extValues[i])});
  }

  CERT_INFO& info = c->info;
  // X509_get_version counts from 0 (0 for v1, 2 for v3), as dwVersion does.
  info.dwVersion = static_cast<DWORD>(X509_get_version(x));
  info.SerialNumber = Blob(c->serial);
  info.SignatureAlgorithm.pszObjId = c->sigOid.data();
  info.Issuer = Blob(c->issuer);
  info.Subject = Blob(c->subject);
  info.NotBefore = c->cert.NotBefore();
  info.NotAfter = c->cert.NotAfter();
  info.SubjectPublicKeyInfo.Algorithm.pszObjId = c->keyOid.data();
  info.SubjectPublicKeyInfo.Algorithm.Parameters = Blob(c->algParams);
  info.SubjectPublicKeyInfo.PublicKey = CRYPT_BIT_BLOB{static_cast<DWORD>(c->publicKey.size()), c->publicKey.data(), 0};
  info.cExtension = static_cast<DWORD>(c->exts.size());
  // With no extensions, the pointer is null rather than the data of an empty vector.
  info.rgExtension = c->exts.empty() ? nullptr : c->exts.data();

  c->ctx.dwCertEncodingType = X509_ASN_ENCODING;
  // Points into the certificate's own DER. The const_cast only fits the field's type, and the
  // bytes must never be written.
  c->ctx.pbCertEncoded = const_cast<BYTE*>(c->cert.Der().data());
  c->ctx.cbCertEncoded = static_cast<DWORD>(c->cert.Der().size());
  c->ctx.pCertInfo = &c->info;
  return c;
}

// Works only because ctx is the first member of Context. A CERT_CONTEXT that is not inside a
// Context must never reach this.
Context* ContextOf(PCCERT_CONTEXT c) { return reinterpret_cast<Context*>(const_cast<CERT_CONTEXT*>(c)); }

// Each record has a 12-byte header (id, a 4-byte field that is read past, length) followed by its
// data. Parsing fails when a length runs past the end, when 1 to 11 bytes are left over, or when
// no certificate record exists. A repeated id keeps its last value. For example, 112 bytes holding
// one CERT_CERT_PROP_ID record of length 100 give a 100-byte DER and pos 112 == size.
Context* ContextOfElement(const BYTE* data, size_t size) {
  std::map<DWORD, std::vector<BYTE>> props;
  const BYTE* der = nullptr;
  size_t derSize = 0;
  size_t pos = 0;
  // pos never passes size, so size - pos cannot wrap.
  while (size - pos >= 12) {
    uint32_t id = ReadU32(data + pos), length = ReadU32(data + pos + 8);
    pos += 12;
    if (length > size - pos) return nullptr;
    if (id == CERT_CERT_PROP_ID) {
      der = data + pos;
      derSize = length;
    } else {
      props[id].assign(data + pos, data + pos + length);
    }
    pos += length;
  }
  if (!der || pos != size) return nullptr;
  Context* c = NewContext(der, derSize);
  // Properties are attached only when the certificate parses. Otherwise they are dropped with the
  // failed element.
  if (c) c->props = std::move(props);
  return c;
}

// Properties come first in ascending id order because props is a map, and the certificate record
// comes last. ContextOfElement reads this form back.
std::vector<BYTE> ElementOf(const Context& c) {
  std::vector<BYTE> out;
  auto add = [&out](DWORD id, const std::vector<BYTE>& data) {
    PutU32(&out, id);
    PutU32(&out, 1);
    PutU32(&out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
  };
  for (const auto& [id, data] : c.props) add(id, data);
  add(CERT_CERT_PROP_ID, c.cert.Der());
  return out;
}

void AddRef(Context* c) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  ++c->refs;
}

// Unlike Release, this leaves the store's count alone. It is for the reference a store's own list
// holds.
void DropListRef(Context* c) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  if (--c->refs == 0) delete c;
}

void Release(Context* c) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  // The store is read first because c may be deleted on the next line.
  Store* s = c->store;
  if (--c->refs == 0) delete c;
  if (s) ReleaseStore(s);
}

}  // namespace layer::crypt

using namespace layer::crypt;

// The encoding type is ignored. The new context has one reference and no store.
PCCERT_CONTEXT WINAPI CertCreateCertificateContext(DWORD, const BYTE* pbCertEncoded, DWORD cbCertEncoded) {
  Context* c = NewContext(pbCertEncoded, cbCertEncoded);
  if (!c) {
    SetLastError(static_cast<DWORD>(CRYPT_E_ASN1_BADTAG));
    return nullptr;
  }
  return &c->ctx;
}

PCCERT_CONTEXT WINAPI CertDuplicateCertificateContext(PCCERT_CONTEXT pCertContext) {
  if (!pCertContext) return nullptr;
  Context* c = ContextOf(pCertContext);
  std::lock_guard<std::recursive_mutex> guard(Lock());
  // The lock is recursive, so AddRef can take it again, and the two counts change together.
  AddRef(c);
  if (c->store) AddStoreRef(c->store);
  return pCertContext;
}

BOOL WINAPI CertFreeCertificateContext(PCCERT_CONTEXT pCertContext) {
  if (pCertContext) Release(ContextOf(pCertContext));
  return TRUE;
}

BOOL WINAPI CertGetCertificateContextProperty(PCCERT_CONTEXT pCertContext, DWORD dwPropId, void* pvData,
                                              DWORD* pcbData) {
  if (!pCertContext || !pcbData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Context* c = ContextOf(pCertContext);
  std::vector<BYTE> value;
  {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto it = c->props.find(dwPropId);
    if (it != c->props.end()) {
      value = it->second;
    } else if (dwPropId == CERT_SHA1_HASH_PROP_ID) {
      auto h = c->cert.Sha1();
      value.assign(h.begin(), h.end());
    } else if (dwPropId == CERT_SHA256_HASH_PROP_ID) {
      value.resize(EVP_MAX_MD_SIZE);
      unsigned int n = 0;
      EVP_Digest(c->cert.Der().data(), c->cert.Der().size(), value.data(), &n, EVP_sha256(), nullptr);
      value.resize(n);
    } else {
      SetLastError(static_cast<DWORD>(CRYPT_E_NOT_FOUND));
      return FALSE;
    }
  }
  DWORD need = static_cast<DWORD>(value.size());
  // With no buffer, only the size is reported. A buffer that is too small gets the needed size and
  // ERROR_MORE_DATA.
  if (!pvData) {
    *pcbData = need;
    return TRUE;
  }
  if (*pcbData < need) {
    *pcbData = need;
    SetLastError(ERROR_MORE_DATA);
    return FALSE;
  }
  if (need) std::memcpy(pvData, value.data(), need);
  *pcbData = need;
  return TRUE;
}

// Equal when the issuer bytes and serial bytes both match. Two empty blobs count as equal.
BOOL WINAPI CertCompareCertificate(DWORD, PCERT_INFO a, PCERT_INFO b) {
  if (!a || !b) return FALSE;
  auto same = [](const CRYPT_INTEGER_BLOB& x, const CRYPT_INTEGER_BLOB& y) {
    return x.cbData == y.cbData && (x.cbData == 0 || std::memcmp(x.pbData, y.pbData, x.cbData) == 0);
  };
  return same(a->Issuer, b->Issuer) && same(a->SerialNumber, b->SerialNumber);
}

BOOL WINAPI CertGetIntendedKeyUsage(DWORD, PCERT_INFO pCertInfo, BYTE* pbKeyUsage, DWORD cbKeyUsage) {
  // The buffer is zeroed and the last error cleared first, so a FALSE return with error 0 leaves
  // the caller an all-zero usage. Only the first key-usage extension is read, and at most
  // cbKeyUsage bytes are copied.
  if (pbKeyUsage && cbKeyUsage) std::memset(pbKeyUsage, 0, cbKeyUsage);
  SetLastError(0);
  if (!pCertInfo) return FALSE;
  for (DWORD i = 0; i < pCertInfo->cExtension; ++i) {
    const CERT_EXTENSION& e = pCertInfo->rgExtension[i];
    if (!e.pszObjId || std::strcmp(e.pszObjId, szOID_KEY_USAGE) != 0) continue;
    const unsigned char* p = e.Value.pbData;
    ASN1_BIT_STRING* bits = d2i_ASN1_BIT_STRING(nullptr, &p, static_cast<long>(e.Value.cbData));
    if (!bits) return FALSE;
    const BYTE* data = ASN1_STRING_get0_data(bits);
    DWORD n = std::min<DWORD>(cbKeyUsage, static_cast<DWORD>(ASN1_STRING_length(bits)));
    if (pbKeyUsage && n) std::memcpy(pbKeyUsage, data, n);
    ASN1_BIT_STRING_free(bits);
    return TRUE;
  }
  return FALSE;
}
