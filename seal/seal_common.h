// Conventions shared by the seal library: result codes, the caller-buffer rule, digest types, debug log.
#pragma once

#include <cstdint>

constexpr uint32_t ES_ERR_FAILED = 0x80000001;
constexpr uint32_t ES_ERR_CANCELLED = 0x80000002;
constexpr uint32_t ES_ERR_CONNECT = 0x80000003;
constexpr uint32_t ES_ERR_OPEN = 0x80000005;
constexpr uint32_t ES_ERR_NOT_SELECTED = 0x80000006;
constexpr uint32_t ES_ERR_KEY_TYPE = 0x80000007;
constexpr uint32_t ES_ERR_READ = 0x80000008;
constexpr uint32_t ES_ERR_NOT_FOUND = 0x80000009;
constexpr uint32_t ES_ERR_DECODE = 0x8000000B;
constexpr uint32_t ES_ERR_DIGEST_NAME = 0x8000000C;
constexpr uint32_t ES_ERR_UNSUPPORTED = 0x8000000D;
constexpr uint32_t ES_ERR_NO_DEVICE = 0x8000000E;
constexpr uint32_t ES_ERR_BUFFER_TOO_SMALL = 0x8000000F;

// mbedTLS's digest types, plus SM3 after its last one.
constexpr int MD_TYPE_SHA1 = 4;
constexpr int MD_TYPE_SHA256 = 6;
constexpr int MD_TYPE_SHA512 = 8;
constexpr int MD_TYPE_SM3 = 10;

// Hands size bytes of source out into buffer; a null buffer asks for the size.
uint32_t CopyOutBuffer(uint8_t* buffer, uint32_t* length, uint32_t size, const uint8_t* source);

void SealDebugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

namespace seal {
// Digest name ("sha1", "sha256", "sha512", "sm3", any case) to digest type.
bool _parse_md_alg_id(const char* name, int* type);
}  // namespace seal
