/*
 * Checks that an operation completes once, off the caller's thread, whether the finish block or
 * the time-out decides. Each test passes a completion block from recordInto, starts the operation,
 * and calls settleGlobalQueue before reading the Completion, because completions arrive on the
 * global queue. Tests that depend on the time-out switch to mock time first and move it with
 * advance.
 */
#include "foundation/TVXOperation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/TVXErrors.h"
#include "testing/PlatformTest.h"

namespace {

using tvx::Value;

class TVXOperationTest : public tvx::testing::PlatformTest {
 protected:
  // Waits until the work queued on the default global queue (time-out steps, completions) ran.
  void settleGlobalQueue() { tvx::DispatchQueue::global(tvx::QoS::Default)->waitUntilIdle(); }

  struct Completion {
    std::atomic<int> count{0};
    std::atomic<bool> onCallerThread{false};
    Value result;
    tvx::ErrorRef error;
  };

  TVXOperation::CompletionBlock recordInto(const std::shared_ptr<Completion>& c) {
    // Taken when recordInto is called, on the test's own thread, so the comparison in the block
    // shows whether the completion ran there.
    auto caller = std::this_thread::get_id();
    return [c, caller](Value result, tvx::ErrorRef error) {
      c->result = std::move(result);
      c->error = std::move(error);
      c->onCallerThread = std::this_thread::get_id() == caller;
      // Raised last, after the result and error are stored.
      ++c->count;
    };
  }
};

TEST_F(TVXOperationTest, SynchronousFinishCompletesOnAGlobalQueue) {
  auto c = std::make_shared<Completion>();
  int runs = 0;
  auto op = TVXOperation::create("sync", 10, [&](TVXOperation::FinishBlock finish) {
    ++runs;
    finish("first", nullptr);
    // Carries a different result and an error, so the checks below would show if the second call
    // had replaced the first.
    finish("second", TVXErrorWithInternalCodeAndDescription(3));
  }, recordInto(c));
  op->start();
  // The second start must not run the block again, hence runs stays 1.
  op->start();
  settleGlobalQueue();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(c->count, 1);
  EXPECT_FALSE(c->onCallerThread);
  EXPECT_EQ(c->result, Value("first"));
  EXPECT_FALSE(c->error);
  EXPECT_EQ(op->result(), Value("first"));
}

TEST_F(TVXOperationTest, TimeOutDecidesAndALaterFinishIsIgnored) {
  useMockTime();
  auto c = std::make_shared<Completion>();
  TVXOperation::FinishBlock finish;
  auto op = TVXOperation::create("com.tavrix.morvik.n.render-ad", 0.1,
                                 [&](TVXOperation::FinishBlock f) { finish = std::move(f); }, recordInto(c));
  op->start();
  advance(0.1);
  settleGlobalQueue();
  ASSERT_EQ(c->count, 1);
  EXPECT_TRUE(c->result.isNull());
  ASSERT_TRUE(c->error);
  EXPECT_EQ(c->error->domain(), "com.tavrix.morvik.internal");
  EXPECT_EQ(c->error->code(), 17);
  EXPECT_EQ(c->error->localizedDescription(),
            "Operation timed out. Name: com.tavrix.morvik.n.render-ad, timeout: 0.1 seconds.");
  // The completion block and the operation are handed the same timeoutError.
  EXPECT_EQ(op->error(), c->error);
  advance(0.4);
  // The outcome is already decided, so this call returns before it touches the result or the
  // group.
  finish("late", nullptr);
  settleGlobalQueue();
  EXPECT_EQ(c->count, 1);
  EXPECT_TRUE(op->result().isNull());
}

TEST_F(TVXOperationTest, WithoutTimeLimitWaitsForTheFinishForEver) {
  useMockTime();
  auto c = std::make_shared<Completion>();
  TVXOperation::FinishBlock finish;
  // A timeout of 0 arms no timer, so even a jump of 1e6 seconds completes nothing.
  auto op = TVXOperation::create("wait", 0, [&](TVXOperation::FinishBlock f) { finish = std::move(f); }, recordInto(c));
  op->start();
  advance(1e6);
  settleGlobalQueue();
  EXPECT_EQ(c->count, 0);
  // The operation may go; the finish block still completes it.
  op.reset();
  // The finish block owns the outcome and the group but holds the operation weakly, so the
  // completion still gets its result after op is reset.
  finish(Value::dictionary({{"k", 1}}), nullptr);
  settleGlobalQueue();
  EXPECT_EQ(c->count, 1);
  EXPECT_EQ(c->result["k"], Value(1));
}

TEST_F(TVXOperationTest, NeverStartedOrWithoutCompletion) {
  auto c = std::make_shared<Completion>();
  bool ran = false;
  auto idle = TVXOperation::create("idle", 0.01, [&](TVXOperation::FinishBlock) { ran = true; }, recordInto(c));
  // Has no completion block, so the outcome can be seen only through result().
  auto silent = TVXOperation::create("silent", 0, [](TVXOperation::FinishBlock f) { f(1, nullptr); }, nullptr);
  silent->start();
  settleGlobalQueue();
  EXPECT_FALSE(ran);
  EXPECT_EQ(c->count, 0);
  EXPECT_EQ(silent->result(), Value(1));
}

TEST_F(TVXOperationTest, FinishRacingTheTimeOutDecidesExactlyOnce) {
  useMockTime();
  constexpr int kRounds = 200;
  std::vector<std::shared_ptr<Completion>> completions;
  for (int i = 0; i < kRounds; ++i) {
    auto c = std::make_shared<Completion>();
    completions.push_back(c);
    TVXOperation::FinishBlock finish;
    auto op = TVXOperation::create("race", 1, [&](TVXOperation::FinishBlock f) { finish = std::move(f); }, recordInto(c));
    op->start();
    // The time-out step runs on a global queue while another thread calls the finish block.
    std::thread finisher([finish] { finish("finished", nullptr); });
    advance(1);
    // Joined before settling, so both contenders have had their turn when the count is checked.
    finisher.join();
    settleGlobalQueue();
    ASSERT_EQ(c->count, 1) << "round " << i;
    // Either side may win a round. The check is that result and error come from the same winner
    // and agree with what the operation recorded.
    if (c->error) {
      EXPECT_EQ(c->error->code(), 17);
      EXPECT_TRUE(c->result.isNull());
      EXPECT_EQ(op->error(), c->error);
    } else {
      EXPECT_EQ(c->result, Value("finished"));
      EXPECT_EQ(op->result(), Value("finished"));
    }
  }
}

}  // namespace
