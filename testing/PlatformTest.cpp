#include "testing/PlatformTest.h"

#include <cstdlib>
#include <filesystem>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"

namespace tvx::testing {

void PlatformTest::SetUp() {
  tvx::RunLoop::designateMainThread();
  std::string pattern = (std::filesystem::temp_directory_path() / "tvx-test-XXXXXX").string();
  char* made = mkdtemp(pattern.data());
  ASSERT_NE(made, nullptr);
  sandbox_ = made;
}

void PlatformTest::TearDown() {
  drainMainQueue();
  if (!std::getenv("TVX_KEEP_SANDBOX") && !sandbox_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(sandbox_, ec);
  }
}

void PlatformTest::useMockTime() { tvx::Clock::shared().useMockTime(); }

void PlatformTest::advance(double seconds) { tvx::Clock::shared().advance(seconds); }

bool PlatformTest::runUntil(const std::function<bool()>& predicate, double timeoutSeconds) {
  return tvx::RunLoop::main().runUntil(predicate, timeoutSeconds);
}

void PlatformTest::drainMainQueue() { tvx::RunLoop::main().drain(); }

}  // namespace tvx::testing
