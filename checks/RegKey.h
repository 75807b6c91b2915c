// An open registry key of the check items, closed when it goes.
#pragma once

#include <windows.h>

struct RegKey {
  HKEY handle = nullptr;
  LSTATUS status = ERROR_INVALID_HANDLE;  // of the last open or create

  RegKey() = default;
  RegKey(HKEY root, const wchar_t* path, REGSAM access) { Open(root, path, access); }
  RegKey(RegKey&& other) noexcept : handle(other.handle), status(other.status) { other.handle = nullptr; }
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  ~RegKey() { Close(); }

  LSTATUS Open(HKEY root, const wchar_t* path, REGSAM access = KEY_READ) {
    Close();
    status = RegOpenKeyExW(root, path, 0, access, &handle);
    if (status != ERROR_SUCCESS) handle = nullptr;
    return status;
  }
  // Opens the key for reading and writing, made first when it is missing.
  LSTATUS Create(HKEY root, const wchar_t* path) {
    Close();
    status = RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &handle, nullptr);
    if (status != ERROR_SUCCESS) handle = nullptr;
    return status;
  }
  bool IsOpen() const { return handle != nullptr; }

  // A value of another type or size is as unreadable as a missing one.
  LSTATUS ReadDword(const wchar_t* name, DWORD& value) const {
    DWORD type = 0, size = sizeof(value);
    LSTATUS read = RegQueryValueExW(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    if (read == ERROR_SUCCESS && (type != REG_DWORD || size != sizeof(value))) read = ERROR_INVALID_DATA;
    return read;
  }
  LSTATUS WriteDword(const wchar_t* name, DWORD value) const {
    return RegSetValueExW(handle, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  }

 private:
  void Close() {
    if (handle) RegCloseKey(handle);
    handle = nullptr;
  }
};
