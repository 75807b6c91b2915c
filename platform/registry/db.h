// The registry database: <prefix>/registry.db, one SQLite file shared by every process of the prefix.
// Keys and values are rows; names keep their case and are matched by their folded form. String data
// is stored as the platform stores it (UTF-16LE bytes).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "win/registry.h"

struct sqlite3;
struct sqlite3_stmt;

namespace layer::reg {

using KeyId = int64_t;
using Path = std::vector<std::wstring>;  // key names below a hive's root

// Roots of the hives (fixed row ids).
constexpr KeyId kMachineRoot = 1;
constexpr KeyId kUsersRoot = 2;
constexpr KeyId kClassesRoot = 3;

// Limits as on the platform: a key name of 255 characters, a value name of 16383; data up to 16 MiB;
// 512 levels of keys.
constexpr size_t kMaxKeyNameChars = 255;
constexpr size_t kMaxValueNameChars = 16383;
constexpr size_t kMaxDataBytes = 16u << 20;
constexpr size_t kMaxDepth = 512;  // levels below a hive's root

// Thrown inside a transaction: the whole transaction rolls back and the call returns the code.
struct RegError : std::runtime_error {
  explicit RegError(LSTATUS c, const std::string& what = "registry error") : std::runtime_error(what), code(c) {}
  LSTATUS code;
};

struct Value {
  std::wstring name;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

struct KeyInfo {
  DWORD subKeys = 0, maxSubKeyChars = 0, values = 0, maxValueNameChars = 0;
  int64_t written = 0;  // Unix seconds of the last write
};

class Db {
 public:
  // The database of the current prefix (reopened when TAVRIN_PREFIX changes or after a fork).
  // Runs fn inside one transaction under the process's lock; a RegError or SQLite failure rolls it back.
  static LSTATUS Read(const std::function<LSTATUS(Db&)>& fn);
  static LSTATUS Write(const std::function<LSTATUS(Db&)>& fn);

  std::optional<KeyId> Child(KeyId parent, const std::wstring& name);
  std::optional<KeyId> Find(KeyId root, const Path& path);
  // Creates the missing keys of path (refusing names that are too long or denied).
  KeyId Create(KeyId root, const Path& path, bool* created);
  bool Exists(KeyId key);
  std::optional<KeyId> Parent(KeyId key);
  std::wstring Name(KeyId key);
  // "HKEY_LOCAL_MACHINE\SOFTWARE\..." as stored (case kept).
  std::wstring FullName(KeyId key);

  std::optional<Value> GetValue(KeyId key, const std::wstring& name);
  void SetValue(KeyId key, const std::wstring& name, DWORD type, const std::vector<BYTE>& data);
  bool DeleteValue(KeyId key, const std::wstring& name);
  // Refuses a key with subkeys (ERROR_ACCESS_DENIED, as on the platform).
  void DeleteKey(KeyId key);
  void DeleteTree(KeyId key);  // the key's subkeys and values; the key itself stays

  // Where an enumeration by index stands: index i + 1 right after i is one step from the last row, as long as
  // nothing was written in between (by this process or another); any other index counts from the start.
  struct Cursor {
    bool set = false;
    KeyId key = 0;
    DWORD next = 0;
    int64_t lastId = 0;     // values: the row of index next - 1
    std::wstring lastFold;  // subkeys: the folded name of index next - 1
    int64_t dataVersion = 0;
    uint64_t commits = 0;
  };
  // Subkeys in case-insensitive name order, values in the order they were first set.
  std::optional<std::wstring> SubKeyAt(KeyId key, DWORD index, Cursor* cursor = nullptr);
  std::optional<Value> ValueAt(KeyId key, DWORD index, Cursor* cursor = nullptr);
  int64_t Written(KeyId key);  // Unix seconds of the key's last write
  std::vector<std::wstring> SubKeys(KeyId key);
  std::vector<Value> Values(KeyId key);
  KeyInfo Info(KeyId key);
  // What SQLite's own check finds wrong in the file (full: also every index against its table); empty when whole.
  std::vector<std::string> Problems(bool full);

  // Write refusal for tests: a denied key and every key below it refuse writes.
  void SetDenied(const std::wstring& fullName, bool denied);
  bool IsDenied(const std::wstring& fullName);
  void CheckWritable(KeyId key);

 private:
  friend struct Connection;
  static LSTATUS Run(const std::function<LSTATUS(Db&)>& fn, const char* begin);
  sqlite3* db_ = nullptr;
  uint64_t commits_ = 0;  // transactions this process committed
  bool Continues(const Cursor& c, KeyId key, DWORD index);
  void Remember(Cursor* c, KeyId key, DWORD index);
  void Touch(KeyId key);
  sqlite3_stmt* Prepare(const char* sql);
};

// The name of a hive's root as the tool and .reg files print it.
std::wstring RootName(KeyId root);

}  // namespace layer::reg
