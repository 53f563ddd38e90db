/*
 * Drives signal collection from end to end: sources are registered under keys, a collection is
 * started, and the merged dictionary given to its completion is checked. The small source classes
 * supply the awkward cases: a completion the test holds back, a throw, a missing block.
 * Collections finish asynchronously, so a test pumps with runUntil or runUntilIdle before it reads
 * a result. Tests of the time bound call useMockTime first and then move the clock with advance,
 * so no real waiting decides the outcome.
 */
#include "signals/TVXSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <stdexcept>
#include <thread>

#include "foundation/TVXSettingsSeam.h"
#include "platform/foundation/Clock.h"
#include "settings/TVXSettings.h"
#include "signals/TVXSignalSourceKeys.h"
#include "testing/EventRecorder.h"
#include "testing/SignalsTest.h"

namespace {

using tvx::Dictionary;
using tvx::Value;

// The block returns the same signal object on each call, so repeated collections read one shared
// instance. A null queue is passed on as it is and means the main queue.
TVXSignalSourceMap::mapped_type staticSource(Dictionary d, tvx::DispatchQueueRef queue = tvx::DispatchQueue::global()) {
  auto signal = std::make_shared<TVXStaticSignal>(std::move(d));
  return std::make_shared<TVXBlockSignalSource>(std::move(queue), [signal] { return signal; });
}

// An asynchronous source whose completion the test holds.
class HeldSource : public TVXSignalSource {
 public:
  // Answering only to the asynchronous selector leads the collection to the completion-based block
  // below instead of the queue-and-block pair.
  bool respondsToSelector(std::string_view s) const override { return s == kTVXAsynchronousSignalSelector; }
  void getAsynchronousSignalCreationBlock(TVXAsynchronousSignalCreationBlock& block) override {
    block = [this](TVXSignalCompletion completion) {
      // The block may run on another thread than the test's, so both sides take the lock around
      // completions.
      std::lock_guard guard(lock);
      completions.push_back(std::move(completion));
    };
  }
  std::mutex lock;
  // Grows by one for each collection that reaches this source, in that order, so its size tells
  // how many collections have started it and its index tells them apart.
  std::vector<TVXSignalCompletion> completions;
};

// Writes one entry, then throws.
class ThrowingSignal : public TVXSignalProtocol {
 public:
  void addSignalEntriesToMutableDictionary(Dictionary& d) override {
    // Written before the throw so that a test can tell whether a partial write survives; the merge
    // test expects it to.
    d["before_throw"] = 1;
    throw std::runtime_error("write");
  }
};

// Throws before its completion is ever called, so the collection has to count this source as
// finished without a delivery.
class ThrowingAsynchronousSource : public TVXSignalSource {
 public:
  bool respondsToSelector(std::string_view s) const override { return s == kTVXAsynchronousSignalSelector; }
  void getAsynchronousSignalCreationBlock(TVXAsynchronousSignalCreationBlock& block) override {
    block = [](TVXSignalCompletion) { throw std::runtime_error("async"); };
  }
};

// JSON kinds only, at every depth, and finite numbers.
void expectJSONKinds(const Value& value, const std::string& path) {
  // These three kinds have no JSON form. The path names the offending value when a check fails,
  // such as "/deep/0/d" for data in a dictionary inside an array.
  EXPECT_FALSE(value.isData() || value.isDate() || value.isObject()) << path;
  if (value.isDouble()) {
    // JSON has no literal for NaN or the infinities, so a double that is not finite could not be
    // serialised.
    EXPECT_TRUE(std::isfinite(value.doubleValue())) << path;
  }
  if (value.isArray()) {
    for (size_t i = 0; i < value.size(); i++) expectJSONKinds(value.arrayValue()[i], path + "/" + std::to_string(i));
  }
  if (value.isDictionary()) {
    for (const auto& [key, child] : value.dictionaryValue()) expectJSONKinds(child, path + "/" + key);
  }
}

// Claims the queue-and-block selector but overrides no getter, so the collection is left without a
// block to run. The description is fixed because the expected error text quotes it.
class SourceWithoutBlock : public TVXSignalSource {
 public:
  bool respondsToSelector(std::string_view s) const override { return s == kTVXSignalUpdateQueueSelector; }
  std::string description() const override { return "<SourceWithoutBlock>"; }
};

class TVXSignalsTest : public tvx::testing::SignalsTest {
 protected:
  // Runs one collection to its end.
  Dictionary collect(const std::shared_ptr<TVXSignals>& signals, TVXSignalSourceMap request = {}) {
    std::atomic<bool> done = false;
    Dictionary result;
    signals->createSignalDictionaryWithSignalSources(std::move(request), [&](Dictionary d) {
      result = std::move(d);
      // Set after the dictionary is stored, so whoever sees true also sees the complete result.
      done = true;
    });
    EXPECT_TRUE(runUntil([&] { return done.load(); }));
    return result;
  }
};

// The first registration under a key wins. A refused duplicate or null leaves the registry as it
// was: the size stays 1 and the collection gives 1 for "a", not 2.
TEST_F(TVXSignalsTest, RegistersLooksUpAndRefusesDuplicates) {
  auto signals = TVXSignals::create();
  auto first = staticSource({{"a", 1}});
  EXPECT_TRUE(signals->registerSignalSource("x", first));
  EXPECT_FALSE(signals->registerSignalSource("x", staticSource({{"a", 2}})));
  EXPECT_FALSE(signals->registerSignalSource("y", nullptr));
  EXPECT_EQ(signals->signalSourceForKey("x"), first);
  EXPECT_EQ(signals->signalSourceForKey("y"), nullptr);
  EXPECT_EQ(signals->signalSources().size(), 1u);
  EXPECT_EQ(collect(signals)["a"], Value(1));
}

// Puts every failing kind of source beside good ones in a single collection, so a failure that
// spread would show as a missing entry or as a collection that never ends.
TEST_F(TVXSignalsTest, MergesEverySourceKindIntoOneJSONSafeDictionary) {
  auto signals = TVXSignals::create();
  tvx::testing::EventRecorder recorder;
  signals->registerSignalSource("global", staticSource({{"g", "v"}, {"nested", Value::dictionary({{"a", 1}})}}));
  // Runs on the main queue because its queue is null. It shares "nested" with the global source
  // but under another inner key, so replacing instead of merging would lose "a" or "b".
  signals->registerSignalSource("main", staticSource({{"m", true}, {"nested", Value::dictionary({{"b", 2}})}}, nullptr));
  signals->registerSignalSource("url", staticSource({{"u", Value(tvx::Data::fromString("x"))}, {"date", Value(tvx::Date())}}));
  // These values cannot go out as they are, yet the checks below still require their keys, so the
  // collection must convert them and not drop them. "deep" hides its data two containers down to
  // show that conversion recurses.
  signals->registerSignalSource(
      "wrong kinds", staticSource({{"nan", Value(std::nan(""))},
                                   {"inf", Value(std::numeric_limits<double>::infinity())},
                                   {"object", Value(std::make_shared<tvx::Object>())},
                                   {"deep", Value::array({Value::dictionary({{"d", Value(tvx::Data::fromString("y"))}})})}}));
  signals->registerSignalSource("throws while writing", std::make_shared<TVXBlockSignalSource>(
                                                            tvx::DispatchQueue::global(), [] { return std::make_shared<ThrowingSignal>(); }));
  signals->registerSignalSource("async throws", std::make_shared<ThrowingAsynchronousSource>());
  // A block may return null; such a source adds no entries and, as the error count below shows, no
  // error.
  signals->registerSignalSource("nil", std::make_shared<TVXBlockSignalSource>(tvx::DispatchQueue::global(), [] { return nullptr; }));
  signals->registerSignalSource("throws", std::make_shared<TVXBlockSignalSource>(
                                              tvx::DispatchQueue::global(), []() -> TVXSignalRef { throw std::runtime_error("x"); }));
  signals->registerSignalSource("noblock", std::make_shared<SourceWithoutBlock>());
  // Registration takes any object, so a plain one gets as far as the collection, which has to pass
  // over it.
  signals->registerSignalSource("not a source", std::make_shared<tvx::Object>());
  auto held = std::make_shared<HeldSource>();
  signals->registerSignalSource("async", held);

  std::atomic<bool> done = false;
  Dictionary result;
  signals->createSignalDictionaryWithSignalSources({}, [&](Dictionary d) {
    result = std::move(d);
    done = true;
  });
  // Waits until the collection has reached the held source; before that, finding done false would
  // prove nothing.
  ASSERT_TRUE(runUntil([&] { std::lock_guard g(held->lock); return held->completions.size() == 1; }));
  drainMainQueue();
  EXPECT_FALSE(done.load());  // waits for the asynchronous source
  auto completion = held->completions[0];
  // Delivers the last outstanding signal, which lets the collection finish.
  completion(std::make_shared<TVXStaticSignal>(Dictionary{{"async", 7}}));
  ASSERT_TRUE(runUntil([&] { return done.load(); }));

  EXPECT_EQ(result["g"], Value("v"));
  EXPECT_EQ(result["m"], Value(true));
  EXPECT_EQ(result["async"], Value(7));
  EXPECT_EQ(result["nested"], Value::dictionary({{"a", 1}, {"b", 2}}));  // merged key by key
  EXPECT_TRUE(result[TVXParameterSignalGenerationTimestamp].isNumber());
  EXPECT_EQ(result["before_throw"], Value(1));  // a signal that throws keeps what it wrote
  for (const char* key : {"nan", "inf", "object", "deep"}) EXPECT_TRUE(result.contains(key)) << key;
  // Only JSON kinds reach the caller.
  expectJSONKinds(Value(result), "");
  recorder.settle();
  // Only the source without a block is reported. The ones that throw, return null or are no source
  // at all add no error event.
  ASSERT_EQ(recorder.errorMessages().size(), 1u);
  EXPECT_EQ(recorder.errorMessages()[0], "Signal source didn't provide a block.\nSignal source: <SourceWithoutBlock>");
}

// A request source under a registered key takes that key's place for one collection, hence
// "request" first and "registry" afterwards. The "time" source has a key of its own but writes the
// timestamp's entry, and the collection's own number must win over its string.
TEST_F(TVXSignalsTest, RequestSourcesReplaceRegistrySourcesButNeverTheTimestamp) {
  auto signals = TVXSignals::create();
  signals->registerSignalSource("d", staticSource({{"platform", "registry"}}));
  auto result = collect(signals, {{"d", staticSource({{"platform", "request"}})},
                                  {"time", staticSource({{TVXParameterSignalGenerationTimestamp, "forged"}})}});
  EXPECT_EQ(result["platform"], Value("request"));
  EXPECT_TRUE(result[TVXParameterSignalGenerationTimestamp].isDouble());
  EXPECT_EQ(collect(signals)["platform"], Value("registry"));  // for that collection only
}

TEST_F(TVXSignalsTest, StalledSourceEndsAfterTheBoundAndLateDeliveryIsDropped) {
  useMockTime();
  auto signals = TVXSignals::create();
  auto held = std::make_shared<HeldSource>();
  signals->registerSignalSource("stalled", held);
  signals->registerSignalSource("fine", staticSource({{"fine", 1}}));

  std::atomic<int> completions = 0;
  Dictionary first, second;
  signals->createSignalDictionaryWithSignalSources({}, [&](Dictionary d) { first = std::move(d); completions++; });
  signals->createSignalDictionaryWithSignalSources({}, [&](Dictionary d) { second = std::move(d); completions++; });
  // Both requests have settled as far as they can, and the held completion keeps the first
  // collection open.
  ASSERT_TRUE(runUntilIdle());
  EXPECT_EQ(completions.load(), 0);
  {
    std::lock_guard g(held->lock);
    EXPECT_EQ(held->completions.size(), 1u);  // the second waits its turn
  }
  // Stops half a second short of the bound and then adds the rest, so ending too early and ending
  // too late would both fail.
  advance(kTVXSignalCollectionTimeout - 0.5);
  ASSERT_TRUE(runUntilIdle());
  EXPECT_EQ(completions.load(), 0);
  advance(0.5);
  ASSERT_TRUE(runUntilIdle());
  // Both collections were requested at the same mock time, but only one has ended, so the second
  // one's bound runs from its start and not from its request.
  EXPECT_EQ(completions.load(), 1);
  EXPECT_EQ(first["fine"], Value(1));
  EXPECT_FALSE(first.contains("late"));

  // The next collection starts; the first one's late delivery changes nothing.
  std::vector<TVXSignalCompletion> pending;
  {
    std::lock_guard g(held->lock);
    // Copied so that the completions can be called without the lock, which the source's block also
    // takes.
    pending = held->completions;
  }
  ASSERT_EQ(pending.size(), 2u);
  // Index 0 belongs to the collection that has already ended and index 1 to the one now running. A
  // late delivery must reach neither dictionary.
  pending[0](std::make_shared<TVXStaticSignal>(Dictionary{{"late", 1}}));
  pending[0](std::make_shared<TVXStaticSignal>(Dictionary{{"late", 2}}));
  pending[1](std::make_shared<TVXStaticSignal>(Dictionary{{"on_time", 1}}));
  pending[1](std::make_shared<TVXStaticSignal>(Dictionary{{"twice", 1}}));  // a second call is dropped
  ASSERT_TRUE(runUntilIdle());
  EXPECT_EQ(completions.load(), 2);
  EXPECT_EQ(second["on_time"], Value(1));
  EXPECT_FALSE(second.contains("late"));
  EXPECT_FALSE(second.contains("twice"));
  EXPECT_FALSE(first.contains("late"));
}

// Each block reports whether it runs on the queue its source named, so a wrong queue shows as
// false under that source's key.
TEST_F(TVXSignalsTest, EachSourceRunsOnTheQueueItNames) {
  auto signals = TVXSignals::create();
  auto serial = tvx::DispatchQueue::create("signals-test", tvx::DispatchQueue::Type::Serial);
  auto utility = tvx::DispatchQueue::global(tvx::QoS::Utility);
  struct Case {
    const char* key;
    tvx::DispatchQueueRef queue;  // null: the main queue
  };
  const Case cases[] = {{"main", tvx::DispatchQueue::main()}, {"none", nullptr},     {"global", tvx::DispatchQueue::global()},
                        {"global2", tvx::DispatchQueue::global()}, {"serial", serial}, {"utility", utility}};
  for (const auto& c : cases) {
    auto expected = c.queue ? c.queue : tvx::DispatchQueue::main();
    signals->registerSignalSource(c.key, std::make_shared<TVXBlockSignalSource>(c.queue, [expected, key = c.key] {
                                    // The main queue is recognised by its thread, the other queues
                                    // by asking whether they are current.
                                    const bool onQueue = expected->isMain() ? tvx::isMainThread() : expected->isCurrent();
                                    return std::make_shared<TVXStaticSignal>(Dictionary{{key, onQueue}});
                                  }));
  }
  Dictionary result = collect(signals);
  for (const auto& c : cases) EXPECT_EQ(result[c.key], Value(true)) << c.key;
}

TEST_F(TVXSignalsTest, GlobalQueueSourceThatNeverReturnsHoldsBackNoOtherSource) {
  useMockTime();
  auto signals = TVXSignals::create();
  struct Gate {
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;
    std::atomic<bool> entered = false;
  };
  // Shared with the block because the block is still inside the gate when the collection ends and
  // may leave it only after the test body has returned.
  auto gate = std::make_shared<Gate>();
  // Registered first, so that it is the first global-queue block of the collection.
  signals->registerSignalSource("a_stalled", std::make_shared<TVXBlockSignalSource>(tvx::DispatchQueue::global(), [gate] {
                                  // Tells the test that the block is running and not merely
                                  // queued.
                                  gate->entered = true;
                                  std::unique_lock l(gate->lock);
                                  // The predicate covers spurious wake-ups and a gate opened
                                  // before the wait begins.
                                  gate->opened.wait(l, [&] { return gate->open; });
                                  return std::make_shared<TVXStaticSignal>(Dictionary{{"stalled", 1}});
                                }));
  signals->registerSignalSource("b_fine", staticSource({{"fine", 1}}));
  signals->registerSignalSource("c_fine", staticSource({{"also_fine", 1}}));

  std::atomic<bool> done = false;
  Dictionary result;
  signals->createSignalDictionaryWithSignalSources({}, [&](Dictionary d) {
    result = std::move(d);
    done = true;
  });
  // Only the stalled block is left running.
  ASSERT_TRUE(runUntil([&] { return gate->entered.load() && tvx::dispatchPoolPendingCount() <= 1; }));
  // Moving the clock before the other two blocks had finished could end the collection without
  // their entries.
  advance(kTVXSignalCollectionTimeout);
  ASSERT_TRUE(runUntil([&] { return done.load(); }));
  {
    // Set under the lock so that the change cannot fall between the waiter's check and its sleep,
    // which would lose the notification.
    std::lock_guard l(gate->lock);
    gate->open = true;
  }
  gate->opened.notify_all();
  EXPECT_EQ(result["fine"], Value(1));
  EXPECT_EQ(result["also_fine"], Value(1));
  EXPECT_TRUE(result.contains(TVXParameterSignalGenerationTimestamp));
  // The gate opens only after the collection is done, so this entry comes too late to be merged.
  EXPECT_FALSE(result.contains("stalled"));
}

TEST_F(TVXSignalsTest, ConcurrencyLimitSerialisesOrLetsCollectionsOverlap) {
  for (int64_t limit : {1, 0}) {
    SCOPED_TRACE(limit);
    // Set before the instance is made, so the limit applies whether it is read at creation or at
    // the first collection.
    tvx::setSetting(tvx::settings::NumberOfMaxConcurrentOperationForGeneratingSignals, limit);
    auto signals = TVXSignals::create();
    auto held = std::make_shared<HeldSource>();
    signals->registerSignalSource("held", held);
    std::atomic<int> completions = 0;
    signals->createSignalDictionaryWithSignalSources({}, [&](Dictionary) { completions++; });
    signals->createSignalDictionaryWithSignalSources({}, [&](Dictionary) { completions++; });
    ASSERT_TRUE(runUntilIdle());
    size_t started;
    {
      std::lock_guard g(held->lock);
      started = held->completions.size();
    }
    // With a limit of 1 the second collection stays queued behind the held one; 0 sets no such
    // limit, so both have started.
    EXPECT_EQ(started, limit == 1 ? 1u : 2u);
    for (size_t i = 0; i < 2; i++) {
      TVXSignalCompletion c;
      // With a limit of 1 the second completion exists only once the first has been called, so
      // each pass waits for its own entry.
      ASSERT_TRUE(runUntil([&] { std::lock_guard g(held->lock); return held->completions.size() > i; }));
      {
        std::lock_guard g(held->lock);
        c = held->completions[i];
      }
      // A null signal ends the source without entries, which is enough to finish the collection.
      // It is called outside the lock because a collection that starts as a result takes the same
      // lock.
      c(nullptr);
    }
    // Both completions write to a local counter by reference, so the pass must not end before they
    // have run.
    ASSERT_TRUE(runUntil([&] { return completions.load() == 2; }));
  }
}

TEST_F(TVXSignalsTest, MainQueueSourcesRunInTurnsOfAboutTenMilliseconds) {
  useMockTime();
  auto signals = TVXSignals::create();
  // Each block posts a marker to the main queue; markers run only between turns, so the first
  // block of a turn sees that one ran.
  struct Turns {
    // One element per block in the order they ran, holding the number of the turn it ran in.
    // Blocks and markers all run on the main queue, so no lock is needed.
    std::vector<int> turnOfBlock;
    int turn = 0;
    bool markerRan = false;
  };
  auto turns = std::make_shared<Turns>();  // markers may outlive the collection
  for (int i = 0; i < 10; i++) {
    signals->registerSignalSource("m" + std::to_string(i), std::make_shared<TVXBlockSignalSource>(nullptr, [turns, i] {
                                    // A marker that ran means the main queue got control back
                                    // since the last block, so a new turn has begun. Clearing the
                                    // flag keeps the later blocks of the same turn from counting
                                    // again.
                                    if (turns->markerRan) turns->turn++;
                                    turns->markerRan = false;
                                    turns->turnOfBlock.push_back(turns->turn);
                                    tvx::DispatchQueue::main()->async([turns] { turns->markerRan = true; });
                                    // Each block takes 4 ms (moved off the main thread, which would drain).
                                    std::thread([] { tvx::Clock::shared().advance(0.004); }).join();
                                    return std::make_shared<TVXStaticSignal>(Dictionary{{"m" + std::to_string(i), i}});
                                  }));
  }
  Dictionary result = collect(signals);
  EXPECT_EQ(result.size(), 11u);  // ten blocks and the timestamp
  // At 4 ms a block, two blocks have used 8 ms and a third still starts; after three, 12 ms have
  // passed the limit and the turn ends. Ten blocks therefore split into 3, 3, 3 and 1.
  EXPECT_EQ(turns->turnOfBlock, (std::vector<int>{0, 0, 0, 1, 1, 1, 2, 2, 2, 3}));
}

TEST_F(TVXSignalsTest, SharedRegistryCollectsEveryBuiltInSource) {
  auto signals = TVXSignals::sharedInstance();
  EXPECT_EQ(TVXSignals::sharedInstance(), signals);
  for (const char* key : {TVXSignalSourceKeyNetwork, TVXSignalSourceKeyNetworkPath, TVXSignalSourceKeyDevice,
                          TVXSignalSourceKeyForwardedSignals, TVXSignalSourceKeySupportsMultipleScenes,
                          TVXSignalSourceKeyDeviceAudio, TVXSignalSourceKeyDeviceOrientation,
                          TVXSignalSourceKeyStorageCapacity, TVXSignalSourceKeyDeviceInterfaceStyle,
                          TVXSignalSourceKeyBattery, TVXSignalSourceKeyAdapters, TVXSignalSourceKeyUserPreferences,
                          TVXSignalSourceKeyContentInformation, TVXSignalSourceKeyConsentForm,
                          TVXSignalSourceKeyCrashLoopDetection}) {
    EXPECT_NE(signals->signalSourceForKey(key), nullptr) << key;
  }
  ASSERT_TRUE(runUntilIdle());  // the device gathers its facts
  auto result = collect(signals);
  // Checks only that the entries are there, since their values depend on the host. Battery and
  // storage entries are not listed because those sources give nothing until their settings are on.
  for (const char* key : {"platform", "os_version", "u_so", "fwd_info", "multi_scene", "interface_style",
                          "ios_audio_ports", "installed_adapter_data", "client_purpose_one", "pauid",
                          "consent_form_action_identifier", "sessions_without_flags",
                          TVXParameterSignalGenerationTimestamp}) {
    EXPECT_TRUE(result.contains(key)) << key;
  }
}

}  // namespace
