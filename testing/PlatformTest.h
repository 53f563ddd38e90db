// Base fixture of the tests: each test gets a fresh sandbox folder, runs on the main thread
// and may switch the platform clock to mock time. Test thread only.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace tvx::testing {

class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Mock time for the rest of the test; advance() fires due timers and drains the main queue.
  void useMockTime();
  void advance(double seconds);

  // Pumps the main run loop until the predicate holds (real-time limit). False on time-out.
  bool runUntil(const std::function<bool()>& predicate, double timeoutSeconds = 10.0);
  // Runs everything now queued on the main queue.
  void drainMainQueue();

  // The sandbox root of this test (a new folder under the system's temporary directory).
  const std::string& sandboxPath() const { return sandbox_; }

 private:
  std::string sandbox_;
};

}  // namespace tvx::testing
