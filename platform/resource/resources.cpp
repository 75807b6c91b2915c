// FindResourceW and friends over the resource section of the own program file, read in place.
#include "layer/modules.h"
#include "section.h"
#include "win/kernel.h"
#include "win/resource.h"

namespace {

// The key of a type or name as the API passes it: MAKEINTRESOURCEW(n) and "#n" are numbers; text is
// matched without regard to case (keys are ASCII, so other text matches nothing).
std::string KeyOf(LPCWSTR id) {
  if (IS_INTRESOURCE(id)) return rsrc::NumberKey(unsigned(reinterpret_cast<ULONG_PTR>(id)));
  std::string text;
  for (const wchar_t* p = id; *p; ++p) {
    if (*p > 0x7F || text.size() > 255) return {};
    text += char(*p);
  }
  bool number = text.size() > 1 && text[0] == '#' && text.find_first_not_of("0123456789", 1) == std::string::npos;
  if (number) return rsrc::KeyOf(text.substr(1));
  return rsrc::KeyOf(text);
}

// The entry behind a handle that FindResourceW gave, or nothing for any other value.
const rsrc::Entry* EntryOf(HMODULE module, HRSRC resource) {
  if (!layer::IsOwnModule(module) || !resource) return nullptr;
  DWORD error;
  for (const rsrc::Entry& e : rsrc::OwnSection(error).entries())
    if (reinterpret_cast<HRSRC>(const_cast<rsrc::Entry*>(&e)) == resource) return &e;
  return nullptr;
}

}  // namespace

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
  if (!layer::IsOwnModule(module)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  DWORD error;
  const rsrc::Section& own = rsrc::OwnSection(error);
  if (error) {
    SetLastError(error);
    return nullptr;
  }
  std::string typeKey = KeyOf(type), nameKey = KeyOf(name);
  bool typeFound = false;
  for (const rsrc::Entry& e : own.entries()) {
    if (e.type != typeKey) continue;
    typeFound = true;
    if (e.name == nameKey) return reinterpret_cast<HRSRC>(const_cast<rsrc::Entry*>(&e));
  }
  SetLastError(typeFound ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
  return nullptr;
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
  const rsrc::Entry* e = EntryOf(module, resource);
  if (!e) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  DWORD error;
  return const_cast<uint8_t*>(rsrc::OwnSection(error).Mapped(*e));
}

LPVOID LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE module, HRSRC resource) {
  const rsrc::Entry* e = EntryOf(module, resource);
  if (!e) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return DWORD(e->size);
}

// Resources stay loaded for the life of the process, as on the platform.
BOOL FreeResource(HGLOBAL) { return FALSE; }
