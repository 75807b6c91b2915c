// The user's account: name, SID and its text form. The SID is "S-1-5-21-a-b-c-1001" with a, b, c taken
// from a hash of the prefix root and the user's name, so HKCU (HKU\<SID>) is stable for one prefix and user.
#include <cstring>
#include <string>

#include "layer/paths.h"
#include "layer/prefix.h"
#include "layer/text.h"
#include "layer/wformat.h"
#include "win/kernel.h"
#include "win/security.h"

namespace {

// Five sub-authorities: 21, three values taken from the hash, then the user RID.
constexpr BYTE kSubAuthorities = 5;
constexpr DWORD kUserRid = 1001;

// Follows the binary SID header: revision, count, a 6-byte big-endian authority, then
// sub-authorities. Only the first count entries of sub belong to the SID, and SidSize counts just
// that prefix, so copying SidSize bytes copies the header and the used entries. The 15 slots match
// the bound IsValidSid accepts.
struct RawSid {
  BYTE revision;
  BYTE count;
  BYTE authority[6];
  DWORD sub[15];
};

// The seed is XORed into the starting value, so one key hashed with different seeds gives
// different, unrelated results.
uint64_t Fnv1a(const std::string& text, uint64_t seed) {
  uint64_t h = 1469598103934665603ull ^ seed;
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  return h;
}

RawSid UserSid() {
  // The newline separates the two parts, so the same prefix root and user name always give the
  // same key and thus the same SID.
  std::string key = layer::PrefixRoot() + "\n" + layer::ToUtf8(layer::UserName());
  RawSid sid{1, kSubAuthorities, {0, 0, 0, 0, 0, 5}, {21, 0, 0, 0, kUserRid}};
  // Fills sub[1], sub[2] and sub[3] from hashes with seeds 0, 1×c and 2×c. The shift drops the low
  // 16 bits, and the cast keeps the next 32. sub[0] stays 21 and sub[4] stays 1001.
  for (uint64_t i = 0; i < 3; ++i) sid.sub[1 + i] = static_cast<DWORD>(Fnv1a(key, i * 0x9E3779B97F4A7C15ull) >> 16);
  return sid;
}

// For five sub-authorities: 8 + 4×5 = 28 bytes.
DWORD SidSize(BYTE count) { return 8 + 4u * count; }

std::wstring ComputerName() {
  WCHAR name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  // Falls back to LOCALHOST when the name can't be read. The result is both the returned domain
  // and the only system or domain name accepted.
  return GetComputerNameW(name, &size) ? std::wstring(name) : std::wstring(L"LOCALHOST");
}

}  // namespace

BOOL GetUserNameW(LPWSTR buffer, LPDWORD size) {
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::wstring name = layer::UserName();
  // The size counts the terminator, on success too.
  DWORD needed = static_cast<DWORD>(name.size() + 1);
  // A null buffer is a size query. For a 4-character name, *size becomes 5.
  if (!buffer || *size < needed) {
    *size = needed;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // Copies the terminator too.
  wmemcpy(buffer, name.c_str(), needed);
  *size = needed;
  return TRUE;
}

BOOL LookupAccountNameW(LPCWSTR systemName, LPCWSTR accountName, PSID sid, LPDWORD sidSize, LPWSTR domain,
                        LPDWORD domainSize, PSID_NAME_USE use) {
  if (!accountName || !sidSize || !domainSize) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::wstring computer = ComputerName();
  // A null or empty system name means the local computer.
  if (systemName && *systemName && !layer::SameNameIgnoringCase(systemName, computer)) {
    SetLastError(ERROR_NONE_MAPPED);
    return FALSE;
  }
  std::wstring account = accountName;
  auto slash = account.find(L'\\');
  if (slash != std::wstring::npos) {
    if (!layer::SameNameIgnoringCase(account.substr(0, slash), computer)) {
      SetLastError(ERROR_NONE_MAPPED);
      return FALSE;
    }
    account = account.substr(slash + 1);
  }
  if (!layer::SameNameIgnoringCase(account, layer::UserName())) {
    SetLastError(ERROR_NONE_MAPPED);
    return FALSE;
  }
  RawSid user = UserSid();
  DWORD neededSid = SidSize(user.count);
  DWORD neededDomain = static_cast<DWORD>(computer.size() + 1);
  // Both buffers are checked together. If either is missing or short, both needed sizes are
  // reported, terminator included.
  if (!sid || *sidSize < neededSid || !domain || *domainSize < neededDomain) {
    *sidSize = neededSid;
    *domainSize = neededDomain;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  memcpy(sid, &user, neededSid);
  *sidSize = neededSid;
  wmemcpy(domain, computer.c_str(), neededDomain);
  *domainSize = neededDomain - 1;
  if (use) *use = SidTypeUser;
  return TRUE;
}

BOOL IsValidSid(PSID sid) {
  auto* raw = static_cast<const RawSid*>(sid);
  // Checks only the revision and the count. A null pointer gives FALSE.
  return raw && raw->revision == 1 && raw->count <= 15;
}

// Gives 0 for a SID that fails IsValidSid.
DWORD GetLengthSid(PSID sid) { return IsValidSid(sid) ? SidSize(static_cast<const RawSid*>(sid)->count) : 0; }

BOOL ConvertSidToStringSidW(PSID sid, LPWSTR* text) {
  if (!text || !IsValidSid(sid)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto* raw = static_cast<const RawSid*>(sid);
  uint64_t authority = 0;
  // The authority bytes are big-endian: {0,0,0,0,0,5} gives 5.
  for (BYTE b : raw->authority) authority = (authority << 8) | b;
  std::wstring out = L"S-1-";
  // Authorities that don't fit in 32 bits are written as 12 hex digits.
  if (authority >> 32) {
    out += layer::Format(L"0x%012llX", static_cast<unsigned long long>(authority));
  } else {
    out += std::to_wstring(authority);
  }
  // For the user SID this gives "S-1-5-21-a-b-c-1001".
  for (BYTE i = 0; i < raw->count; ++i) out += L"-" + std::to_wstring(raw->sub[i]);
  // The text is returned in LocalAlloc memory, which the caller releases with LocalFree.
  auto* result = static_cast<LPWSTR>(LocalAlloc(LMEM_FIXED, (out.size() + 1) * sizeof(WCHAR)));
  if (!result) return FALSE;
  wmemcpy(result, out.c_str(), out.size() + 1);
  *text = result;
  return TRUE;
}
