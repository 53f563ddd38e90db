// Base fixture of the tests: each test gets a fresh sandbox folder set as the sandbox root
// (with its standard folders), a default Info.plist (valid TVXApplicationIdentifier, bundle
// identifier "com.tavrix.testapp", TVXDelayInitialization true), empty user defaults, the
// default device and locale, captured console output, runs on the main thread and may switch
// the platform clock to mock time (real time is restored in TearDown). Test thread only.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/foundation/Value.h"

namespace tvx::testing {

inline constexpr const char* kTestApplicationIdentifier = "vt-app-pid-3940256099942544~1458002511";
inline constexpr const char* kTestBundleIdentifier = "com.tavrix.testapp";

// Sanitizer builds run several times slower; heavy tests scale their load down there.
// (GCC names the sanitizers by macros, clang answers __has_feature.)
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TVX_TESTING_SANITIZED_BUILD 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(TVX_TESTING_SANITIZED_BUILD)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif

class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Mock time for the rest of the test; advance() fires due timers and drains the main queue.
  void useMockTime();
  void advance(double seconds);

  // Pumps the main run loop until the predicate holds (real-time limit). False on time-out.
  bool runUntil(const std::function<bool()>& predicate, double timeoutSeconds = 10.0);
  // Under mock time: moves the clock on in small steps (0.05 s) while bytes arrive in real time,
  // until the predicate holds. False after `realSeconds` of real time.
  bool pumpUntil(const std::function<bool()>& done, double realSeconds = 20);
  // Runs everything now queued on the main queue (and, under mock time, clock entries due now).
  void drainMainQueue();
  // Runs until all work is done: drains the main queue, fires the clock entries due now and
  // waits for every queue of the worker pool to empty, again and again until all of it stays
  // empty. Work that waits on the network or on a later clock deadline is not waited for.
  // Fails the test and answers false when work is still pending after `timeoutSeconds` of
  // real time.
  bool runUntilIdle(double timeoutSeconds = 10.0);

  // The sandbox root of this test (a new folder under the system's temporary directory).
  const std::string& sandboxPath() const { return sandbox_; }
  // The Info.plist file of this test's main bundle (JSON).
  const std::string& infoPlistPath() const { return infoPlistPath_; }
  // The values written to the default Info.plist.
  static tvx::Dictionary defaultInfoPlist();
  // Rewrites the Info.plist file with `info` and loads it into the main bundle.
  void writeInfoPlist(const tvx::Dictionary& info);
  // Sets one Info.plist value (null removes it), rewriting the file.
  void setInfoPlistValue(const std::string& key, tvx::Value value);

  // Everything written with tvx::consoleLog since SetUp (or the last clear).
  std::string consoleOutput() const;
  void clearConsoleOutput();

 private:
  std::string sandbox_;
  std::string infoPlistPath_;
  tvx::Dictionary info_;
};

}  // namespace tvx::testing
