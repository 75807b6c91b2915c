// Registry seeding for the check-item tests: .reg text, single values and write refusal in the test's prefix.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "HttpClient.h"
#include "ServerRequest.h"
#include "layer/registry.h"

namespace seed {

// The system's key as the program sees it: HKLM "SOFTWARE\VRNQTavrinTool" in the 32-bit view.
inline const std::wstring kToolKey = L"SOFTWARE\\WOW6432Node\\VRNQTavrinTool";

// Puts the .reg header in front so callers pass only keys and values; a failed import prints the
// layer's error text.
inline void Reg(const std::string& body) {
  std::string error;
  ASSERT_EQ(layer::ImportRegText("Windows Registry Editor Version 5.00\r\n\r\n" + body, 0, &error), ERROR_SUCCESS)
      << error;
}

// Creates the key when it is missing and writes a 4-byte REG_DWORD.
inline void Dword(HKEY hive, const std::wstring& key, const wchar_t* name, DWORD value) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(hive, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)),
            ERROR_SUCCESS);
  RegCloseKey(k);
}

// The bytes are written as given, of any length or content, so a test can plant a damaged value.
inline void Binary(HKEY hive, const std::wstring& key, const wchar_t* name, const std::vector<BYTE>& bytes) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(hive, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(k, name, 0, REG_BINARY, bytes.data(), DWORD(bytes.size())), ERROR_SUCCESS);
  RegCloseKey(k);
}

// Each string gets its own NUL; REG_MULTI_SZ gets one more to end the list, so a REG_SZ of one
// string is stored with a single NUL.
inline void Strings(HKEY hive, const std::wstring& key, const wchar_t* name, DWORD type,
                    const std::vector<std::wstring>& strings) {
  std::wstring chars;
  for (const std::wstring& s : strings) chars += s + L'\0';
  if (type == REG_MULTI_SZ) chars += L'\0';
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(hive, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(k, name, 0, type, reinterpret_cast<const BYTE*>(chars.data()),
                           DWORD(chars.size() * sizeof(wchar_t))),
            ERROR_SUCCESS);
  RegCloseKey(k);
}

// Gives "<no key>" or "<no value>" rather than failing, so an assertion prints what was found;
// only a REG_SZ value counts.
inline std::wstring ReadText(HKEY hive, const std::wstring& key, const wchar_t* name) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(hive, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return L"<no key>";
  wchar_t text[256] = {};
  // One wchar_t is held back from the buffer so the text stays NUL-terminated even when the stored
  // value has no NUL; a longer value fails the query and gives "<no value>".
  DWORD size = sizeof(text) - sizeof(wchar_t), type = 0;
  LSTATUS status = RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(k);
  return status == ERROR_SUCCESS && type == REG_SZ ? std::wstring(text) : L"<no value>";
}

// The value's bytes, or nothing when the key or the value is missing.
inline std::optional<std::vector<BYTE>> ReadBinary(HKEY hive, const std::wstring& key, const wchar_t* name) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(hive, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return std::nullopt;
  DWORD size = 0;
  std::optional<std::vector<BYTE>> bytes;
  // The first query only asks for the size; the second fills a buffer of that size, and a failure
  // there leaves nothing.
  if (RegQueryValueExW(k, name, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
    bytes.emplace(size);
    if (RegQueryValueExW(k, name, nullptr, nullptr, bytes->data(), &size) != ERROR_SUCCESS) bytes.reset();
  }
  RegCloseKey(k);
  return bytes;
}

// Takes the raw bytes of a value of any type as a little-endian DWORD; any size other than 4 gives
// nothing.
inline std::optional<DWORD> ReadDword(HKEY hive, const std::wstring& key, const wchar_t* name) {
  std::optional<std::vector<BYTE>> bytes = ReadBinary(hive, key, name);
  if (!bytes || bytes->size() != 4) return std::nullopt;
  return DWORD((*bytes)[0]) | DWORD((*bytes)[1]) << 8 | DWORD((*bytes)[2]) << 16 | DWORD((*bytes)[3]) << 24;
}

inline bool KeyExists(HKEY hive, const std::wstring& key) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(hive, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

// Makes the layer refuse writes to the key, so a repair that writes there must report the failure.
inline void Deny(HKEY hive, const std::wstring& key) { ASSERT_EQ(layer::DenyRegistryWrites(hive, key, 0, true), ERROR_SUCCESS); }

// Internet Explorer's version as the prefix keeps it: 11 -> "9.11..." with "svcVersion" "11.0...".
inline void IeVersion(int major) {
  // From 10 up the Version keeps a leading "9." with the major after it, e.g. 11 gives
  // "9.11.9600.0" and svcVersion "11.0.9600.0"; below 10 the Version is "major.0.7601.0" and no
  // svcVersion is written.
  std::string version = major >= 10 ? "9." + std::to_string(major) + ".9600.0" : std::to_string(major) + ".0.7601.0";
  std::string svc = major >= 10 ? "\"svcVersion\"=\"" + std::to_string(major) + ".0.9600.0\"\r\n" : "";
  Reg("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Internet Explorer]\r\n\"Version\"=\"" + version + "\"\r\n" + svc);
}

// Windows as major.minor (6.1 is Windows 7).
inline void WindowsVersion(int major, int minor) {
  // Both numbers go as DWORD values under CurrentVersion of HKLM.
  Dword(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", L"CurrentMajorVersionNumber", major);
  Dword(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", L"CurrentMinorVersionNumber", minor);
}

// Points InterfaceCenterAddress at the centre ("https://host:port") and returns once the centre has
// answered one request, so that the items meet a centre that is up.
inline void CentreAddress(const std::string& base) {
  // The address is widened char by char, so it must be plain ASCII.
  Strings(HKEY_LOCAL_MACHINE, kToolKey, L"InterfaceCenterAddress", REG_SZ,
          {std::wstring(base.begin(), base.end())});
  std::string reply;
  bool answered = false;
  // Up to 20 GETs of viewlistinfo; the assertion fails when none of them is answered.
  for (int attempt = 0; attempt < 20 && !answered; ++attempt) answered = HttpGet(InterfaceCenterUrl("viewlistinfo"), reply);
  ASSERT_TRUE(answered);
}

}  // namespace seed
