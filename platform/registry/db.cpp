#include "db.h"

#include <sqlite3.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <utility>

#include "layer/prefix.h"
#include "prefix.h"
#include "text.h"

namespace layer::reg {

namespace {

constexpr int kBusyTimeoutMs = 30000;
constexpr char kRead[] = "BEGIN";  // a write begins IMMEDIATE

const char kSchema[] = R"sql(
CREATE TABLE IF NOT EXISTS keys(
  id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL, name TEXT NOT NULL, fold TEXT NOT NULL,
  written INTEGER NOT NULL DEFAULT 0, UNIQUE(parent, fold));
CREATE TABLE IF NOT EXISTS vals(
  id INTEGER PRIMARY KEY AUTOINCREMENT, key INTEGER NOT NULL, name TEXT NOT NULL, fold TEXT NOT NULL,
  type INTEGER NOT NULL, data BLOB NOT NULL, UNIQUE(key, fold));
CREATE INDEX IF NOT EXISTS vals_by_key ON vals(key);
CREATE TABLE IF NOT EXISTS denied(path TEXT PRIMARY KEY);
INSERT OR IGNORE INTO keys(id, parent, name, fold) VALUES
  (1, 0, 'HKEY_LOCAL_MACHINE', 'hkey_local_machine'),
  (2, 0, 'HKEY_USERS', 'hkey_users'),
  (3, 0, 'HKEY_CLASSES_ROOT', 'hkey_classes_root');
INSERT OR IGNORE INTO keys(parent, name, fold) VALUES (1, 'SOFTWARE', 'software'), (1, 'SYSTEM', 'system');
INSERT OR IGNORE INTO keys(parent, name, fold)
  SELECT id, 'WOW6432Node', 'wow6432node' FROM keys WHERE parent = 1 AND fold = 'software';
)sql";

// The code a failed SQLite call gives the caller: a damaged file is named so, a read-only one refuses writes.
LSTATUS CodeOf(sqlite3* db) {
  switch (sqlite3_errcode(db) & 0xFF) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return ERROR_REGISTRY_CORRUPT;
    case SQLITE_READONLY: return ERROR_ACCESS_DENIED;
    default: return ERROR_CANTWRITE;
  }
}

}  // namespace

// RAII statement; every failure becomes a RegError so the transaction rolls back. Made for a Db, it is one of
// the statements the Db keeps, given back reset at its end.
class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql) : db_(db) { Prepare(sql); }
  Stmt(Db& owner, const char* sql) : db_(owner.db_), owner_(&owner), sql_(sql) {
    sqlite3_stmt*& kept = owner.kept_[sql];
    if (!kept) {
      Prepare(sql);
      return;
    }
    s_ = std::exchange(kept, nullptr);
  }
  ~Stmt() {
    if (owner_) {
      sqlite3_reset(s_);
      sqlite3_clear_bindings(s_);
      auto it = owner_->kept_.find(sql_);
      if (it != owner_->kept_.end() && !it->second) {
        it->second = s_;
        return;
      }
    }
    sqlite3_finalize(s_);
  }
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
    std::wstring out;
    Text(c, &out);
    return out;
  }
  // The same into a buffer kept between rows.
  void Text(int c, std::wstring* out) {
    const char* t = reinterpret_cast<const char*>(sqlite3_column_text(s_, c));
    out->clear();
    if (t) AppendFromUtf8(std::string_view(t, sqlite3_column_bytes(s_, c)), *out);
  }
  void Blob(int c, std::vector<BYTE>* out) {
    auto* p = static_cast<const BYTE*>(sqlite3_column_blob(s_, c));
    if (p) out->assign(p, p + sqlite3_column_bytes(s_, c));
    else out->clear();
  }

 private:
  Stmt& Check(int rc) {
    if (rc != SQLITE_OK) Fail();
    return *this;
  }
  void Prepare(const char* sql) {
    if (sqlite3_prepare_v3(db_, sql, -1, owner_ ? SQLITE_PREPARE_PERSISTENT : 0, &s_, nullptr) != SQLITE_OK) Fail();
  }
  [[noreturn]] void Fail() { throw RegError(CodeOf(db_), sqlite3_errmsg(db_)); }
  sqlite3* db_;
  Db* owner_ = nullptr;
  const char* sql_ = nullptr;
  sqlite3_stmt* s_ = nullptr;
};

namespace {

void Exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string what = err ? err : "sqlite";
    sqlite3_free(err);
    throw RegError(CodeOf(db), what);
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
      throw RegError(CodeOf(db), sqlite3_errmsg(db));
    if (sqlite3_get_autocommit(db) == 0) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    usleep(10000);
  }
}

// A row's name, type and data (columns 0 to 2) into v, whose buffers it reuses.
void ReadValue(Stmt& s, Value* v) {
  s.Text(0, &v->name);
  v->type = static_cast<DWORD>(s.Int(1));
  s.Blob(2, &v->data);
}

Value ValueOf(Stmt& s) {
  Value v;
  ReadValue(s, &v);
  return v;
}

// SQLite takes a file too short for its header for a new, empty database and would write over it: such a file,
// or one without SQLite's mark, is damaged. (A file shorter than the pages its header counts SQLite itself
// reports as damaged, at the first read.)
bool LooksDamaged(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;  // SQLite reports what keeps it from opening
  char header[100] = {};
  bool whole = pread(fd, header, sizeof header, 0) == ssize_t(sizeof header);
  close(fd);
  return !whole || std::memcmp(header, "SQLite format 3", 16) != 0;
}

// The tables every registry has; a complete one (writable) also has the index and the user's key.
bool HasTables(sqlite3* h, bool complete) {
  Stmt s(h,
         "SELECT (SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('keys', 'vals', 'denied')) = 3 "
         "AND (? OR ((SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = 'vals_by_key') = 1 "
         "AND EXISTS(SELECT 1 FROM keys WHERE parent = 2 AND fold = ?)))");
  s.Bind(1, int64_t(!complete)).Bind(2, FoldCase(UserSid()));
  return s.Step() && s.Int(0) == 1;
}

void MakeSchema(sqlite3* h) {
  ExecWaiting(h, "BEGIN IMMEDIATE");
  Exec(h, kSchema);
  Stmt user(h, "INSERT OR IGNORE INTO keys(parent, name, fold) VALUES (2, ?, ?)");
  user.Bind(1, UserSid()).Bind(2, FoldCase(UserSid()));
  user.Step();
  Exec(h, "COMMIT");
}

// A path inside a file: URI ("%", "?" and "#" escaped).
std::string UriPath(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == '%' || c == '?' || c == '#') {
      char hex[4];
      snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

sqlite3* OpenFile(const std::string& path, int flags) {
  sqlite3* h = nullptr;
  // The process's lock (Connection::lock) serializes every use of a connection: SQLite's own are not needed.
  if (sqlite3_open_v2(path.c_str(), &h, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    sqlite3_close_v2(h);
    throw RegError(ERROR_CANTOPEN, "cannot open " + path);
  }
  sqlite3_busy_timeout(h, kBusyTimeoutMs);
  return h;
}

// A new database is made whole under another name and then linked into place, so that no process ever sees
// a registry.db without its schema (an empty file is a damaged one). Another process may link first.
void CreateDatabase(const std::string& path) {
  std::string fresh = path + ".new-" + std::to_string(getpid());
  unlink(fresh.c_str());
  CreatePrivateFile(fresh);  // its log files take its mode
  sqlite3* h = OpenFile(fresh, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  try {
    ExecWaiting(h, "PRAGMA journal_mode=WAL");
    MakeSchema(h);
  } catch (...) {
    sqlite3_close_v2(h);
    unlink(fresh.c_str());
    throw;
  }
  sqlite3_close_v2(h);  // the last connection: the file holds everything, and stays in WAL mode
  int linked = link(fresh.c_str(), path.c_str());
  int error = errno;
  unlink(fresh.c_str());
  if (linked != 0 && error != EEXIST) throw RegError(ERROR_CANTWRITE, "cannot create " + path);
}

}  // namespace

// One connection per process, reopened for another prefix or in a forked child.
struct Connection {
  std::recursive_mutex lock;
  Db db;
  std::string prefix;      // whose registry.db is open
  bool inherited = false;  // through fork: set in the child

  void Ensure() {
    const std::string& current = PrefixDir();
    if (db.db_ && prefix == current && !inherited) return;
    if (db.db_) db.Close(inherited);
    inherited = false;
    mkdir(current.c_str(), kPrivateFolderMode);
    std::string want = current + "/registry.db";
    if (access(want.c_str(), F_OK) != 0 && errno == ENOENT) CreateDatabase(want);
    if (LooksDamaged(want)) throw RegError(ERROR_REGISTRY_CORRUPT, want + " is damaged");
    sqlite3* h = Open(want);
    db.db_ = h;
    ++db.commits_;  // a new connection: no cursor of the last one goes on
    prefix = current;
  }

  // What was committed goes into registry.db itself at the end of the process, so that the file alone holds
  // the registry (the connection stays open: other statics may use the registry at exit).
  static void CheckpointAtExit();

  // Reads work on a file this process may not write, or in a folder it may not write (where the write-ahead
  // log cannot be made): no write at all when the schema is complete, and without the means to share the log
  // the file is read as it is.
  static sqlite3* Open(const std::string& file) {
    std::string folder = file.substr(0, file.rfind('/'));
    bool writable = access(file.c_str(), W_OK) == 0 && access(folder.c_str(), W_OK) == 0;
    sqlite3* h = OpenFile(file, writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY);
    try {
      if (writable) {
        ExecWaiting(h, "PRAGMA journal_mode=WAL");
        Exec(h, "PRAGMA synchronous=NORMAL");
      }
      bool ready;
      try {
        ready = HasTables(h, writable);
      } catch (const RegError& e) {
        if (writable || e.code == ERROR_REGISTRY_CORRUPT) throw;
        sqlite3_close_v2(h);
        h = nullptr;
        h = OpenFile("file:" + UriPath(file) + "?immutable=1", SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
        ready = HasTables(h, false);
      }
      if (!ready && !writable) throw RegError(ERROR_REGISTRY_CORRUPT, file + " holds no registry");
      if (!ready) MakeSchema(h);
    } catch (...) {
      sqlite3_close_v2(h);
      throw;
    }
    return h;
  }
};

static Connection& Conn() {
  static Connection* c = [] {
    // Page caches grow page by page: the registry's few pages need no bulk allocation up front (by default
    // 20 pages for each database file, the temporary one included). Refused once SQLite runs; harmless.
    sqlite3_config(SQLITE_CONFIG_PAGECACHE, static_cast<void*>(nullptr), 0, 0);
    // No one reads SQLite's memory figures: its allocations need not count them under a lock.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    std::atexit(Connection::CheckpointAtExit);
    pthread_atfork(nullptr, nullptr, [] { Conn().inherited = true; });
    return new Connection;  // never destroyed: other statics may use the registry at exit
  }();
  return *c;
}

void Connection::CheckpointAtExit() {
  Connection& c = Conn();
  if (!c.lock.try_lock()) return;  // another thread is inside a call: the log keeps it all the same
  if (c.db.db_ && !c.inherited) {
    c.db.EndWalk();
    sqlite3_wal_checkpoint_v2(c.db.db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  }
  c.lock.unlock();
}

void Db::Close(bool inherited) {
  // What a forked child inherited belongs to its parent: the child neither uses nor closes it.
  if (!inherited) {
    for (const auto& kept : kept_) sqlite3_finalize(kept.second);
    sqlite3_close_v2(db_);  // ends an open walk's transaction too
  }
  kept_.clear();
  walk_.reset();
  db_ = nullptr;
}

void Db::EndWalk() {
  if (!walk_) return;
  walk_.reset();
  if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Db::EndWalks(HKEY key) {
  Connection& c = Conn();
  std::lock_guard<std::recursive_mutex> guard(c.lock);
  if (c.db.walk_ && c.db.walk_->key == key) c.db.EndWalk();
}

LSTATUS Db::Run(const std::function<LSTATUS(Db&)>& fn, const char* begin, const WalkStep* step) {
  Connection& c = Conn();
  std::lock_guard<std::recursive_mutex> guard(c.lock);
  try {
    c.Ensure();
    const std::optional<WalkStep>& open = c.db.walk_;
    bool goesOn = step && open && open->key == step->key && open->values == step->values &&
                  open->index == step->index;
    if (!goesOn) {
      c.db.EndWalk();
      c.db.dataVersion_.reset();
      ExecWaiting(c.db.db_, begin);
    }
    c.db.walk_.reset();
  } catch (const RegError& e) {
    return e.code;
  }
  try {
    LSTATUS rc = fn(c.db);
    if (step && rc == ERROR_SUCCESS) {
      c.db.walk_ = WalkStep{step->key, step->values, step->index + 1};
      return rc;
    }
    Exec(c.db.db_, rc == ERROR_SUCCESS ? "COMMIT" : "ROLLBACK");
    if (rc == ERROR_SUCCESS && begin != kRead) ++c.db.commits_;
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

LSTATUS Db::Read(const std::function<LSTATUS(Db&)>& fn) { return Run(fn, kRead, nullptr); }
LSTATUS Db::Write(const std::function<LSTATUS(Db&)>& fn) { return Run(fn, "BEGIN IMMEDIATE", nullptr); }
LSTATUS Db::Step(const WalkStep& step, const std::function<LSTATUS(Db&)>& fn) { return Run(fn, kRead, &step); }

std::wstring RootName(KeyId root) {
  switch (root) {
    case kMachineRoot: return L"HKEY_LOCAL_MACHINE";
    case kUsersRoot: return L"HKEY_USERS";
    default: return L"HKEY_CLASSES_ROOT";
  }
}

std::optional<KeyId> Db::Child(KeyId parent, const std::wstring& name) {
  Stmt s(*this, "SELECT id FROM keys WHERE parent = ? AND fold = ?");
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
    Stmt denied(*this, "SELECT 1 FROM denied WHERE path = ?");
    denied.Bind(1, FoldCase(*full));
    if (denied.Step()) throw RegError(ERROR_ACCESS_DENIED);
    Stmt s(*this, "INSERT INTO keys(parent, name, fold, written) VALUES (?, ?, ?, ?)");
    s.Bind(1, k).Bind(2, name).Bind(3, FoldCase(name)).Bind(4, static_cast<int64_t>(time(nullptr)));
    s.Step();
    k = sqlite3_last_insert_rowid(db_);
    *created = true;
  }
  return k;
}

bool Db::Exists(KeyId key) {
  Stmt s(*this, "SELECT 1 FROM keys WHERE id = ?");
  s.Bind(1, key);
  return s.Step();
}

std::optional<KeyId> Db::Parent(KeyId key) {
  Stmt s(*this, "SELECT parent FROM keys WHERE id = ?");
  s.Bind(1, key);
  if (s.Step() && s.Int(0) != 0) return s.Int(0);
  return std::nullopt;
}

std::wstring Db::Name(KeyId key) {
  Stmt s(*this, "SELECT name FROM keys WHERE id = ?");
  s.Bind(1, key);
  return s.Step() ? s.Text(0) : std::wstring();
}

std::wstring Db::FullName(KeyId key) {
  std::wstring out = Name(key);
  for (auto p = Parent(key); p; p = Parent(*p)) out = Name(*p) + L"\\" + out;
  return out;
}

std::optional<Value> Db::GetValue(KeyId key, const std::wstring& name) {
  Stmt s(*this, "SELECT name, type, data FROM vals WHERE key = ? AND fold = ?");
  s.Bind(1, key).Bind(2, FoldCase(name));
  if (s.Step()) return ValueOf(s);
  return std::nullopt;
}

void Db::Touch(KeyId key) {
  Stmt s(*this, "UPDATE keys SET written = ? WHERE id = ?");
  s.Bind(1, static_cast<int64_t>(time(nullptr))).Bind(2, key);
  s.Step();
}

void Db::SetValue(KeyId key, const std::wstring& name, DWORD type, const std::vector<BYTE>& data) {
  if (name.size() > kMaxValueNameChars || data.size() > kMaxDataBytes) throw RegError(ERROR_INVALID_PARAMETER);
  CheckWritable(key);
  // An existing value keeps its place in the enumeration order (and its name's case).
  Stmt s(*this,
         "INSERT INTO vals(key, name, fold, type, data) VALUES (?, ?, ?, ?, ?) "
         "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
  s.Bind(1, key).Bind(2, name).Bind(3, FoldCase(name)).Bind(4, static_cast<int64_t>(type)).Bind(5, data);
  s.Step();
  Touch(key);
}

bool Db::DeleteValue(KeyId key, const std::wstring& name) {
  if (!GetValue(key, name)) return false;
  CheckWritable(key);
  Stmt s(*this, "DELETE FROM vals WHERE key = ? AND fold = ?");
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
  Stmt v(*this, "DELETE FROM vals WHERE key = ?");
  v.Bind(1, key);
  v.Step();
  Stmt k(*this, "DELETE FROM keys WHERE id = ?");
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
  Stmt v(*this, "DELETE FROM vals WHERE key = ?");
  v.Bind(1, key);
  v.Step();
  Touch(key);
}

int64_t Db::DataVersion() {
  if (!dataVersion_) {
    Stmt s(*this, "PRAGMA data_version");  // changes when another process has committed since
    if (!s.Step()) throw RegError(ERROR_CANTREAD, "no data version");
    dataVersion_ = s.Int(0);
  }
  return *dataVersion_;
}

bool Db::Continues(const Cursor& c, KeyId key, DWORD index) {
  if (!c.set || c.key != key || c.next != index || index == 0 || c.commits != commits_) return false;
  return DataVersion() == c.dataVersion;
}

void Db::Remember(Cursor* c, KeyId key, DWORD index) {
  c->set = true;
  c->dataVersion = DataVersion();
  c->commits = commits_;
  c->key = key;
  c->next = index + 1;
}

std::optional<std::wstring> Db::SubKeyAt(KeyId key, DWORD index, Cursor* cursor) {
  bool next = cursor && Continues(*cursor, key, index);
  Stmt s(*this, next ? "SELECT name, fold FROM keys WHERE parent = ? AND fold > ? ORDER BY fold LIMIT 1"
                   : "SELECT name, fold FROM keys WHERE parent = ? ORDER BY fold LIMIT 1 OFFSET ?");
  s.Bind(1, key);
  if (next) s.Bind(2, cursor->lastFold);
  else s.Bind(2, static_cast<int64_t>(index));
  if (!s.Step()) return std::nullopt;
  if (cursor) {
    Remember(cursor, key, index);
    cursor->lastFold = s.Text(1);
  }
  return s.Text(0);
}

const Value* Db::ValueAt(KeyId key, DWORD index, Cursor* cursor) {
  bool next = cursor && Continues(*cursor, key, index);
  Stmt s(*this, next ? "SELECT name, type, data, id FROM vals WHERE key = ? AND id > ? ORDER BY id LIMIT 1"
                   : "SELECT name, type, data, id FROM vals WHERE key = ? ORDER BY id LIMIT 1 OFFSET ?");
  s.Bind(1, key).Bind(2, next ? cursor->lastId : static_cast<int64_t>(index));
  if (!s.Step()) return nullptr;
  if (cursor) {
    Remember(cursor, key, index);
    cursor->lastId = s.Int(3);
  }
  ReadValue(s, &row_);
  return &row_;
}

int64_t Db::Written(KeyId key) {
  Stmt s(*this, "SELECT written FROM keys WHERE id = ?");
  s.Bind(1, key);
  return s.Step() ? s.Int(0) : 0;
}

std::vector<std::wstring> Db::SubKeys(KeyId key) {
  Stmt s(*this, "SELECT name FROM keys WHERE parent = ? ORDER BY fold");
  s.Bind(1, key);
  std::vector<std::wstring> out;
  while (s.Step()) out.push_back(s.Text(0));
  return out;
}

std::vector<Value> Db::Values(KeyId key) {
  Stmt s(*this, "SELECT name, type, data FROM vals WHERE key = ? ORDER BY id");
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
  info.written = Written(key);
  return info;
}

std::vector<std::string> Db::Problems(bool full) {
  Stmt s(*this, full ? "PRAGMA integrity_check" : "PRAGMA quick_check");
  std::vector<std::string> out;
  while (s.Step()) {
    std::string line = ToUtf8(s.Text(0));
    if (line != "ok") out.push_back(line);
  }
  return out;
}

void Db::SetDenied(const std::wstring& fullName, bool denied) {
  Stmt s(*this, denied ? "INSERT OR IGNORE INTO denied(path) VALUES (?)" : "DELETE FROM denied WHERE path = ?");
  s.Bind(1, FoldCase(fullName));
  s.Step();
}

bool Db::IsDenied(const std::wstring& fullName) {
  std::wstring folded = FoldCase(fullName);
  for (size_t end = folded.find(L'\\'); ; end = folded.find(L'\\', end + 1)) {
    Stmt s(*this, "SELECT 1 FROM denied WHERE path = ?");
    s.Bind(1, end == std::wstring::npos ? folded : folded.substr(0, end));
    if (s.Step()) return true;
    if (end == std::wstring::npos) return false;
  }
}

void Db::CheckWritable(KeyId key) {
  if (IsDenied(FullName(key))) throw RegError(ERROR_ACCESS_DENIED);
}

}  // namespace layer::reg
