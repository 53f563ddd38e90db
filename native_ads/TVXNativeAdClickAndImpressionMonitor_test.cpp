/*
 * Drives the monitor from both ends: a test posts the ad's notifications or the context's script
 * actions, then checks what the page received and which main-thread notifications came back.
 * start() has to run before any helper that touches the context, because it loads the page and
 * adds the monitor to the ad. With nativeReplies false the page stays silent and the test posts
 * the script's actions itself; without it the page answers and the whole round trip runs.
 * Notifications collect in posted_, and page calls are read back by evaluating JavaScript in the
 * page.
 */
#include "native_ads/TVXNativeAdClickAndImpressionMonitor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/TVXActionNames.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXNotificationCenter.h"
#include "measurement/TVXMeasurementNotifications.h"
#include "native_ads/TVXNativeAdKeys.h"
#include "measurement/TVXViewVisibilityMonitor.h"
#include "native_ads/TVXNativeAdViewMonitor.h"
#include "native_ads/TVXNativeAdViewTracker.h"
#include "native_ads/TVXNativeAssetViewTracker.h"
#include "native_ads/TVXNativeClickConfirmingViewMonitor.h"
#include "platform/foundation/Clock.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/TouchDispatcher.h"
#include "platform/uikit/Window.h"
#include "settings/TVXSettings.h"
#include "testing/NativeAdConfigurations.h"
#include "testing/SDKCoreTest.h"

namespace {

using tvx::testing::SDKCoreTest;


// A configured native ad, its own native-ads page and the monitor, added to the ad.
class ClickAndImpressionMonitorTest : public SDKCoreTest {
 protected:
  void SetUp() override {
    SDKCoreTest::SetUp();
    // The direct call form reaches the page in the turn it is made.
    TVXSettings::sharedInstance()->addEntriesFromDictionary({{"native_click_async_js", true}, {"native_imp_async_js", true}});
    // Dereferenced without a check, so the constant has to be valid JSON. The same configuration
    // later goes to the monitor, which keeps ad and monitor consistent.
    configuration_ = *tvx::parseJSON(tvx::testing::kNativeAdConfigurationJSON);
    auto features =
        std::make_shared<TVXNativeAdFeatures>(configuration_, TVXNativeAdFeatures::nativeOptionsOfAdConfiguration(configuration_));
    ad_ = TVXInternalNativeAd::create(TVXEventContext::rootContext(), "6", features);
    // All five notifications the monitor can post are observed, so comparing postedNames() with an
    // exact list also catches one that should not have been sent.
    for (const char* name : {TVXMainThreadNotificationAdDidRecordClick, TVXMainThreadNotificationAdDidRecordSwipeGestureClick,
                             TVXMainThreadNotificationAdDidRecordImpression, TVXMainThreadNotificationAdDidReceiveUnconfirmedClick,
                             TVXMainThreadNotificationAdDidCancelUnconfirmedClick}) {
      // No sender filter is given, so a notification from the wrong sender is recorded too and the
      // tests can compare its object with the ad.
      tokens_.push_back(TVXNotificationCenter::sharedInstance()->addObserverForName(
          name, nullptr, nullptr, [this](const tvx::Notification& n) { posted_.push_back({n.name, n.object, n.userInfo}); }));
    }
  }
  // Loads the ad's native-ads page (with the page configuration) and adds the monitor.
  void start(const tvx::Value& pageConfiguration = tvx::Value::dictionary()) {
    // Comes before the load, so that the page is configured by the time the ad's context is handed
    // over.
    configurePage(pageConfiguration);
    bool done = false;
    TVXNativeAdContext::loadWithEventContext(TVXEventContext::createWithParent(TVXEventContext::rootContext(), std::string("ad")),
                                             [&](const TVXNativeAdContextRef& context, const tvx::ErrorRef&) {
                                               context_ = context;
                                               done = true;
                                             });
    ASSERT_TRUE(runUntil([&] { return done; }));
    ASSERT_TRUE(context_);
    // The fixture keeps no reference to this monitor; the ad owns it. The monitor in turn holds
    // the ad weakly, so the two form no cycle.
    ad_->addMonitor(TVXNativeAdClickAndImpressionMonitor::create(ad_, context_, configuration_));
  }
  void TearDown() override {
    // The observer blocks capture this and write to posted_, so they have to be gone before the
    // fixture is destroyed.
    for (const auto& token : tokens_) TVXNotificationCenter::sharedInstance()->removeEventObserver(token);
    SDKCoreTest::TearDown();
  }

  // The monitor observes on the main operation queue, so its handler may not have run when the
  // post returns. Draining the queue here lets callers check the result on the next line.
  void post(const char* name, const tvx::ObjectRef& sender, tvx::Value userInfo = tvx::Value()) {
    TVXPostNotification(name, sender, std::move(userInfo));
    drainMainQueue();
  }
  // The view and the click type go into the user info only when given. tap("3001", nullptr)
  // therefore sends neither key, which stands for an ordinary click, while a click type of 2 is
  // reported as a custom gesture.
  void tap(const std::string& asset, const tvx::ViewRef& view, int64_t clickType = 0) {
    tvx::Value info = tvx::Value::dictionary({{TVXNativeAdNotificationKeyTappedAssetName, asset},
                                              {TVXNativeAdNotificationKeyEnvironment, tvx::Value::dictionary({{"screen", 1}})}});
    if (view) TVXMutableDictionarySetObjectForKey(info, TVXNativeAdNotificationKeyTappedAssetView, view);
    if (clickType) TVXMutableDictionarySetObjectForKey(info, TVXNativeAdNotificationKeyClickType, clickType);
    post(TVXNotificationNativeAdDidReceiveUnapprovedClick, ad_, std::move(info));
  }
  // The sender is the context, because the monitor accepts only its own context's actions. The
  // parameters sit one level down in the user info, under the parameters key.
  void action(const char* name, tvx::Value parameters = tvx::Value::dictionary()) {
    post(name, context_, tvx::Value::dictionary({{TVXActionUserInfoKeyParameters, std::move(parameters)}}));
  }

  // What the page received: [name, args] of its native calls, in order.
  tvx::Value pageCalls(const char* name) {
    // Each entry comes back as a pair such as ["click", {...}]. Only the arguments of matching
    // calls are kept, so an index into the result counts calls of that name and not all page
    // calls.
    tvx::Value all = value("window.calls.map(function (c) { return [c.name, c.args]; })");
    tvx::Array out;
    for (const tvx::Value& call : all.arrayValue()) {
      if (call[0].stringValue() == name) out.push_back(call[1]);
    }
    return tvx::Value(std::move(out));
  }
  // Reads a JavaScript expression from the page. Running until idle first lets calls already under
  // way reach the page, so the value reflects everything the test has done so far.
  tvx::Value value(const std::string& expression) {
    runUntilIdle();
    // Result and flag are shared with the callback, so an answer arriving after the wait has given
    // up still writes to live memory.
    auto result = std::make_shared<tvx::Value>();
    auto done = std::make_shared<bool>(false);
    context_->JSContext()->webViewController()->webView()->evaluateJavaScript(
        "JSON.stringify(" + expression + ")", [result, done](const tvx::Value& v, const tvx::ErrorRef&) {
          *result = v;
          *done = true;
        });
    EXPECT_TRUE(runUntil([done] { return *done; }));
    // JSON.stringify turns arrays, objects and numbers alike into one string, which is parsed back
    // here. Text that does not parse becomes a null value.
    return tvx::parseJSON(result->stringValue()).value_or(tvx::Value());
  }
  // The names posted, of those given (all without a list).
  std::vector<std::string> postedNames(const std::vector<std::string>& only = {}) const {
    std::vector<std::string> names;
    for (const auto& p : posted_) {
      if (only.empty() || std::find(only.begin(), only.end(), p.name) != only.end()) names.push_back(p.name);
    }
    return names;
  }
  size_t countPosted(const std::string& name) const { return postedNames({name}).size(); }

  // Keeps the sender by strong reference, so an entry in posted_ keeps the ad alive until the list
  // is cleared.
  struct Posted {
    std::string name;
    tvx::ObjectRef object;
    tvx::Value userInfo;
  };
  tvx::Value configuration_;
  TVXInternalNativeAdRef ad_;
  // Null until start() has loaded the page.
  TVXNativeAdContextRef context_;
  std::vector<Posted> posted_;
  std::vector<tvx::NotificationObserverTokenRef> tokens_;
};

TEST_F(ClickAndImpressionMonitorTest, ClicksReachTheScriptWithTheirReport) {
  start(tvx::Value::dictionary({{"nativeReplies", false}}));
  // Set so that the report's view_aware_api_used has to follow the ad's state to come out true.
  ad_->setViewAwareAPIUsed(true);
  // The two clock readings bracket the click. The bounds are cut to whole milliseconds, so a
  // reading of 100.0007 s becomes 100000 and a click reported in that same millisecond still meets
  // the lower bound.
  double before = tvx::Clock::shared().secondsSince1970();
  tap("3001", nullptr);
  double after = tvx::Clock::shared().secondsSince1970();
  post(TVXNotificationNativeAdDidReceiveUnapprovedClick, ad_, tvx::Value::dictionary({{TVXNativeAdNotificationKeyEnvironment, tvx::Value::dictionary()}}));
  tap("3099", nullptr, 2);

  tvx::Value clicks = pageCalls("click");
  // Three candidates were posted and two arrive, so clicks[1] below belongs to the third one, the
  // gesture click on 3099.
  ASSERT_EQ(clicks.arrayValue().size(), 2u) << "a click without an asset name is ignored";
  const tvx::Value& report = clicks[0];
  EXPECT_EQ(report["screen"].integerValue(), 1) << "the environment is the report's base";
  EXPECT_EQ(report["ad"]["ad_mid"].stringValue(), "native-ad-1");
  const tvx::Value& click = report["click"];
  // The ten keys are the seven checked by value below plus the three checked only for being
  // booleans. Adding a key to the click report therefore fails here until the test covers it.
  EXPECT_EQ(click.dictionaryValue().size(), 10u);
  // The string given to the ad's create() in SetUp.
  EXPECT_EQ(click["template"].stringValue(), "6");
  EXPECT_EQ(click["asset"].stringValue(), "3001");
  EXPECT_EQ(click["sdk_version"].stringValue(), "11.8.0");
  EXPECT_GE(click["timestamp"].integerValue(), static_cast<int64_t>(before * 1000));
  EXPECT_LE(click["timestamp"].integerValue(), static_cast<int64_t>(after * 1000));
  EXPECT_EQ(click["view_aware_api_used"], tvx::Value(true));
  EXPECT_EQ(click["custom_mute_requested"], tvx::Value(true));
  EXPECT_EQ(click["is_custom_click_gesture"], tvx::Value(false));
  for (const char* key : {"custom_one_point_five_click_eligible", "custom_mute_enabled", "custom_click_gesture_eligible"}) {
    EXPECT_TRUE(click[key].isBool()) << key;
  }
  EXPECT_EQ(clicks[1]["click"]["asset"].stringValue(), "3099");
  EXPECT_EQ(clicks[1]["click"]["is_custom_click_gesture"], tvx::Value(true));
}

TEST_F(ClickAndImpressionMonitorTest, TheClickConfirmationHandshake) {
  start(tvx::Value::dictionary({{"nativeReplies", false}}));
  // Mocked once the page is loaded. The interval checked below is then what advance() adds, not
  // the time the test takes to run.
  useMockTime();
  // Two views are needed because the tapped view decides the outcome: a tap on the registered one
  // confirms, a tap on the other cancels.
  auto confirming = tvx::View::create();
  auto other = tvx::View::create();
  ad_->registerClickConfirmingView(confirming);
  const double now = tvx::Clock::shared().secondsSince1970();

  // The script asks for a confirmation: milliseconds in, seconds stored.
  action(TVXNotificationReceivedActionUnconfirmedClick,
         tvx::Value::dictionary({{"timestamp", now * 1000}, {"asset_id", "3002"}, {"id", "click-7"}}));
  EXPECT_TRUE(ad_->clickConfirmationRequired());
  // The timestamp was multiplied by 1000 on the way in and divided on the way out, which can
  // change the last bits. EXPECT_DOUBLE_EQ allows for that.
  EXPECT_DOUBLE_EQ(ad_->unconfirmedClickTimestamp(), now);
  EXPECT_EQ(ad_->unconfirmedClickIdentifier(), "click-7");
  ASSERT_EQ(posted_.size(), 1u);
  EXPECT_EQ(posted_[0].name, TVXMainThreadNotificationAdDidReceiveUnconfirmedClick);
  EXPECT_EQ(posted_[0].object, ad_);
  EXPECT_EQ(posted_[0].userInfo[TVXNativeAdNotificationKeyUnconfirmedClickAssetID].stringValue(), "3002");

  // A gesture click neither confirms nor cancels.
  tap("3099", confirming, 2);
  EXPECT_TRUE(ad_->clickConfirmationRequired());
  // The gesture tap goes to the page as a click even though it hit the confirming view.
  EXPECT_EQ(pageCalls("click").arrayValue().size(), 1u);

  // A tap on the confirming view confirms, with the interval in milliseconds, and is no click.
  advance(2.5);
  tap("3001", confirming);
  // Still the gesture click from before; the confirming tap added none.
  EXPECT_EQ(pageCalls("click").arrayValue().size(), 1u);
  tvx::Value received = value("window.received");
  ASSERT_EQ(received.arrayValue().size(), 1u);
  // The confirmation travels as a message and not as a click call, so it appears in
  // window.received. The message is the second element of the entry.
  EXPECT_EQ(received[0][1]["messageType"].stringValue(), "onePointFiveClick");
  EXPECT_EQ(received[0][1]["id"].stringValue(), "click-7");
  // The interval is the difference of two clock readings, so it carries their rounding.
  EXPECT_NEAR(received[0][1]["time_interval"].doubleValue(), 2500.0, 0.01);
  // Confirming uses up the pending state together with its identifier, so a further tap on the
  // view cannot confirm the same click again.
  EXPECT_FALSE(ad_->clickConfirmationRequired());
  EXPECT_FALSE(ad_->unconfirmedClickIdentifier());

  // A tap elsewhere while a confirmation is pending cancels it and is a new click.
  posted_.clear();
  // Neither an asset ID nor an identifier this time; a confirmation is still required.
  action(TVXNotificationReceivedActionUnconfirmedClick, tvx::Value::dictionary({{"timestamp", now * 1000}}));
  tap("3004", other);
  EXPECT_EQ(postedNames(), (std::vector<std::string>{TVXMainThreadNotificationAdDidReceiveUnconfirmedClick,
                                                     TVXMainThreadNotificationAdDidCancelUnconfirmedClick}));
  // Without an asset ID from the script the key is left out altogether, not set to an empty value.
  EXPECT_FALSE(posted_[0].userInfo.dictionaryValue().contains(TVXNativeAdNotificationKeyUnconfirmedClickAssetID));
  EXPECT_FALSE(ad_->clickConfirmationRequired());
  // The gesture click on 3099 and now 3004, which is at index 1.
  ASSERT_EQ(pageCalls("click").arrayValue().size(), 2u);
  EXPECT_EQ(pageCalls("click")[1]["click"]["asset"].stringValue(), "3004");

  // The confirming view's own monitor: without a pending confirmation nothing is sent.
  post(TVXNotificationAdDidReceiveConfirmationClick, ad_, tvx::Value::dictionary({{TVXNativeAdNotificationKeyConfirmationClickTimeInterval, 1.0}}));
  // The one message is the earlier confirmation; the pending one was cancelled, so this
  // notification has nothing to confirm.
  EXPECT_EQ(value("window.received").arrayValue().size(), 1u);
}

TEST_F(ClickAndImpressionMonitorTest, ScriptRepliesBecomeNotificationsOfTheAd) {
  start(tvx::Value::dictionary({{"nativeReplies", false}}));
  // A recorded click with the gesture flag gives two notifications, the record one first. The
  // plain click after it gives one, and the two impression replies give one between them, hence
  // the four names expected below.
  action(TVXNotificationReceivedActionClickRecorded, tvx::Value::dictionary({{"sccg", true}}));
  action(TVXNotificationReceivedActionClickRecorded);
  action(TVXNotificationReceivedActionImpressionRecorded);
  action(TVXNotificationReceivedActionImpressionRecorded);
  // Replies from another sender are not this ad's.
  post(TVXNotificationReceivedActionClickRecorded, tvx::View::create());
  EXPECT_EQ(postedNames(), (std::vector<std::string>{TVXMainThreadNotificationAdDidRecordClick,
                                                     TVXMainThreadNotificationAdDidRecordSwipeGestureClick,
                                                     TVXMainThreadNotificationAdDidRecordClick,
                                                     TVXMainThreadNotificationAdDidRecordImpression}));
  for (const auto& p : posted_) EXPECT_EQ(p.object, ad_);

  // A reply after the ad is gone is ignored (the monitor may outlive the ad on its way out).
  auto monitor = TVXNativeAdClickAndImpressionMonitor::create(ad_, context_, configuration_);
  // The recorded entries hold the ad as their sender, so without clearing them ad_.reset() would
  // not destroy it.
  posted_.clear();
  ad_.reset();
  // The context can still send and the local monitor is still alive, so the lost weak reference to
  // the ad is what has to stop these replies.
  action(TVXNotificationReceivedActionClickRecorded);
  action(TVXNotificationReceivedActionUnconfirmedClick, tvx::Value::dictionary({{"asset_id", "3001"}}));
  EXPECT_TRUE(posted_.empty());
}

TEST_F(ClickAndImpressionMonitorTest, TheImpressionIsReportedOnceWithItsEnvironment) {
  start(tvx::Value::dictionary({{"nativeReplies", false}}));
  tvx::Value environment = tvx::Value::dictionary({{"ad_view_signal", tvx::Value::dictionary({{"frame", 1}})}});
  post(TVXNotificationAdDidImpression, ad_, tvx::Value::dictionary({{TVXNativeAdNotificationKeyEnvironment, environment}}));
  post(TVXNotificationAdDidImpression, ad_, tvx::Value::dictionary({{TVXNativeAdNotificationKeyEnvironment, environment}}));
  tvx::Value impressions = pageCalls("impression");
  // The page's replies are off, so it is the monitor itself that drops the second notification,
  // without waiting for the script to record the first.
  ASSERT_EQ(impressions.arrayValue().size(), 1u);
  EXPECT_EQ(impressions[0]["ad_view_signal"]["frame"].integerValue(), 1);
  EXPECT_EQ(impressions[0]["ad"]["ad_mid"].stringValue(), "native-ad-1");
  // Added by the monitor on top of the given environment. The next test switches the setting off
  // and expects the key to be absent.
  EXPECT_TRUE(impressions[0]["view_signals"].isString());
}

TEST_F(ClickAndImpressionMonitorTest, WithoutAnEnvironmentTheImpressionCarriesTheAdsLayoutSignal) {
  start(tvx::Value::dictionary({{"nativeReplies", false}}));
  // Changed after start(), so the monitor has to read the setting when it reports the impression,
  // not when it is created.
  TVXSettings::sharedInstance()->addEntriesFromDictionary({{"native_view_signals_enabled", false}});
  post(TVXNotificationAdDidImpression, ad_);
  tvx::Value impressions = pageCalls("impression");
  ASSERT_EQ(impressions.arrayValue().size(), 1u);
  // Only the presence of the keys is checked, because no ad view is registered here that would
  // give them meaningful values.
  for (const char* key : {"ad_view_signal", "asset_view_signal", "screen", "scroll_view_signal", "policy_validator_enabled", "ad"}) {
    EXPECT_TRUE(impressions[0].dictionaryValue().contains(key)) << key;
  }
  EXPECT_FALSE(impressions[0].dictionaryValue().contains("view_signals")) << "the setting is off";
}

TEST_F(ClickAndImpressionMonitorTest, ThePageRecordsTheImpressionOnceAndEachClick) {
  start();
  post(TVXNotificationAdDidImpression, ad_);
  post(TVXNotificationAdDidImpression, ad_);
  tap("3001", tvx::View::create());
  tap("3099", nullptr, 2);
  // Waits for the notification expected last, since the page answers at its own pace. Running
  // until idle afterwards gives surplus replies time to show up before the exact comparison.
  ASSERT_TRUE(runUntil([&] { return countPosted(TVXMainThreadNotificationAdDidRecordSwipeGestureClick) == 1; }));
  runUntilIdle();
  EXPECT_EQ(postedNames(), (std::vector<std::string>{TVXMainThreadNotificationAdDidRecordImpression,
                                                     TVXMainThreadNotificationAdDidRecordClick,
                                                     TVXMainThreadNotificationAdDidRecordClick,
                                                     TVXMainThreadNotificationAdDidRecordSwipeGestureClick}));
}

TEST_F(ClickAndImpressionMonitorTest, AClickThatNeedsConfirmationIsRecordedWhenConfirmed) {
  // This configuration makes the page answer a click with a request for confirmation instead of
  // recording it.
  start(tvx::Value::dictionary({{"unconfirmedClick", tvx::Value::dictionary({{"asset_id", "3002"}, {"id", "c-1"}})}}));
  auto confirming = tvx::View::create();
  ad_->registerClickConfirmingView(confirming);
  tap("3002", tvx::View::create());
  ASSERT_TRUE(runUntil([&] { return countPosted(TVXMainThreadNotificationAdDidReceiveUnconfirmedClick) == 1; }));
  EXPECT_EQ(posted_[0].userInfo[TVXNativeAdNotificationKeyUnconfirmedClickAssetID].stringValue(), "3002");
  EXPECT_EQ(ad_->unconfirmedClickIdentifier(), "c-1");
  // The first tap is only pending; nothing counts as recorded until the confirming tap.
  EXPECT_EQ(countPosted(TVXMainThreadNotificationAdDidRecordClick), 0u);

  // The same asset as before, but on the confirming view, so it goes out as a confirmation and the
  // page then records the click.
  tap("3002", confirming);
  ASSERT_TRUE(runUntil([&] { return countPosted(TVXMainThreadNotificationAdDidRecordClick) == 1; }));
  runUntilIdle();
  EXPECT_EQ(postedNames(), (std::vector<std::string>{TVXMainThreadNotificationAdDidReceiveUnconfirmedClick,
                                                     TVXMainThreadNotificationAdDidRecordClick}));
  EXPECT_EQ(pageCalls("click").arrayValue().size(), 1u) << "the confirming tap is no click";
}

TEST_F(ClickAndImpressionMonitorTest, ATapOnARegisteredAssetViewIsRecordedAsItsClick) {
  start();
  auto window = tvx::Window::create({0, 0, 400, 800});
  window->makeKeyAndVisible();
  auto adView = tvx::View::create();
  adView->setFrame({0, 0, 300, 250});
  window->addSubview(adView);
  auto headline = tvx::Label::create();
  headline->setFrame({10, 10, 200, 40});
  adView->addSubview(headline);
  auto assetViews = std::make_shared<TVXNativeAssetViewTracker>();
  assetViews->registerClickableAssetViews({{"3001", headline}}, {});
  // Added before the ad view is registered, so the ad already has its view monitor when the
  // registration takes place.
  ad_->addMonitor(TVXNativeAdViewMonitor::create(ad_, true, nullptr, TVXViewVisibilityMonitor::create(nullptr, ad_), configuration_));
  TVXNativeAdViewTracker::sharedInstance()->registerAdView(adView, assetViews, ad_);
  // Lets the work started by the registration finish before the touch comes in.
  runUntilIdle();

  // The point lies in the headline, which spans x 10 to 210 and y 10 to 50 inside an ad view at
  // the window's origin. Ending the touch at the same point makes it a tap.
  auto touch = tvx::TouchDispatcher::begin({20, 20});
  ASSERT_TRUE(touch);
  touch->end({20, 20});
  ASSERT_TRUE(runUntil([&] { return countPosted(TVXMainThreadNotificationAdDidRecordClick) == 1; }));
  tvx::Value clicks = pageCalls("click");
  ASSERT_EQ(clicks.arrayValue().size(), 1u);
  EXPECT_EQ(clicks[0]["click"]["asset"].stringValue(), "3001");
  // These signals come from the real tap's environment; the tap() helper supplies only "screen",
  // so the other tests cannot cover them.
  EXPECT_EQ(clicks[0]["click_signal"]["asset_id"].stringValue(), "3001");
  EXPECT_TRUE(clicks[0]["asset_view_signal"].dictionaryValue().contains("3001"));
  EXPECT_EQ(postedNames(), std::vector<std::string>{TVXMainThreadNotificationAdDidRecordClick});
}

}  // namespace
