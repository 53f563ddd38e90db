// Test entry: the test thread is the main thread, as in a host app.
#include <gtest/gtest.h>

#include "platform/foundation/RunLoop.h"

int main(int argc, char** argv) {
  tvx::RunLoop::designateMainThread();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
