/*
 * Small helpers shared by the seal code: a two-call copy-out convention, a debug line sent to the
 * debugger, and a case-insensitive digest-name lookup.
 */
#include "seal_common.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include <windows.h>

// With a null buffer, only the needed size goes to *length. A buffer of 10 for 16 bytes fails with
// *length set to 16. A buffer of 32 is zeroed, gets 16 bytes, and *length becomes 16.
uint32_t CopyOutBuffer(uint8_t* buffer, uint32_t* length, uint32_t size, const uint8_t* source) {
  if (!buffer) {
    *length = size;
    return 0;
  }
  if (*length < size) {
    *length = size;
    return ES_ERR_BUFFER_TOO_SMALL;
  }
  std::memset(buffer, 0, *length);
  if (size) std::memcpy(buffer, source, size);
  *length = size;
  return 0;
}

void SealDebugLog(const char* format, ...) {
  constexpr size_t kLine = 5120;
  char line[kLine];
  int prefix = std::snprintf(line, kLine, "[%d-%ld] ", static_cast<int>(GetCurrentProcessId()),
                             static_cast<long>(GetCurrentThreadId()));
  // A prefix of 12 leaves room 5106, so the appended "\r\n" and its zero still fit.
  size_t room = kLine - prefix - 2;  // "\r\n" must still fit
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(line + prefix, room, format, ap);
  va_end(ap);
  // A failed or truncated message replaces the whole line, prefix included.
  if (n < 0 || static_cast<size_t>(n) >= room) std::strcpy(line, "_vsnprintf return error");
  std::strcat(line, "\r\n");
  OutputDebugStringA(line);
}

namespace seal {

bool _parse_md_alg_id(const char* name, int* type) {
  static const struct {
    const char* name;
    int type;
  } kTypes[] = {{"sha1", MD_TYPE_SHA1}, {"sha256", MD_TYPE_SHA256}, {"sha512", MD_TYPE_SHA512}, {"sm3", MD_TYPE_SM3}};
  if (!name) return false;
  for (const auto& t : kTypes) {
    // Matches ignoring case, so "SHA256" gives MD_TYPE_SHA256.
    if (strcasecmp(name, t.name) == 0) {
      *type = t.type;
      return true;
    }
  }
  return false;
}

}  // namespace seal
