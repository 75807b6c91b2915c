// The registry database: <prefix>/registry.db, one SQLite file shared by every process of the prefix.
// Keys and values are rows; names keep their case and are matched by their folded form. String data
// is stored as the platform stores it (UTF-16LE bytes).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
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

  // A step of an enumeration walk (a handle's subkeys or values) reads like Read, but a successful step
  // leaves its read transaction open for the walk's next index: the walk's steps read one snapshot, and
  // writes of other processes show once it ends. It ends at any other call of this process (another
  // handle, walk or index, any read or write), at a failed step (the end of the list), and at EndWalks.
  struct WalkStep {
    HKEY key = nullptr;
    bool values = false;  // else subkeys
    DWORD index = 0;
  };
  static LSTATUS Step(const WalkStep& step, const std::function<LSTATUS(Db&)>& fn);
  static void EndWalks(HKEY key);  // a handle closed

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
  // True when cursor stands right before index of key and nothing was written since its last step: what that
  // step read (the key's row among it) is still so.
  bool Continues(const Cursor& cursor, KeyId key, DWORD index);
  // Subkeys in case-insensitive name order, values in the order they were first set. The value read stays in
  // the Db until the next ValueAt (a walk's steps reuse its buffers); nullptr past the last.
  std::optional<std::wstring> SubKeyAt(KeyId key, DWORD index, Cursor* cursor = nullptr);
  const Value* ValueAt(KeyId key, DWORD index, Cursor* cursor = nullptr);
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
  friend class Stmt;
  static LSTATUS Run(const std::function<LSTATUS(Db&)>& fn, const char* begin, const WalkStep* step);
  void EndWalk();  // commits the open walk's transaction
  // Drops the connection (closing it unless a forked child inherited it) with its kept statements.
  void Close(bool inherited);
  sqlite3* db_ = nullptr;
  uint64_t commits_ = 0;  // transactions this process committed, and connections it opened
  std::optional<int64_t> dataVersion_;  // of the transaction running, once asked
  std::optional<WalkStep> walk_;        // the walk whose transaction is open, at its next index
  // Prepared statements kept between calls, by their SQL text (the fixed texts of db.cpp); a statement in
  // use is taken out (its slot null), so a nested use of the same text prepares its own.
  std::unordered_map<const char*, sqlite3_stmt*> kept_;
  Value row_;  // what ValueAt read last
  int64_t DataVersion();
  void Remember(Cursor* c, KeyId key, DWORD index);
  void Touch(KeyId key);
};

// The name of a hive's root as the tool and .reg files print it.
std::wstring RootName(KeyId root);

}  // namespace layer::reg
