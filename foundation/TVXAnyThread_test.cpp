// The calls that their headers say any thread may make, made from threads other than the main
// one: plain functions answer there what they answer on the main thread (their lazily made
// tables and caches included), and objects do their work and call back where they promise.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "foundation/TVXBase64.h"
#include "foundation/TVXCharacterSets.h"
#include "foundation/TVXColors.h"
#include "foundation/TVXDeallocationMonitor.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXEventContext.h"
#include "foundation/TVXFormat.h"
#include "foundation/TVXGeometry.h"
#include "foundation/TVXHash.h"
#include "foundation/TVXHostResolution.h"
#include "foundation/TVXInflation.h"
#include "foundation/TVXIntrinsicImages.h"
#include "foundation/TVXNetwork.h"
#include "foundation/TVXNetworkGate.h"
#include "foundation/TVXNetworkPath.h"
#include "foundation/TVXNumberConversion.h"
#include "foundation/TVXObserverCollection.h"
#include "foundation/TVXOperation.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXResettableCache.h"
#include "foundation/TVXScheduler.h"
#include "foundation/TVXStrings.h"
#include "foundation/TVXTime.h"
#include "foundation/TVXTimer.h"
#include "foundation/TVXVersionNumber.h"
#include "foundation/TVXVersionString.h"
#include "foundation/TVXViewLayout.h"
#include "foundation/TVXViewVisibility.h"
#include "foundation/TVXWindowHelpers.h"
#include "foundation/TVXOrientation.h"
#include "platform/foundation/RegularExpression.h"
#include "platform/foundation/ResetHooks.h"
#include "platform/foundation/ThreadChecks.h"
#include "testing/EventRecorder.h"
#include "testing/PlatformTest.h"

namespace {

using tvx::Value;

// Runs `body` on `count` new threads at once and waits for them.
void onOtherThreads(int count, const std::function<void(int)>& body) {
  // The threads hold `body` by reference, which is sound because they are joined before this
  // returns. The index is copied, as the loop goes on changing it.
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) threads.emplace_back([&body, i] { body(i); });
  for (auto& thread : threads) thread.join();
}

// Returns only after the body has run, so the caller can read what it wrote without further
// waiting. Work that the body queued elsewhere may still be pending.
void onSecondThread(const std::function<void()>& body) {
  onOtherThreads(1, [&](int) { body(); });
}

class TVXAnyThreadTest : public tvx::testing::PlatformTest {};

// Each case gives a text that sums up its answers.
struct PlainCase {
  // Printed when an answer differs, to tell which case failed.
  const char* name;
  std::function<std::string()> run;
};

// The marker keeps a missing result apart from an empty one when the texts are compared.
std::string describe(const std::optional<std::string>& s) { return s.value_or("<nil>"); }
std::string describe(const std::optional<tvx::Data>& d) { return d ? d->toString() : "<nil>"; }

const std::vector<PlainCase>& plainCases() {
  // Several threads may ask first at the same time; the language lets one of them build a
  // function's static while the others wait. The table is not freed, so it outlasts whatever might
  // use it at exit.
  static const auto* cases = new std::vector<PlainCase>{
      {"base64",
       [] {
         // The two bytes begin with the six-bit groups 62 and 63, the places where the web-safe
         // alphabet differs from the plain one.
         return TVXBase64EncodedStringForString("any thread?") + TVXBase64WebSafeEncodedStringForData(tvx::Data::fromString("\xfb\xff")) +
                describe(TVXBase64DecodedStringForString(std::string_view("aGk="))) +
                describe(TVXDataFromWebSafeBase64EncodedString("-_8"));
       }},
      {"colours",
       [] {
         auto color = TVXColorWith24BitRGBHexString(std::string_view("#336699"));
         return std::to_string(color ? TVX32BitRGBAValueWithColor(*color) : 0) +
                std::to_string(TVX32BitRGBAValueWithColor(TVXColorWith24BitRGBValueAndAlpha(0x102030, 0.5)));
       }},
      {"errors",
       [] {
         auto error = TVXErrorWithInternalCodeAndDescription(22, std::nullopt);
         // The result may be null, in which case -1 stands in for its code in the text.
         auto publicError = TVXPublicRequestErrorFromError(error);
         return error->localizedDescription() + TVXRequestErrorDescriptionForCode(2) +
                std::to_string(publicError ? publicError->code() : -1) + TVXPresentationErrorDescriptionForCode(1);
       }},
      {"format", [] { return tvx::formatString("%d %@ %s %.2f", 7, std::string("at"), "c", 1.5); }},
      {"geometry",
       [] {
         // Takes a rectangle to a dictionary and back, with fractional sides, so both directions
         // are covered.
         auto rect = TVXCGRectFromValue(TVXDictionaryFromCGRect(tvx::Rect(1, 2, 3.4, 5.6)));
         return tvx::describeValue(TVXDictionaryFromCGRect(rect)) + std::to_string(TVXRoundToNearestOrTowardZero(2.5)) +
                std::to_string(TVXCGSizeApproximatelyEqualToSize(tvx::Size{1, 1}, tvx::Size{1.0000001, 1}));
       }},
      {"hashes",
       [] {
         const std::string text = "murmur";
         return describe(TVXMD5StringForNSString(std::string_view("md5"))) +
                std::to_string(TVXMurmurHash3(text.data(), text.size(), 42));
       }},
      {"inflation",
       [] {
         const unsigned char deflated[] = {0x2b, 0xc9, 0xc8, 0x2c, 0x06, 0x00};  // "this"
         return describe(TVXInflatedDataFromBytes(deflated, sizeof deflated));
       }},
      {"numbers",
       [] {
         return std::to_string(tvx::integerFromString(" 42x")) + std::to_string(tvx::doubleFromString("2.5e1")) +
                std::to_string(tvx::boolFromString("YES")) + std::to_string(tvx::doubleFromValue(Value("3")).value_or(-1));
       }},
      {"strings",
       [] {
         std::string text = "a @k@ b";
         TVXMutableStringReplaceAtQuotedKeywordPattern(text, std::string_view("k"), std::string_view("v"));
         std::string pieces;
         // Seven characters do not divide evenly by three, so the split has a remainder to deal
         // with.
         for (const auto& piece : TVXFixedLengthSubstringsForString("abcdefg", 3)) pieces += piece + "|";
         return text + pieces + std::to_string(TVXRegularExpressionForStringMatchesString("^a+b$", "aaab")) +
                TVXStringByEscapingAsURLParameter("a b&c") +
                std::to_string(TVXStringContainsString(std::string_view("haystack"), std::string_view("st")));
       }},
      {"time", [] { return std::to_string(TVXElapsedMilliseconds(5, 12)) + std::to_string(TVXTimeIntervalSinceBoot() > 0); }},
      {"versions",
       [] {
         // 1.2.3 and 1.10.0 sort one way as numbers and the other way as text, as 2 is less than
         // 10 but "2" follows "1".
         return TVXGetStringFromVersionNumber({1, 2, 3}) + std::to_string(TVXIsAtLeastVersion(1, 2, 3, 1, 10, 0)) +
                TVXNormalizedVersionNumberStringForString(std::string_view("v7.1-beta"));
       }},
      {"character sets",
       [] {
         const auto& sets = TVXCharacterSets::sharedInstance();
         return std::to_string(sets.characterDelimitedSet().contains(U'a')) +
                std::to_string(sets.spaceDelimitedSet().contains(U' ')) +
                std::to_string(TVXCharacterSet::alphanumerics().contains(U'\u00e9'));
       }},
      {"intrinsic images",
       [] {
         // A missing image adds 0 to the text, so the comparison goes on without a null access.
         auto image = TVXIntrinsicImageCloseButtonWithColor(1);
         auto back = TVXIntrinsicImageBrowserBackButton();
         return std::to_string(image ? image->scale() : 0) + std::to_string(back ? back->size().width : 0);
       }},
  };
  return *cases;
}

TEST_F(TVXAnyThreadTest, PlainFunctionsAnswerOnOtherThreadsAsOnTheMainThread) {
  // ICU makes its regular-expression tables once, behind atomics that the thread sanitizer cannot
  // see (ICU is not instrumented); making them here keeps that out of the reports.
  ASSERT_NE(tvx::RegularExpression::create("a"), nullptr);
  // Other threads first, several at once, so that our lazily made tables are made off the main
  // thread.
  std::vector<std::vector<std::string>> answers(4);
  // Each thread appends to its own slot, and the outer vector was sized beforehand, so no lock is
  // needed around the answers.
  onOtherThreads(4, [&](int i) {
    for (const auto& c : plainCases()) answers[i].push_back(c.run());
  });
  for (size_t n = 0; n < plainCases().size(); ++n) {
    // The main thread runs each case last and serves as the reference. This shows that the threads
    // agree, not that an answer is right in itself.
    const std::string onMain = plainCases()[n].run();
    for (const auto& threadAnswers : answers) EXPECT_EQ(threadAnswers[n], onMain) << plainCases()[n].name;
  }
}

TEST_F(TVXAnyThreadTest, EventsPostedOnOtherThreadsAreReported) {
  tvx::testing::EventRecorder recorder;
  auto context = TVXEventContext::createWithParent(TVXEventContext::rootContext(), std::string("ad"));
  onOtherThreads(4, [&](int i) {
    // The index makes the keys distinct, k0 to k3, so that the four writes to the shared context
    // can all be found again at the end.
    context->setUserInfoObjectForKey(Value(int64_t{i}), "k" + std::to_string(i));
    EXPECT_TRUE(context->userInfo().isDictionary());
    // One component is expected, "ad": the root parent adds none to the path.
    EXPECT_EQ(context->componentPath().size(), 1u);
    // One error and one general event per thread give the two counts of four below; the general
    // event is posted without a context.
    TVXPostErrorEvent(context, "error %d", i);
    TVXPostGeneralEvent(nullptr, "general %d", i);
  });
  recorder.settle();
  EXPECT_EQ(recorder.errorMessages().size(), 4u);
  EXPECT_EQ(recorder.descriptions().size(), 4u);
  // The root's entries (the SDK's facts) come on top of the four.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(context->userInfo()["k" + std::to_string(i)].integerValue(), i);
}

TEST_F(TVXAnyThreadTest, AResettableCacheIsFilledOnceWhateverThreadAsksFirst) {
  // Static because the cache below outlives the test and its block counts here. Set back to zero
  // so that a repeated run in one process counts afresh.
  static std::atomic<int> made{0};
  made = 0;
  static auto* cache = new tvx::ResettableCache<std::shared_ptr<int>>("test.any-thread", [] {
    ++made;
    return std::make_shared<int>(7);
  });
  std::vector<std::shared_ptr<int>> seen(8);
  onOtherThreads(8, [&](int i) { seen[i] = cache->get(); });
  // Compares pointers, not the sevens behind them: two objects with equal contents would fail.
  for (const auto& value : seen) EXPECT_EQ(value, seen[0]);
  EXPECT_EQ(made.load(), 1);
  tvx::runResetHooks();
  // `seen` still holds the first object, so a newly made one cannot reuse its address and pass for
  // the old one.
  onSecondThread([&] { EXPECT_NE(cache->get(), seen[0]); });
  EXPECT_EQ(made.load(), 2);
  // The static cache would otherwise keep its value, and a repeated run would find it filled and
  // count no first making.
  cache->reset();
}

TEST_F(TVXAnyThreadTest, TimerDrivenFromAnotherThreadFiresOnceOnTheMainThread) {
  useMockTime();
  // A plain int is enough, since the block that changes it is expected on the main thread, where
  // it is also read.
  int fired = 0;
  auto timer = TVXTimer::create(5, [&] {
    EXPECT_TRUE(tvx::isMainThread());
    ++fired;
  });
  onSecondThread([&] {
    // Mock time stands still through all three calls, so the pause uses up none of the five
    // seconds.
    timer->start();
    timer->pause();
    timer->resume();
  });
  // An empty synchronous block waits for the work queued ahead of it, so the worker's calls have
  // taken effect before time moves.
  timer->lockQueue()->sync([] {});
  advance(5);
  // The order matters: first the expiry is dealt with on the lock queue, then the main queue is
  // drained for the block it sent there.
  timer->lockQueue()->sync([] {});
  drainMainQueue();
  EXPECT_EQ(fired, 1);
  // The timer has already fired, so forcing it must not run the block again: the count stays at 1.
  onSecondThread([&] { timer->forceExpire(); });
  timer->lockQueue()->sync([] {});
  drainMainQueue();
  EXPECT_EQ(fired, 1);
}

TEST_F(TVXAnyThreadTest, SchedulerStartedAndStoppedFromAnotherThread) {
  useMockTime();
  auto queue = TVXDispatchQueueCreateInternal("test.scheduler", TVXDispatchQueueAttributes::Serial, tvx::QoS::Default);
  std::atomic<int> ticks{0};
  auto scheduler = TVXScheduler::create(1, queue, [&] { ++ticks; });
  onSecondThread([&] { scheduler->start(); });
  // The timer appears some time after start() returns. Moving the mock clock before it exists
  // could lose the first tick.
  ASSERT_TRUE(runUntil([&] { return scheduler->timer() != nullptr; }));
  advance(1);
  // The queue is serial, so this returns after a tick block queued ahead of it has run.
  queue->sync([] {});
  EXPECT_EQ(ticks.load(), 1);
  onSecondThread([&] {
    // Gives one tick with no time passing, so the count goes from 1 to 2 before the stop.
    scheduler->executeBlocks();
    scheduler->stop();
  });
  queue->sync([] {});
  EXPECT_EQ(ticks.load(), 2);
  ASSERT_TRUE(runUntil([&] { return scheduler->timer() == nullptr; }));
  // Five intervals pass; a scheduler still running would raise the count above 2.
  advance(5);
  queue->sync([] {});
  EXPECT_EQ(ticks.load(), 2);
}

TEST_F(TVXAnyThreadTest, SafeMainQueueDispatchFromAnotherThreadRunsOnTheMainThread) {
  // Written and read on the main thread but captured by reference through the worker; it has to
  // live until the wait at the end is over.
  std::atomic<bool> ran{false};
  onSecondThread([&] {
    TVXDispatchAsyncSafeMainQueue([&] {
      EXPECT_TRUE(tvx::isMainThread());
      ran = true;
    });
    EXPECT_GT(TVXDispatchTimeForInterval(1), TVXDispatchTimeForInterval(0));
    auto queue = TVXDispatchQueueCreateInternal("test.worker-made", TVXDispatchQueueAttributes::Serial, tvx::QoS::Utility);
    // The synchronous call hands back what its block returns, here 5.
    EXPECT_EQ(queue->sync([] { return 5; }), 5);
  });
  EXPECT_TRUE(runUntil([&] { return ran.load(); }));
}

TEST_F(TVXAnyThreadTest, DeallocationBlocksAndObserversAddedFromAnotherThread) {
  auto object = std::make_shared<tvx::Object>();
  std::atomic<int> calls{0};
  auto collection = std::make_shared<TVXObserverCollection>();
  onSecondThread([&] {
    // Each deallocation handler adds 1 and the observer adds 10, so the total tells them apart: 10
    // after the post, 12 once both handlers have run.
    TVXAttachCompletionHandlerForObjectDeallocation(object, [&] { ++calls; });
    TVXDeallocationMonitor::monitorForObject(object)->addCompletionHandler([&] { ++calls; });
    collection->addObserverForName("com.tavrix.test.any-thread", TVXObserverCollection::allObjects(), nullptr,
                                   [&](const tvx::Notification&) { calls += 10; });
  });
  TVXPostNotification("com.tavrix.test.any-thread", object);
  // Read without a wait, so the observer must have been called within the post itself.
  EXPECT_EQ(calls.load(), 10);
  onSecondThread([&] { object.reset(); });  // the last reference drops there
  EXPECT_TRUE(runUntil([&] { return calls.load() == 12; }));
}

TEST_F(TVXAnyThreadTest, NetworkFactsReadAndWrittenFromOtherThreads) {
  // An instance of its own keeps the made-up facts out of the shared one.
  auto network = std::make_shared<TVXNetwork>();  // without reachability tracking
  onOtherThreads(3, [&](int i) {
    // The three threads write different facts and each then reads the signals, so reads and writes
    // overlap on the same object.
    if (i == 0) network->setNetworkType(TVXNetworkTypeReachableWithoutCellular);
    if (i == 1) network->setRadioAccessTechnology(std::string("CTRadioAccessTechnologyLTE"));
    if (i == 2) network->setUserAgentString("agent from a worker");
    // Local to each thread: only the network object is shared, not the dictionary it fills.
    tvx::Dictionary signals;
    network->addSignalEntriesToMutableDictionary(signals);
    (void)TVXNetworkUseAllowed();
    if (auto path = TVXNetworkPath::sharedInstance()) path->addSignalEntriesToMutableDictionary(signals);
  });
  tvx::Dictionary signals;
  network->addSignalEntriesToMutableDictionary(signals);
  EXPECT_EQ(Value(signals)["net"], Value("wi"));
  EXPECT_TRUE(signals.contains("ios_radio"));
  EXPECT_EQ(network->userAgentString(), "agent from a worker");
  onSecondThread([] { EXPECT_NE(TVXNetwork::sharedInstance(), nullptr); });
}

TEST_F(TVXAnyThreadTest, HostResolutionAskedFromAnotherThreadCompletesOnce) {
  std::atomic<int> completions{0};
  // Not atomic itself: the block writes it before raising the atomic counter, and the test reads
  // it only after seeing the counter at 1, so the write is visible by then.
  std::optional<std::string> address;
  onSecondThread([&] {
    TVXIPAddressForHostName(std::string("localhost"), [&](const std::optional<std::string>& a, const tvx::ErrorRef&) {
      address = a;
      ++completions;
    });
  });
  ASSERT_TRUE(runUntil([&] { return completions.load() == 1; }));
  // Lets remaining work on this queue finish, so that a second completion from there would show in
  // the count.
  tvx::DispatchQueue::global(tvx::QoS::Default)->waitUntilIdle();
  EXPECT_EQ(completions.load(), 1);
  ASSERT_TRUE(address.has_value());
  EXPECT_FALSE(address->empty());
}

TEST_F(TVXAnyThreadTest, OperationStartedAndReadFromOtherThreadsCompletesOnce) {
  std::atomic<int> completions{0};
  // The work finishes within its own block, so a start can go straight through to the completion.
  auto op = TVXOperation::create("worker", 0, [](TVXOperation::FinishBlock finish) { finish(Value("done"), nullptr); },
                                 [&](Value result, tvx::ErrorRef error) {
                                   EXPECT_FALSE(tvx::isMainThread());
                                   EXPECT_EQ(result, Value("done"));
                                   EXPECT_EQ(error, nullptr);
                                   ++completions;
                                 });
  // Both threads race to start the one operation; whichever comes second must not lead to another
  // completion.
  onOtherThreads(2, [&](int) { op->start(); });  // the second start does nothing
  tvx::DispatchQueue::global(tvx::QoS::Default)->waitUntilIdle();
  EXPECT_EQ(completions.load(), 1);
  // The result and the error are also kept in the operation, readable after completion from a
  // thread that did not run it.
  onSecondThread([&] {
    EXPECT_EQ(op->result(), Value("done"));
    EXPECT_EQ(op->error(), nullptr);
  });
}

// The other side: entries whose headers say "main thread only" stop a checked build when a
// worker calls them.
TEST_F(TVXAnyThreadTest, MainThreadEntriesAbortCheckedBuildsWhenAWorkerCallsThem) {
  if (!tvx::kThreadChecksEnabled) GTEST_SKIP() << "thread checks are compiled out of this build";
  // This style runs the test program anew for the child process instead of going on from a plain
  // fork, which is unreliable once other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Null arguments are enough, as only the thread check is of interest; the same calls must also
  // return normally on the main thread.
  const std::vector<std::pair<const char*, std::function<void()>>> entries = {
      {"TVXMainWindow", [] { TVXMainWindow(); }},
      {"TVXVisibleBounds", [] { TVXVisibleBounds(nullptr); }},
      {"TVXCenterInSuperview", [] { TVXCenterInSuperview(nullptr); }},
      {"TVXUpdateViewControllerOrientation", [] { TVXUpdateViewControllerOrientation(nullptr); }},
  };
  for (const auto& [name, call] : entries) {
    // The abort happens in a child process, so the loop survives it and goes on. The child's error
    // output has to contain the given text.
    EXPECT_DEATH(onSecondThread(call), "must run on the main thread") << name;
    call();  // on the main thread it is fine
  }
}

}  // namespace
