/*
 * Exercises public native ads from two sides: notifications posted with the internal ad as sender,
 * which must come out as delegate or handler calls, and calls by the app, which must come out as
 * notifications, console messages, tracker entries or requests to the test server. The fixture
 * turns a JSON configuration and a set of assets into an internal ad and wraps it. internal_
 * follows the ad made last, and post() sends in its name, so a test that makes a second ad loses
 * hold of the first. A derived fixture does this for custom ads.
 */
#include "TavrixMobileAds/TVXNativeAd.h"

#include <gtest/gtest.h>

#include "TavrixMobileAds/TVXCustomNativeAd.h"
#include "TavrixMobileAds/TVXNativeAdView.h"
#include "foundation/TVXActionNames.h"
#include "foundation/TVXNotificationCenter.h"
#include "measurement/TVXMeasurementNotifications.h"
#include "native_ads/TVXInternalNativeAd.h"
#include "native_ads/TVXNativeAdKeys.h"
#include "native_ads/TVXNativeAdViewTracker.h"
#include "native_ads/TVXNativeAssetViewTracker.h"
#include "native_ads/TVXPublicNativeAdNotifications.h"
#include "settings/TVXSettings.h"
#include "settings/TVXSettingsDefaults.h"
#include "testing/AdServerTest.h"
#include "testing/EventRecorder.h"
#include "testing/NativeAdConfigurations.h"

namespace {

// SetUp routes this host to the test server, so mute URLs built on it end there and their requests
// can be counted.
constexpr char kMuteHost[] = "mute.tavrix.example";

// Records the delegate calls it answers to.
struct RecordingDelegate : TVXNativeAdDelegate, TVXNativeAdUnconfirmedClickDelegate {
  // Selector names as the ad asks for them, colons included; a name left out stands for a method
  // the app did not write, which C++ inheritance alone could not express.
  std::vector<std::string> answers;
  std::vector<std::string> calls;
  // Overwritten by each unconfirmed click, so one without an asset leaves it empty.
  std::optional<std::string> unconfirmedAssetID;
  bool respondsToSelector(std::string_view s) const override {
    return std::find(answers.begin(), answers.end(), s) != answers.end();
  }
  void nativeAdDidRecordClick(const TVXNativeAdRef&) override { calls.push_back("click"); }
  void nativeAdDidRecordImpression(const TVXNativeAdRef&) override { calls.push_back("impression"); }
  void nativeAdDidRecordSwipeGestureClick(const TVXNativeAdRef&) override { calls.push_back("swipe"); }
  void nativeAdWillPresentScreen(const TVXNativeAdRef&) override { calls.push_back("willPresent"); }
  void nativeAdIsMuted(const TVXNativeAdRef&) override { calls.push_back("muted"); }
  void nativeAdDidReceiveUnconfirmedClickOnAssetID(const TVXNativeAdRef&, const std::optional<std::string>& id) override {
    calls.push_back("unconfirmed");
    unconfirmedAssetID = id;
  }
  void nativeAdDidCancelUnconfirmedClick(const TVXNativeAdRef&) override { calls.push_back("cancel"); }
};

class NativeAdTest : public tvx::testing::AdServerTest {
 protected:
  void SetUp() override {
    AdServerTest::SetUp();
    // Mute pings may go out without waiting for SDK initialisation.
    TVXSettings::sharedInstance()->addEntriesFromDictionary({{TVXSettingsKeyAllowNetworkTrafficBeforeSDKInitialized, true}});
    routeHostToServer(kMuteHost);
  }

  static tvx::Value configuration(const char* json, const tvx::Dictionary& changes = {}) {
    // The JSON has to parse, as the result is dereferenced at once. Changes are laid over
    // top-level entries, so a nested dictionary is replaced whole and not merged.
    tvx::Value value = *tvx::parseJSON(json);
    tvx::Dictionary dictionary = value.dictionaryValue();
    for (const auto& [key, v] : changes) dictionary[key] = v;
    return tvx::Value(dictionary);
  }

  static TVXInternalNativeAdRef internalAd(const tvx::Value& configuration, TVXNativeAdAssetDictionary assets) {
    // A configuration without a recognised type still yields an ad, with an empty type.
    auto type = TVXInternalNativeAd::adTypeFromSingleNativeAdConfiguration(configuration);
    auto features =
        std::make_shared<TVXNativeAdFeatures>(configuration, TVXNativeAdFeatures::nativeOptionsOfAdConfiguration(configuration));
    auto ad = TVXInternalNativeAd::create(TVXEventContext::rootContext(), type.value_or(""), features);
    ad->setAssets(std::make_shared<TVXNativeAdAssets>(std::move(assets)));
    return ad;
  }

  // The first reason has its own URL and the second none, so indexes 0 and 1 pick the two ways to
  // a ping. The default URL also decides whether custom muting is available at all; a test below
  // removes it.
  static TVXNativeAdAssetDictionary muteAssets() {
    std::string base = std::string("http://") + kMuteHost;
    return {
        {TVXInternalNativeAdAssetKeyHeadline, std::string("Morning coffee")},
        {TVXInternalNativeAdAssetKeyMuteThisAdReasons,
         std::vector<TVXMuteThisAdReasonRef>{std::make_shared<TVXMuteThisAdReason>("Seen it", tvx::URL::parse(base + "/mute-seen")),
                                             std::make_shared<TVXMuteThisAdReason>("No URL", std::nullopt)}},
        {TVXInternalNativeAdAssetKeyMuteThisAdDefaultMuteURL, *tvx::URL::parse(base + "/mute-default")},
    };
  }

  TVXNativeAdRef nativeAd(const tvx::Dictionary& changes = {}, TVXNativeAdAssetDictionary assets = muteAssets()) {
    // Takes the place of the earlier internal ad, so checks of the first ad against internal_ have
    // to come before a second call.
    internal_ = internalAd(configuration(tvx::testing::kNativeAdConfigurationJSON, changes), std::move(assets));
    return TVXNativeAd::create(internal_, nullptr);
  }

  // Posts on the main thread, where the relays run at once.
  void post(const char* name, tvx::Value userInfo = tvx::Value()) { TVXPostNotification(name, internal_, std::move(userInfo)); }

  TVXInternalNativeAdRef internal_;
};

TEST_F(NativeAdTest, AssetsComeFromTheInternalAdAndEventsReachOnlyTheMethodsTheDelegateAnswers) {
  auto ad = nativeAd();
  EXPECT_EQ(ad->headline(), "Morning coffee");
  EXPECT_EQ(ad->body(), std::nullopt);
  EXPECT_EQ(ad->muteThisAdReasons()->size(), 2u);
  EXPECT_TRUE(ad->isCustomMuteThisAdAvailable());
  EXPECT_EQ(ad->internalNativeAd(), internal_);

  auto delegate = std::make_shared<RecordingDelegate>();
  delegate->answers = {"nativeAdDidRecordClick:", "nativeAdDidRecordImpression:", "nativeAdWillPresentScreen:"};
  ad->setDelegate(delegate);
  post(tvx::kNativeAdDidRecordClick);
  post(tvx::kNativeAdDidRecordImpression);
  post(tvx::kNativeAdDidRecordSwipeGestureClick);  // not answered
  // This one reaches the delegate as nativeAdWillPresentScreen:.
  post("com.tavrix.mt.intermission.begin.will");
  // Another ad's events are not this ad's.
  TVXPostNotification(tvx::kNativeAdDidRecordClick, internalAd(configuration(tvx::testing::kNativeAdConfigurationJSON), {}));
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"click", "impression", "willPresent"}));

  // The ad keeps its delegate weakly.
  std::weak_ptr<RecordingDelegate> weak = delegate;
  delegate.reset();
  EXPECT_TRUE(weak.expired());
  // Has no expectation of its own: the post must simply return with the delegate gone.
  post(tvx::kNativeAdDidRecordClick);
}

TEST_F(NativeAdTest, MutingPingsOnceAndTellsTheDelegateOnce) {
  struct Case {
    const char* name;
    int reason;  // -1 nil, else the index of the ad's reason
    const char* path;
  } cases[] = {
      {"a reason with a URL pings it", 0, "/mute-seen"},
      {"no reason pings the default URL", -1, "/mute-default"},
      {"a reason without a URL pings the default URL", 1, "/mute-default"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The server is shared by the cases, and the count of 1 below is per case.
    server().clearRequests();
    auto ad = nativeAd();
    auto delegate = std::make_shared<RecordingDelegate>();
    delegate->answers = {"nativeAdIsMuted:"};
    ad->setDelegate(delegate);
    TVXMuteThisAdReasonRef reason = c.reason < 0 ? nullptr : (*ad->muteThisAdReasons())[c.reason];
    ad->muteThisAdWithReason(reason);
    ad->muteThisAdWithReason(reason);
    ASSERT_TRUE(server().waitForRequests(c.path, 1));
    ASSERT_TRUE(runUntil([&] { return !delegate->calls.empty(); }));
    // Gives a second delegate call, had one been queued, the chance to arrive before the counts
    // are read.
    drainMainQueue();
    // Not tied to a path, so a ping of the reason's URL together with the default one would fail
    // too.
    EXPECT_EQ(server().requestCount(), 1u);
    EXPECT_EQ(delegate->calls, std::vector<std::string>{"muted"});
  }
}

TEST_F(NativeAdTest, MutingWithoutCustomMuteDoesNothing) {
  TVXNativeAdAssetDictionary assets = muteAssets();
  // Reason 0 keeps its own URL, yet without the default one custom muting is off: no ping, no
  // report.
  assets.erase(TVXInternalNativeAdAssetKeyMuteThisAdDefaultMuteURL);
  auto ad = nativeAd({}, assets);
  auto delegate = std::make_shared<RecordingDelegate>();
  delegate->answers = {"nativeAdIsMuted:"};
  ad->setDelegate(delegate);
  ASSERT_FALSE(ad->isCustomMuteThisAdAvailable());
  ad->muteThisAdWithReason((*ad->muteThisAdReasons())[0]);
  drainMainQueue();
  EXPECT_FALSE(ad->adMutedReported());
  EXPECT_TRUE(delegate->calls.empty());
  EXPECT_EQ(server().requestCount(), 0u);
}

TEST_F(NativeAdTest, AppReportedEventsNeedTheirFeatureAndData) {
  std::vector<tvx::Notification> clicks, impressions;
  auto center = TVXNotificationCenter::sharedInstance();
  // With null for the sender, posts of other ads would be caught too; the sender is therefore
  // checked by hand below.
  auto t1 = center->addObserverForName(tvx::kNativeAdDidReceiveUnapprovedClick, nullptr, nullptr,
                                       [&](const tvx::Notification& n) { clicks.push_back(n); });
  auto t2 = center->addObserverForName(TVXNotificationAdDidOnePixelImpression, nullptr, nullptr,
                                       [&](const tvx::Notification& n) { impressions.push_back(n); });

  // The fixture grants click and impression reporting, not touch reporting.
  auto ad = nativeAd();
  tvx::Dictionary click{{"click_signal", tvx::Value::dictionary({{"asset_id", "3002"}})}, {"x", 3}};
  // Three calls give two posts: the first names an asset through click_signal, the second has data
  // but no asset, and missing data is dropped.
  ad->performClickWithData(click);
  ad->performClickWithData(tvx::Dictionary{{"x", 1}});
  ad->performClickWithData(std::nullopt);
  ASSERT_EQ(clicks.size(), 2u);
  EXPECT_EQ(clicks[0].object, internal_);
  EXPECT_EQ(clicks[0].userInfo["tapped_asset_name"].stringValue(), "3002");
  // The app's data travels whole, click_signal included, beside the asset name taken from it.
  EXPECT_EQ(clicks[0].userInfo["environment"]["provided_signals"], tvx::Value(click));
  EXPECT_FALSE(clicks[1].userInfo.contains("tapped_asset_name"));

  clearConsoleOutput();
  EXPECT_TRUE(ad->recordImpressionWithData(tvx::Dictionary{{"k", "v"}}));
  EXPECT_FALSE(ad->recordImpressionWithData(std::nullopt));
  ad->reportTouchEventWithData(tvx::Dictionary{{"x", 1}, {"y", 2}, {"duration_ms", 3}});
  ASSERT_EQ(impressions.size(), 1u);
  EXPECT_EQ(impressions[0].userInfo["environment"]["provided_signals"]["k"].stringValue(), "v");
  EXPECT_NE(consoleOutput().find("<Tavrix> impressionData cannot be nil."), std::string::npos);
  EXPECT_NE(consoleOutput().find("has not been enabled for your account"), std::string::npos);

  // Without the features nothing is posted, data or not.
  clicks.clear();
  // Emptied, like the clicks, so that what is found afterwards comes from the refused ad.
  impressions.clear();
  auto denied = nativeAd({{"allow_pub_event_reporting", tvx::Value(false)}, {"allow_pub_owned_ad_view", tvx::Value(false)}});
  denied->performClickWithData(click);
  EXPECT_FALSE(denied->recordImpressionWithData(tvx::Dictionary{{"k", "v"}}));
  EXPECT_TRUE(clicks.empty());
  EXPECT_TRUE(impressions.empty());
  // The observers capture the two local vectors by reference and must be gone before these are.
  center->removeEventObserver(t1);
  center->removeEventObserver(t2);
}

TEST_F(NativeAdTest, TheAppsOwnAdViewIsRefusedWhenNotGrantedOrANativeAdView) {
  auto denied = nativeAd({{"allow_pub_owned_ad_view", tvx::Value(false)}});
  clearConsoleOutput();
  denied->registerAdViewClickableAssetViewsNonclickableAssetViews(tvx::View::create(), {}, {});
  EXPECT_NE(consoleOutput().find("Your account must be enabled"), std::string::npos);
  EXPECT_FALSE(internal_->viewAwareAPIUsed());

  auto ad = nativeAd();
  clearConsoleOutput();
  // The grant is there this time; the kind of view is what gets it refused.
  ad->registerAdViewClickableAssetViewsNonclickableAssetViews(TVXNativeAdView::create(), {}, {});
  EXPECT_NE(consoleOutput().find("Not allowed to register Morvik native ad view"), std::string::npos);
  EXPECT_FALSE(internal_->viewAwareAPIUsed());
}

TEST_F(NativeAdTest, TheAppsOwnAdViewIsTrackedWithItsAdChoicesAndMediaViews) {
  TVXNativeAdAssetDictionary assets = muteAssets();
  // The shared assets have no attribution; the AdChoices content the slot is to receive comes from
  // this one.
  assets[TVXInternalNativeAdAssetKeyAttribution] =
      std::make_shared<TVXNativeAdAttribution>(tvx::Value::dictionary({{"text", "Ad"}}), std::vector<TVXNativeAdImageRef>{});
  auto ad = nativeAd({}, assets);
  auto adView = tvx::View::create();
  auto headline = tvx::View::create();
  auto slot = TVXAdChoicesView::create();
  auto media = TVXMediaView::create();
  // The slot is listed as nonclickable and the media view as clickable; both get their content
  // from the ad.
  ad->registerAdViewClickableAssetViewsNonclickableAssetViews(adView, {{TVXNativeHeadlineAsset, headline}, {TVXNativeMediaViewAsset, media}},
                                                              {{TVXNativeAdChoicesViewAsset, slot}});
  EXPECT_TRUE(internal_->viewAwareAPIUsed());
  drainMainQueue();
  EXPECT_EQ(TVXNativeAdViewTracker::sharedInstance()->adViewForNativeAd(internal_), adView);
  ASSERT_NE(internal_->assetViewTracker(), nullptr);
  EXPECT_EQ(internal_->assetViewTracker()->assetNameForView(headline.get()), TVXNativeHeadlineAsset);
  EXPECT_EQ(slot->adChoicesContentView(), ad->adChoicesContentView());
  EXPECT_EQ(internal_->assetViewTracker()->adChoicesContentView(), ad->adChoicesContentView());
  EXPECT_EQ(media->mediaContent(), ad->mediaContent());

  // The same ad view again, without a view under "3013" and the headline left out: the tracker
  // has no AdChoices content, takes the new view, and the headline gets its flag back.
  headline->setUserInteractionEnabled(true);
  // The flag set just above is the one to come back to: off while the headline is an asset view,
  // on again once the third call leaves it out. The ad view itself stays the same.
  ad->registerAdViewClickableAssetViewsNonclickableAssetViews(adView, {{TVXNativeHeadlineAsset, headline}}, {});
  drainMainQueue();
  EXPECT_FALSE(headline->isUserInteractionEnabled());
  auto body = tvx::View::create();
  ad->registerAdViewClickableAssetViewsNonclickableAssetViews(adView, {{TVXNativeBodyAsset, body}}, {});
  drainMainQueue();
  EXPECT_EQ(internal_->assetViewTracker()->adChoicesContentView(), nullptr);
  EXPECT_EQ(internal_->assetViewTracker()->assetNameForView(body.get()), TVXNativeBodyAsset);
  EXPECT_EQ(internal_->assetViewTracker()->assetNameForView(headline.get()), std::nullopt);
  EXPECT_TRUE(headline->isUserInteractionEnabled());

  ad->unregisterAdView();
  drainMainQueue();
  EXPECT_EQ(TVXNativeAdViewTracker::sharedInstance()->adViewForNativeAd(internal_), nullptr);
}

TEST_F(NativeAdTest, UnconfirmedClicksReachAWeaklyHeldDelegate) {
  auto ad = nativeAd();
  auto delegate = std::make_shared<RecordingDelegate>();
  // The first selector has two parts, so its name runs through both colons.
  delegate->answers = {"nativeAd:didReceiveUnconfirmedClickOnAssetID:", "nativeAdDidCancelUnconfirmedClick:"};
  ad->setUnconfirmedClickDelegate(delegate);
  // The internal ad learns from the setter that the app handles these clicks; setting null below
  // takes that back.
  EXPECT_TRUE(internal_->customOnePointFiveClickImplementedByPublisher());
  post(tvx::kNativeAdDidReceiveUnconfirmedClick, tvx::Value::dictionary({{"asset_id", "3001"}}));
  // Coming second, it must replace the 3001 left by the first click with no value.
  post(tvx::kNativeAdDidReceiveUnconfirmedClick);
  ad->cancelUnconfirmedClick();
  // Waits, because the three calls need not have arrived when the posts return.
  ASSERT_TRUE(runUntil([&] { return delegate->calls.size() == 3; }));
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"unconfirmed", "unconfirmed", "cancel"}));
  EXPECT_EQ(delegate->unconfirmedAssetID, std::nullopt);

  // Held weakly: an app delegate that keeps the ad does not make a cycle.
  std::weak_ptr<RecordingDelegate> weak = delegate;
  delegate.reset();
  EXPECT_TRUE(weak.expired());
  // The getter gives null once the delegate has died, without a call to the setter.
  EXPECT_EQ(ad->unconfirmedClickDelegate(), nullptr);
  ad->setUnconfirmedClickDelegate(nullptr);
  EXPECT_FALSE(internal_->customOnePointFiveClickImplementedByPublisher());
}

TEST_F(NativeAdTest, PaidEventsNeedAnAdValue) {
  // Created before the posts, so that the error event of the first is recorded.
  tvx::testing::EventRecorder events;
  auto ad = nativeAd();
  std::vector<std::shared_ptr<TVXAdValue>> paid;
  ad->setPaidEventHandler([&](const std::shared_ptr<TVXAdValue>& value) {
    EXPECT_TRUE(tvx::isMainThread());
    paid.push_back(value);
  });
  auto value = TVXAdValue::createWithDictionary(tvx::Value::dictionary({{"value", 1200}, {"currency", "USD"}, {"precision", "PRECISE"}}));
  ASSERT_NE(value, nullptr);
  // No ad value in the user info: the handler stays silent and an error is recorded instead.
  post(TVXNotificationAdDidEarnRevenue);
  post(TVXNotificationAdDidEarnRevenue, tvx::Value::dictionary({{TVXAdRevenueKeyAdValue, tvx::Value(value)}}));
  ASSERT_TRUE(runUntil([&] { return !paid.empty(); }));
  // Lets a wrong second call arrive, so the comparison with one value means something.
  drainMainQueue();
  EXPECT_EQ(paid, std::vector<std::shared_ptr<TVXAdValue>>{value});
  // Error events are read after settling, as they may still be under way.
  events.settle();
  auto errors = events.errorMessages();
  EXPECT_NE(std::find_if(errors.begin(), errors.end(),
                         [](const std::string& m) { return m.find("Estimated revenue events must have an estimated value.") != std::string::npos; }),
            errors.end());
}

TEST_F(NativeAdTest, CustomClickGesturesNeedTheFeatureAndTheAppsConsent) {
  std::vector<tvx::Notification> gestures;
  auto center = TVXNotificationCenter::sharedInstance();
  auto token = center->addObserverForName(tvx::kNativeAdDidReceiveCustomClickGesture, nullptr, nullptr,
                                          [&](const tvx::Notification& n) { gestures.push_back(n); });
  auto ad = nativeAd();
  clearConsoleOutput();
  // Consent is missing, so a message is logged and nothing posted; the count of 1 further down
  // covers this call too.
  ad->recordCustomClickGesture();
  EXPECT_NE(consoleOutput().find("You must enable custom click gesture"), std::string::npos);
  ad->enableCustomClickGestures();
  EXPECT_TRUE(internal_->customClickGestureEnabledByPublisher());
  ad->recordCustomClickGesture();
  ASSERT_EQ(gestures.size(), 1u);
  // The app passes no data with the gesture, so the click type and the asset name come from the
  // ad's own code.
  EXPECT_EQ(gestures[0].userInfo["click_type"].integerValue(), 2);
  EXPECT_EQ(gestures[0].userInfo["tapped_asset_name"].stringValue(), "3099");

  auto denied = nativeAd({{"allow_custom_click_gesture", tvx::Value(false)}});
  // Consent given without the grant does not help; the count stays at the 1 from the first ad.
  denied->enableCustomClickGestures();
  clearConsoleOutput();
  denied->recordCustomClickGesture();
  EXPECT_NE(consoleOutput().find("is not enabled for your Morvik account"), std::string::npos);
  EXPECT_EQ(gestures.size(), 1u);
  center->removeEventObserver(token);
}

// Custom native ads.

class CustomNativeAdTest : public NativeAdTest {
 protected:
  TVXCustomNativeAdRef customAd(std::optional<TVXNativeCustomAssets> customAssets, const tvx::Dictionary& changes = {}) {
    TVXNativeAdAssetDictionary assets;
    // Nullopt leaves the key out altogether, which differs from an empty set of custom assets.
    if (customAssets) assets[TVXInternalNativeAdAssetKeyCustomAssets] = *customAssets;
    internal_ = internalAd(configuration(tvx::testing::kCustomNativeAdConfigurationJSON, changes), assets);
    return TVXCustomNativeAd::create(internal_, nullptr);
  }
  static TVXNativeCustomAssets someAssets() {
    auto image = std::make_shared<TVXNativeAdImage>(*tvx::URL::parse("https://pages.tavrix.example/i.png"), 1.0);
    // Keys differ in case and come unsorted, two hold text and one an image; the key order and the
    // kind checks depend on this.
    return {{"headline", std::string("Fresh")}, {"Body", std::string("Beans")}, {"apple", image}};
  }
};

TEST_F(CustomNativeAdTest, NamedAssetsAnswerOnlyTheirOwnKind) {
  auto ad = customAd(someAssets(), {{"custom_template_id", "10063170"}});
  // The order ignores case. By character code B (66) would come before a (97) and Body would lead
  // the list.
  EXPECT_EQ(ad->availableAssetKeys(), (std::vector<std::string>{"apple", "Body", "headline"}));
  EXPECT_EQ(ad->stringForKey("headline"), "Fresh");
  // The key exists but holds an image; asking for the other kind gives nothing and no conversion.
  EXPECT_EQ(ad->stringForKey("apple"), std::nullopt);
  EXPECT_NE(ad->imageForKey("apple"), nullptr);
  EXPECT_EQ(ad->imageForKey("headline"), nullptr);
  EXPECT_EQ(ad->stringForKey("missing"), std::nullopt);
  EXPECT_EQ(ad->formatID(), "10063170");
  EXPECT_NE(ad->description().find("availableAssetKeys:[apple, Body, headline]>"), std::string::npos);
  EXPECT_TRUE(TVXNativeAdAssetIsAdChoices("3013"));
  EXPECT_FALSE(TVXNativeAdAssetIsAdChoices("3012"));

  // No custom assets and a null template ID: the key list and the format ID come back empty.
  auto bare = customAd(std::nullopt, {{"custom_template_id", tvx::Value()}});
  EXPECT_TRUE(bare->availableAssetKeys().empty());
  EXPECT_EQ(bare->formatID(), "");
  EXPECT_NE(bare->displayAdMeasurement(), nullptr);  // no video
}

TEST_F(CustomNativeAdTest, ClicksOnNamedAssetsCarryWhetherTheAppHandlesThem) {
  std::vector<tvx::Notification> clicks;
  auto center = TVXNotificationCenter::sharedInstance();
  auto token = center->addObserverForName(tvx::kNativeAdDidReceiveUnapprovedClick, nullptr, nullptr,
                                          [&](const tvx::Notification& n) { clicks.push_back(n); });
  auto ad = customAd(someAssets());
  clearConsoleOutput();
  // An unknown key is logged and not posted, so two clicks are left of three calls.
  ad->performClickOnAssetWithKey("nothing");
  EXPECT_NE(consoleOutput().find("<Tavrix> Asset is unavailable. Cannot perform click on \"nothing\"."), std::string::npos);
  ad->performClickOnAssetWithKey("Body");
  // Set between the clicks, as the environment reflects whether a handler exists at the moment of
  // the click: empty for Body, flagged for headline.
  ad->setCustomClickHandler([](const std::string&) {});
  ad->performClickOnAssetWithKey("headline");
  ASSERT_EQ(clicks.size(), 2u);
  EXPECT_EQ(clicks[0].object, internal_);
  EXPECT_EQ(clicks[0].userInfo["tapped_asset_name"].stringValue(), "Body");
  EXPECT_TRUE(clicks[0].userInfo["environment"].dictionaryValue().empty());
  EXPECT_TRUE(clicks[1].userInfo["environment"]["has_custom_click_handler"].boolValue());
  center->removeEventObserver(token);
}

TEST_F(CustomNativeAdTest, TheCreativesCustomClickCallsTheHandlerWithItsAsset) {
  auto ad = customAd(someAssets());
  auto action = [](tvx::Value parameters) { return tvx::Value::dictionary({{TVXActionUserInfoKeyParameters, std::move(parameters)}}); };
  // An action before any handler is not replayed later.
  ad->handleNativeAdCustomClick(action(tvx::Value::dictionary({{"asset", "early"}})));
  std::vector<std::string> clicked;
  ad->setCustomClickHandler([&](const std::string& key) {
    EXPECT_TRUE(tvx::isMainThread());
    clicked.push_back(key);
  });
  // A dictionary without an asset, and then a value that is no dictionary, must both be passed
  // over.
  ad->handleNativeAdCustomClick(action(tvx::Value::dictionary({{"other", "x"}})));
  ad->handleNativeAdCustomClick(action(tvx::Value("not a dictionary")));
  ad->handleNativeAdCustomClick(action(tvx::Value::dictionary({{"asset", "headline"}})));
  ASSERT_TRUE(runUntil([&] { return !clicked.empty(); }));
  // The handler may run later, so the queue is emptied before checking that headline was the sole
  // call.
  drainMainQueue();
  EXPECT_EQ(clicked, std::vector<std::string>{"headline"});
}

}  // namespace
