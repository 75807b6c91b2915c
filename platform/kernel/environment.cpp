// Environment variables (names without regard to case; the Windows folders are those of the prefix)
// and the computer name.
#include <unistd.h>

#include <cwctype>
#include <string>

#include "layer/paths.h"
#include "layer/prefix.h"
#include "layer/text.h"
#include "win/kernel.h"

// environ is the process's list of "NAME=value" strings, scanned by Lookup when getenv finds no
// exact match.
extern char** environ;

namespace {

// The variables a Windows program finds in its environment, naming folders of the prefix.
std::optional<std::wstring> WindowsVariable(const std::wstring& name) {
  struct Entry {
    const wchar_t* name;
    layer::Folder folder;
  };
  // ProgramFiles and ProgramFiles(x86) both name ProgramFilesX86, and ALLUSERSPROFILE and
  // ProgramData both name ProgramData.
  static constexpr Entry kFolders[] = {
      {L"USERPROFILE", layer::Folder::Profile},        {L"TEMP", layer::Folder::Temp},
      {L"TMP", layer::Folder::Temp},                    {L"APPDATA", layer::Folder::AppData},
      {L"LOCALAPPDATA", layer::Folder::LocalAppData},  {L"ProgramFiles", layer::Folder::ProgramFilesX86},
      {L"ProgramFiles(x86)", layer::Folder::ProgramFilesX86}, {L"ProgramData", layer::Folder::ProgramData},
      {L"ALLUSERSPROFILE", layer::Folder::ProgramData}, {L"SystemRoot", layer::Folder::Windows},
      {L"windir", layer::Folder::Windows},
  };
  for (const Entry& e : kFolders) {
    if (layer::SameNameIgnoringCase(name, e.name)) return layer::FolderPath(e.folder);
  }
  if (layer::SameNameIgnoringCase(name, L"SystemDrive") || layer::SameNameIgnoringCase(name, L"HOMEDRIVE"))
    return L"C:";
  if (layer::SameNameIgnoringCase(name, L"HOMEPATH")) return layer::FolderPath(layer::Folder::Profile).substr(2);
  if (layer::SameNameIgnoringCase(name, L"USERNAME")) return layer::UserName();
  if (layer::SameNameIgnoringCase(name, L"COMPUTERNAME")) {
    WCHAR computer[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    // If GetComputerNameW fails, control falls through to nullopt, as for an unknown name.
    if (GetComputerNameW(computer, &size)) return std::wstring(computer);
  }
  return std::nullopt;
}

std::optional<std::wstring> Lookup(const std::wstring& name) {
  // An empty name or one containing '=' never matches, because environ entries split at the first
  // '='.
  if (name.empty() || name.find(L'=') != std::wstring::npos) return std::nullopt;
  // The prefix's variables take precedence over the host's; after them, an exact getenv match
  // comes first, and then a case-insensitive scan of environ, which returns the first entry that
  // matches.
  if (auto value = WindowsVariable(name)) return value;
  std::string narrow = layer::ToUtf8(name);
  if (const char* exact = getenv(narrow.c_str())) return layer::FromUtf8(exact);
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
    auto eq = entry.find('=');
    if (eq != std::string::npos && layer::SameNameIgnoringCase(layer::FromUtf8(entry.substr(0, eq)), name)) {
      return layer::FromUtf8(entry.substr(eq + 1));
    }
  }
  return std::nullopt;
}

// Copies value with its terminator when it fits (returns its length), else returns the size needed.
template <class CharT>
DWORD CopyOut(const std::basic_string<CharT>& value, CharT* buffer, DWORD size) {
  // size <= length means no room is left for the terminator: for "abc", a size of 3 returns 4, the
  // size needed, and a size of 4 copies four characters and returns 3. The A form measures UTF-8
  // bytes.
  if (!buffer || size <= value.size()) return static_cast<DWORD>(value.size() + 1);
  std::char_traits<CharT>::copy(buffer, value.c_str(), value.size() + 1);
  return static_cast<DWORD>(value.size());
}

}  // namespace

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
  auto value = name ? Lookup(name) : std::nullopt;
  if (!value) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  // The last error is set to ERROR_SUCCESS on success too, so a caller can tell an empty value
  // (result 0) from a missing one.
  SetLastError(ERROR_SUCCESS);
  return CopyOut(*value, buffer, size);
}

DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
  auto value = name ? Lookup(layer::FromUtf8(name)) : std::nullopt;
  if (!value) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  SetLastError(ERROR_SUCCESS);
  return CopyOut(layer::ToUtf8(*value), buffer, size);
}

// "%NAME%" is replaced by the variable's value; an unknown one stays as written.
DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD size) {
  if (!source) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::wstring in = source, out;
  for (size_t i = 0; i < in.size();) {
    size_t open = in.find(L'%', i);
    // Without a closing '%', the rest of the text is copied as written and the loop ends.
    size_t close = open == std::wstring::npos ? std::wstring::npos : in.find(L'%', open + 1);
    if (close == std::wstring::npos) {
      out += in.substr(i);
      break;
    }
    out += in.substr(i, open - i);
    auto value = Lookup(in.substr(open + 1, close - open - 1));
    if (value) {
      out += *value;
      i = close + 1;
    } else {
      // For an unknown name, "%NAME" is copied, and i stops on the closing '%' so that it can open
      // the next reference: in "%X%PATH%" with X unknown, the output keeps "%X" and then expands
      // "%PATH%".
      out += in.substr(open, close - open);
      i = close;
    }
  }
  // The result counts the terminator, also when it fits.
  DWORD needed = static_cast<DWORD>(out.size() + 1);
  // The output is written only when all of it, terminator included, fits; otherwise nothing is
  // written and the size needed is returned.
  if (destination && size >= needed) wmemcpy(destination, out.c_str(), needed);
  return needed;
}

BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size) {
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  char host[256] = {};
  // The host name is cut at the first '.', upper-cased and truncated to MAX_COMPUTERNAME_LENGTH
  // characters; "localhost" stands in when gethostname fails or gives an empty name.
  if (gethostname(host, sizeof host - 1) != 0 || !*host) snprintf(host, sizeof host, "localhost");
  std::string name = host;
  name = name.substr(0, name.find('.'));
  std::wstring wide = layer::FromUtf8(name);
  for (wchar_t& c : wide) c = static_cast<wchar_t>(towupper(static_cast<wint_t>(c)));
  if (wide.size() > MAX_COMPUTERNAME_LENGTH) wide.resize(MAX_COMPUTERNAME_LENGTH);
  // On overflow, *size receives the length needed including the terminator; on success, it
  // receives the length without it.
  if (!buffer || *size <= wide.size()) {
    *size = static_cast<DWORD>(wide.size() + 1);
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return FALSE;
  }
  wmemcpy(buffer, wide.c_str(), wide.size() + 1);
  *size = static_cast<DWORD>(wide.size());
  return TRUE;
}
