/*
 * Gives each test its own temporary folder, Info.plist and reset platform state, then undoes this
 * at the end. The plist is kept both as a dictionary and as a file, and each change rewrites the
 * whole file and reloads the main bundle from it. The waiting helpers drive the shared main run
 * loop and clock, with limits measured on the steady clock so that mock time cannot stretch them.
 */
#include "testing/PlatformTest.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/ResetHooks.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"

namespace tvx::testing {

tvx::Dictionary PlatformTest::defaultInfoPlist() {
  return tvx::Dictionary{
      {"CFBundleIdentifier", kTestBundleIdentifier},
      {"CFBundleName", "TestApp"},
      {"CFBundleDisplayName", "Test App"},
      {"CFBundleShortVersionString", "1.0"},
      {"CFBundleVersion", "1"},
      {"TVXApplicationIdentifier", kTestApplicationIdentifier},
      // The SDK starts itself at launch; a test's launch must not leave that work running past
      // its end, so only the start-up tests (testing/StartupTest.h) let it run.
      {"TVXDelayInitialization", true},
  };
}

void PlatformTest::SetUp() {
  tvx::RunLoop::designateMainThread();
  std::string pattern = (std::filesystem::temp_directory_path() / "tvx-test-XXXXXX").string();
  // mkdtemp overwrites the six X characters in place, so it needs the writable buffer of a
  // std::string.
  char* made = mkdtemp(pattern.data());
  ASSERT_NE(made, nullptr);
  sandbox_ = made;
  // The root and the Bundle folder must exist before writeInfoPlist() stores the file there.
  tvx::Sandbox::setRoot(sandbox_);
  std::filesystem::create_directories(sandbox_ + "/Bundle");
  infoPlistPath_ = sandbox_ + "/Bundle/Info.plist";
  tvx::FileManager::setExcludedFromBackupFailsForTesting(false);
  writeInfoPlist(defaultInfoPlist());
  tvx::UserDefaults::resetForTesting();
  tvx::Device::resetForTesting();
  tvx::Locale::resetForTesting();
  tvx::ProcessInfo::resetForTesting();
  tvx::runResetHooks();
  tvx::startConsoleCapture();
}

void PlatformTest::TearDown() {
  // Blocks still queued run first, while the sandbox, the clock mode and console capture are as
  // the test left them.
  drainMainQueue();
  tvx::UserDefaults::resetForTesting();  // pending writes land before the sandbox goes
  tvx::Clock::shared().useRealTime();
  tvx::stopConsoleCapture();
  tvx::FileManager::setExcludedFromBackupFailsForTesting(false);
  // TearDown also runs after a failed SetUp, when sandbox_ may be empty. Setting TVX_KEEP_SANDBOX
  // to any value keeps the folder for inspection.
  if (!std::getenv("TVX_KEEP_SANDBOX") && !sandbox_.empty()) {
    std::error_code ec;
    // The error_code overload reports failure without throwing, so a failed removal does not fail
    // the test.
    std::filesystem::remove_all(sandbox_, ec);
  }
}

void PlatformTest::writeInfoPlist(const tvx::Dictionary& info) {
  info_ = info;
  auto text = tvx::writeJSON(tvx::Value(info_), {.pretty = true});
  ASSERT_TRUE(text.has_value());
  ASSERT_TRUE(tvx::FileManager::defaultManager()->writeData(tvx::Data::fromString(*text), infoPlistPath_));
  ASSERT_TRUE(tvx::Bundle::loadMainInfoPlist(infoPlistPath_));
}

void PlatformTest::setInfoPlistValue(const std::string& key, tvx::Value value) {
  // Edits a copy; info_ itself changes only in writeInfoPlist().
  tvx::Dictionary info = info_;
  if (value.isNull()) {
    info.erase(key);
  } else {
    info.insert_or_assign(key, std::move(value));
  }
  writeInfoPlist(info);
}

std::string PlatformTest::consoleOutput() const { return tvx::consoleCapturedOutput(); }

void PlatformTest::clearConsoleOutput() { tvx::clearConsoleCapture(); }

void PlatformTest::useMockTime() { tvx::Clock::shared().useMockTime(); }

void PlatformTest::advance(double seconds) { tvx::Clock::shared().advance(seconds); }

bool PlatformTest::runUntil(const std::function<bool()>& predicate, double timeoutSeconds) {
  return tvx::RunLoop::main().runUntil(predicate, timeoutSeconds);
}

bool PlatformTest::pumpUntil(const std::function<bool()>& done, double realSeconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
  // The predicate is tested before the deadline, so a condition that already holds succeeds
  // without moving the clock. Each round adds 0.05 s of mock time and waits at most 0.005 s for
  // the predicate: a timer 1 s ahead comes due after about 20 rounds.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    advance(0.05);
    runUntil(done, 0.005);
  }
  return true;
}

void PlatformTest::drainMainQueue() { tvx::RunLoop::main().drain(); }

bool PlatformTest::runUntilIdle(double timeoutSeconds) {
  auto& loop = tvx::RunLoop::main();
  auto& clock = tvx::Clock::shared();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  for (;;) {
    // Read before draining, so that work which starts and finishes during this pass still shows up
    // as a changed count. Empty queues alone would not prove idleness, since a finished block may
    // have queued another one elsewhere.
    const uint64_t before = tvx::dispatchActivityCount();
    loop.drain();
    if (loop.pendingCount() == 0 && tvx::dispatchPoolPendingCount() == 0 && clock.dueEntryCount() == 0 &&
        tvx::dispatchActivityCount() == before) {
      return true;
    }
    const double remaining = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
    // Under mock time the entries due are fired by drain(); under real time by the clock's thread.
    const bool mock = clock.isMockTime();
    // The main queue is left out of this condition because the next pass drains it. If the pool is
    // already empty, the wait succeeds and the loop checks again; the remaining time shrinks each
    // pass, which ends work that keeps requeuing itself.
    if (remaining <= 0 ||
        !loop.runUntil([&] { return tvx::dispatchPoolPendingCount() == 0 && (mock || clock.dueEntryCount() == 0); },
                       remaining)) {
      ADD_FAILURE() << "work still pending after " << timeoutSeconds << " s: " << loop.pendingCount()
                    << " main-queue blocks, " << tvx::dispatchPoolPendingCount() << " pool blocks, "
                    << clock.dueEntryCount() << " clock entries due";
      return false;
    }
  }
}

}  // namespace tvx::testing
