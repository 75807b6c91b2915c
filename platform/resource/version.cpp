// Version records of files: GetFileVersionInfoSizeW, GetFileVersionInfoW and VerQueryValueW.
//
// The caller's block: u32 magic, u32 total size, VS_FIXEDFILEINFO, u32 translation (language in the low
// word, code page in the high word), u32 string count, then per string u32 key length, u32 value length
// (characters with the terminator), key, value (wchar_t).
#include <sys/stat.h>

#include <cstring>
#include <cwctype>

#include "layer/paths.h"
#include "layer/text.h"
#include "section.h"
#include "win/kernel.h"
#include "win/resource.h"

namespace {

constexpr uint32_t kBlockMagic = 0x49565654;  // "TVVI"
// These are the bytes before the first string: magic, total, VS_FIXEDFILEINFO, translation and
// string count.
constexpr size_t kHeader = 8 + sizeof(VS_FIXEDFILEINFO) + 8;

// Appends in host byte order; VerQueryValueW reads the fields back the same way.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  out.insert(out.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4);
}

// Writes the characters and their terminator.
void PutText(std::vector<uint8_t>& out, const std::wstring& text) {
  auto p = reinterpret_cast<const uint8_t*>(text.c_str());
  out.insert(out.end(), p, p + (text.size() + 1) * sizeof(wchar_t));
}

std::vector<uint8_t> Block(const rsrc::VersionRecord& record) {
  VS_FIXEDFILEINFO fixed = {};
  fixed.dwSignature = VS_FFI_SIGNATURE;
  fixed.dwStrucVersion = VS_FFI_STRUCVERSION;
  fixed.dwFileVersionMS = DWORD(record.version[0]) << 16 | record.version[1];
  fixed.dwFileVersionLS = DWORD(record.version[2]) << 16 | record.version[3];
  fixed.dwProductVersionMS = fixed.dwFileVersionMS;
  fixed.dwProductVersionLS = fixed.dwFileVersionLS;
  fixed.dwFileFlagsMask = VS_FFI_FILEFLAGSMASK;
  fixed.dwFileOS = VOS_NT_WINDOWS32;
  fixed.dwFileType = VFT_APP;
  std::vector<uint8_t> out;
  Put32(out, kBlockMagic);
  Put32(out, 0);
  auto f = reinterpret_cast<const uint8_t*>(&fixed);
  out.insert(out.end(), f, f + sizeof fixed);
  // Code page goes high and language low: language 0x0804 with code page 1200 (0x04B0) gives
  // 0x04B00804.
  Put32(out, uint32_t(record.codePage) << 16 | record.language);
  Put32(out, uint32_t(record.strings.size()));
  for (auto& [key, value] : record.strings) {
    std::wstring k = layer::FromUtf8(key), v = layer::FromUtf8(value);
    // Lengths count characters with the terminator, so the key FileVersion is stored as 12.
    Put32(out, uint32_t(k.size() + 1));
    Put32(out, uint32_t(v.size() + 1));
    PutText(out, k);
    PutText(out, v);
  }
  uint32_t total = uint32_t(out.size());
  // The total is known only once the strings are written, so the zero placed at offset 4 is
  // replaced here.
  std::memcpy(out.data() + 4, &total, 4);
  return out;
}

// The block of a file's version record, or the error. The own program's record is read from its mapped
// section; of another file only the directory and the record are read.
DWORD ReadBlock(LPCWSTR fileName, std::vector<uint8_t>& block) {
  if (!fileName) return ERROR_INVALID_PARAMETER;
  std::optional<std::string> path = layer::ToLinuxPath(std::wstring_view(fileName));
  // The path conversion's own error is passed on through GetLastError.
  if (!path) return GetLastError();
  DWORD ownError;
  const rsrc::Section* section = &rsrc::OwnSection(ownError);
  struct stat st;
  rsrc::Section other;
  // The own program's mapped section is used only when this path is the same file by device and
  // inode. Otherwise, or when the own section failed to open, the file is opened unmapped and only
  // its directory is read.
  if (ownError || stat(path->c_str(), &st) != 0 || !section->IsFile(st)) {
    if (DWORD error = other.Open(*path, false)) return error;
    section = &other;
  }
  const rsrc::Entry* e = section->Find(rsrc::NumberKey(rsrc::kVersionType), rsrc::NumberKey(rsrc::kVersionId));
  // A file without the "#16" "#1" entry has no version record.
  if (!e) return ERROR_RESOURCE_TYPE_NOT_FOUND;
  std::vector<uint8_t> buffer;
  const uint8_t* bytes = section->Bytes(*e, buffer);
  rsrc::VersionRecord record;
  // bytes is null when an unmapped file no longer holds the entry.
  if (!bytes || !rsrc::ParseVersion(bytes, e->size, record)) return ERROR_BAD_FORMAT;
  block = Block(record);
  return ERROR_SUCCESS;
}

bool EqualNoCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towlower(wint_t(a[i])) != std::towlower(wint_t(b[i]))) return false;
  return true;
}

// "080404b0" (language, then code page, in hex) names the record's translation.
bool LanguageMatches(std::wstring_view text, uint32_t translation) {
  if (text.size() != 8) return false;
  uint32_t value = 0;
  for (wchar_t c : text) {
    c = wchar_t(std::towlower(wint_t(c)));
    int digit = (c >= L'0' && c <= L'9') ? c - L'0' : (c >= L'a' && c <= L'f') ? c - L'a' + 10 : -1;
    if (digit < 0) return false;
    value = value << 4 | uint32_t(digit);
  }
  // The text puts language first, while the stored value puts code page first, so the halves are
  // swapped. 0x04B00804 becomes 0x080404B0, which is what "080404b0" parses to.
  return value == ((translation & 0xFFFF) << 16 | translation >> 16);
}

// The path's parts between backslashes, empty parts dropped ("\StringFileInfo\080404b0\FileVersion").
std::vector<std::wstring_view> Parts(std::wstring_view path) {
  std::vector<std::wstring_view> parts;
  size_t start = 0;
  // A trailing backslash ends the loop with start one past the end; "\" alone gives no parts.
  while (start <= path.size()) {
    size_t end = path.find(L'\\', start);
    if (end == std::wstring_view::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle) {
  // handle is always zeroed; GetFileVersionInfoW ignores the matching argument.
  if (handle) *handle = 0;
  std::vector<uint8_t> block;
  if (DWORD error = ReadBlock(fileName, block)) {
    SetLastError(error);
    return 0;
  }
  return DWORD(block.size());
}

BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD, DWORD size, LPVOID data) {
  std::vector<uint8_t> block;
  if (DWORD error = ReadBlock(fileName, block)) {
    SetLastError(error);
    return FALSE;
  }
  // The block is built again here, so the size from GetFileVersionInfoSizeW matches only if the
  // file is unchanged.
  if (!data || size < block.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(data, block.data(), block.size());
  return TRUE;
}

BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, PUINT length) {
  if (buffer) *buffer = nullptr;
  if (length) *length = 0;
  auto base = static_cast<const uint8_t*>(block);
  uint32_t magic = 0, total = 0;
  // memcpy reads the fields whatever the alignment of the caller's block.
  if (base) std::memcpy(&magic, base, 4), std::memcpy(&total, base + 4, 4);
  if (!base || !subBlock || !buffer || magic != kBlockMagic || total < kHeader) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto found = [&](size_t offset, UINT size) {
    *buffer = const_cast<uint8_t*>(base + offset);
    if (length) *length = size;
    return TRUE;
  };
  std::vector<std::wstring_view> parts = Parts(subBlock);
  // The root "\" gives the VS_FIXEDFILEINFO right after magic and total.
  if (parts.empty()) return found(8, sizeof(VS_FIXEDFILEINFO));
  const size_t translation = 8 + sizeof(VS_FIXEDFILEINFO);
  if (parts.size() == 2 && EqualNoCase(parts[0], L"VarFileInfo") && EqualNoCase(parts[1], L"Translation"))
    return found(translation, 4);
  if (parts.size() == 3 && EqualNoCase(parts[0], L"StringFileInfo")) {
    uint32_t pair, count;
    std::memcpy(&pair, base + translation, 4);
    std::memcpy(&count, base + translation + 4, 4);
    size_t at = kHeader;
    // A language part that does not match the translation skips the walk entirely.
    for (uint32_t i = 0; LanguageMatches(parts[1], pair) && i < count; ++i) {
      uint32_t keyChars, valueChars;
      // Each bound is checked against the block's total before a string's lengths or text are
      // read.
      if (total - at < 8) break;
      std::memcpy(&keyChars, base + at, 4);
      std::memcpy(&valueChars, base + at + 4, 4);
      size_t bytes = (size_t(keyChars) + valueChars) * sizeof(wchar_t);
      // A zero length would make keyChars - 1 wrap, and the two texts must lie within total.
      if (keyChars == 0 || valueChars == 0 || bytes > total - at - 8) break;
      auto key = reinterpret_cast<const wchar_t*>(base + at + 8);
      if (EqualNoCase(std::wstring_view(key, keyChars - 1), parts[2]))
        return found(at + 8 + keyChars * sizeof(wchar_t), valueChars);
      // The next string starts after this one's two lengths and both texts.
      at += 8 + bytes;
    }
  }
  SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
  return FALSE;
}
