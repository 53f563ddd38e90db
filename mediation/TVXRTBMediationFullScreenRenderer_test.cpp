#include "mediation/TVXRTBMediationFullScreenRenderer.h"

#include <gtest/gtest.h>

#include <atomic>

#include "core/TVXRendererTable.h"
#include "core/TVXServerRequest.h"
#include "core/TVXTargeting.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXObserverCollection.h"
#include "foundation/TVXPresenting.h"
#include "foundation/TVXServerTransactionKeys.h"
#include "measurement/TVXAdLifecycleEventPingMonitor.h"
#include "measurement/TVXClickProtection.h"
#include "measurement/TVXMeasurementNotifications.h"
#include "measurement/TVXVideoPingMonitor.h"
#include "mediation/TVXRTBFullScreenImpressionMonitor.h"
#include "platform/foundation/Dispatch.h"
#include "settings/TVXSettings.h"
#include "testing/StoreTest.h"
#include "testing/TVXFakeMediationAdapter.h"
#include "web/TVXOpenActionMonitor.h"

namespace {

using tvx::Dictionary;
using tvx::Value;
using Answer = tvx::testing::FakeMediationScript::Answer;

constexpr char kAdapter[] = "TVXFakeCurrentFullScreenAdapter";

Value configurationFor(const std::string& key, Dictionary extra = {}) {
  Dictionary c{{"renderers", Value::array({key})},
               {"adapters", Value::array({kAdapter})},
               {"data", Dictionary{{"placement", "p1"}}},
               {"rewards", Value::array({Dictionary{{"rb_type", "coins"}, {"rb_amount", 5}}})}};
  for (auto& [k, value] : extra) c[k] = value;
  return Value(std::move(c));
}

TVXServerTransactionRef transactionWith(const Value& configuration) {
  auto request = TVXServerRequest::create(TVXTargeting::createWithRequest(TVXRequest::request(), std::string("/1/fs")));
  auto response = std::make_shared<TVXServerResponse>(
      Dictionary{{"common", Dictionary{}}, {"ad_configs", Value::array({configuration})}}, nullptr, tvx::Data());
  return std::make_shared<TVXServerTransaction>(request, response);
}

struct Outcome {
  int calls = 0;
  bool onMainThread = false;
  std::vector<TVXAdContentRef> ads;
  std::vector<tvx::ErrorRef> errors;
};

// Counts notifications of the given names posted for one object, in order.
class Posted {
 public:
  Posted(const tvx::ObjectRef& object, std::initializer_list<const char*> names) {
    for (const char* name : names) {
      observers_->addObserverForName(name, object, nullptr, [this, name](const tvx::Notification& n) {
        std::lock_guard lock(mutex_);
        names_.push_back(name);
        userInfos_.push_back(n.userInfo);
      });
    }
  }
  std::vector<std::string> names() const {
    std::lock_guard lock(mutex_);
    return names_;
  }
  size_t count(const std::string& name) const {
    auto all = names();
    return std::count(all.begin(), all.end(), name);
  }
  Value userInfo(size_t i) const {
    std::lock_guard lock(mutex_);
    return i < userInfos_.size() ? userInfos_[i] : Value();
  }

 private:
  std::shared_ptr<TVXObserverCollection> observers_ = std::make_shared<TVXObserverCollection>();
  mutable std::mutex mutex_;
  std::vector<std::string> names_;
  std::vector<Value> userInfos_;
};

class RTBMediationFullScreenRendererTest : public tvx::testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    adapter_ = tvx::testing::registerFakeCurrentAdapter(kAdapter);
  }

  std::shared_ptr<Outcome> render(const std::string& key, Dictionary extra = {}) {
    auto cls = TVXRendererClassForKey(key);
    EXPECT_TRUE(cls);
    auto outcome = std::make_shared<Outcome>();
    if (!cls) return outcome;
    auto renderer = cls->createRenderer();
    Value configuration = configurationFor(key, std::move(extra));
    renderer->renderWithServerTransaction(
        transactionWith(configuration), configuration,
        TVXAdRenderingCompletionHandler([outcome](const std::vector<TVXAdContentRef>& ads, const std::vector<tvx::ErrorRef>& errors,
                                                  const TVXAdRenderingMetadataRef&) {
          ++outcome->calls;
          outcome->onMainThread = tvx::isMainThread();
          outcome->ads = ads;
          outcome->errors = errors;
        }));
    EXPECT_TRUE(runUntil([&] { return outcome->calls > 0; }));
    runUntilIdle();
    return outcome;
  }

  static std::shared_ptr<TVXFullScreenAdContent> contentOf(const Outcome& outcome) {
    return outcome.ads.empty() ? nullptr : std::dynamic_pointer_cast<TVXFullScreenAdContent>(outcome.ads[0]);
  }

  std::shared_ptr<tvx::testing::FakeMediationAdapterState> adapter_;
};

TEST_F(RTBMediationFullScreenRendererTest, EachMemberLoadsItsFormatPresentsTheAdaptersAdAndReportsAGoneAd) {
  struct Case {
    const char* key;
    const char* selector;
    int64_t credentialsFormat;
    int64_t contentFormat;
    bool tellsPresent;
    const char* goneText;
    Dictionary extra;
  };
  const Case cases[] = {
      {"RtbRendererInterstitial", "loadInterstitialForAdConfiguration:completionHandler:", 1, 1, true,
       "RTB interstitial presentation error : Mediated Ad Nil.", {}},
      {"RtbRendererRewarded", "loadRewardedAdForAdConfiguration:completionHandler:", 2, 2, true,
       "RTB rewarded presentation error : Mediated Ad Nil.", {}},
      {"ThirdPartyRendererAppOpen", "loadAppOpenAdForAdConfiguration:completionHandler:", 6, 6, true,
       "RTB app open presentation error : Mediated Ad Nil.", {}},
      {"ThirdPartyRendererRewarded", "loadRewardedAdForAdConfiguration:completionHandler:", 2, 2, false,
       "Mediated rewarded presentation error : Mediated Ad Nil.", {}},
      {"ThirdPartyRendererRewardedAd", "loadRewardedInterstitialAdForAdConfiguration:completionHandler:", 4, 2, false,
       "Mediated rewarded presentation error : Mediated Ad Nil.", {{"ad_type", "rewarded_interstitial"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    adapter_ = tvx::testing::registerFakeCurrentAdapter(kAdapter);
    auto outcome = render(c.key, c.extra);
    auto content = contentOf(*outcome);
    ASSERT_TRUE(content);
    EXPECT_EQ(content->adFormat(), c.contentFormat);
    EXPECT_EQ(adapter_->loadSelectors(), std::vector<std::string>{c.selector});
    EXPECT_EQ(adapter_->lastConfiguration()->credentials()->format(), c.credentialsFormat);
    ASSERT_TRUE(adapter_->delegate());

    Posted posted(content, {TVXNotificationDidTellAdapterToPresent, TVXNotificationAdDidFailToPresent,
                            TVXNotificationAdapterFailedToPresent});
    auto controller = std::dynamic_pointer_cast<TVXRTBMediationFullScreenRenderer>(content->adController());
    ASSERT_TRUE(controller);
    EXPECT_TRUE(controller->canPresentFromViewController(nullptr, nullptr));
    controller->present();
    runUntilIdle();
    EXPECT_EQ(adapter_->lastAd()->presentations(), 1);
    EXPECT_EQ(posted.count(TVXNotificationDidTellAdapterToPresent), c.tellsPresent ? 1u : 0u);
    EXPECT_EQ(controller->mediatedConfiguration()->viewControllerProvider(), content->rootViewControllerProvider());

    // The adapter released its ad: the present fails with internal error 22.
    adapter_->dropAd();
    content->nilOutMonitors();
    runUntilIdle();
    controller->present();
    runUntilIdle();
    ASSERT_EQ(posted.count(TVXNotificationAdapterFailedToPresent), 1u);
    auto error = std::dynamic_pointer_cast<tvx::Error>(
        posted.userInfo(posted.names().size() - 1).dictionaryValue().at("error").objectValue());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 22);
    EXPECT_EQ(error->localizedDescription(), c.goneText);
  }
}

TEST_F(RTBMediationFullScreenRendererTest, AnAdaptersPresentFailurePostsBothFailuresAndANilErrorBecomesPresentationError22) {
  auto outcome = render("RtbRendererInterstitial");
  auto content = contentOf(*outcome);
  ASSERT_TRUE(content);
  Posted posted(content, {TVXNotificationAdDidFailToPresent, TVXNotificationAdapterFailedToPresent});
  adapter_->delegate()->didFailToPresentWithError(nullptr);
  ASSERT_TRUE(runUntil([&] { return posted.names().size() == 2; }));
  EXPECT_EQ(posted.count(TVXNotificationAdDidFailToPresent), 1u);
  EXPECT_EQ(posted.count(TVXNotificationAdapterFailedToPresent), 1u);
  for (size_t i = 0; i < 2; ++i) {
    auto error = std::dynamic_pointer_cast<tvx::Error>(posted.userInfo(i).dictionaryValue().at("error").objectValue());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 22);
    EXPECT_EQ(error->localizedDescription(), "Presentation Error: Mediation adapter failed to present.");
  }
}

TEST_F(RTBMediationFullScreenRendererTest, MisbehavingAdaptersFailOnceOrCountOnce) {
  struct Case {
    const char* key;
    Answer answer;
    bool offMain;
    bool loads;
    long code;
  };
  const Case cases[] = {
      {"RtbRendererInterstitial", Answer::NoAdNoError, false, false, 1},
      {"ThirdPartyRendererAppOpen", Answer::NoAdNoError, false, false, 1},
      {"ThirdPartyRendererRewarded", Answer::NoAdNoError, true, false, 1},
      {"RtbRendererRewarded", Answer::Throw, false, false, 1},
      {"ThirdPartyRendererAppOpen", Answer::Throw, false, false, 1},
      {"RtbRendererInterstitial", Answer::Twice, true, true, 0},
      {"ThirdPartyRendererAppOpen", Answer::Twice, false, true, 0},
      {"RtbRendererRewarded", Answer::Error, true, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + std::to_string(static_cast<int>(c.answer)) + (c.offMain ? " off main" : ""));
    adapter_ = tvx::testing::registerFakeCurrentAdapter(kAdapter, {c.answer, c.offMain});
    auto outcome = render(c.key);
    EXPECT_EQ(outcome->calls, 1);
    EXPECT_TRUE(outcome->onMainThread);
    EXPECT_EQ(outcome->ads.size(), c.loads ? 1u : 0u);
    EXPECT_EQ(adapter_->delegatesGiven(), c.loads ? 1 : 0);
    if (!c.loads) {
      ASSERT_EQ(outcome->errors.size(), 1u);
      EXPECT_EQ(outcome->errors[0]->code(), c.code);
      if (c.code == 1) {
        EXPECT_EQ(outcome->errors[0]->localizedDescription(), "Mediation error.");
      }
    }
  }
}

TEST_F(RTBMediationFullScreenRendererTest, RewardedEventsReachTheContentAndTheStandaloneClickCountsOnce) {
  for (const char* key : {"RtbRendererRewarded", "ThirdPartyRendererRewarded"}) {
    SCOPED_TRACE(key);
    adapter_ = tvx::testing::registerFakeCurrentAdapter(kAdapter);
    auto outcome = render(key);
    auto content = contentOf(*outcome);
    ASSERT_TRUE(content);
    ASSERT_TRUE(content->reward());
    auto options = std::make_shared<TVXServerSideVerificationOptions>();
    options->setUserIdentifier(std::string(""));
    options->setCustomRewardString(std::string("bonus"));
    content->setServerSideVerificationOptions(options);
    Posted posted(content, {TVXNotificationRewardedVideoDidStart, TVXNotificationAdShouldCallClickDelegate, TVXNotificationAdDidClick,
                            TVXNotificationRewardDidGrant, TVXNotificationRewardedVideoDidComplete});
    auto delegate = std::dynamic_pointer_cast<TVXMediationRewardedAdEventDelegate>(adapter_->delegate());
    ASSERT_TRUE(delegate);
    delegate->didStartVideo();
    runUntilIdle();
    delegate->reportClick();
    delegate->reportClick();
    runUntilIdle();
    delegate->didRewardUser();
    runUntilIdle();
    delegate->didEndVideo();
    ASSERT_TRUE(runUntil([&] { return posted.names().size() == 6; }));
    EXPECT_EQ(posted.names(), (std::vector<std::string>{TVXNotificationRewardedVideoDidStart, TVXNotificationAdShouldCallClickDelegate,
                                                        TVXNotificationAdDidClick, TVXNotificationAdShouldCallClickDelegate,
                                                        TVXNotificationRewardDidGrant, TVXNotificationRewardedVideoDidComplete}));
    Dictionary grant = posted.userInfo(4).dictionaryValue();
    EXPECT_EQ(grant.count("userID"), 0u);
    EXPECT_EQ(grant.at("custom_reward_string"), Value("bonus"));
    EXPECT_TRUE(grant.count("reward"));
  }
}

// The configuration's presentation error time-out, in milliseconds, is the impression monitor's
// grace period: with 2500 the one-pixel impression comes 2.5 s after the tell, without the key
// at the tell.
TEST_F(RTBMediationFullScreenRendererTest, ThePresentationErrorTimeOutIsTheImpressionMonitorsGracePeriod) {
  useMockTime();
  for (bool withTimeOut : {true, false}) {
    SCOPED_TRACE(withTimeOut ? "2500 ms" : "no key");
    adapter_ = tvx::testing::registerFakeCurrentAdapter(kAdapter);
    auto outcome = render("RtbRendererInterstitial",
                          withTimeOut ? Dictionary{{TVXAdConfigKeyPresentationErrorTimeoutMS, 2500}} : Dictionary{});
    auto content = contentOf(*outcome);
    ASSERT_TRUE(content);
    Posted posted(content, {TVXNotificationAdDidOnePixelImpression});
    std::dynamic_pointer_cast<TVXRTBMediationFullScreenRenderer>(content->adController())->present();
    runUntilIdle();
    if (withTimeOut) {
      advance(2.4);
      runUntilIdle();
      EXPECT_EQ(posted.count(TVXNotificationAdDidOnePixelImpression), 0u);
      advance(0.2);
    }
    EXPECT_TRUE(runUntil([&] { return posted.count(TVXNotificationAdDidOnePixelImpression) == 1; }));
    content->nilOutMonitors();
    runUntilIdle();
  }
}

class RTBFullScreenImpressionMonitorTest : public tvx::testing::StoreTest {
 protected:
  using Status = TVXRTBFullScreenImpressionMonitor::Status;
  void SetUp() override {
    StoreTest::SetUp();
    useMockTime();
    ad_ = std::make_shared<TVXAdContent>(TVXEventContext::createWithParent(nullptr, std::string("ad")));
    posted_ = std::make_unique<Posted>(ad_, std::initializer_list<const char*>{TVXNotificationAdDidOnePixelImpression});
  }
  void attach(double timeout) {
    monitor_ = TVXRTBFullScreenImpressionMonitor::create(ad_, timeout);
    ad_->addMonitor(monitor_);
  }
  // Posts for the ad; the status read waits for the monitor to have handled it.
  int64_t post(const char* name) {
    TVXNotificationCenter::sharedInstance()->postNotificationName(name, ad_);
    return monitor_->impressionStatus();
  }
  int64_t advanceBy(double seconds) {
    advance(seconds);
    return monitor_->impressionStatus();
  }
  bool waitForImpressions(size_t count) {
    return runUntil([&] { return impressions() >= count; });
  }
  size_t impressions() const { return posted_->count(TVXNotificationAdDidOnePixelImpression); }

  std::shared_ptr<TVXAdContent> ad_;
  std::shared_ptr<TVXRTBFullScreenImpressionMonitor> monitor_;
  std::unique_ptr<Posted> posted_;
};

TEST_F(RTBFullScreenImpressionMonitorTest, TheFirstDecisionWinsAndTheImpressionIsPostedOnceAfterTheTell) {
  // No failure within the grace period: valid, and posted, once it has passed.
  attach(2);
  EXPECT_EQ(post(TVXNotificationDidTellAdapterToPresent), Status::Undecided);
  EXPECT_EQ(advanceBy(1.9), Status::Undecided);
  EXPECT_EQ(advanceBy(0.2), Status::Valid);
  EXPECT_TRUE(waitForImpressions(1));
  // A late failure changes nothing; a second tell or adapter impression posts nothing more.
  EXPECT_EQ(post(TVXNotificationAdapterFailedToPresent), Status::Valid);
  post(TVXNotificationDidTellAdapterToPresent);
  post(TVXNotificationAdDidMakeMediationNetworkImpression);
  advanceBy(3);
  runUntilIdle();
  EXPECT_EQ(impressions(), 1u);
}

TEST_F(RTBFullScreenImpressionMonitorTest, AFailureFirstInvalidatesForGood) {
  attach(2);
  post(TVXNotificationDidTellAdapterToPresent);
  advanceBy(1);
  EXPECT_EQ(post(TVXNotificationAdapterFailedToPresent), Status::Invalid);
  EXPECT_EQ(post(TVXNotificationAdDidMakeMediationNetworkImpression), Status::Invalid);
  EXPECT_EQ(advanceBy(3), Status::Invalid);
  runUntilIdle();
  EXPECT_EQ(impressions(), 0u);
}

TEST_F(RTBFullScreenImpressionMonitorTest, AnAdapterImpressionBeforeTheTellIsPostedAtTheTell) {
  attach(2);
  EXPECT_EQ(post(TVXNotificationAdDidMakeMediationNetworkImpression), Status::Valid);
  runUntilIdle();
  EXPECT_EQ(impressions(), 0u);
  post(TVXNotificationDidTellAdapterToPresent);
  EXPECT_TRUE(waitForImpressions(1));
}

TEST_F(RTBFullScreenImpressionMonitorTest, WithoutATimeOutTheTellValidatesAndFailuresAreIgnored) {
  for (bool invalidationEnabled : {true, false}) {
    SCOPED_TRACE(invalidationEnabled ? "time-out 0" : "invalidation off");
    SetUp();
    TVXSettings::sharedInstance()->addEntriesFromDictionary({{TVXSettingsKeyEnableAdapterPresentationErrors, invalidationEnabled}});
    attach(invalidationEnabled ? 0 : 2);
    EXPECT_EQ(monitor_->timeout(), 0);
    EXPECT_EQ(post(TVXNotificationAdapterFailedToPresent), Status::Undecided);
    EXPECT_EQ(post(TVXNotificationDidTellAdapterToPresent), Status::Valid);
    EXPECT_TRUE(waitForImpressions(1));
    TearDown();
  }
}

}  // namespace
