// The Reg* calls: data and sizes, views, names, enumeration, deletion, refusal, several processes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "layer/registry.h"
#include "prefix_fixture.h"
#include "win/kernel.h"
#include "win/registry.h"
#include "win/sysinfo.h"

namespace {

// Key under HKEY_LOCAL_MACHINE that most tests here create and write.
constexpr wchar_t kTest[] = L"SOFTWARE\\TavrinTest";

// Creates or opens a key with read and write access plus any view flag passed in extra. A failure
// is recorded, but the test goes on with a null handle.
HKEY Create(HKEY root, const std::wstring& path, REGSAM extra = 0) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE | extra, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  return key;
}

// The size counts the terminator: for L"abcdef" it is (6 + 1) * sizeof(wchar_t) bytes. The type
// defaults to REG_SZ.
LSTATUS SetString(HKEY key, const wchar_t* name, const std::wstring& text, DWORD type = REG_SZ) {
  return RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

// Stores v as a four-byte REG_DWORD.
LSTATUS SetDword(HKEY key, const wchar_t* name, DWORD v) {
  return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof(v));
}

// Opens for reading, with an optional view flag, and closes at once; any open failure counts as
// absent.
bool KeyExists(HKEY root, const std::wstring& path, REGSAM sam = 0) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | sam, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

TEST(Registry, EveryTypeRoundTripsWithItsSize) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, kTest);
  const DWORD dword = 0xA80;
  const ULONGLONG qword = 0x1122334455667788ull;
  const BYTE binary[] = {0, 1, 2, 0xFF};
  // The literal holds two strings and an empty last one. sizeof also counts the literal's implicit
  // null, so the stored data ends in a double null.
  const wchar_t multi[] = L"one\0两个\0\0";
  // Each case is a value name, its type, its bytes and its byte count. "none" stores two bytes as
  // REG_NONE, and "empty" stores a null pointer with size 0.
  struct Case {
    const wchar_t* name;
    DWORD type;
    const void* data;
    DWORD size;
  } cases[] = {
      {L"sz", REG_SZ, L"微软雅黑 text", sizeof(L"微软雅黑 text")},
      {L"expand", REG_EXPAND_SZ, L"%TEMP%\\x", sizeof(L"%TEMP%\\x")},
      {L"multi", REG_MULTI_SZ, multi, sizeof(multi)},
      {L"dword", REG_DWORD, &dword, sizeof(dword)},
      {L"qword", REG_QWORD, &qword, sizeof(qword)},
      {L"binary", REG_BINARY, binary, sizeof(binary)},
      {L"none", REG_NONE, binary, 2},
      {L"empty", REG_BINARY, nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "value " << c.name);
    ASSERT_EQ(RegSetValueExW(key, c.name, 0, c.type, static_cast<const BYTE*>(c.data), c.size), ERROR_SUCCESS);
    // Type is preset to 99, and a query with a null buffer reports only the type and size.
    DWORD type = 99, size = 0;
    ASSERT_EQ(RegQueryValueExW(key, c.name, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(size, c.size);
    // The buffer is 8 bytes larger than the data and filled with 0xCC, so the byte just past
    // c.size shows whether the query wrote beyond the data.
    std::vector<BYTE> buffer(c.size + 8, 0xCC);
    DWORD got = static_cast<DWORD>(buffer.size());
    ASSERT_EQ(RegQueryValueExW(key, c.name, nullptr, &type, buffer.data(), &got), ERROR_SUCCESS);
    ASSERT_EQ(got, c.size);
    // The memcmp is skipped for the empty case, whose data pointer is null.
    if (c.size) {
      EXPECT_EQ(std::memcmp(buffer.data(), c.data, c.size), 0);
    }
    EXPECT_EQ(buffer[c.size], 0xCC) << "wrote past the data";
  }
  RegCloseKey(key);
}

TEST(Registry, ShortBufferGivesMoreDataAndTheSizeWithoutWriting) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, kTest);
  ASSERT_EQ(SetString(key, L"s", L"abcdef"), ERROR_SUCCESS);
  wchar_t buffer[4];
  std::wmemset(buffer, L'#', 4);
  DWORD size = sizeof(buffer);
  // "abcdef" plus its terminator needs 7 wide characters; 4 is short, so the call returns
  // ERROR_MORE_DATA and also leaves it as the last error.
  EXPECT_EQ(RegQueryValueExW(key, L"s", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size), ERROR_MORE_DATA);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_EQ(size, 7 * sizeof(wchar_t));
  // Nothing is copied on a short buffer; every slot still holds '#'.
  for (wchar_t c : buffer) EXPECT_EQ(c, L'#');

  // A caller's sizeof(buffer) gets the whole text, terminated.
  wchar_t exact[7];
  // A buffer of exactly 7 wide characters fits the text and its terminator.
  size = sizeof(exact);
  ASSERT_EQ(RegQueryValueExW(key, L"s", nullptr, nullptr, reinterpret_cast<BYTE*>(exact), &size), ERROR_SUCCESS);
  EXPECT_STREQ(exact, L"abcdef");

  DWORD v = 0;
  // A 2-byte buffer is also short for a 4-byte dword: size becomes 4 and v stays 0.
  size = 2;
  EXPECT_EQ(SetDword(key, L"d", 7), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExW(key, L"d", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(v, 0u);
  RegCloseKey(key);
}

TEST(Registry, StringStoredWithoutTerminatorIsReadBackTerminated) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, kTest);
  const std::wstring text = L"USB\\VID_096E";
  // Stores the 12 characters without a terminator, 12 * sizeof(wchar_t) bytes.
  ASSERT_EQ(RegSetValueExW(key, L"drivers", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                           static_cast<DWORD>(text.size() * sizeof(wchar_t))),
            ERROR_SUCCESS);
  // A buffer that holds the characters but no terminator is too small.
  std::vector<wchar_t> tight(text.size(), L'#');
  // A buffer exactly the stored size is still too small, because reading adds a terminator.
  DWORD size = static_cast<DWORD>(tight.size() * sizeof(wchar_t));
  EXPECT_EQ(RegQueryValueExW(key, L"drivers", nullptr, nullptr, reinterpret_cast<BYTE*>(tight.data()), &size),
            ERROR_MORE_DATA);
  wchar_t buffer[64];
  size = sizeof(buffer);
  ASSERT_EQ(RegQueryValueExW(key, L"drivers", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size),
            ERROR_SUCCESS);
  // The reported size is the stored size plus one wchar_t for the added terminator.
  EXPECT_EQ(size, (text.size() + 1) * sizeof(wchar_t));
  EXPECT_EQ(std::wstring(buffer), text);
  RegCloseKey(key);
}

// String data as stored (UTF-16LE bytes of any length, here from a .reg file) in the W view: pairs joined,
// unpaired surrogates U+FFFD, an odd last byte left out, a terminator added when the last character is none.
// The query, the enumeration and the key's largest data agree.
TEST(Registry, StoredUtf16IsHandedOutAsWideText) {
  // Each case holds a value name, its data as .reg hex text and the wide text the W view must
  // return. An element such as 0x1F600 shows that a wchar_t here holds a whole code point. "long"
  // expects 19 characters: the 18 in the literal plus the added terminator.
  struct Case {
    const char* name;
    const char* hex;
    std::wstring wide;
  } cases[] = {
      {"pair", "hex(1):3d,d8,00,de,00,00", {0x1F600, 0}},
      {"unpaired", "hex(1):00,d8,41,00,00,dc", {0xFFFD, L'A', 0xFFFD, 0}},
      {"odd", "hex(1):61,00,62", {L'a', 0}},
      {"zeros", "hex(2):00,00,00,00", {0, 0}},
      {"empty", "hex(1):", {}},
      {"multi", "hex(7):61,00,00,00,3d,d8,00,de,00,00,00,00", {L'a', 0, 0x1F600, 0, 0}},
      {"long", "hex(1):41,00,42,00,43,00,44,00,45,00,46,00,47,00,48,00,49,00,4a,00,4b,00,4c,00,4d,00,4e,00,4f,00,50,00,"
               "51,00,e4,00",
       std::wstring(L"ABCDEFGHIJKLMNOPQ\u00E4", 19)},
  };
  // Values are written in case order, so enumeration index i below must be case i.
  std::string file = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\TavrinTest]\r\n";
  for (const auto& c : cases) file += std::string("\"") + c.name + "\"=" + c.hex + "\r\n";
  std::string error;
  ASSERT_EQ(layer::ImportRegText(file, 0, &error), ERROR_SUCCESS) << error;
  HKEY key = Create(HKEY_LOCAL_MACHINE, kTest);
  DWORD longest = 0;
  for (DWORD i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    std::wstring name = std::wstring(c.name, c.name + std::strlen(c.name));
    // need is the size of the converted wide text, which the W view reports instead of the stored
    // byte count.
    const DWORD need = static_cast<DWORD>(c.wide.size() * sizeof(wchar_t));
    longest = std::max(longest, need);
    DWORD size = 0;
    ASSERT_EQ(RegQueryValueExW(key, name.c_str(), nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, need);
    if (need) {
      // A buffer one byte short of need gives ERROR_MORE_DATA and the full size, and leaves every
      // slot untouched.
      std::vector<wchar_t> shortOne(c.wide.size(), L'#');
      size = need - 1;
      EXPECT_EQ(RegQueryValueExW(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(shortOne.data()), &size),
                ERROR_MORE_DATA);
      EXPECT_EQ(size, need);
      EXPECT_EQ(shortOne, std::vector<wchar_t>(c.wide.size(), L'#'));
    }
    // Two spare '#' slots after the expected text catch any write past the data.
    std::vector<wchar_t> data(c.wide.size() + 2, L'#');
    size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    ASSERT_EQ(RegQueryValueExW(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(size, need);
    EXPECT_EQ(std::wstring(data.data(), c.wide.size()), c.wide);
    EXPECT_EQ(data[c.wide.size()], L'#') << "wrote past the data";

    wchar_t enumName[64];
    DWORD chars = 64, type = 0;
    std::vector<wchar_t> enumData(c.wide.size() + 1, L'#');
    size = static_cast<DWORD>(enumData.size() * sizeof(wchar_t));
    // Enumerating index i must give the same name, size and converted data as the query.
    ASSERT_EQ(RegEnumValueW(key, i, enumName, &chars, nullptr, &type, reinterpret_cast<BYTE*>(enumData.data()), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(enumName, chars), name);
    EXPECT_EQ(size, need);
    EXPECT_EQ(std::wstring(enumData.data(), c.wide.size()), c.wide);
  }
  DWORD maxData = 0;
  // The key's largest data is measured in the same converted sizes, so it equals the largest need.
  ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &maxData,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(maxData, longest);
  RegCloseKey(key);
}

TEST(Registry, MissingKeysAndValuesAndBadHandles) {
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Nowhere", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // A failed open leaves the output handle null.
  EXPECT_EQ(key, nullptr);
  key = Create(HKEY_LOCAL_MACHINE, kTest);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(key, L"absent", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValueW(key, L"absent"), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
  // Once closed, the handle is refused for a query and for a second close.
  EXPECT_EQ(RegQueryValueExW(key, L"x", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  // A handle opened for reading cannot write.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTest, 0, KEY_READ, &key), ERROR_SUCCESS);
  // A handle opened with KEY_READ refuses writes even when the key itself is writable.
  EXPECT_EQ(SetDword(key, L"x", 1), ERROR_ACCESS_DENIED);
  RegCloseKey(key);
}

TEST(Registry, HandleOfDeletedKeyReportsKeyDeleted) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, std::wstring(kTest) + L"\\Gone");
  // The key is deleted by path while its handle is still open. That handle then reports
  // ERROR_KEY_DELETED for writes and reads, yet closing it succeeds.
  ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, (std::wstring(kTest) + L"\\Gone").c_str()), ERROR_SUCCESS);
  EXPECT_EQ(SetDword(key, L"x", 1), ERROR_KEY_DELETED);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(key, L"x", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST(Registry, NamesAreCaseInsensitiveAndKeepTheirCase) {
  // The last component has accented and Greek capitals, so case folding beyond ASCII is tested.
  HKEY key = Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ÉtéΣ");
  ASSERT_EQ(SetString(key, L"DisplayVersion", L"2.0.1.5"), ERROR_SUCCESS);
  RegCloseKey(key);
  // The key path lower-cased, as a caller may spell it.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"software\\microsoft\\windows\\currentversion\\uninstall\\étéσ", 0,
                          KEY_READ, &key),
            ERROR_SUCCESS);
  wchar_t buffer[32];
  DWORD size = sizeof(buffer);
  // Value names match regardless of case too.
  ASSERT_EQ(RegQueryValueExW(key, L"DISPLAYVERSION", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(buffer, L"2.0.1.5");
  // Setting by another case keeps the first spelling.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ÉtéΣ", 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // This updates the existing value rather than adding one, and enumeration still shows the first
  // spelling.
  ASSERT_EQ(SetString(key, L"displayversion", L"3"), ERROR_SUCCESS);
  wchar_t name[32];
  DWORD chars = 32;
  ASSERT_EQ(RegEnumValueW(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_STREQ(name, L"DisplayVersion");
  RegCloseKey(key);
  HKEY parent = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\MICROSOFT\\Windows\\CurrentVersion\\Uninstall", 0, KEY_READ,
                          &parent),
            ERROR_SUCCESS);
  chars = 32;
  // The parent was opened by a differently cased path, and the child still enumerates with its
  // stored case.
  ASSERT_EQ(RegEnumKeyExW(parent, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_STREQ(name, L"ÉtéΣ");
  RegCloseKey(parent);
  // Chinese names have no case: two different names stay two keys.
  HKEY a = Create(HKEY_CURRENT_USER, L"Software\\中文");
  HKEY b = Create(HKEY_CURRENT_USER, L"Software\\中文键");
  DWORD subKeys = 0;
  HKEY software = Create(HKEY_CURRENT_USER, L"Software");
  ASSERT_EQ(RegQueryInfoKeyW(software, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  // A count of 2 shows that 中文键 was kept apart from 中文, as neither a case variant nor a prefix of
  // it.
  EXPECT_EQ(subKeys, 2u);
  for (HKEY h : {a, b, software}) RegCloseKey(h);
}

TEST(Registry, ThirtyTwoBitViewRedirectsSoftware) {
  // Created through the 32-bit view, an HKLM\SOFTWARE key is stored under SOFTWARE\WOW6432Node.
  HKEY key = Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\VRNQTavrinTool", KEY_WOW64_32KEY);
  ASSERT_EQ(SetDword(key, L"UpdateHour", 3), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\VRNQTavrinTool"));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\VRNQTavrinTool", KEY_WOW64_32KEY));
  // The key is reachable through the explicit WOW6432Node path and the 32-bit view, but not
  // through the default view or KEY_WOW64_64KEY.
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\VRNQTavrinTool"));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\VRNQTavrinTool", KEY_WOW64_64KEY));
  // Relative opens below a 32-bit handle stay in the 32-bit tree; HKCU has one view.
  HKEY software = nullptr;
  // The handle keeps its 32-bit view, so the relative open below, made without the flag, resolves
  // in the 32-bit tree.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software", 0, KEY_READ | KEY_WOW64_32KEY, &software), ERROR_SUCCESS);
  EXPECT_TRUE(KeyExists(software, L"VRNQTavrinTool"));
  RegCloseKey(software);
  // The 32-bit flag changes nothing under HKEY_CURRENT_USER.
  key = Create(HKEY_CURRENT_USER, L"Software\\X", KEY_WOW64_32KEY);
  RegCloseKey(key);
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, L"Software\\X"));
  // The certificate stores are shared by both views.
  key = Create(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\SystemCertificates\\ROOT", KEY_WOW64_32KEY);
  RegCloseKey(key);
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\SystemCertificates\\ROOT"));
}

TEST(Registry, CurrentUserIsTheUsersSidKey) {
  HKEY key = Create(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run");
  ASSERT_EQ(SetString(key, L"VRNQTavrin.exe", L"\"C:\\VRNQTavrin.exe\" -onstart"), ERROR_SUCCESS);
  RegCloseKey(key);
  wchar_t sid[128];
  DWORD chars = 128;
  HKEY users = HKEY_USERS;
  bool found = false;
  // chars is reset to 128 after each step because every call overwrites it with the returned
  // name's length. found becomes true if any SID key under HKEY_USERS holds the Run key written
  // through HKEY_CURRENT_USER.
  for (DWORD i = 0; RegEnumKeyExW(users, i, sid, &chars, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
       ++i, chars = 128) {
    found |= KeyExists(HKEY_USERS, std::wstring(sid) + L"\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
  }
  EXPECT_TRUE(found);
}

TEST(Registry, EnumerationOrderAndEnd) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, kTest);
  // Subkeys are created as beta, Alpha, gamma but enumerate sorted without regard to case. Values
  // enumerate in creation order, as the expected lists below show.
  for (const wchar_t* sub : {L"beta", L"Alpha", L"gamma"}) RegCloseKey(Create(key, sub));
  for (const wchar_t* value : {L"zeta", L"Eta", L"theta"}) ASSERT_EQ(SetDword(key, value, 1), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(key, L"zeta", 2), ERROR_SUCCESS);  // an update keeps its place

  std::vector<std::wstring> keys, values;
  wchar_t name[64];
  DWORD chars = 64;
  DWORD i = 0;
  for (; RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS; ++i, chars = 64)
    keys.push_back(name);
  // The first index past the end returns ERROR_NO_MORE_ITEMS and also sets it as the last error.
  EXPECT_EQ(RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
  for (i = 0, chars = 64; RegEnumValueW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
       ++i, chars = 64)
    values.push_back(name);
  EXPECT_EQ(RegEnumValueW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(keys, (std::vector<std::wstring>{L"Alpha", L"beta", L"gamma"}));
  EXPECT_EQ(values, (std::vector<std::wstring>{L"zeta", L"Eta", L"theta"}));

  // A name buffer one short of the terminator.
  chars = 5;
  // "Alpha" has 5 characters, and the count passed in must leave room for the terminator, so 5 is
  // too few.
  EXPECT_EQ(RegEnumKeyExW(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);

  DWORD subKeys = 0, maxSub = 0, count = 0, maxName = 0, maxData = 0;
  ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, &maxSub, nullptr, &count, &maxName, &maxData,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 3u);
  // Name maxima are character counts without the terminator: "Alpha" and "theta" each have 5.
  // maxData is the 4 bytes of a dword.
  EXPECT_EQ(maxSub, 5u);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(maxName, 5u);
  EXPECT_EQ(maxData, 4u);
  RegCloseKey(key);
}

// Returns the value name at index, or "-" on any failure, so expected lists can mark the end.
// GetLastError afterwards reads that failing call's status, which the snapshot test relies on.
std::wstring ValueNameAt(HKEY key, DWORD index) {
  wchar_t name[64];
  DWORD chars = 64;
  return RegEnumValueW(key, index, name, &chars, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS ? name : L"-";
}

// Does the same as ValueNameAt for subkeys.
std::wstring SubKeyAt(HKEY key, DWORD index) {
  wchar_t name[64];
  DWORD chars = 64;
  return RegEnumKeyExW(key, index, name, &chars, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS ? name : L"-";
}

// Child-process body started by StartChild: deletes value v0 when args[0] is "value", otherwise
// subkey k0. It exits with 0 on success, 1 if the key cannot be opened and 2 if the delete fails.
TAVRIN_CHILD(deleteFirst) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTest, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return 1;
  LSTATUS rc = args[0] == "value" ? RegDeleteValueW(key, L"v0") : RegDeleteKeyW(key, L"k0");
  RegCloseKey(key);
  return rc == ERROR_SUCCESS ? 0 : 2;
}

// Index i + 1 right after i goes on from where i was; a write in between (here or in another process) makes
// the indexes count from the start again, as they do on the platform.
TEST(Registry, EnumerationByIndexFollowsWritesBetweenCalls) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, kTest);
  // Each case is a write made after indexes 0 and 1 are read and before indexes 2 to 4.
  const struct {
    const char* what;
    std::function<void()> write;
  } cases[] = {
      {"none", [] {}},
      {"here", [&] {
         ASSERT_EQ(RegDeleteValueW(key, L"v0"), ERROR_SUCCESS);
         ASSERT_EQ(RegDeleteKeyW(key, L"k0"), ERROR_SUCCESS);
       }},
      {"another process", [] {
         // One child deletes v0 and a second child deletes k0; each must exit 0.
         for (const char* what : {"value", "key"}) ASSERT_EQ(tavrin::test::StartChild("deleteFirst", {what}).Wait(), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // With a null subkey, RegDeleteTreeW empties the key but keeps it, so each case starts from no
    // values or subkeys.
    ASSERT_EQ(RegDeleteTreeW(key, nullptr), ERROR_SUCCESS);
    for (int i = 0; i < 5; ++i) {  // the same five, in this order, each time
      std::wstring n = std::to_wstring(i);
      ASSERT_EQ(SetDword(key, (L"v" + n).c_str(), 1), ERROR_SUCCESS);
      RegCloseKey(Create(key, L"k" + n));
    }
    std::vector<std::wstring> values = {ValueNameAt(key, 0), ValueNameAt(key, 1)};
    std::vector<std::wstring> keys = {SubKeyAt(key, 0), SubKeyAt(key, 1)};
    c.write();
    for (DWORD i = 2; i < 5; ++i) {
      values.push_back(ValueNameAt(key, i));
      keys.push_back(SubKeyAt(key, i));
    }
    // Without a write, indexes carry on. After one, they count again in the shortened lists, so
    // index 4 runs past the four left and gives "-".
    bool wrote = std::string(c.what) != "none";
    // After the first value and key went away, index 2 is the fourth of them.
    std::vector<std::wstring> v = wrote ? std::vector<std::wstring>{L"v0", L"v1", L"v3", L"v4", L"-"}
                                        : std::vector<std::wstring>{L"v0", L"v1", L"v2", L"v3", L"v4"};
    std::vector<std::wstring> k = wrote ? std::vector<std::wstring>{L"k0", L"k1", L"k3", L"k4", L"-"}
                                        : std::vector<std::wstring>{L"k0", L"k1", L"k2", L"k3", L"k4"};
    EXPECT_EQ(values, v);
    EXPECT_EQ(keys, k);
  }
  RegCloseKey(key);
}

// Child-process body that removes the whole test key and exits 0 only if that succeeds.
TAVRIN_CHILD(deleteTestKey) { return RegDeleteTreeW(HKEY_LOCAL_MACHINE, kTest) == ERROR_SUCCESS ? 0 : 1; }

// The steps of one walk (index after index on one handle, nothing else between) read one snapshot: the key
// deleted by another process meanwhile is walked to its end as it was, and said deleted after the walk. A
// step after another call reads anew: the key is gone.
TEST(Registry, AWalkReadsOneSnapshotAndThenSeesTheKeyDeleted) {
  // rest holds the names expected at indexes 2 to 5. Index 5 lies past the five values.
  const struct {
    const char* what;
    bool callBetween;
    std::vector<std::wstring> rest;  // steps 2 to 5
  } cases[] = {{"the walk goes on", false, {L"v2", L"v3", L"v4", L"-"}},
               {"another call between", true, {L"-", L"-", L"-", L"-"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HKEY key = Create(HKEY_LOCAL_MACHINE, kTest);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(SetDword(key, (L"v" + std::to_wstring(i)).c_str(), 1), ERROR_SUCCESS);
    ASSERT_EQ(ValueNameAt(key, 0), L"v0");
    ASSERT_EQ(ValueNameAt(key, 1), L"v1");
    // Another process deletes the key after indexes 0 and 1 have been read on this handle.
    ASSERT_EQ(tavrin::test::StartChild("deleteTestKey").Wait(), 0);
    // KeyExists is another registry call between the steps, so the walk no longer reads its
    // snapshot.
    if (c.callBetween) {
      EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kTest));
    }
    std::vector<std::wstring> rest;
    for (DWORD i = 2; i < 6; ++i) rest.push_back(ValueNameAt(key, i));
    EXPECT_EQ(rest, c.rest);
    // The last error tells the two endings apart: the snapshot ran out, or the key is gone.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.callBetween ? ERROR_KEY_DELETED : ERROR_NO_MORE_ITEMS));
    DWORD size = 0;
    // After the walk, this handle reports the deletion for queries and for a fresh enumeration
    // from index 0.
    EXPECT_EQ(RegQueryValueExW(key, L"v0", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    EXPECT_EQ(ValueNameAt(key, 0), L"-");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_KEY_DELETED));
    RegCloseKey(key);
  }
}

// Opens the test key read-only, must read back the value the parent stored and must be refused a
// write. Under root it first drops to an unprivileged group and then an unprivileged user, the
// group first, since a dropped user could no longer change its group. It exits with 1 to 4 for the
// step that failed.
TAVRIN_CHILD(readAsAnotherUser) {
  // Root could write whatever the file's mode says: the reader becomes a user who cannot.
  if (geteuid() == 0 && (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)) return 1;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTest, 0, KEY_READ, &key) != ERROR_SUCCESS) return 2;
  wchar_t text[16] = {};
  DWORD size = sizeof(text);
  LSTATUS rc = RegQueryValueExW(key, L"name", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
  LSTATUS write = SetDword(key, L"other", 1);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || std::wstring(text) != L"只读") return 3;
  return write == ERROR_ACCESS_DENIED ? 0 : 4;
}

// The database holds the user's hive: it and its write-ahead log are the user's alone.
TEST(Registry, DatabaseIsTheUsersAlone) {
  // A umask of 022 would still leave new files readable by group and others, so a mode of 0600
  // shows the layer sets the mode itself.
  mode_t saved = umask(022);
  HKEY key = Create(HKEY_LOCAL_MACHINE, kTest);
  ASSERT_EQ(SetString(key, L"name", L"私有"), ERROR_SUCCESS);
  RegCloseKey(key);
  umask(saved);
  // The check covers the database and its -wal log; masking with 07777 drops the file-type bits
  // from st_mode.
  for (std::string file : {layer::RegistryDbPath(), layer::RegistryDbPath() + "-wal"}) {
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_mode & 07777, 0600u) << file;
  }
}

// A database the process may not write, or a writable one in a folder it may not write (no write-ahead log
// can be made there), is still read; writes are refused, nothing is made.
TEST(Registry, ReadOnlyDatabaseIsRead) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, kTest);
  // The stored text is what the child must read back.
  ASSERT_EQ(SetString(key, L"name", L"只读"), ERROR_SUCCESS);
  RegCloseKey(key);
  std::string prefix = tavrin::test::Prefix(), db = layer::RegistryDbPath();
  const struct {
    const char* what;
    mode_t file;
  } cases[] = {{"a read-only file", 0444}, {"a writable file", 0666}};
  // The database and its log files are the user's alone: the reader gets the case's mode on all three.
  const std::string files[] = {db, db + "-wal", db + "-shm"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& file : files) ASSERT_EQ(chmod(file.c_str(), c.file), 0) << file;
    // The prefix folder becomes read-only so that no new log file can be created there.
    ASSERT_EQ(chmod(prefix.c_str(), 0555), 0);
    int code = tavrin::test::StartChild("readAsAnotherUser").Wait();
    // Modes are restored as soon as the child exits, before the check, so later tests find the
    // prefix writable.
    chmod(prefix.c_str(), 0700);
    for (const std::string& file : files) chmod(file.c_str(), 0600);
    EXPECT_EQ(code, 0);
  }
}

TEST(Registry, DeleteKeyRefusesSubkeysAndDeleteTreeRemovesAll) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, std::wstring(kTest) + L"\\Parent\\Child");
  RegCloseKey(key);
  std::wstring parent = std::wstring(kTest) + L"\\Parent";
  // A key that has subkeys is refused with ERROR_ACCESS_DENIED and left whole, while a missing key
  // gives ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, parent.c_str()), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, parent + L"\\Child"));
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, (parent + L"\\Nope").c_str()), ERROR_FILE_NOT_FOUND);
  // RegDeleteTreeW removes the key and all below it; its parent kTest stays.
  EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, parent.c_str()), ERROR_SUCCESS);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, parent));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kTest));
}

TEST(Registry, TheCurrentUsersRootIsNeverDeleted) {
  RegCloseKey(Create(HKEY_CURRENT_USER, L"Software\\Kept"));
  std::string error;
  // Deleting HKEY_CURRENT_USER itself is refused, whether through a [-key] line or through the
  // "\\" and empty subkey paths below.
  EXPECT_EQ(layer::ImportRegText("Windows Registry Editor Version 5.00\r\n\r\n[-HKEY_CURRENT_USER]\r\n", 0, &error),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, L"\\"), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, L"Software\\Kept"));
  RegCloseKey(Create(HKEY_CURRENT_USER, L"Software\\Empty"));
  // With a null subkey only the contents go, and the root still accepts new keys afterwards.
  EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, nullptr), ERROR_SUCCESS);  // the contents only
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, L""), ERROR_ACCESS_DENIED);
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\After", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST(Registry, OverlongNamesAreRefused) {
  HKEY key = nullptr;
  std::wstring longKey(256, L'k');
  // A 256-character key name is refused before any parent is made, so kTest does not exist
  // afterwards.
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kTest) + L"\\" + longKey).c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kTest)) << "nothing half-created";
  // A 255-character name is accepted.
  key = Create(HKEY_LOCAL_MACHINE, std::wstring(kTest) + L"\\" + longKey.substr(1));
  // Value names are accepted up to 16383 characters and refused at 16384.
  EXPECT_EQ(SetDword(key, std::wstring(16384, L'v').c_str(), 1), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(SetDword(key, std::wstring(16383, L'v').c_str(), 1), ERROR_SUCCESS);
  // (16u << 20) + 1 is one byte over 16 MiB, so the data size is refused.
  std::vector<BYTE> big((16u << 20) + 1);
  EXPECT_EQ(RegSetValueExW(key, L"big", 0, REG_BINARY, big.data(), static_cast<DWORD>(big.size())),
            ERROR_INVALID_PARAMETER);
  RegCloseKey(key);
}

TEST(Registry, KeysNestFiveHundredTwelveLevelsDeep) {
  // SOFTWARE is the first level; a file of a few KB must neither hang nor nest without end.
  auto file = [](size_t levels) {
    std::string text = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE";
    for (size_t i = 1; i < levels; ++i) text += "\\k";
    return text + "]\r\n\"v\"=dword:00000001\r\n";
  };
  std::string error;
  // 513 levels are refused and nothing is created, not even the first "k"; 512 are accepted.
  EXPECT_EQ(layer::ImportRegText(file(513), 0, &error), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\k"));
  EXPECT_EQ(layer::ImportRegText(file(512), 0, &error), ERROR_SUCCESS) << error;

  // A denied name in the middle of a new path still refuses it.
  ASSERT_EQ(layer::DenyRegistryWrites(HKEY_LOCAL_MACHINE, L"SOFTWARE\\New\\Mid", 0, true), ERROR_SUCCESS);
  HKEY key = nullptr;
  // The create would have to make New and Mid along the way. Mid is denied, so the whole create
  // fails and New is not left behind.
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\New\\Mid\\Leaf", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_ACCESS_DENIED);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\New"));
}

TEST(Registry, DeniedKeyRefusesEveryWrite) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\VRNQTavrinTool\\Sub", KEY_WOW64_32KEY);
  RegCloseKey(key);
  // The denial applies to the existing 32-bit key, which already has the subkey Sub.
  ASSERT_EQ(layer::DenyRegistryWrites(HKEY_LOCAL_MACHINE, L"SOFTWARE\\VRNQTavrinTool", KEY_WOW64_32KEY, true),
            ERROR_SUCCESS);
  // Opening for writing succeeds as before; each write is refused.
  key = Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\VRNQTavrinTool", KEY_WOW64_32KEY);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(SetDword(key, L"UpdateHour", 1), ERROR_ACCESS_DENIED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  HKEY sub = nullptr;
  // A new subkey under the denied key is refused as well.
  EXPECT_EQ(RegCreateKeyExW(key, L"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_ACCESS_DENIED);
  HKEY child = nullptr;
  ASSERT_EQ(RegOpenKeyExW(key, L"Sub", 0, KEY_ALL_ACCESS, &child), ERROR_SUCCESS);
  // The denial covers keys below the denied one, even through a handle opened with full access.
  EXPECT_EQ(SetString(child, L"x", L"y"), ERROR_ACCESS_DENIED);
  RegCloseKey(child);
  // Deleting a subkey of the denied key is refused too.
  EXPECT_EQ(RegDeleteKeyW(key, L"Sub"), ERROR_ACCESS_DENIED);
  RegCloseKey(key);
  // A denied key that does not exist yet cannot be created; the 64-bit tree is not affected.
  ASSERT_EQ(layer::DenyRegistryWrites(HKEY_CURRENT_USER, L"Software\\Absent", 0, true), ERROR_SUCCESS);
  // A denied path that does not exist yet blocks creating anything below it.
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Absent\\Deeper", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_ACCESS_DENIED);
  // The same path in the default view is a different key and stays writable.
  key = Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\VRNQTavrinTool");
  EXPECT_EQ(SetDword(key, L"UpdateHour", 1), ERROR_SUCCESS);
  RegCloseKey(key);
  // Lifted again.
  ASSERT_EQ(layer::DenyRegistryWrites(HKEY_LOCAL_MACHINE, L"SOFTWARE\\VRNQTavrinTool", KEY_WOW64_32KEY, false),
            ERROR_SUCCESS);
  // Passing false lifts the denial, so the 32-bit key takes writes again.
  key = Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\VRNQTavrinTool", KEY_WOW64_32KEY);
  EXPECT_EQ(SetDword(key, L"UpdateHour", 1), ERROR_SUCCESS);
  RegCloseKey(key);
}

// Child-process body: creates the test key, reports "ready", then waits up to 20000 for the
// parent's message before writing. It writes 200 dwords named by the tag and i, each holding i. It
// exits with 2 if the create fails, 3 if no message comes and 4 if a write fails.
TAVRIN_CHILD(writeValues) {
  const std::string& tag = args.at(0);
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kTest, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr)) return 2;
  tavrin::test::ToParent("ready");
  if (!tavrin::test::FromParent(20000)) return 3;
  for (int i = 0; i < 200; ++i) {
    std::wstring name = std::wstring(tag.begin(), tag.end()) + std::to_wstring(i);
    if (SetDword(key, name.c_str(), static_cast<DWORD>(i)) != ERROR_SUCCESS) return 4;
  }
  RegCloseKey(key);
  return 0;
}

TEST(Registry, TwoProcessesWritingAtOnceLoseNothing) {
  auto a = tavrin::test::StartChild("writeValues", {"a"});
  auto b = tavrin::test::StartChild("writeValues", {"b"});
  // Both children report ready before either is told to go, so their 200 writes each overlap.
  ASSERT_EQ(a.Receive(20000), "ready");
  ASSERT_EQ(b.Receive(20000), "ready");
  a.Send("go");
  b.Send("go");
  ASSERT_EQ(a.Wait(60000), 0);
  ASSERT_EQ(b.Wait(60000), 0);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTest, 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD values = 0;
  ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  // 400 values means no write from either process was lost, and b199 holds its own index.
  EXPECT_EQ(values, 400u);
  DWORD v = 0, size = sizeof(v);
  ASSERT_EQ(RegQueryValueExW(key, L"b199", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), ERROR_SUCCESS);
  EXPECT_EQ(v, 199u);
  RegCloseKey(key);
}

TEST(Registry, VersionIgnoresADwordOfTheWrongSize) {
  std::string error;
  // The major version arrives as a two-byte REG_DWORD, hex(4):07,00, which GetVersionExW skips: it
  // reports 6.3, matching the CurrentVersion string and the minor dword, not 7.
  ASSERT_EQ(layer::ImportRegText("Windows Registry Editor Version 5.00\r\n\r\n"
                                 "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion]\r\n"
                                 "\"CurrentMajorVersionNumber\"=hex(4):07,00\r\n"
                                 "\"CurrentMinorVersionNumber\"=dword:00000003\r\n"
                                 "\"CurrentVersion\"=\"6.3\"\r\n",
                                 0, &error),
            ERROR_SUCCESS)
      << error;
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof(info);
  ASSERT_TRUE(GetVersionExW(&info));
  EXPECT_EQ(info.dwMajorVersion, 6u);
  EXPECT_EQ(info.dwMinorVersion, 3u);
}

}  // namespace
