/*
 * Drives the signal sources with fake bidding adapters on a mocked clock and checks the "rtb"
 * entries they write. The fixture registers a scripted adapter class per name, builds a source
 * around it and starts the source through its asynchronous block. The signals are gathered under a
 * mutex, since an answer may come from another thread, and are turned into entries when a test
 * asks for them. Latencies and the time-out can be compared as exact numbers because the tests
 * move the clock themselves. Failing sources and request parameters are checked directly, without
 * the clock.
 */
#include "mediation/TVXRTBAdapterSignalSource.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "TavrixMobileAds/TVXRequest.h"
#include "core/TVXTargeting.h"
#include "foundation/TVXErrors.h"
#include "mediation/TVXAdapterVersionSignalSource.h"
#include "settings/TVXSettings.h"
#include "testing/FakeAdapters.h"
#include "testing/PlatformTest.h"
#include "testing/TVXFakeBiddingAdapter.h"

namespace {

using tvx::Value;
using tvx::testing::FakeBiddingAdapterClass;
using Signals = FakeBiddingAdapterClass::Signals;

// With adTypes null the request carries no ad type, one of the cases that yield no request
// parameters. The ad unit is not set on the request; it goes to the targeting beside it.
std::shared_ptr<TVXTargeting> targeting(std::optional<std::string> adUnitID, std::optional<std::vector<std::string>> adTypes) {
  auto request = TVXRequest::request();
  request->setAdTypes(std::move(adTypes));
  return TVXTargeting::createWithRequest(request, std::move(adUnitID));
}

// Classes and signals are both kept by adapter name, so the sources of one test need different
// names: a second one would replace the class and the signal of the first.
class RTBAdapterSignalSourceTest : public tvx::testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    useMockTime();
  }

  // The class is kept so that a test can later count its signal calls or let it answer late. The
  // targeting names a banner, which is enough for request parameters; without them the source
  // would report nothing, whatever the script says.
  std::shared_ptr<TVXRTBAdapterSignalSource> source(const std::string& name, FakeBiddingAdapterClass::Script script,
                                                   bool collect = true) {
    classes_[name] = tvx::testing::registerFakeBiddingAdapter(name, script);
    auto adapter = std::dynamic_pointer_cast<TVXRTBAdapter>(tvx::ClassRegistry::shared().create(name));
    return std::make_shared<TVXRTBAdapterSignalSource>(adapter, name, targeting(std::string(""), {{"banner"}}), collect);
  }
  // Starts the collection of each source through its asynchronous block; the signals land in
  // signals_ by name.
  void collect(const std::map<std::string, std::shared_ptr<TVXRTBAdapterSignalSource>>& sources) {
    for (const auto& [name, source] : sources) {
      // A failed assertion leaves only this helper, not the test: the sources after it in name
      // order are then not started and the delivery count stays short.
      ASSERT_TRUE(source->respondsToSelector(kTVXAsynchronousSignalSelector));
      TVXAsynchronousSignalCreationBlock block;
      source->getAsynchronousSignalCreationBlock(block);
      // The name is copied because an answer can arrive after the loop and the map it came from
      // are gone. A null signal is stored too, so delivered() counts answers, not entries.
      block([this, name = name](TVXSignalRef signal) {
        std::lock_guard lock(mutex_);
        signals_[name] = signal;
      });
    }
  }
  size_t delivered() {
    std::lock_guard lock(mutex_);
    return signals_.size();
  }
  // The "rtb" entries that the delivered signals write, by name.
  std::map<std::string, Value> entries() {
    // The signals add to this one dictionary in name order. Keying the result by entry name folds
    // duplicates together, so its size is the number of different adapters that reported.
    tvx::Dictionary parameters;
    std::lock_guard lock(mutex_);
    for (const auto& [name, signal] : signals_) {
      if (signal) signal->addSignalEntriesToMutableDictionary(parameters);
    }
    std::map<std::string, Value> byName;
    for (const auto& entry : Value(parameters)["rtb"].arrayValue()) byName[entry["name"].stringValue()] = entry;
    return byName;
  }

  std::map<std::string, std::shared_ptr<FakeBiddingAdapterClass>> classes_;
  std::mutex mutex_;
  std::map<std::string, TVXSignalRef> signals_;
};

// The answers fall at 0 s (Throwing), 0.02 s (Slow and Other), 0.05 s (Failing) and 1 s (the
// time-out of Silent), so the delivered count goes 1, 3, 4, 5.
TEST_F(RTBAdapterSignalSourceTest, AdaptersCollectInParallelUnderTheTimeOut) {
  collect({{"Slow", source("Slow", {Signals::Answer, "slow-signals", 0.02})},
           {"Failing", source("Failing", {Signals::Fail, "", 0.05, -3})},
           {"Throwing", source("Throwing", {Signals::Throw})},
           {"Silent", source("Silent", {Signals::NeverAnswer})},
           {"Other", source("Other", {Signals::Answer, "other-signals", 0.02})}});
  // Each step lets the answers of its moment land before the clock moves on, so that their
  // latencies are read at that moment.
  ASSERT_TRUE(runUntilIdle());  // every adapter called; the throwing one answered at once
  EXPECT_EQ(delivered(), 1u);
  advance(0.02);
  ASSERT_TRUE(runUntil([&] { return delivered() == 3; }));
  advance(0.03);
  ASSERT_TRUE(runUntil([&] { return delivered() == 4; }));
  ASSERT_TRUE(runUntilIdle());
  EXPECT_EQ(delivered(), 4u);  // the silent one is still waited for
  // 0.02 + 0.03 + 0.95 makes 1.00 s since the start, the moment of the time-out, hence the latency
  // of 1000 expected for Silent.
  advance(0.95);
  ASSERT_TRUE(runUntil([&] { return delivered() == 5; }));
  classes_["Silent"]->answerLate();  // ignored
  ASSERT_TRUE(runUntilIdle());

  auto byName = entries();
  ASSERT_EQ(byName.size(), 5u);  // two finishing at one moment both land in the one array
  // Compared as a whole, so a good answer must bring no error keys. 0.02 s on the mocked clock is
  // a latency of 20 milliseconds.
  EXPECT_EQ(byName["Slow"], Value::dictionary({{"name", "Slow"},
                                               {"adapter_version", "3.2.1"},
                                               {"sdk_version", "9.8.7"},
                                               {"latency", 20},
                                               {"signals", "slow-signals"}}));
  EXPECT_EQ(byName["Other"]["signals"], Value("other-signals"));

  EXPECT_EQ(byName["Failing"]["latency"], Value(50));
  // Domain and code are those of the adapter's own error, passed through and not replaced by
  // internal ones.
  EXPECT_EQ(byName["Failing"]["signal_error_domain"], Value(tvx::testing::kFakeBiddingErrorDomain));
  EXPECT_EQ(byName["Failing"]["signal_error_code"], Value(-3));
  EXPECT_NE(byName["Failing"]["signal_error"].stringValue().find("The fake bidder has no bid."), std::string::npos);
  EXPECT_FALSE(byName["Failing"].contains("signals"));

  // An exception is reported under the internal domain with code 1 and is also recorded against
  // the class. An error that is handed back, as Failing does, leaves no such record.
  EXPECT_EQ(byName["Throwing"]["signal_error_domain"], Value(TVXErrorDomainInternal));
  EXPECT_EQ(byName["Throwing"]["signal_error_code"], Value(1));
  EXPECT_NE(byName["Throwing"]["signal_error"].stringValue().find(
                "Adapter raised an exception during signal collection. Adapter: Throwing, Exception: "),
            std::string::npos);
  EXPECT_TRUE(TVXAdapterVersionSignalSource::sharedInstance()->doesAdapterClassRaiseExceptions("Throwing"));
  EXPECT_FALSE(TVXAdapterVersionSignalSource::sharedInstance()->doesAdapterClassRaiseExceptions("Failing"));

  EXPECT_EQ(byName["Silent"]["latency"], Value(1000));
  EXPECT_EQ(byName["Silent"]["signal_error_domain"], Value(TVXErrorDomainInternal));
  // Code 17 tells a time-out from an exception, which has code 1 in the same domain.
  EXPECT_EQ(byName["Silent"]["signal_error_code"], Value(17));
  // A late answer that got through would replace Silent's signal under the same name and leave the
  // count at 5, so it would show here and not there.
  EXPECT_FALSE(byName["Silent"].contains("signals"));
}

TEST_F(RTBAdapterSignalSourceTest, OneCollectionPerSourceAndNoneWhenNotCollecting) {
  auto quiet = source("Quiet", {Signals::Answer}, /*collect=*/false);
  auto once = source("Once", {Signals::Answer});
  collect({{"Quiet", quiet}, {"Once", once}});
  ASSERT_TRUE(runUntil([&] { return delivered() == 2; }));
  // Quiet still delivers a signal, which is why the wait above is for two, but its entry has
  // neither a latency nor signals.
  EXPECT_EQ(entries()["Quiet"], Value::dictionary({{"name", "Quiet"}, {"adapter_version", "3.2.1"}, {"sdk_version", "9.8.7"}}));
  EXPECT_EQ(classes_["Quiet"]->signalCalls(), 0);
  // The adapter was dropped by the first collection: a second reports nothing.
  bool second = false;
  // Starts out non-null, so that the check below passes only if the completion really handed over
  // null.
  TVXSignalRef again = std::make_shared<TVXStaticSignal>(tvx::Dictionary{});
  once->adapterSignalsWithCompletionHandler([&](TVXSignalRef signal) {
    again = signal;
    second = true;
  });
  ASSERT_TRUE(runUntil([&] { return second; }));
  EXPECT_FALSE(again);
  EXPECT_EQ(classes_["Once"]->signalCalls(), 1);
}

TEST_F(RTBAdapterSignalSourceTest, FailingSourcesAndObjectsThatAreNoBiddingAdapter) {
  // A current-interface adapter that does not bid: checked by its type, never called.
  auto notBidding = TVXSignalSourceForRTBAdapterObject(std::make_shared<tvx::testing::FakeLoadingAdapter>(), "Plain",
                                                       targeting(std::string("/u"), {{"banner"}}), true);
  auto absent = std::make_shared<TVXFailingRTBAdapterSignalSource>("Absent", TVXFailingRTBAdapterReasonClassAbsent);
  tvx::Dictionary parameters;
  for (const auto& source : {notBidding, std::shared_ptr<TVXSignalSource>(absent)}) {
    ASSERT_TRUE(std::dynamic_pointer_cast<TVXFailingRTBAdapterSignalSource>(source));
    ASSERT_TRUE(source->respondsToSelector(kTVXSignalUpdateQueueSelector));
    tvx::DispatchQueueRef queue;
    TVXSignalCreationBlock block;
    source->getSignalUpdateQueueSignalCreationBlock(queue, block);
    EXPECT_EQ(queue, TVXSharedRTBSignalsDispatchQueue());
    // Runs the block on the queue it was given with. As sync returns after the write, the entries
    // land in loop order, Plain before Absent, and the local dictionary can be captured by
    // reference.
    queue->sync([&] { block()->addSignalEntriesToMutableDictionary(parameters); });
  }
  EXPECT_EQ(Value(parameters)["rtb"],
            Value::array({Value::dictionary({{"name", "Plain"},
                                             {"signal_error_domain", "com.tavrix.morvik.failingSignalSource"},
                                             {"signal_error_code", 5}}),
                          Value::dictionary({{"name", "Absent"},
                                             {"signal_error_domain", "com.tavrix.morvik.failingSignalSource"},
                                             {"signal_error_code", 1}})}));
}

TEST_F(RTBAdapterSignalSourceTest, RequestParametersWithoutRegisteredCredentials) {
  struct Case {
    std::optional<std::string> adUnitID;
    std::optional<std::vector<std::string>> adTypes;
    int64_t format;  // -1: no parameters
  };
  // The first ad type decides the format: "rewarded" before "banner" gives rewarded, and still
  // only one credentials object. A missing list and an unknown type both give no parameters.
  const Case cases[] = {
      {std::string(""), {{"banner"}}, TVXAdFormatBanner},
      {std::string("/nothing/registered"), {{"rewarded", "banner"}}, TVXAdFormatRewarded},
      {std::string("/u"), std::nullopt, -1},
      {std::string("/u"), {{"unknown"}}, -1},
  };
  for (const auto& c : cases) {
    auto parameters = TVXRTBRequestParametersWithTargeting(targeting(c.adUnitID, c.adTypes), "Bidder");
    if (c.format < 0) {
      EXPECT_FALSE(parameters);
      continue;
    }
    ASSERT_TRUE(parameters);
    ASSERT_EQ(parameters->configuration()->credentials().size(), 1u);
    EXPECT_EQ(parameters->configuration()->credentials()[0]->format(), c.format);
    EXPECT_TRUE(parameters->configuration()->credentials()[0]->settings().empty());
  }
  // A source without parameters reports nothing and never calls its adapter.
  auto cls = tvx::testing::registerFakeBiddingAdapter("NoTypes");
  auto adapter = std::dynamic_pointer_cast<TVXRTBAdapter>(tvx::ClassRegistry::shared().create("NoTypes"));
  TVXRTBAdapterSignalSource source(adapter, "NoTypes", targeting(std::string("/u"), std::nullopt), true);
  bool called = false;
  TVXSignalRef signal = std::make_shared<TVXStaticSignal>(tvx::Dictionary{});
  source.adapterSignalsWithCompletionHandler([&](TVXSignalRef s) {
    signal = s;
    called = true;
  });
  // Checked without waiting: a source with no request parameters calls the completion before the
  // call returns.
  EXPECT_TRUE(called);
  EXPECT_FALSE(signal);
  EXPECT_EQ(cls->signalCalls(), 0);
}

}  // namespace
