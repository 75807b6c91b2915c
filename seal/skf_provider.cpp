/*
 * Binds the SKF functions of a device module at run time and serves the stamp interface from the
 * USB keys they reach. SkfEnumStampCerts walks each listed device, the first application of each
 * and all its containers, and appends one SkfCertNode per exportable signing certificate to a
 * global list. Each node's own address is the opaque device handle given to the callback.
 * SkfSignCallback and _es_get_dev_local_stamp_skf later look that handle up, reconnect by the
 * stored names and close every session they open before returning. A verified PIN is kept in one
 * cached node copy and reused for the next signature on the same serial number and device name.
 * SkfProviderInit must succeed first; otherwise device calls report not bound or find nothing.
 */
#include "skf_provider.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <mbedtls/base64.h>
#include <mbedtls/md.h>
#include <mbedtls/oid.h>
#include <mbedtls/platform_util.h>

#include "seal_box.h"
#include "seal_common.h"
#include "sm2.h"

using namespace skf;

namespace {

// One FARPROC per entry point listed in SKF_ENTRY_POINTS, plus the loaded module; the SKF macro
// casts a member to its typed function pointer at each call.
struct SkfApi {
  HMODULE module;  // none: not bound
#define SKF_MEMBER(name, required) FARPROC name;
  SKF_ENTRY_POINTS(SKF_MEMBER)
#undef SKF_MEMBER
};

SkfApi g_skf;
// Head of the enumerated nodes in enumeration order; each enumeration frees and rebuilds it, so
// handles from an earlier one stop matching.
SkfCertNode* g_skfNodes = nullptr;
// Copy of the last node whose PIN dialog succeeded, PIN included; zeroed when a PIN fails and on
// shutdown.
SkfCertNode g_pinCache;

constexpr wchar_t kModuleName[] = L"vorlixkey_csp11.dll";
constexpr char kSealFile[] = "SKFFile01";
constexpr size_t kNameListSize = 1300;
constexpr size_t kCertificateSize = 10240;
// An e-seal file is a few kilobytes of base64; a larger size from the device is not read.
constexpr ULONG kMaxSealFileSize = 1 << 20;

#define SKF(name) reinterpret_cast<PFN_##name>(g_skf.name)

bool Bound() { return g_skf.module != nullptr; }

// Copies at most 259 characters and always terminates; a null text gives an empty field.
void CopyText(char (&field)[260], const char* text) {
  size_t n = text ? strnlen(text, sizeof field - 1) : 0;
  if (n) std::memcpy(field, text, n);
  field[n] = '\0';
}

// A name list of the module: zero-terminated names ending with an empty one, read within its size.
struct NameList {
  // The two bytes beyond the capacity given to the module stay zero, so a list filled to the last
  // byte still ends in an empty name and strlen stops inside the buffer.
  char data[kNameListSize + 2] = {};
  ULONG size = kNameListSize;
  template <typename F>
  void ForEach(F f) const {
    // Clamps the walk when the module reports a size above the capacity; e.g. "AB\0C\0\0" yields
    // "AB", then "C", and stops at the empty name.
    size_t end = size < kNameListSize ? size : kNameListSize;
    for (size_t i = 0; i < end && data[i];) {
      const char* name = data + i;
      f(name);
      i += std::strlen(name) + 1;
    }
  }
};

int SkfLoadLibrary() {
  // Binding happens once; later calls return 1 without reloading.
  if (Bound()) return 1;
  std::memset(&g_skf, 0, sizeof g_skf);
  HMODULE module = LoadLibraryW(kModuleName);
  if (!module) return 0;
// For each entry point: look it up, accept the "SKF_DisconnectDev" spelling for the disconnect
// function, and on a missing required one unload the module and fail with g_skf.module still null,
// so Bound stays false.
#define SKF_BIND(name, required)                                                                           \
  g_skf.name = GetProcAddress(module, #name);                                                              \
  if (!g_skf.name && std::strcmp(#name, "SKF_DisConnectDev") == 0)                                         \
    g_skf.name = GetProcAddress(module, "SKF_DisconnectDev");                                              \
  if (!g_skf.name && (required)) {                                                                         \
    SealDebugLog("%ls: no entry point %s", kModuleName, #name);                                            \
    FreeLibrary(module);                                                                                   \
    return 0;                                                                                              \
  }
  SKF_ENTRY_POINTS(SKF_BIND)
#undef SKF_BIND
  g_skf.module = module;
  return 1;
}

// Each node is zeroed before it is freed, since nodes carry names and a pin field.
void FreeNodes() {
  while (g_skfNodes) {
    SkfCertNode* node = g_skfNodes;
    g_skfNodes = node->next;
    mbedtls_platform_zeroize(node, sizeof *node);
    std::free(node);
  }
}

void ClearPinCache() { mbedtls_platform_zeroize(&g_pinCache, sizeof g_pinCache); }

// Matches by address; a handle that is not a live node, such as one from an earlier enumeration,
// gives nullptr.
SkfCertNode* FindNode(void* device) {
  for (SkfCertNode* node = g_skfNodes; node; node = node->next)
    if (node->self == device) return node;
  return nullptr;
}

SkfCertNode* cert_node_skf_append(const char* deviceName, const char* serialNumber, const char* applicationName,
                                  const char* containerName) {
  // calloc leaves next null and the pin and application fields empty.
  auto* node = static_cast<SkfCertNode*>(std::calloc(1, sizeof(SkfCertNode)));
  if (!node) return nullptr;
  SealDebugLog(">====>start Function[%s], 0x%08x, 0x%08x", "cert_node_skf_append",
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(node)), static_cast<unsigned>(sizeof *node));
  node->self = node;
  CopyText(node->deviceName, deviceName);
  CopyText(node->serialNumber, serialNumber);
  CopyText(node->applicationName, applicationName);
  CopyText(node->containerName, containerName);
  // Appends at the tail so nodes keep the order of enumeration.
  SkfCertNode** tail = &g_skfNodes;
  while (*tail) tail = &(*tail)->next;
  *tail = node;
  return node;
}

void EnumContainers(StampEnumCallback callback, void* context, const char* deviceName, const char* serial,
                    const char* applicationName, HAPPLICATION app) {
  NameList containers;
  // A failed container listing skips the whole application silently.
  if (SKF(SKF_EnumContainer)(app, containers.data, &containers.size) != SAR_OK) return;
  containers.ForEach([&](const char* name) {
    HCONTAINER container = nullptr;
    if (SKF(SKF_OpenContainer)(app, name, &container) != SAR_OK) return;
    uint8_t certificate[kCertificateSize] = {};
    ULONG length = sizeof certificate;
    // Only a successful export of 1 to 10240 bytes creates a node; other containers are skipped.
    if (SKF(SKF_ExportCertificate)(container, 1, certificate, &length) == SAR_OK && length > 0 &&
        length <= sizeof certificate) {
      // The callback receives the node as handle together with this file's sign and seal-read
      // functions; a failed allocation just drops this container.
      if (SkfCertNode* node = cert_node_skf_append(deviceName, serial, applicationName, name))
        callback(context, node->self, SkfSignCallback, _es_get_dev_local_stamp_skf, certificate, length);
    }
    // Each opened container is closed whether or not it produced a node.
    SKF(SKF_CloseContainer)(container);
  });
}

// These wrappers return SKF_ERR_NOT_BOUND instead of calling through a null pointer when the
// module is not loaded.
uint32_t SkfExportSignPublicKey(HCONTAINER container, BYTE* blob, ULONG* length) {
  if (!Bound()) return SKF_ERR_NOT_BOUND;
  return SKF(SKF_ExportPublicKey)(container, 1, blob, length);
}

uint32_t SkfBeginDigest(DEVHANDLE device, ULONG algorithm, const ECCPUBLICKEYBLOB* publicKey, const BYTE* id,
                        ULONG idLength, HANDLE* hash) {
  if (!Bound()) return SKF_ERR_NOT_BOUND;
  return SKF(SKF_DigestInit)(device, algorithm, publicKey, id, idLength, hash);
}

uint32_t SkfDigestData(HANDLE hash, const BYTE* data, ULONG length, BYTE* out, ULONG* outLength) {
  if (!Bound()) return SKF_ERR_NOT_BOUND;
  return SKF(SKF_Digest)(hash, data, length, out, outLength);
}

uint32_t SkfCloseHash(HANDLE hash) {
  if (!Bound()) return SKF_ERR_NOT_BOUND;
  return SKF(SKF_CloseHandle)(hash);
}

// Digest of the data on the device; false on any failure (the hash is always closed).
bool DeviceDigest(DEVHANDLE device, ULONG algorithm, const ECCPUBLICKEYBLOB* publicKey, const uint8_t* data,
                  uint32_t length, BYTE* out, ULONG* outLength) {
  HANDLE hash = nullptr;
  // The public key and the default SM2 identity go to the device only when a key is given (the SM3
  // path); RSA digests pass neither.
  const BYTE* id = publicKey ? reinterpret_cast<const BYTE*>(SM2_DEFAULT_ID) : nullptr;
  ULONG idLength = publicKey ? static_cast<ULONG>(SM2_DEFAULT_ID_LENGTH) : 0;
  if (SkfBeginDigest(device, algorithm, publicKey, id, idLength, &hash) != SAR_OK) return false;
  // Kept so that a device reporting more output than the buffer holds counts as a failure.
  ULONG capacity = *outLength;
  bool ok = SkfDigestData(hash, data, length, out, outLength) == SAR_OK && *outLength <= capacity;
  SkfCloseHash(hash);
  return ok;
}

// The user PIN of the node's key: the remembered one when it was entered for this very key, else the
// dialog's. A failure forgets the remembered PIN.
bool PinCheck(SkfCertNode* node) {
  uint32_t rc;
  // Reuse needs a non-empty cached PIN, a node with a serial number, and matching serial number
  // and device name.
  bool sameKey = g_pinCache.pin[0] && node->serialNumber[0] &&
                 std::strcmp(g_pinCache.serialNumber, node->serialNumber) == 0 &&
                 std::strcmp(g_pinCache.deviceName, node->deviceName) == 0;
  if (sameKey) {
    // Verified on this signature's application: the cached handle belongs to an earlier session.
    char pin[260];
    // Works on a copy so the cache stays intact while VerifyDevicePin runs, and the copy is wiped
    // right after.
    std::memcpy(pin, g_pinCache.pin, sizeof pin);
    rc = VerifyDevicePin(node, pin, static_cast<uint32_t>(std::strlen(pin)));
    mbedtls_platform_zeroize(pin, sizeof pin);
  } else {
    // On success the whole node, with the PIN stored in it, becomes the cache; a node without a
    // serial number is never cached.
    rc = ShowPinDialog(node);
    if (rc == 0 && node->serialNumber[0]) std::memcpy(&g_pinCache, node, sizeof g_pinCache);
  }
  // The node's own PIN copy is wiped on every path; only the cache keeps one.
  mbedtls_platform_zeroize(node->pin, sizeof node->pin);
  if (rc != 0) ClearPinCache();
  return rc == 0;
}

// Exports the signing public key (failure means no usable ECC key), has the device hash with that
// key, checks the PIN, then signs; node->application is set first because VerifyDevicePin verifies
// against it.
uint32_t SignSm2(SkfCertNode* node, DEVHANDLE device, HAPPLICATION app, HCONTAINER container, const uint8_t* data,
                 uint32_t length, uint8_t* out, uint32_t* outLength) {
  ECCPUBLICKEYBLOB blob{};
  ULONG blobLength = sizeof blob;
  if (SkfExportSignPublicKey(container, reinterpret_cast<BYTE*>(&blob), &blobLength) != SAR_OK)
    return ES_ERR_KEY_TYPE;
  BYTE digest[32];
  ULONG digestLength = sizeof digest;
  if (!DeviceDigest(device, SGD_SM3, &blob, data, length, digest, &digestLength)) return ES_ERR_FAILED;
  node->application = app;
  if (!PinCheck(node)) return ES_ERR_FAILED;
  ECCSIGNATUREBLOB signature{};
  // Less than 64 bytes of output room fails, even after the device has signed.
  if (SKF(SKF_ECCSignData)(container, digest, digestLength, &signature) != SAR_OK || *outLength < 64)
    return ES_ERR_FAILED;
  // Output is r || s, 32 bytes each, taken from the last 32 bytes of the blob's r and s fields.
  std::memcpy(out, signature.r + 32, 32);
  std::memcpy(out + 32, signature.s + 32, 32);
  *outLength = 64;
  return 0;
}

uint32_t SignRsa(SkfCertNode* node, DEVHANDLE device, HAPPLICATION app, HCONTAINER container, int digestType,
                 const uint8_t* data, uint32_t length, uint8_t* out, uint32_t* outLength) {
  BYTE digest[64];
  ULONG digestLength = sizeof digest;
  // SHA-1 for MD_TYPE_SHA1, otherwise SHA-256; the 64-byte buffer holds either digest.
  if (!DeviceDigest(device, digestType == MD_TYPE_SHA1 ? SGD_SHA1 : SGD_SHA256, nullptr, data, length, digest,
                    &digestLength))
    return ES_ERR_FAILED;
  RSAPUBLICKEYBLOB blob{};
  ULONG blobLength = sizeof blob;
  if (SkfExportSignPublicKey(container, reinterpret_cast<BYTE*>(&blob), &blobLength) != SAR_OK)
    return ES_ERR_KEY_TYPE;
  uint8_t info[128];
  int infoLength = BuildDigestInfo(info, digestType, digest, static_cast<int>(digestLength));
  // The negative error codes of BuildDigestInfo are below any digest length and so fail here.
  if (infoLength < static_cast<int>(digestLength)) return ES_ERR_FAILED;
  node->application = app;
  if (!PinCheck(node)) return ES_ERR_FAILED;
  BYTE signature[256];
  ULONG signatureLength = sizeof signature;
  // The device signature must fit both the 256-byte local buffer and the caller's capacity.
  if (SKF(SKF_RSASignData)(container, info, static_cast<ULONG>(infoLength), signature, &signatureLength) != SAR_OK ||
      signatureLength > sizeof signature || signatureLength > *outLength)
    return ES_ERR_FAILED;
  std::memcpy(out, signature, signatureLength);
  *outLength = signatureLength;
  return 0;
}

// Opens the application and container into the caller's handles so that SkfSignCallback can close
// whatever was opened even when a later step fails.
uint32_t SignOnDevice(SkfCertNode* node, DEVHANDLE device, HAPPLICATION* app, HCONTAINER* container, int digestType,
                      const uint8_t* data, uint32_t length, uint8_t* out, uint32_t* outLength) {
  ULONG type = 0;
  if (SKF(SKF_OpenApplication)(device, node->applicationName, app) != SAR_OK ||
      SKF(SKF_OpenContainer)(*app, node->containerName, container) != SAR_OK ||
      SKF(SKF_GetContainerType)(*container, &type) != SAR_OK)
    return ES_ERR_OPEN;
  if (type == 0) return ES_ERR_KEY_TYPE;
  // SM3 pairs only with an ECC container, SHA-1 and SHA-256 only with RSA; any other mix returns
  // ES_ERR_UNSUPPORTED before a PIN is asked.
  if (digestType == MD_TYPE_SM3 && type == CONTAINER_ECC)
    return SignSm2(node, device, *app, *container, data, length, out, outLength);
  if ((digestType == MD_TYPE_SHA1 || digestType == MD_TYPE_SHA256) && type == CONTAINER_RSA)
    return SignRsa(node, device, *app, *container, digestType, data, length, out, outLength);
  return ES_ERR_UNSUPPORTED;
}

// The e-seal file of an open application, decoded into seal.
uint32_t ReadSealFile(HAPPLICATION app, SESeal* seal) {
  FILEATTRIBUTE info{};
  if (SKF(SKF_GetFileInfo)(app, kSealFile, &info) != SAR_OK) return ES_ERR_NOT_FOUND;
  // An empty file counts as a read error, not as absent.
  if (info.FileSize == 0 || info.FileSize > kMaxSealFileSize) return ES_ERR_READ;
  size_t size = info.FileSize;
  // The extra zero byte terminates the text for the strlen below.
  auto* text = static_cast<uint8_t*>(std::calloc(size + 1, 1));
  if (!text) return ES_ERR_READ;
  SealDebugLog(">====>start Function[%s], 0x%08x, 0x%08x", "_es_get_dev_local_stamp_skf",
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(text)), static_cast<unsigned>(size + 1));
  ULONG read = info.FileSize;
  // The device may report fewer bytes than asked; more than the buffer holds fails.
  if (SKF(SKF_ReadFile)(app, kSealFile, 0, info.FileSize, text, &read) != SAR_OK || read > size) {
    std::free(text);
    return ES_ERR_READ;
  }
  // Decoding stops at the first zero byte or at the bytes actually read, whichever comes first.
  size_t textLength = std::strlen(reinterpret_cast<char*>(text));
  if (textLength > read) textLength = read;
  // Base64 decodes to fewer bytes than its text, so textLength + 1 bytes suffice.
  auto* der = static_cast<uint8_t*>(std::calloc(textLength + 1, 1));
  uint32_t rc = ES_ERR_DECODE;
  size_t derLength = 0;
  if (der) {
    SealDebugLog(">====>start Function[%s], 0x%08x, 0x%08x", "_es_get_dev_local_stamp_skf",
                 static_cast<unsigned>(reinterpret_cast<uintptr_t>(der)), static_cast<unsigned>(textLength + 1));
    // rc stays ES_ERR_DECODE unless both base64 and e-seal decoding succeed; both buffers are
    // freed on every path.
    if (mbedtls_base64_decode(der, textLength + 1, &derLength, text, textLength) == 0 &&
        eseal_stamp_decode(derLength, seal, der) == 0)
      rc = 0;
  }
  std::free(der);
  std::free(text);
  return rc;
}

}  // namespace

HWND g_pinDialog = nullptr;

uint32_t SkfProviderInit() { return SkfLoadLibrary() ? 0 : ES_ERR_FAILED; }

// Nodes and cache are wiped before the module is unloaded; g_skf is cleared so a later
// SkfProviderInit binds again.
void SkfProviderFinal() {
  FreeNodes();
  ClearPinCache();
  if (g_skf.module) FreeLibrary(g_skf.module);
  std::memset(&g_skf, 0, sizeof g_skf);
}

// Returns 0 in every case: an unbound module, a failed device listing or failing devices just
// yield no callbacks. The old nodes are freed first even when nothing new is found.
uint32_t SkfEnumStampCerts(StampEnumCallback callback, void* context) {
  FreeNodes();
  if (!Bound()) return 0;
  NameList devices;
  if (SKF(SKF_EnumDev)(1, devices.data, &devices.size) != SAR_OK) return 0;
  devices.ForEach([&](const char* deviceName) {
    DEVHANDLE device = nullptr;
    if (SKF(SKF_ConnectDev)(deviceName, &device) != SAR_OK) return;
    DEVINFO info{};
    // Result unchecked: on failure info stays zeroed, the serial number is empty, and PIN caching
    // is off for this key.
    SKF(SKF_GetDevInfo)(device, &info);
    // One extra zero byte terminates the fixed-width serial field.
    char serial[sizeof info.SerialNumber + 1] = {};
    std::memcpy(serial, info.SerialNumber, sizeof info.SerialNumber);
    NameList applications;
    HAPPLICATION app = nullptr;
    // Only the first application name in the list is opened and searched.
    if (SKF(SKF_EnumApplication)(device, applications.data, &applications.size) == SAR_OK && applications.data[0] &&
        SKF(SKF_OpenApplication)(device, applications.data, &app) == SAR_OK) {
      EnumContainers(callback, context, deviceName, serial, applications.data, app);
      SKF(SKF_CloseApplication)(app);
    }
    SKF(SKF_DisConnectDev)(device);
  });
  return 0;
}

uint32_t _es_get_dev_local_stamp_skf(void* device, SESeal* seal) {
  SkfCertNode* node = FindNode(device);
  if (!node) return ES_ERR_NO_DEVICE;
  DEVHANDLE dev = nullptr;
  // Reconnects by the stored device name, since no session survives between calls.
  if (!Bound() || SKF(SKF_ConnectDev)(node->deviceName, &dev) != SAR_OK) return ES_ERR_CONNECT;
  HAPPLICATION app = nullptr;
  uint32_t rc = ES_ERR_OPEN;
  if (SKF(SKF_OpenApplication)(dev, node->applicationName, &app) == SAR_OK) {
    rc = ReadSealFile(app, seal);
    SKF(SKF_CloseApplication)(app);
  }
  SKF(SKF_DisConnectDev)(dev);
  return rc;
}

uint32_t SkfSignCallback(void* device, int digestType, const uint8_t* data, uint32_t length, uint8_t* out,
                         uint32_t* outLength) {
  SkfCertNode* node = FindNode(device);
  if (!node) return ES_ERR_NO_DEVICE;
  DEVHANDLE dev = nullptr;
  if (!Bound() || SKF(SKF_ConnectDev)(node->deviceName, &dev) != SAR_OK) return ES_ERR_CONNECT;
  HAPPLICATION app = nullptr;
  HCONTAINER container = nullptr;
  // The handles start null so that only the opened ones are closed below.
  uint32_t rc = SignOnDevice(node, dev, &app, &container, digestType, data, length, out, outLength);
  // Closed on every path, so that no signature leaves a session open on the key.
  if (container) SKF(SKF_CloseContainer)(container);
  if (app) SKF(SKF_CloseApplication)(app);
  SKF(SKF_DisConnectDev)(dev);
  // Cleared so no later PIN verification uses the closed application handle.
  node->application = nullptr;
  return rc;
}

uint32_t VerifyDevicePin(SkfCertNode* node, const char* pin, uint32_t length) {
  char text[260] = {};
  // Truncates to 259 bytes; the zeroed buffer keeps it terminated.
  std::memcpy(text, pin, length < sizeof text - 1 ? length : sizeof text - 1);
  // Closes the PIN dialog before verifying, whatever the outcome.
  if (g_pinDialog) EndDialog(g_pinDialog, 1);
  if (!Bound()) {
    mbedtls_platform_zeroize(text, sizeof text);
    return SKF_ERR_NOT_BOUND;
  }
  ULONG retries = 0;
  // Verifies against node->application, which the signing path sets before PinCheck; retries
  // receives the attempts the device reports as left.
  uint32_t rc = SKF(SKF_VerifyPIN)(node->application, USER_TYPE, text, &retries);
  // Only a correct PIN is stored in the node, which is what PinCheck caches.
  if (rc == SAR_OK) std::memcpy(node->pin, text, sizeof node->pin);
  mbedtls_platform_zeroize(text, sizeof text);
  // Two codes each mean a wrong or a locked PIN; a wrong one shows the code and remaining retries,
  // a locked one asks the user to unlock the key first. Other failures show nothing.
  if (rc == SAR_PIN_INCORRECT || rc == SKF_ALT_PIN_INCORRECT) {
    char message[128];
    std::snprintf(message, sizeof message, "PIN错误，错误码：0x%08x，剩余重试次数：%d次！", rc,
                  static_cast<int>(retries));
    ShowSealErrorBox(message, "错误提示");
  } else if (rc == SAR_PIN_LOCKED || rc == SKF_ALT_PIN_LOCKED) {
    ShowSealErrorBox("usbkey已被锁死，请先解锁PIN码！", "错误提示");
  }
  return rc;
}

int BuildDigestInfo(uint8_t* out, int digestType, const uint8_t* digest, int length) {
  // Type 0 returns the digest unchanged as its own encoding.
  if (digestType == 0) {
    std::memcpy(out, digest, static_cast<size_t>(length));
    return length;
  }
  // Only types in mbedTLS's MD5 to RIPEMD160 range are accepted.
  if (digestType < MBEDTLS_MD_MD5 || digestType > MBEDTLS_MD_RIPEMD160) return -1;
  auto md = static_cast<mbedtls_md_type_t>(digestType);
  const char* oid = nullptr;
  size_t oidLength = 0;
  const mbedtls_md_info_t* info = mbedtls_md_info_from_type(md);
  if (!info || mbedtls_oid_get_oid_by_md(md, &oid, &oidLength) != 0) return -2;
  size_t size = mbedtls_md_get_size(info);
  // A digest shorter than the type's size is rejected; longer input is cut to that size.
  if (static_cast<size_t>(length) < size) return -1;
  // SEQUENCE { SEQUENCE { OID, NULL }, OCTET STRING digest }, every length in one octet.
  uint8_t* p = out;
  *p++ = 0x30;
  *p++ = static_cast<uint8_t>(oidLength + size + 8);
  *p++ = 0x30;
  *p++ = static_cast<uint8_t>(oidLength + 4);
  *p++ = 0x06;
  *p++ = static_cast<uint8_t>(oidLength);
  std::memcpy(p, oid, oidLength);
  p += oidLength;
  *p++ = 0x05;
  *p++ = 0x00;
  *p++ = 0x04;
  *p++ = static_cast<uint8_t>(size);
  std::memcpy(p, digest, size);
  // Ten header octets plus OID plus digest; e.g. SHA-256's 9-byte OID and 32-byte digest give 51
  // bytes, with outer length 49 and inner length 13.
  return static_cast<int>(oidLength + size + 10);
}
