// reg_query_bench: "reg query" of a key with 16000 values as a whole process, beside the sqlite3 shell reading
// the same rows of the same registry.db, in turn (reg, sqlite3, reg, ...); reports the median of each and the
// ratio of the medians.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "layer/registry.h"
#include "layer/text.h"
#include "win/registry.h"

extern char** environ;

namespace {

constexpr int kValues = 16000;
constexpr wchar_t kKey[] = L"SOFTWARE\\RegQueryBench";
// The key's rows as the registry keeps them (keys by parent and folded name, values in the order set).
constexpr char kRows[] =
    "SELECT v.name, v.type, hex(v.data) FROM vals v JOIN keys k ON v.key = k.id JOIN keys s ON k.parent = s.id "
    "WHERE s.parent = 1 AND s.fold = 'software' AND k.fold = 'regquerybench' ORDER BY v.id";

// Runs argv[0] (looked up in PATH) with its output thrown away; the seconds it took, or -1 when it failed.
double RunSeconds(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int status = -1;
  bool started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (!started || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A prefix whose registry holds the key; removed at exit.
struct Prefix {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("reg-query-bench-" + std::to_string(getpid()));
  bool made = false;
  Prefix() {
    std::filesystem::create_directories(dir);
    setenv("TAVRIN_PREFIX", dir.c_str(), 1);
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != 0) return;
    made = true;
    for (int i = 0; i < kValues && made; ++i) {
      std::wstring name = L"Value" + std::to_wstring(i), data = L"data of value number " + std::to_wstring(i);
      made = RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                            static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }
    RegCloseKey(key);
  }
  ~Prefix() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void RegQueryBesideSqlite3(benchmark::State& state) {
  static Prefix prefix;
  if (!prefix.made) {
    state.SkipWithError("cannot fill the registry");
    return;
  }
  std::string key = "HKLM\\" + layer::ToUtf8(kKey);
  std::vector<double> reg, sqlite;
  for (auto _ : state) {
    double ours = RunSeconds({REG_TOOL, "query", key});
    double theirs = RunSeconds({"sqlite3", layer::RegistryDbPath(), kRows});
    if (ours < 0 || theirs < 0) {
      state.SkipWithError(ours < 0 ? "reg query failed" : "sqlite3 failed (package sqlite3)");
      return;
    }
    reg.push_back(ours);
    sqlite.push_back(theirs);
    state.SetIterationTime(ours);
  }
  state.counters["reg_ms"] = Median(reg) * 1000;
  state.counters["sqlite3_ms"] = Median(sqlite) * 1000;
  state.counters["ratio"] = Median(reg) / Median(sqlite);
}

BENCHMARK(RegQueryBesideSqlite3)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace

BENCHMARK_MAIN();
