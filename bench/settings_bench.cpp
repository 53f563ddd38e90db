// Settings reads and pushes.
//
// settings_read: a typed read (boolean, integer and double keys in turn) through the settings
// seam's typed keys, served by the shared settings store, against a lookup of the same keys in
// an unlocked hash map of the same values with the same conversion. Neither side allocates per
// lookup (keys are string views made beforehand), and neither takes a lock (the store reads its
// snapshot without one).
//
// settings_read_8_threads: the same read on 8 threads at once against a map of the same values
// behind a reader lock (a shared lock per read), read the same way on 8 threads: what a store
// that guards its map would cost. Both do 8 reads per iteration. The unlocked plain map read on
// 8 threads is a reference (no ratio): what the machine alone does to a read that shares
// nothing, when 8 threads run at once (fewer free cores, shared cores and caches).
//
// settings_push: a push of kPushedKeys new values and its write, against the bare engine doing
// the same rows in one transaction through one prepared statement on a file of the same kind.
//
// settings_first_store: the first store made in a process (this binary started again), against
// a store made after it in the same process while the first is open, both opening the same
// database of kFirstStoreRows pushed rows, left by an earlier process that ended without
// closing it (as an app ends). Each iteration is a new pair of child processes.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "bench/BenchGoals.h"
#include "foundation/TVXSettingsSeam.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Value.h"
#include "settings/TVXSettings.h"
#include "settings/TVXSettingsValueConversion.h"
#include "settings/TVXStringKeyMap.h"

namespace {

TVX_BENCH_GOAL("settings_read", 2.0);
// The store's snapshot read takes no lock: it reaches at least what the reader lock does.
TVX_BENCH_GOAL("settings_read_8_threads/real_time/threads:8", 1.0);
TVX_BENCH_GOAL("settings_push/real_time", 2.0);
// What a process does once for its first store (libraries started, tables made once) is small
// beside what every store does.
TVX_BENCH_GOAL("settings_first_store/iterations:5/manual_time", 2.0);

namespace keys = tvx::settings;
const tvx::StringKeyMap<tvx::Value>& plainMap() {
  static const auto* map = [] {
    auto* m = new tvx::StringKeyMap<tvx::Value>();
    for (auto& [key, value] : TVXSettingsDefaults()) m->emplace(key, value);
    return m;
  }();
  return *map;
}

// The i-th read of the rotation: two keys of each type, through the typed keys of the seam
// (the way foundation code reads) or the plain map.
inline void settingsReadAt(size_t i) {
  switch (i % 6) {
    case 0: benchmark::DoNotOptimize(tvx::setting(keys::DeeplinkPlusEnabled)); break;
    case 1: benchmark::DoNotOptimize(tvx::setting(keys::JavaScriptTimeoutInterval)); break;
    case 2: benchmark::DoNotOptimize(tvx::setting(keys::CloseButtonColor)); break;
    case 3: benchmark::DoNotOptimize(tvx::setting(keys::EventLoggerBatchRequestEvents)); break;
    case 4: benchmark::DoNotOptimize(tvx::setting(keys::ForceLoadInWebViewDelay)); break;
    default: benchmark::DoNotOptimize(tvx::setting(keys::VideoMaxLoadedPlayer)); break;
  }
}

inline void plainReadAt(const tvx::StringKeyMap<tvx::Value>& map, size_t i) {
  auto value = [&](std::string_view key) -> const tvx::Value& { return map.find(key)->second; };
  switch (i % 6) {
    case 0: benchmark::DoNotOptimize(tvx::settingsBoolValue(value(keys::DeeplinkPlusEnabled))); break;
    case 1: benchmark::DoNotOptimize(tvx::settingsDoubleValue(value(keys::JavaScriptTimeoutInterval))); break;
    case 2: benchmark::DoNotOptimize(tvx::settingsLongLongValue(value(keys::CloseButtonColor))); break;
    case 3: benchmark::DoNotOptimize(tvx::settingsBoolValue(value(keys::EventLoggerBatchRequestEvents))); break;
    case 4: benchmark::DoNotOptimize(tvx::settingsDoubleValue(value(keys::ForceLoadInWebViewDelay))); break;
    default: benchmark::DoNotOptimize(tvx::settingsLongLongValue(value(keys::VideoMaxLoadedPlayer))); break;
  }
}

void settingsRead(benchmark::State& state) {
  tvx::setting(keys::DeeplinkPlusEnabled);  // the shared store exists before timing
  size_t i = 0;
  for (auto _ : state) settingsReadAt(i++);
}

void plainRead(benchmark::State& state) {
  const auto& map = plainMap();
  size_t i = 0;
  for (auto _ : state) plainReadAt(map, i++);
}

void settingsReadEightPerIteration(benchmark::State& state) {
  tvx::setting(keys::DeeplinkPlusEnabled);
  size_t i = static_cast<size_t>(state.thread_index());
  for (auto _ : state) {
    for (int n = 0; n < 8; ++n) settingsReadAt(i++);
  }
}

void plainReadEightPerIteration(benchmark::State& state) {
  const auto& map = plainMap();
  size_t i = static_cast<size_t>(state.thread_index());
  for (auto _ : state) {
    for (int n = 0; n < 8; ++n) plainReadAt(map, i++);
  }
}

std::shared_mutex& plainMapLock() {
  static auto* lock = new std::shared_mutex();
  return *lock;
}

void lockedReadEightPerIteration(benchmark::State& state) {
  const auto& map = plainMap();
  size_t i = static_cast<size_t>(state.thread_index());
  for (auto _ : state) {
    for (int n = 0; n < 8; ++n) {
      std::shared_lock lock(plainMapLock());
      plainReadAt(map, i++);
    }
  }
}

constexpr int kPushedKeys = 9632;

std::vector<std::pair<std::string, std::string>> pushedRows(int64_t round) {
  std::vector<std::pair<std::string, std::string>> rows;
  rows.reserve(kPushedKeys);
  for (int k = 0; k < kPushedKeys; ++k)
    rows.emplace_back("pushed_key_" + std::to_string(k), "value " + std::to_string(round) + "/" + std::to_string(k));
  return rows;
}

void settingsPush(benchmark::State& state) {
  auto settings = TVXSettings::create();
  int64_t round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    tvx::Dictionary entries;
    for (auto& [key, value] : pushedRows(++round)) entries.emplace(std::move(key), std::move(value));
    state.ResumeTiming();
    settings->addEntriesFromDictionary(entries);
    settings->waitForPendingWrites();
  }
}

void sqlitePush(benchmark::State& state) {
  const std::string path = (std::filesystem::path(tvx::Sandbox::applicationSupportPath()) / "bench-push.sqlite").string();
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  sqlite3_exec(db, "pragma journal_mode=wal; create table if not exists t (name text primary key, value text);", nullptr,
               nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "insert or replace into t (name, value) values (?, ?);", -1, &insert, nullptr);
  int64_t round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto rows = pushedRows(++round);
    state.ResumeTiming();
    sqlite3_exec(db, "begin immediate;", nullptr, nullptr, nullptr);
    for (const auto& [name, value] : rows) {
      sqlite3_bind_text(insert, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
      sqlite3_bind_text(insert, 2, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_exec(db, "commit;", nullptr, nullptr, nullptr);
  }
  sqlite3_finalize(insert);
  sqlite3_close(db);
}

constexpr int kFirstStoreRows = 10000;
constexpr const char* kFirstStoreChildVariable = "TVX_SETTINGS_FIRST_STORE_CHILD";

double millisecondsToCreateStore(std::shared_ptr<TVXSettings>* keep) {
  const auto start = std::chrono::steady_clock::now();
  auto settings = TVXSettings::create();
  const double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  benchmark::DoNotOptimize(settings->boolForKey(keys::DeeplinkPlusEnabled));
  if (keep) *keep = settings;
  return elapsed;
}

// In the child: the sandbox named by the variable. "prepare" pushes kFirstStoreRows rows and
// ends as an app does, without closing the store (its journal left as it is); "measure" writes
// the first and the later store's times (ms) to times.txt in the sandbox.
[[noreturn]] void firstStoreChild(const std::string& value) {
  const size_t space = value.find(' ');
  const std::string mode = value.substr(0, space), root = value.substr(space + 1);
  tvx::Sandbox::setRoot(root);
  if (mode == "prepare") {
    auto settings = TVXSettings::create();
    tvx::Dictionary entries;
    for (int k = 0; k < kFirstStoreRows; ++k) entries.emplace("pushed_key_" + std::to_string(k), "value " + std::to_string(k));
    settings->addEntriesFromDictionary(entries);
    settings->waitForPendingWrites();
    std::_Exit(0);
  }
  // The first store stays open, as the shared one does, while the later one is made.
  std::shared_ptr<TVXSettings> firstStore;
  const double first = millisecondsToCreateStore(&firstStore);
  const double later = millisecondsToCreateStore(nullptr);
  std::ofstream(root + "/times.txt") << first << " " << later << "\n";
  std::_Exit(0);
}

bool runFirstStoreChild(const std::string& mode, const std::string& root) {
  const std::string command = std::string(kFirstStoreChildVariable) + "='" + mode + " " + root + "' /proc/" +
                              std::to_string(getpid()) + "/exe --benchmark_filter=^settings_first_store/ >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// Each iteration: a new sandbox whose database a first child fills, then a second child that
// makes its first and later store from it.
void firstStore(benchmark::State& state, bool first) {
  if (const char* value = std::getenv(kFirstStoreChildVariable)) firstStoreChild(value);
  int64_t round = 0;
  for (auto _ : state) {
    const std::string root = tvx::Sandbox::root() + "/first-store-" + std::string(first ? "first-" : "later-") +
                             std::to_string(++round);
    std::filesystem::create_directories(root);
    double firstTime = 0, laterTime = 0;
    if (!runFirstStoreChild("prepare", root) || !runFirstStoreChild("measure", root) ||
        !(std::ifstream(root + "/times.txt") >> firstTime >> laterTime)) {
      state.SkipWithError("no figures from the child processes");
      return;
    }
    state.SetIterationTime((first ? firstTime : laterTime) / 1000);
    std::filesystem::remove_all(root);
  }
}

BENCHMARK(settingsRead)->Name("settings_read/framework");
BENCHMARK(plainRead)->Name("settings_read/baseline");
BENCHMARK(settingsReadEightPerIteration)->Name("settings_read_8_threads/framework")->Threads(8)->UseRealTime();
BENCHMARK(lockedReadEightPerIteration)->Name("settings_read_8_threads/baseline")->Threads(8)->UseRealTime();
BENCHMARK(plainReadEightPerIteration)->Name("settings_read_8_threads/plain_map_reference")->Threads(8)->UseRealTime();
BENCHMARK(settingsPush)->Name("settings_push/framework")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(sqlitePush)->Name("settings_push/baseline")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(firstStore, first, true)->Name("settings_first_store/framework")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK_CAPTURE(firstStore, later, false)->Name("settings_first_store/baseline")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace
