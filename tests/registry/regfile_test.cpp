// .reg files: import, export, round trip, and malformed files that must change nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layer/registry.h"
#include "layer/text.h"
#include "prefix_fixture.h"
#include "win/registry.h"

namespace {

// Builds the raw bytes of a UTF-16LE .reg file: the FF FE byte-order mark, then each UTF-16 unit
// with its low byte first. For example, L'A' (unit 0x0041) becomes the bytes 0x41, 0x00. The
// round-trip test feeds this to ImportRegText so that the UTF-16 reading path is used, not only
// the UTF-8 one.
std::string Utf16File(const std::wstring& text) {
  std::u16string units = layer::ToUtf16(text);
  std::string out = "\xFF\xFE";
  for (char16_t u : units) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
  return out;
}

// Undoes Utf16File for exported text: it checks that the FF FE mark leads and decodes the rest as
// UTF-16LE. The checks are EXPECT, not ASSERT, because gtest's ASSERT macros need a function that
// returns void.
std::wstring Utf16Text(const std::string& bytes) {
  EXPECT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  return layer::FromUtf16Le(bytes.data() + 2, bytes.size() - 2);
}

// Reads one value under HKEY_LOCAL_MACHINE in two calls: the first passes a null buffer to learn
// the size, the second fills a vector of that size. An empty result means the key or value is
// missing or the value holds no data. If the key fails to open, *type is left untouched.
std::vector<BYTE> Query(const wchar_t* path, const wchar_t* name, DWORD* type) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  DWORD size = 0;
  std::vector<BYTE> data;
  if (RegQueryValueExW(key, name, nullptr, type, nullptr, &size) == ERROR_SUCCESS) {
    data.resize(size);
    RegQueryValueExW(key, name, nullptr, type, data.data(), &size);
  }
  RegCloseKey(key);
  return data;
}

// Reinterprets the value's bytes as wchar_t and keeps every unit the byte count allows, so stored
// terminators stay in the string. That is why the expectations below append L'\0'. A trailing odd
// byte is dropped.
std::wstring AsText(const std::vector<BYTE>& data) {
  return std::wstring(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
}

// One file holding every line kind the importer is tested on: a comment, blank lines, and a quoted
// string with escaped quotes and backslashes. It also has the default value (@), a dword, a hex(7)
// value continued onto a second line by a trailing backslash, hex(2), hex(b), plain hex and an
// empty hex(0). A second key under HKEY_CURRENT_USER has non-ASCII key and value names. All lines
// end in CRLF.
const char kSample[] =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "; a comment\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\VRNQTavrinTool]\r\n"
    "\"InterfaceCenterAddress\"=\"https://127.0.0.1:8443\"\r\n"
    "\"Quote\"=\"say \\\"hi\\\" C:\\\\dir\\\\\"\r\n"
    "@=\"默认值\"\r\n"
    "\"UpdateHour\"=dword:0000000a\r\n"
    "\"TrustedSiteDomains\"=hex(7):76,00,72,00,6e,00,71,00,2e,00,63,00,6e,00,00,00,\\\r\n"
    "  4b,6d,d5,8b,00,00,00,00\r\n"
    "\"Path\"=hex(2):25,00,54,00,45,00,4d,00,50,00,25,00,00,00\r\n"
    "\"Big\"=hex(b):08,07,06,05,04,03,02,01\r\n"
    "\"Bin\"=hex:de,ad,be,ef\r\n"
    "\"Nothing\"=hex(0):\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\Software\\中文\\子键]\r\n"
    "\"名称\"=\"值\"\r\n";

TEST(RegFile, ImportsEveryKindOfLine) {
  std::string error;
  // The 0 passes no view flag, so the default view is used; ThirtyTwoBitViewImport passes
  // KEY_WOW64_32KEY here instead. On failure the message left in error is printed.
  ASSERT_EQ(layer::ImportRegText(kSample, 0, &error), ERROR_SUCCESS) << error;
  const wchar_t* key = L"SOFTWARE\\VRNQTavrinTool";
  DWORD type = 0;
  // The file's string has no terminator, yet the stored REG_SZ data ends in one null.
  EXPECT_EQ(AsText(Query(key, L"InterfaceCenterAddress", &type)), std::wstring(L"https://127.0.0.1:8443") + L'\0');
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(AsText(Query(key, L"Quote", &type)), std::wstring(L"say \"hi\" C:\\dir\\") + L'\0');
  // The @ line sets the key's default value, which is read back by the empty name.
  EXPECT_EQ(AsText(Query(key, L"", &type)), std::wstring(L"默认值") + L'\0');
  // dword:0000000a is stored as four little-endian bytes, 10 first.
  EXPECT_EQ(Query(key, L"UpdateHour", &type), (std::vector<BYTE>{10, 0, 0, 0}));
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  // The continued line joins into one REG_MULTI_SZ value. The expected string is built with an
  // explicit length of 12 so that its embedded nulls and its final double null are kept.
  EXPECT_EQ(AsText(Query(key, L"TrustedSiteDomains", &type)), std::wstring(L"vrnq.cn\0测试\0\0", 12));
  EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
  // hex(2) gives REG_EXPAND_SZ, and the %TEMP% reference is stored as written, not expanded.
  EXPECT_EQ(AsText(Query(key, L"Path", &type)), std::wstring(L"%TEMP%") + L'\0');
  EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
  // hex(b) bytes are stored in the order written as REG_QWORD, with no reordering.
  EXPECT_EQ(Query(key, L"Big", &type), (std::vector<BYTE>{8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(type, static_cast<DWORD>(REG_QWORD));
  EXPECT_EQ(Query(key, L"Bin", &type), (std::vector<BYTE>{0xde, 0xad, 0xbe, 0xef}));
  // Type is preset to 99 so that the next check proves the query wrote REG_NONE. Query returns an
  // empty vector both for a missing value and for an empty one, so only the type tells the two
  // apart.
  type = 99;
  EXPECT_TRUE(Query(key, L"Nothing", &type).empty());
  EXPECT_EQ(type, static_cast<DWORD>(REG_NONE));

  // The HKEY_CURRENT_USER section created both non-ASCII levels; opening the deeper one proves it.
  HKEY user = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\中文\\子键", 0, KEY_READ, &user), ERROR_SUCCESS);
  RegCloseKey(user);
}

TEST(RegFile, DeletionLinesRemoveKeysAndValues) {
  std::string error;
  ASSERT_EQ(layer::ImportRegText(kSample, 0, &error), ERROR_SUCCESS) << error;
  const char deletions[] =
      "Windows Registry Editor Version 5.00\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\VRNQTavrinTool]\n"
      "\"Bin\"=-\n"
      "\"NeverThere\"=-\n"
      "[-HKEY_CURRENT_USER\\Software\\中文]\n"
      "[-HKEY_CURRENT_USER\\Software\\Absent]\n";
  // "=-" deletes a value and "[-key]" deletes a key with everything below it. Deleting a value or
  // key that does not exist is not an error, so the import still returns ERROR_SUCCESS.
  ASSERT_EQ(layer::ImportRegText(deletions, 0, &error), ERROR_SUCCESS) << error;
  DWORD type = 0;
  EXPECT_TRUE(Query(L"SOFTWARE\\VRNQTavrinTool", L"Bin", &type).empty());
  // Only the named value went; other values in the same key stay.
  EXPECT_FALSE(Query(L"SOFTWARE\\VRNQTavrinTool", L"UpdateHour", &type).empty());
  HKEY key = nullptr;
  // Deleting the parent key also took its 子键 subkey, which was created by the first import.
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\中文", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

TEST(RegFile, ExportThenImportRestoresTheSameTree) {
  std::string error;
  // Reads the sample as a UTF-16 file this time, so both encodings of the same text must produce
  // the same tree.
  ASSERT_EQ(layer::ImportRegText(Utf16File(layer::FromUtf8(kSample)), 0, &error), ERROR_SUCCESS) << error;
  HKEY tool = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\VRNQTavrinTool", 0, KEY_ALL_ACCESS, &tool), ERROR_SUCCESS);
  // A REG_SZ holding CR and LF cannot be written as a one-line quoted string, so the export falls
  // back to the hex(1) form checked further down. sizeof(lines) counts the terminator, hence the
  // trailing 00,00.
  const wchar_t lines[] = L"a\r\nb";
  ASSERT_EQ(RegSetValueExW(tool, L"Lines", 0, REG_SZ, reinterpret_cast<const BYTE*>(lines), sizeof(lines)),
            ERROR_SUCCESS);
  RegCloseKey(tool);
  std::string first;
  ASSERT_EQ(layer::ExportRegText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\VRNQTavrinTool", 0, &first), ERROR_SUCCESS);
  std::wstring text = Utf16Text(first);
  // rfind(..., 0) can only match at position 0, so this checks that the export begins with the
  // header, a blank line and the key line.
  EXPECT_EQ(text.rfind(L"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\VRNQTavrinTool]\r\n", 0),
            0u);
  EXPECT_NE(text.find(L"\"Quote\"=\"say \\\"hi\\\" C:\\\\dir\\\\\"\r\n"), std::wstring::npos);
  EXPECT_NE(text.find(L"@=\"默认值\"\r\n"), std::wstring::npos);
  EXPECT_NE(text.find(L"\"UpdateHour\"=dword:0000000a\r\n"), std::wstring::npos);
  EXPECT_NE(text.find(L"\"Big\"=hex(b):08,07,06,05,04,03,02,01\r\n"), std::wstring::npos);
  EXPECT_NE(text.find(L"\"Lines\"=hex(1):61,00,0d,00,0a,00,62,00,00,00\r\n"), std::wstring::npos);

  // The tree is removed, re-imported from the first export and exported again. Byte-equal text
  // shows that nothing was lost, retyped or reordered on the way.
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\VRNQTavrinTool");
  ASSERT_EQ(layer::ImportRegText(first, 0, &error), ERROR_SUCCESS) << error;
  std::string second;
  ASSERT_EQ(layer::ExportRegText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\VRNQTavrinTool", 0, &second), ERROR_SUCCESS);
  EXPECT_EQ(first, second);

  // A long binary value wraps with "\" continuations and reads back whole.
  std::vector<BYTE> blob(300);
  // i * 7 truncated to a byte gives varied data. At 300 bytes it is far too long for one
  // 80-character line, so the export must wrap it.
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<BYTE>(i * 7);
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Blob", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, L"UserFilter", 0, REG_BINARY, blob.data(), static_cast<DWORD>(blob.size())),
            ERROR_SUCCESS);
  RegCloseKey(key);
  std::string exported;
  ASSERT_EQ(layer::ExportRegText(HKEY_CURRENT_USER, L"Software\\Blob", 0, &exported), ERROR_SUCCESS);
  std::wstring blobText = Utf16Text(exported);
  EXPECT_NE(blobText.find(L"[HKEY_CURRENT_USER\\Software\\Blob]"), std::wstring::npos);
  // A comma, backslash, CRLF and two spaces form the continuation the importer joins back
  // together.
  EXPECT_NE(blobText.find(L",\\\r\n  "), std::wstring::npos);
  // Each CRLF-ended line, with the CRLF itself not counted, must be at most 80 characters. A last
  // piece without CRLF is not measured.
  for (size_t start = 0, end; (end = blobText.find(L"\r\n", start)) != std::wstring::npos; start = end + 2)
    EXPECT_LE(end - start, 80u);
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Blob");
  ASSERT_EQ(layer::ImportRegText(exported, 0, &error), ERROR_SUCCESS) << error;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Blob", 0, KEY_READ, &key), ERROR_SUCCESS);
  // The 400-byte buffer exceeds the 300 stored, so one call reads everything, and size is then
  // trimmed to the bytes returned.
  std::vector<BYTE> back(400);
  DWORD size = static_cast<DWORD>(back.size());
  ASSERT_EQ(RegQueryValueExW(key, L"UserFilter", nullptr, nullptr, back.data(), &size), ERROR_SUCCESS);
  back.resize(size);
  EXPECT_EQ(back, blob);
  RegCloseKey(key);
}

TEST(RegFile, ThirtyTwoBitViewImport) {
  std::string error;
  const char text[] =
      "Windows Registry Editor Version 5.00\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\VRNQTavrinTool]\n"
      "\"UpdateApp\"=dword:00000001\n";
  // The view flag applies to every key in the file, so HKLM\SOFTWARE paths land under WOW6432Node.
  ASSERT_EQ(layer::ImportRegText(text, KEY_WOW64_32KEY, &error), ERROR_SUCCESS) << error;
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\VRNQTavrinTool", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST(RegFile, MalformedFilesNameTheLineAndChangeNothing) {
  const std::string header = "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Seed]\n\"ok\"=dword:1\n";
  struct Case {
    std::string text;
    const char* error;
  } cases[] = {
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Seed]\n", "line 1: the first line"},
      {"", "line 1: not a registry file"},
      {header + "[HKEY_NOWHERE\\X]\n", "line 4: unknown root key"},
      {header + "[HKEY_LOCAL_MACHINE\\X\n", "line 4: key line without a closing"},
      {header + "\"a\"=dword:123456789\n", "line 4: dword data"},
      {header + "\"a\"=dword:xyz\n", "line 4: dword data"},
      {header + "\"a\"=hex:1,2\n", "line 4: hex data"},
      {header + "\"a\"=hex:01,\\\n  zz\n", "line 4: hex data"},
      {header + "\"a\"=\"unterminated\n", "line 4: string data is not closed"},
      {header + "\"a\"=\"x\" trailing\n", "line 4: text after the string data"},
      {header + "\"a=\"x\"\n", "line 4: expected '='"},
      {header + "\"a\"=text:1\n", "line 4: unknown data type"},
      {header + "\"a\"=hex(zz):00\n", "line 4: bad type number"},
      {header + "garbage\n", "line 4: expected a [key] or a value line"},
      {"Windows Registry Editor Version 5.00\n\"a\"=dword:1\n", "line 2: value line outside a key"},
      {header + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\" + std::string(256, 'k') + "]\n", "line 4: key name longer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    EXPECT_NE(layer::ImportRegText(c.text, 0, &error), ERROR_SUCCESS);
    // rfind(c.error, 0) == 0 tests for a prefix, so only the start of each message is pinned down.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Seed", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  }
}

TEST(RegFile, CommentEndingInABackslashDoesNotSwallowTheNextLine) {
  const char text[] =
      "Windows Registry Editor Version 5.00\n"
      "; settings for C:\\\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\AfterComment]\n"
      "\"a\"=dword:00000002\n";
  std::string error;
  // The backslash ends a comment, not a value, so it does not join the next line. Otherwise the
  // key line would be swallowed and the value would fall outside a key.
  ASSERT_EQ(layer::ImportRegText(text, 0, &error), ERROR_SUCCESS) << error;
  DWORD type = 0;
  EXPECT_EQ(Query(L"SOFTWARE\\AfterComment", L"a", &type), (std::vector<BYTE>{2, 0, 0, 0}));
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
}

TEST(RegFile, RefusedWriteRollsBackTheWholeFile) {
  ASSERT_EQ(layer::DenyRegistryWrites(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Locked", 0, true), ERROR_SUCCESS);
  const char text[] =
      "Windows Registry Editor Version 5.00\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\First]\n"
      "\"a\"=dword:1\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Locked]\n";
  std::string error;
  // The refused write's own status is returned, and the message names the line it came from.
  EXPECT_EQ(layer::ImportRegText(text, 0, &error), ERROR_ACCESS_DENIED);
  EXPECT_EQ(error, "line 4: access denied");
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\First", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

}  // namespace
