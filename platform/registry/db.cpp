#include "db.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <mutex>

#include "prefix.h"
#include "text.h"

namespace layer::reg {

namespace {

constexpr int kBusyTimeoutMs = 30000;

const char kSchema[] = R"sql(
CREATE TABLE IF NOT EXISTS keys(
  id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL, name TEXT NOT NULL, fold TEXT NOT NULL,
  written INTEGER NOT NULL DEFAULT 0, UNIQUE(parent, fold));
CREATE TABLE IF NOT EXISTS vals(
  id INTEGER PRIMARY KEY AUTOINCREMENT, key INTEGER NOT NULL, name TEXT NOT NULL, fold TEXT NOT NULL,
  type INTEGER NOT NULL, data BLOB NOT NULL, UNIQUE(key, fold));
CREATE TABLE IF NOT EXISTS denied(path TEXT PRIMARY KEY);
INSERT OR IGNORE INTO keys(id, parent, name, fold) VALUES
  (1, 0, 'HKEY_LOCAL_MACHINE', 'hkey_local_machine'),
  (2, 0, 'HKEY_USERS', 'hkey_users'),
  (3, 0, 'HKEY_CLASSES_ROOT', 'hkey_classes_root');
INSERT OR IGNORE INTO keys(parent, name, fold) VALUES (1, 'SOFTWARE', 'software'), (1, 'SYSTEM', 'system');
INSERT OR IGNORE INTO keys(parent, name, fold)
  SELECT id, 'WOW6432Node', 'wow6432node' FROM keys WHERE parent = 1 AND fold = 'software';
)sql";

// RAII statement; every failure becomes a RegError so the transaction rolls back.
class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &s_, nullptr) != SQLITE_OK) Fail();
  }
  ~Stmt() { sqlite3_finalize(s_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  Stmt& Bind(int i, int64_t v) { return Check(sqlite3_bind_int64(s_, i, v)); }
  Stmt& Bind(int i, const std::wstring& v) {
    std::string u = ToUtf8(v);
    return Check(sqlite3_bind_text(s_, i, u.data(), static_cast<int>(u.size()), SQLITE_TRANSIENT));
  }
  Stmt& Bind(int i, const std::vector<BYTE>& v) {
    return Check(sqlite3_bind_blob(s_, i, v.empty() ? "" : static_cast<const void*>(v.data()),
                                   static_cast<int>(v.size()), SQLITE_TRANSIENT));
  }
  bool Step() {
    int rc = sqlite3_step(s_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) Fail();
    return false;
  }
  int64_t Int(int c) { return sqlite3_column_int64(s_, c); }
  std::wstring Text(int c) {
    const char* t = reinterpret_cast<const char*>(sqlite3_column_text(s_, c));
    return t ? FromUtf8(std::string_view(t, sqlite3_column_bytes(s_, c))) : std::wstring();
  }
  std::vector<BYTE> Blob(int c) {
    auto* p = static_cast<const BYTE*>(sqlite3_column_blob(s_, c));
    return p ? std::vector<BYTE>(p, p + sqlite3_column_bytes(s_, c)) : std::vector<BYTE>();
  }

 private:
  Stmt& Check(int rc) {
    if (rc != SQLITE_OK) Fail();
    return *this;
  }
  [[noreturn]] void Fail() { throw RegError(ERROR_CANTWRITE, sqlite3_errmsg(db_)); }
  sqlite3* db_;
  sqlite3_stmt* s_ = nullptr;
};

void Exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string what = err ? err : "sqlite";
    sqlite3_free(err);
    throw RegError(ERROR_CANTWRITE, what);
  }
}

// Some lock waits of SQLite do not go through the busy handler (another process turning a new file into
// WAL, a WAL recovery): those statements are tried again for up to the busy timeout.
void ExecWaiting(sqlite3* db, const char* sql) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  for (;;) {
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return;
    if (((rc & 0xFF) != SQLITE_BUSY && (rc & 0xFF) != SQLITE_LOCKED) || std::chrono::steady_clock::now() > deadline)
      throw RegError(ERROR_CANTWRITE, sqlite3_errmsg(db));
    if (sqlite3_get_autocommit(db) == 0) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    usleep(10000);
  }
}

Value ValueOf(Stmt& s) {
  return Value{s.Text(0), static_cast<DWORD>(s.Int(1)), s.Blob(2)};
}

}  // namespace

// One connection per process, reopened for another prefix or in a forked child.
struct Connection {
  std::recursive_mutex lock;
  Db db;
  std::string path;
  pid_t pid = 0;

  void Ensure() {
    std::string want = PrefixDir() + "/registry.db";
    if (db.db_ && path == want && pid == getpid()) return;
    // A connection inherited through fork must not be used or closed by the child.
    if (db.db_ && pid == getpid()) sqlite3_close_v2(db.db_);
    db.db_ = nullptr;
    mkdir(PrefixDir().c_str(), 0700);
    sqlite3* h = nullptr;
    if (sqlite3_open_v2(want.c_str(), &h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
      sqlite3_close_v2(h);
      throw RegError(ERROR_CANTOPEN, "cannot open " + want);
    }
    sqlite3_busy_timeout(h, kBusyTimeoutMs);
    try {
      ExecWaiting(h, "PRAGMA journal_mode=WAL");
      Exec(h, "PRAGMA synchronous=NORMAL");
      ExecWaiting(h, "BEGIN IMMEDIATE");
      Exec(h, kSchema);
      Stmt user(h, "INSERT OR IGNORE INTO keys(parent, name, fold) VALUES (2, ?, ?)");
      user.Bind(1, UserSid()).Bind(2, FoldCase(UserSid()));
      user.Step();
      Exec(h, "COMMIT");
    } catch (...) {
      sqlite3_close_v2(h);
      throw;
    }
    db.db_ = h;
    path = want;
    pid = getpid();
  }
};

static Connection& Conn() {
  static Connection* c = new Connection;  // never destroyed: other statics may use the registry at exit
  return *c;
}

LSTATUS Db::Run(const std::function<LSTATUS(Db&)>& fn, const char* begin) {
  Connection& c = Conn();
  std::lock_guard<std::recursive_mutex> guard(c.lock);
  try {
    c.Ensure();
    ExecWaiting(c.db.db_, begin);
  } catch (const RegError& e) {
    return e.code;
  }
  try {
    LSTATUS rc = fn(c.db);
    Exec(c.db.db_, rc == ERROR_SUCCESS ? "COMMIT" : "ROLLBACK");
    return rc;
  } catch (const RegError& e) {
    sqlite3_exec(c.db.db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return e.code;
  } catch (const std::bad_alloc&) {
    sqlite3_exec(c.db.db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return ERROR_OUTOFMEMORY;
  } catch (const std::exception&) {
    sqlite3_exec(c.db.db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return ERROR_INTERNAL_ERROR;
  }
}

LSTATUS Db::Read(const std::function<LSTATUS(Db&)>& fn) { return Run(fn, "BEGIN"); }
LSTATUS Db::Write(const std::function<LSTATUS(Db&)>& fn) { return Run(fn, "BEGIN IMMEDIATE"); }

std::wstring RootName(KeyId root) {
  switch (root) {
    case kMachineRoot: return L"HKEY_LOCAL_MACHINE";
    case kUsersRoot: return L"HKEY_USERS";
    default: return L"HKEY_CLASSES_ROOT";
  }
}

std::optional<KeyId> Db::Child(KeyId parent, const std::wstring& name) {
  Stmt s(db_, "SELECT id FROM keys WHERE parent = ? AND fold = ?");
  s.Bind(1, parent).Bind(2, FoldCase(name));
  if (s.Step()) return s.Int(0);
  return std::nullopt;
}

std::optional<KeyId> Db::Find(KeyId root, const Path& path) {
  KeyId k = root;
  for (const auto& name : path) {
    auto c = Child(k, name);
    if (!c) return std::nullopt;
    k = *c;
  }
  return k;
}

KeyId Db::Create(KeyId root, const Path& path, bool* created) {
  KeyId k = root;
  *created = false;
  if (path.size() > kMaxDepth) throw RegError(ERROR_INVALID_PARAMETER);
  std::optional<std::wstring> full;  // k's full name once a key is missing
  for (const auto& name : path) {
    if (name.empty() || name.size() > kMaxKeyNameChars) throw RegError(ERROR_INVALID_PARAMETER);
    auto c = Child(k, name);
    if (c) {
      k = *c;
      continue;
    }
    // The first missing key checks its parent and the parent's ancestors; below it only the new name can be
    // denied (keeps a deep path linear).
    if (!full) {
      full = FullName(k);
      if (IsDenied(*full)) throw RegError(ERROR_ACCESS_DENIED);
    }
    *full += L"\\" + name;
    Stmt denied(db_, "SELECT 1 FROM denied WHERE path = ?");
    denied.Bind(1, FoldCase(*full));
    if (denied.Step()) throw RegError(ERROR_ACCESS_DENIED);
    Stmt s(db_, "INSERT INTO keys(parent, name, fold, written) VALUES (?, ?, ?, ?)");
    s.Bind(1, k).Bind(2, name).Bind(3, FoldCase(name)).Bind(4, static_cast<int64_t>(time(nullptr)));
    s.Step();
    k = sqlite3_last_insert_rowid(db_);
    *created = true;
  }
  return k;
}

bool Db::Exists(KeyId key) {
  Stmt s(db_, "SELECT 1 FROM keys WHERE id = ?");
  s.Bind(1, key);
  return s.Step();
}

std::optional<KeyId> Db::Parent(KeyId key) {
  Stmt s(db_, "SELECT parent FROM keys WHERE id = ?");
  s.Bind(1, key);
  if (s.Step() && s.Int(0) != 0) return s.Int(0);
  return std::nullopt;
}

std::wstring Db::Name(KeyId key) {
  Stmt s(db_, "SELECT name FROM keys WHERE id = ?");
  s.Bind(1, key);
  return s.Step() ? s.Text(0) : std::wstring();
}

std::wstring Db::FullName(KeyId key) {
  std::wstring out = Name(key);
  for (auto p = Parent(key); p; p = Parent(*p)) out = Name(*p) + L"\\" + out;
  return out;
}

std::optional<Value> Db::GetValue(KeyId key, const std::wstring& name) {
  Stmt s(db_, "SELECT name, type, data FROM vals WHERE key = ? AND fold = ?");
  s.Bind(1, key).Bind(2, FoldCase(name));
  if (s.Step()) return ValueOf(s);
  return std::nullopt;
}

void Db::Touch(KeyId key) {
  Stmt s(db_, "UPDATE keys SET written = ? WHERE id = ?");
  s.Bind(1, static_cast<int64_t>(time(nullptr))).Bind(2, key);
  s.Step();
}

void Db::SetValue(KeyId key, const std::wstring& name, DWORD type, const std::vector<BYTE>& data) {
  if (name.size() > kMaxValueNameChars || data.size() > kMaxDataBytes) throw RegError(ERROR_INVALID_PARAMETER);
  CheckWritable(key);
  // An existing value keeps its place in the enumeration order (and its name's case).
  Stmt s(db_,
         "INSERT INTO vals(key, name, fold, type, data) VALUES (?, ?, ?, ?, ?) "
         "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
  s.Bind(1, key).Bind(2, name).Bind(3, FoldCase(name)).Bind(4, static_cast<int64_t>(type)).Bind(5, data);
  s.Step();
  Touch(key);
}

bool Db::DeleteValue(KeyId key, const std::wstring& name) {
  if (!GetValue(key, name)) return false;
  CheckWritable(key);
  Stmt s(db_, "DELETE FROM vals WHERE key = ? AND fold = ?");
  s.Bind(1, key).Bind(2, FoldCase(name));
  s.Step();
  Touch(key);
  return true;
}

void Db::DeleteKey(KeyId key) {
  // Hive roots (HKEY_USERS\<SID> included) are never deleted.
  if (key <= kClassesRoot || Parent(key) == kUsersRoot) throw RegError(ERROR_ACCESS_DENIED);
  if (SubKeyAt(key, 0)) throw RegError(ERROR_ACCESS_DENIED);
  CheckWritable(key);
  Stmt v(db_, "DELETE FROM vals WHERE key = ?");
  v.Bind(1, key);
  v.Step();
  Stmt k(db_, "DELETE FROM keys WHERE id = ?");
  k.Bind(1, key);
  k.Step();
}

void Db::DeleteTree(KeyId key) {
  CheckWritable(key);
  for (const auto& name : SubKeys(key)) {
    KeyId child = *Child(key, name);
    DeleteTree(child);
    DeleteKey(child);
  }
  Stmt v(db_, "DELETE FROM vals WHERE key = ?");
  v.Bind(1, key);
  v.Step();
  Touch(key);
}

std::optional<std::wstring> Db::SubKeyAt(KeyId key, DWORD index) {
  Stmt s(db_, "SELECT name FROM keys WHERE parent = ? ORDER BY fold LIMIT 1 OFFSET ?");
  s.Bind(1, key).Bind(2, static_cast<int64_t>(index));
  if (s.Step()) return s.Text(0);
  return std::nullopt;
}

std::optional<Value> Db::ValueAt(KeyId key, DWORD index) {
  Stmt s(db_, "SELECT name, type, data FROM vals WHERE key = ? ORDER BY id LIMIT 1 OFFSET ?");
  s.Bind(1, key).Bind(2, static_cast<int64_t>(index));
  if (s.Step()) return ValueOf(s);
  return std::nullopt;
}

std::vector<std::wstring> Db::SubKeys(KeyId key) {
  Stmt s(db_, "SELECT name FROM keys WHERE parent = ? ORDER BY fold");
  s.Bind(1, key);
  std::vector<std::wstring> out;
  while (s.Step()) out.push_back(s.Text(0));
  return out;
}

std::vector<Value> Db::Values(KeyId key) {
  Stmt s(db_, "SELECT name, type, data FROM vals WHERE key = ? ORDER BY id");
  s.Bind(1, key);
  std::vector<Value> out;
  while (s.Step()) out.push_back(ValueOf(s));
  return out;
}

KeyInfo Db::Info(KeyId key) {
  KeyInfo info;
  for (const auto& name : SubKeys(key)) {
    ++info.subKeys;
    info.maxSubKeyChars = std::max<DWORD>(info.maxSubKeyChars, static_cast<DWORD>(name.size()));
  }
  for (const auto& v : Values(key)) {
    ++info.values;
    info.maxValueNameChars = std::max<DWORD>(info.maxValueNameChars, static_cast<DWORD>(v.name.size()));
  }
  Stmt s(db_, "SELECT written FROM keys WHERE id = ?");
  s.Bind(1, key);
  if (s.Step()) info.written = s.Int(0);
  return info;
}

void Db::SetDenied(const std::wstring& fullName, bool denied) {
  Stmt s(db_, denied ? "INSERT OR IGNORE INTO denied(path) VALUES (?)" : "DELETE FROM denied WHERE path = ?");
  s.Bind(1, FoldCase(fullName));
  s.Step();
}

bool Db::IsDenied(const std::wstring& fullName) {
  std::wstring folded = FoldCase(fullName);
  for (size_t end = folded.find(L'\\'); ; end = folded.find(L'\\', end + 1)) {
    Stmt s(db_, "SELECT 1 FROM denied WHERE path = ?");
    s.Bind(1, end == std::wstring::npos ? folded : folded.substr(0, end));
    if (s.Step()) return true;
    if (end == std::wstring::npos) return false;
  }
}

void Db::CheckWritable(KeyId key) {
  if (IsDenied(FullName(key))) throw RegError(ERROR_ACCESS_DENIED);
}

}  // namespace layer::reg
