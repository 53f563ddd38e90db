// The partner adapter against the partner SDK stand-in, called as the host's renderers call it:
// the server parameters and versions, banner, interstitial and native loads with their one answer
// per load, the assets of a native ad and the events forwarded to the host's event delegates.
#include "partner_adapter/ZNTTVXMediationAdapter.h"

#include <gmock/gmock.h>

#include <atomic>
#include <mutex>

#include "TavrixMobileAds/TVXNativeAdImage.h"
#include "TavrixMobileAds/ZNTTVXExtras.h"
#include "TavrixMobileAds/ZNTTavrixMobileAdsAdapter.h"
#include "partner_adapter/ZNTTVXServerParameters.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Dispatch.h"
#include "testing/PlatformTest.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tvx::znt::AdKind;
using tvx::znt::Control;
using tvx::znt::LoadAnswer;

// Works over any of the three event delegate types, since it overrides only callbacks they share.
// Each callback becomes a short text, so a test can compare the whole order of events with one
// ElementsAre. The mutex is needed because the partner may call from a background thread while the
// test thread polls seen().
template <class Base>
struct Events : Base {
  void reportImpression() override { note("impression"); }
  void reportClick() override { note("click"); }
  void willPresentFullScreenView() override { note("willPresent"); }
  // The description is appended so that a test can check which error arrived. The error is
  // dereferenced unchecked, so it must not be null.
  void didFailToPresentWithError(tvx::ErrorRef error) override { note("presentFailed " + error->localizedDescription()); }
  void willDismissFullScreenView() override { note("willDismiss"); }
  void didDismissFullScreenView() override { note("didDismiss"); }
  void note(std::string event) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(event));
  }
  // Returns a copy taken under the lock, so a matcher can walk it while further events are still
  // being added.
  std::vector<std::string> seen() const {
    std::lock_guard lock(mutex);
    return events;
  }
  mutable std::mutex mutex;
  std::vector<std::string> events;
};
// The native delegate has video callbacks on top of the shared ones. They are overridden to do
// nothing, so a video event would leave no entry in the list.
struct NativeEvents : Events<TVXMediationNativeAdEventDelegate> {
  void didPlayVideo() override {}
  void didPauseVideo() override {}
  void didEndVideo() override {}
  void didMuteVideo() override {}
  void didUnmuteVideo() override {}
};

// The host's load completion: records each answer and returns `events`.
template <class Ad, class Delegate>
struct Answers {
  // The returned function captures this object by pointer. The Answers object must therefore
  // outlive any load that still holds the handler, which is why tests with local Answers wait for
  // the answer before leaving the scope.
  std::function<std::shared_ptr<Delegate>(std::shared_ptr<Ad>, tvx::ErrorRef)> handler() {
    return [this](std::shared_ptr<Ad> ad, tvx::ErrorRef error) -> std::shared_ptr<Delegate> {
      std::lock_guard lock(mutex);
      ++count;
      // Keeping the mediated ad also keeps its adapter alive, because the ad holds the adapter
      // strongly.
      lastAd = ad;
      lastError = error;
      onMainThread = tvx::isMainThread();
      // An event delegate is handed over only with an ad; a failed load gets null. The adapter
      // keeps just a weak reference to it, so `events` has to stay set for as long as a test
      // expects events.
      return ad ? events : nullptr;
    };
  }
  // The other fields are written in the same locked section as the count. Once a test has seen the
  // count rise here, it can read lastAd and lastError without taking the lock, provided no further
  // answer is due.
  int calls() const {
    std::lock_guard lock(mutex);
    return count;
  }
  mutable std::mutex mutex;
  int count = 0;
  std::shared_ptr<Ad> lastAd;
  tvx::ErrorRef lastError;
  bool onMainThread = false;
  std::shared_ptr<Delegate> events;
};

std::shared_ptr<TVXMediationCredentials> credentials(int64_t format, const tvx::Value& data) {
  return std::make_shared<TVXMediationCredentials>(format, data);
}

// The server parameters are JSON inside a text, stored under the key "parameter", and not a nested
// dictionary. The default "{}" used below is valid JSON that names neither ID.
tvx::Value partnerData(const std::string& parameterJSON) { return tvx::Value::dictionary({{"parameter", parameterJSON}}); }

class PartnerAdapterTest : public tvx::testing::PlatformTest {
 protected:
  std::shared_ptr<TVXMediationBannerAdConfiguration> bannerConfiguration(const tvx::Value& data = partnerData("{}"),
                                                                         TVXAdSize size = TVXAdSizeBanner) {
    return std::make_shared<TVXMediationBannerAdConfiguration>(size, tvx::Dictionary(), nullptr,
                                                               credentials(TVXAdFormatBanner, data), nullptr);
  }
  std::shared_ptr<TVXMediationInterstitialAdConfiguration> interstitialConfiguration(const tvx::Value& data = partnerData("{}")) {
    return std::make_shared<TVXMediationInterstitialAdConfiguration>(tvx::Dictionary(), nullptr,
                                                                     credentials(TVXAdFormatInterstitial, data), nullptr);
  }
  // `extras` defaults to null, so only the test about extras has to supply them.
  std::shared_ptr<TVXMediationNativeAdConfiguration> nativeConfiguration(const tvx::Value& data = partnerData("{}"),
                                                                         std::shared_ptr<TVXAdNetworkExtras> extras = nullptr) {
    return std::make_shared<TVXMediationNativeAdConfiguration>(TVXAdLoaderOptionsArray(), tvx::Dictionary(), nullptr,
                                                               credentials(TVXAdFormatNative, data), std::move(extras));
  }

  // A native ad of `fields` loaded through a fresh adapter.
  std::shared_ptr<ZNTTVXMediationAdapter> loadNative(const tvx::znt::NativeAdFields& fields) {
    LoadAnswer answer;
    answer.native = fields;
    Control::enqueueAnswer(AdKind::Native, answer);
    auto adapter = ZNTTVXMediationAdapter::create();
    nativeAnswers_.events = nativeEvents_;
    adapter->loadNativeAdForAdConfiguration(nativeConfiguration(), nativeAnswers_.handler());
    // The count is never reset here. A test that calls this a second time must set
    // nativeAnswers_.count to 0 first, or the wait ends at once and lastAd may still be the
    // previous ad. EXPECT is used because ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(runUntil([&] { return nativeAnswers_.calls() > 0; }));
    return adapter;
  }

  // This is the strong reference that keeps the event delegate alive, as the adapter's own is
  // weak.
  std::shared_ptr<NativeEvents> nativeEvents_ = std::make_shared<NativeEvents>();
  // As a fixture member it outlives the test body, so a native load whose answer is not awaited
  // still has a valid handler target.
  Answers<TVXMediationNativeAd, TVXMediationNativeAdEventDelegate> nativeAnswers_;
};

TEST_F(PartnerAdapterTest, ServerParametersSetTheIDsOfEveryFormatsPartnerObject) {
  struct Case {
    const char* name;
    tvx::Value data;
    std::optional<std::string> placement, endpoint;
  };
  // Null and a wrong type are treated differently. A null endpoint_id counts as absent and leaves
  // placement "p3" in place, while an endpoint_id of ["e1"] discards the valid placement "p1" as
  // well. In the "no parameter" case the ID sits beside where the JSON text should be, so it is
  // not found.
  const Case cases[] = {
      {"both", partnerData(R"({"placement_id": "p1", "endpoint_id": "e1"})"), "p1", "e1"},
      {"only the placement", partnerData(R"({"placement_id": "p2"})"), "p2", std::nullopt},
      {"a null endpoint", partnerData(R"({"placement_id": "p3", "endpoint_id": null})"), "p3", std::nullopt},
      {"a number", partnerData(R"({"placement_id": 7})"), std::nullopt, std::nullopt},
      {"one key of the wrong type spoils both", partnerData(R"({"placement_id": "p1", "endpoint_id": ["e1"]})"),
       std::nullopt, std::nullopt},
      {"a record, not a text",
       tvx::Value::dictionary({{"parameter", tvx::Value::dictionary({{"placement_id", "p1"}})}}), std::nullopt, std::nullopt},
      {"not JSON", partnerData("placement_id=p1"), std::nullopt, std::nullopt},
      {"a JSON array", partnerData(R"(["p1", "e1"])"), std::nullopt, std::nullopt},
      {"no parameter", tvx::Value::dictionary({{"placement_id", "p1"}}), std::nullopt, std::nullopt},
      {"no data", tvx::Value(), std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new adapter for each case ensures that no ID can be left over from the case before.
    auto adapter = ZNTTVXMediationAdapter::create();
    Answers<TVXMediationBannerAd, TVXMediationBannerAdEventDelegate> banner;
    Answers<TVXMediationInterstitialAd, TVXMediationInterstitialAdEventDelegate> interstitial;
    adapter->loadBannerForAdConfiguration(bannerConfiguration(c.data), banner.handler());
    adapter->loadInterstitialForAdConfiguration(interstitialConfiguration(c.data), interstitial.handler());
    adapter->loadNativeAdForAdConfiguration(nativeConfiguration(c.data), nativeAnswers_.handler());
    // The IDs are read straight after the load calls, before the run loop turns. They must
    // therefore be set on the partner objects within the load call itself, not when the answer
    // comes.
    EXPECT_EQ(adapter->adView()->placementID(), c.placement);
    EXPECT_EQ(adapter->adView()->endpointID(), c.endpoint);
    EXPECT_EQ(adapter->interstitialAdUnit()->placementID(), c.placement);
    EXPECT_EQ(adapter->interstitialAdUnit()->endpointID(), c.endpoint);
    EXPECT_EQ(adapter->nativeAdUnit()->placementID(), c.placement);
    EXPECT_EQ(adapter->nativeAdUnit()->endpointID(), c.endpoint);
    // Missing parameters still load, and the load still answers.
    EXPECT_TRUE(runUntil([&] { return banner.calls() && interstitial.calls(); }));
  }
  // Ten cases with one native load each give 10, which shows that unusable parameters did not stop
  // the partner load from being started.
  EXPECT_EQ(Control::loadCount(AdKind::Native), std::size(cases));
}

TEST_F(PartnerAdapterTest, TheSDKVersionIsThePartnerVersionTextReadAsThreeNumbers) {
  struct Case {
    const char* text;
    TVXVersionNumber version;
  };
  const Case cases[] = {
      {"2.7.1", {2, 7, 1}},
      {"10.0.0", {10, 0, 0}},
      {"2.x.1", {2, 0, 1}},
      {"+3.-4.5", {3, -4, 5}},
      {"1..2", {1, 0, 2}},
      {" 1.2.3", {0, 2, 3}},
      {"1.2.3a", {1, 2, 0}},
      {"+.-.9", {0, 0, 9}},
      {"9223372036854775807.9223372036854775808.1", {9223372036854775807, 0, 1}},
      {"2.7", {0, 0, 0}},
      {"2.7.1.4", {0, 0, 0}},
      {"", {0, 0, 0}},
  };
  auto cls = std::dynamic_pointer_cast<TVXMediationAdapterClass>(TVXAdapterClassForName("ZNTTVXMediationAdapter"));
  ASSERT_TRUE(cls);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The class is looked up once but the text changes on each pass, so adSDKVersion() has to read
    // the partner's version anew at every call.
    Control::setVersion(c.text);
    TVXVersionNumber version = cls->adSDKVersion();
    EXPECT_EQ(version.majorVersion, c.version.majorVersion);
    EXPECT_EQ(version.minorVersion, c.version.minorVersion);
    EXPECT_EQ(version.patchVersion, c.version.patchVersion);
  }
}

TEST_F(PartnerAdapterTest, TheRegisteredClassIsACurrentInterfaceAdapterWithItsVersionsExtrasAndSetUp) {
  auto cls = std::dynamic_pointer_cast<TVXMediationAdapterClass>(TVXAdapterClassForName("ZNTTVXMediationAdapter"));
  ASSERT_TRUE(cls);
  EXPECT_TRUE(TVXClassConformsToProtocol(cls, "TVXMediationAdapter"));
  EXPECT_FALSE(TVXClassConformsToProtocol(cls, "TVXRTBAdapter"));
  EXPECT_EQ(TVXGetStringFromVersionNumber(cls->adapterVersion()), "1.0.3");
  EXPECT_EQ(cls->networkExtrasClass(), ZNTTVXExtras(nullptr).className());
  // The line above would still hold if the class were renamed along with its className(). This one
  // fixes the actual text.
  EXPECT_EQ(cls->networkExtrasClass(), "ZNTTVXExtras");
  for (const char* load : {"loadBannerForAdConfiguration:completionHandler:",
                           "loadInterstitialForAdConfiguration:completionHandler:",
                           "loadNativeAdForAdConfiguration:completionHandler:"}) {
    EXPECT_TRUE(cls->instancesRespondToSelector(load)) << load;
  }
  // The adapter implements no load for these formats, so it must answer false for their selectors.
  for (const char* load : {"loadRewardedAdForAdConfiguration:completionHandler:",
                           "loadAppOpenAdForAdConfiguration:completionHandler:",
                           "loadInterscrollerAdForAdConfiguration:completionHandler:"}) {
    EXPECT_FALSE(cls->instancesRespondToSelector(load)) << load;
  }
  // Creating the object through the registry by name, and then casting it, proves that the name
  // leads to this adapter class and not merely to some mediation adapter.
  auto instance = tvx::ClassRegistry::shared().createAs<TVXMediationAdapter>("ZNTTVXMediationAdapter");
  ASSERT_TRUE(std::dynamic_pointer_cast<ZNTTVXMediationAdapter>(instance));
  // Set-up completes in the call, with no error, whatever the configuration.
  for (auto configuration : {std::shared_ptr<TVXMediationServerConfiguration>(),
                             std::make_shared<TVXMediationServerConfiguration>()}) {
    int calls = 0;
    // Starts as a real error, so that finding it empty afterwards proves the completion passed
    // null, rather than never having been called.
    tvx::ErrorRef error = tvx::Error::make("unset", 1);
    ASSERT_TRUE(cls->respondsToSelector("setUpWithConfiguration:completionHandler:"));
    cls->setUpWithConfiguration(configuration, [&](tvx::ErrorRef e) {
      ++calls;
      error = e;
    });
    // Checked without running the loop, so a completion delivered later would fail here. It would
    // also write to locals that no longer exist.
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(error);
  }
  // The number carries only 1.0, while the text below and adapterVersion() carry 1.0.3.
  EXPECT_EQ(ZNTTavrixMobileAdsAdapterVersionNumber, 1.0);
  EXPECT_STREQ(reinterpret_cast<const char*>(ZNTTavrixMobileAdsAdapterVersionString),
               "@(#)PROGRAM:ZNTTavrixMobileAdsAdapter  PROJECT:ZNTTavrixMobileAdsAdapter-1.0.3\n");
}

TEST_F(PartnerAdapterTest, ABannerAnswersWithThePartnerViewAndForwardsItsModalScreens) {
  auto adapter = ZNTTVXMediationAdapter::create();
  // Holding the first view keeps its address in use, so the comparison below cannot be fooled by a
  // second view allocated at the same place.
  auto before = adapter->view();
  EXPECT_NE(before, adapter->view());  // a new empty view at each call
  EXPECT_THAT(before->subviews(), IsEmpty());

  Answers<TVXMediationBannerAd, TVXMediationBannerAdEventDelegate> answers;
  auto events = std::make_shared<Events<TVXMediationBannerAdEventDelegate>>();
  answers.events = events;
  adapter->loadBannerForAdConfiguration(bannerConfiguration(partnerData("{}"), TVXAdSizeFromCGSize({320, 50})),
                                        answers.handler());
  auto adView = adapter->adView();
  ASSERT_TRUE(adView);
  EXPECT_EQ(adView->frame(), tvx::Rect(0, 0, 320, 50));
  // view() switches to the partner view as soon as the load has been started, before any answer
  // has arrived.
  EXPECT_EQ(adapter->view(), adView);
  ASSERT_TRUE(runUntil([&] { return answers.calls() > 0; }));
  ASSERT_TRUE(answers.lastAd);
  EXPECT_FALSE(answers.lastError);
  EXPECT_EQ(answers.lastAd->view(), adView);

  adView->tapAd();
  // Waits for both the click and the opening before closing, so that the order checked below is
  // fixed.
  ASSERT_TRUE(runUntil([&] { return events->seen().size() >= 2; }));
  adView->closeModal();
  ASSERT_TRUE(runUntil([&] { return events->seen().size() >= 3; }));
  // A banner reports only the end of its modal screen. There is no "willDismiss", unlike for the
  // interstitial, because the partner's banner delegate has a single dismissal callback.
  EXPECT_THAT(events->seen(), ElementsAre("click", "willPresent", "didDismiss"));

  // The adapter holds the host's event delegate weakly: once it is gone, the partner's events go
  // nowhere.
  std::weak_ptr<TVXMediationBannerAdEventDelegate> weakEvents = events;
  // The test holds two strong references, this one and the one in `answers`. Both have to go
  // before the delegate can expire; if the adapter held a third, the check below would fail.
  events.reset();
  answers.events.reset();
  EXPECT_TRUE(weakEvents.expired());
  adView->tapAd();
  adView->closeModal();
  // Nothing is left to record the events, so the test only shows that the late callbacks are
  // handled and the queues drain with the delegate gone.
  EXPECT_TRUE(runUntilIdle());
}

TEST_F(PartnerAdapterTest, EachLoadAnswersOnceAndKeepsTheFirstEventDelegate) {
  LoadAnswer twice;
  // Makes the partner call back twice for one load, first with an ad and then with an error. The
  // adapter must pass on only the first.
  twice.kind = LoadAnswer::Kind::AdThenError;
  for (AdKind kind : {AdKind::Banner, AdKind::Interstitial, AdKind::Native}) Control::enqueueAnswer(kind, twice);

  auto adapter = ZNTTVXMediationAdapter::create();
  Answers<TVXMediationBannerAd, TVXMediationBannerAdEventDelegate> banner;
  Answers<TVXMediationInterstitialAd, TVXMediationInterstitialAdEventDelegate> interstitial;
  auto bannerEvents = std::make_shared<Events<TVXMediationBannerAdEventDelegate>>();
  auto interstitialEvents = std::make_shared<Events<TVXMediationInterstitialAdEventDelegate>>();
  banner.events = bannerEvents;
  interstitial.events = interstitialEvents;
  nativeAnswers_.events = nativeEvents_;
  adapter->loadBannerForAdConfiguration(bannerConfiguration(), banner.handler());
  adapter->loadInterstitialForAdConfiguration(interstitialConfiguration(), interstitial.handler());
  adapter->loadNativeAdForAdConfiguration(nativeConfiguration(), nativeAnswers_.handler());
  // Runs until idle and not just until the first answer, so the second callback has also been
  // handled before the counts are compared.
  ASSERT_TRUE(runUntilIdle());
  EXPECT_EQ(banner.calls(), 1);
  EXPECT_EQ(interstitial.calls(), 1);
  EXPECT_EQ(nativeAnswers_.calls(), 1);
  // A second answer would have overwritten lastAd with null, so an ad still being here confirms
  // that the error was dropped.
  EXPECT_TRUE(banner.lastAd && interstitial.lastAd && nativeAnswers_.lastAd);
  // The first answer's event delegates still hear the ads' events.
  adapter->adView()->tapAd();
  adapter->presentFromViewController(tvx::ViewController::create());
  adapter->nativeAd()->tapAd();
  ASSERT_TRUE(runUntilIdle());
  // The banner's modal screen is left open, so no "didDismiss" follows.
  EXPECT_THAT(bannerEvents->seen(), ElementsAre("click", "willPresent"));
  EXPECT_THAT(interstitialEvents->seen(), ElementsAre("willPresent", "impression"));
  // No view was registered for this native ad, so its tap gives a click without an impression.
  EXPECT_THAT(nativeEvents_->seen(), ElementsAre("click"));
}

TEST_F(PartnerAdapterTest, APartnerLoadErrorReachesTheHostUnchanged) {
  auto partnerError = tvx::Error::withDescription(tvx::znt::kErrorDomain, 42, "No fill.");
  LoadAnswer failure;
  failure.kind = LoadAnswer::Kind::Error;
  // One error object is queued for all three formats, so each host completion must receive that
  // error itself and not one built by the adapter around it.
  failure.error = partnerError;
  for (AdKind kind : {AdKind::Banner, AdKind::Interstitial, AdKind::Native}) Control::enqueueAnswer(kind, failure);
  auto adapter = ZNTTVXMediationAdapter::create();
  Answers<TVXMediationBannerAd, TVXMediationBannerAdEventDelegate> banner;
  Answers<TVXMediationInterstitialAd, TVXMediationInterstitialAdEventDelegate> interstitial;
  adapter->loadBannerForAdConfiguration(bannerConfiguration(), banner.handler());
  adapter->loadInterstitialForAdConfiguration(interstitialConfiguration(), interstitial.handler());
  adapter->loadNativeAdForAdConfiguration(nativeConfiguration(), nativeAnswers_.handler());
  ASSERT_TRUE(runUntilIdle());
  EXPECT_EQ(banner.lastError, partnerError);
  EXPECT_EQ(interstitial.lastError, partnerError);
  EXPECT_EQ(nativeAnswers_.lastError, partnerError);
  // With a null ad the handlers also returned no event delegate, so a failed load leaves the
  // adapter nobody to send events to.
  EXPECT_FALSE(banner.lastAd || interstitial.lastAd || nativeAnswers_.lastAd);
}

TEST_F(PartnerAdapterTest, AnInterstitialShowsOnceReadyAndAPresentThatShowsNothingReportsAFailure) {
  auto adapter = ZNTTVXMediationAdapter::create();
  Answers<TVXMediationInterstitialAd, TVXMediationInterstitialAdEventDelegate> answers;
  auto events = std::make_shared<Events<TVXMediationInterstitialAdEventDelegate>>();
  answers.events = events;
  auto root = tvx::ViewController::create();
  adapter->loadInterstitialForAdConfiguration(interstitialConfiguration(), answers.handler());
  // Not ready yet: nothing shows.
  adapter->presentFromViewController(root);
  ASSERT_TRUE(runUntil([&] { return answers.calls() > 0; }));
  ASSERT_TRUE(answers.lastAd);
  // The early present is not remembered: the ad becoming ready does not show it by itself.
  EXPECT_FALSE(Control::shownInterstitialAdUnit());

  // Goes through the mediated ad, as the host would, which passes the call on to the adapter.
  answers.lastAd->presentFromViewController(root);
  auto shown = Control::shownInterstitialAdUnit();
  ASSERT_EQ(shown, adapter->interstitialAdUnit());
  ASSERT_TRUE(runUntil([&] { return events->seen().size() >= 2; }));
  shown->tapAd();
  shown->close();
  // Five events are the two from showing, then the click and the two from closing.
  ASSERT_TRUE(runUntil([&] { return events->seen().size() >= 5; }));
  // Shown once, the unit is no longer ready: a second present reports that it showed nothing.
  answers.lastAd->presentFromViewController(root);
  ASSERT_TRUE(runUntil([&] { return events->seen().size() >= 6; }));
  // The last text is the description of the adapter's own not-ready error,
  // ZNTTVXError::AdNotReady. The second present fails because showing used up the unit.
  EXPECT_THAT(events->seen(), ElementsAre("willPresent", "impression", "click", "willDismiss", "didDismiss",
                                          "presentFailed The interstitial ad is not ready to be shown."));
}

TEST_F(PartnerAdapterTest, ANativeAdsAssetsReadThePartnerAdsFields) {
  tvx::znt::NativeAdFields plain;
  plain.title = "Title";
  plain.text = "Body";
  plain.callToAction = "Go";
  plain.sponsoredBy = "Sponsor";
  auto adapter = loadNative(plain);
  ASSERT_TRUE(nativeAnswers_.lastAd);
  auto ad = nativeAnswers_.lastAd;
  EXPECT_EQ(ad->headline(), "Title");
  EXPECT_EQ(ad->body(), "Body");
  EXPECT_EQ(ad->callToAction(), "Go");
  EXPECT_EQ(ad->advertiser(), "Sponsor");
  // Rating, price and icon are missing because the partner ad has no such entries. The store and
  // extra assets are absent for any ad of this adapter.
  EXPECT_FALSE(ad->starRating() || ad->price() || ad->store() || ad->extraAssets() || ad->icon());
  EXPECT_THAT(ad->images(), IsEmpty());
  EXPECT_TRUE(ad->handlesUserClicks() && ad->handlesUserImpressions());
  EXPECT_TRUE(ad->respondsToSelector("handlesUserClicks") && ad->respondsToSelector("handlesUserImpressions"));
  EXPECT_TRUE(ad->respondsToSelector("didRenderInView:clickableAssetViews:nonclickableAssetViews:viewController:"));
  // The mediated ad matches selectors by their full text and answers false for others.
  EXPECT_FALSE(ad->respondsToSelector("didRecordImpression"));

  struct Case {
    const char* name;
    std::vector<std::pair<long, std::optional<std::string>>> data;
    std::optional<tvx::DecimalNumber> rating;
    std::optional<std::string> price;
  };
  // Entries of type 3 give the rating and those of type 7 the price; other types are ignored. The
  // first entry of a type wins, so ratings "3" and "5" give 3. DecimalNumber(45, -1) is 45 times
  // 10 to the power -1, which is exactly 4.5. The text "nan" must give no rating and not a
  // not-a-number value.
  const Case cases[] = {
      {"a rating and a price", {{3, "4.5"}, {7, "$0.99"}}, tvx::DecimalNumber(45, -1), "$0.99"},
      {"the first entry of each type", {{3, "3"}, {3, "5"}, {7, "free"}, {7, "$1"}}, tvx::DecimalNumber(3), "free"},
      {"a rating without a value", {{3, std::nullopt}}, std::nullopt, std::nullopt},
      {"a rating that is not a number", {{3, "five stars"}}, std::nullopt, std::nullopt},
      {"a rating of NaN text", {{3, "nan"}}, std::nullopt, std::nullopt},
      {"a price without a value", {{7, std::nullopt}}, std::nullopt, std::nullopt},
      {"other data types", {{1, "4"}, {2, "x"}}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tvx::znt::NativeAdFields fields;
    fields.data = c.data;
    nativeAnswers_.count = 0;
    // The returned adapter is dropped on purpose. The mediated ad in lastAd keeps it alive, and
    // the asset reads below go through it.
    loadNative(fields);
    ASSERT_TRUE(nativeAnswers_.lastAd);
    EXPECT_EQ(nativeAnswers_.lastAd->starRating(), c.rating);
    EXPECT_EQ(nativeAnswers_.lastAd->price(), c.price);
  }

  // Images: a valid URL, none and a malformed one give one image; the icon is the first icon entry.
  tvx::znt::NativeAdFields pictured;
  // Type 3 entries become images and type 1 entries are icon candidates. Three entries of type 3
  // therefore give three images, as a missing or malformed URL does not remove an entry, and the
  // two icons are not counted among them.
  pictured.images = {{3, "https://cdn.partner.example/main.png"}, {3, std::nullopt}, {3, "http://[broken"},
                     {1, "https://cdn.partner.example/icon.png"}, {1, "https://cdn.partner.example/icon2.png"}};
  nativeAnswers_.count = 0;
  loadNative(pictured);
  auto images = nativeAnswers_.lastAd->images();
  ASSERT_EQ(images.size(), 3u);
  EXPECT_EQ(images[0]->imageURL()->absoluteString(), "https://cdn.partner.example/main.png");
  EXPECT_EQ(images[0]->scale(), 1.0);
  ASSERT_TRUE(nativeAnswers_.lastAd->icon());
  EXPECT_EQ(nativeAnswers_.lastAd->icon()->imageURL()->absoluteString(), "https://cdn.partner.example/icon.png");
  tvx::znt::NativeAdFields brokenIcon;
  // The first icon entry decides alone. Its malformed URL gives no icon, and the valid second
  // entry is not tried in its place.
  brokenIcon.images = {{1, "http://[broken"}, {1, "https://cdn.partner.example/icon.png"}};
  nativeAnswers_.count = 0;
  loadNative(brokenIcon);
  EXPECT_FALSE(nativeAnswers_.lastAd->icon());
}

TEST_F(PartnerAdapterTest, ANativeLoadPassesOnlyItsOwnExtrasAndReportsALoadWithNothingAsItsError) {
  // An extras type that is valid for the host but not the adapter's own, so its content must not
  // reach the partner unit.
  struct OtherExtras : TVXAdNetworkExtras {};
  auto parameters = tvx::znt::NativeParameters::create({{"ratio", "landscape"}});
  auto adapter = ZNTTVXMediationAdapter::create();
  adapter->loadNativeAdForAdConfiguration(nativeConfiguration(partnerData("{}"), std::make_shared<ZNTTVXExtras>(parameters)),
                                          nativeAnswers_.handler());
  EXPECT_EQ(adapter->nativeAdUnit()->parameters(), parameters);
  // The same adapter loads again, and nativeAdUnit() now returns the new unit. Empty parameters
  // show both that foreign extras are ignored and that nothing carries over from the first load.
  adapter->loadNativeAdForAdConfiguration(nativeConfiguration(partnerData("{}"), std::make_shared<OtherExtras>()),
                                          nativeAnswers_.handler());
  EXPECT_FALSE(adapter->nativeAdUnit()->parameters());
  // Lets both earlier loads finish, so the answer queued next can only go to the load of `fresh`.
  ASSERT_TRUE(runUntilIdle());

  LoadAnswer nothing;
  // The partner calls back with neither an ad nor an error. The adapter must then make an error of
  // its own, with code 0, so the host is never left with two nulls.
  nothing.kind = LoadAnswer::Kind::Nothing;
  Control::enqueueAnswer(AdKind::Native, nothing);
  // A separate recorder is used because nativeAnswers_ has already counted the earlier loads.
  Answers<TVXMediationNativeAd, TVXMediationNativeAdEventDelegate> answers;
  auto fresh = ZNTTVXMediationAdapter::create();
  fresh->loadNativeAdForAdConfiguration(nativeConfiguration(), answers.handler());
  ASSERT_TRUE(runUntil([&] { return answers.calls() > 0; }));
  ASSERT_TRUE(answers.lastError);
  EXPECT_FALSE(answers.lastAd);
  EXPECT_EQ(answers.lastError->code(), 0);
  EXPECT_EQ(answers.lastError->localizedDescription(), "ZNT SDK failed to load native ad.");
}

TEST_F(PartnerAdapterTest, ARenderedNativeAdIsRegisteredWithItsClickableViewsAndForwardsImpressionAndClicks) {
  auto adapter = loadNative({});
  ASSERT_TRUE(nativeAnswers_.lastAd);
  auto adView = tvx::View::create({0, 0, 300, 250});
  auto headline = tvx::View::create({0, 0, 300, 40});
  auto icon = tvx::View::create({0, 40, 40, 40});
  auto body = tvx::View::create({0, 80, 300, 40});
  // "body" is passed as nonclickable, so it must be missing from the views registered with the
  // partner ad.
  nativeAnswers_.lastAd->didRenderInView(adView, {{"headline", headline}, {"icon", icon}}, {{"body", body}}, nullptr);
  std::vector<std::shared_ptr<tvx::View>> registered;
  // The partner ad holds the clickable views weakly. The locals above keep them alive, otherwise
  // lock() would give null here.
  for (const auto& view : adapter->nativeAd()->clickableViews()) registered.push_back(view.lock());
  // Compared without regard to order, since the views come from a map and their order carries no
  // meaning.
  EXPECT_THAT(registered, ::testing::UnorderedElementsAre(headline, icon));
  // Registering the view leads to the impression. Waiting for it before the tap fixes the order
  // checked at the end.
  ASSERT_TRUE(runUntil([&] { return !nativeEvents_->seen().empty(); }));
  adapter->nativeAd()->tapAd();
  adapter->nativeAd()->expire();  // the load has answered: nothing more to report
  ASSERT_TRUE(runUntilIdle());
  EXPECT_THAT(nativeEvents_->seen(), ElementsAre("impression", "click"));
}

TEST_F(PartnerAdapterTest, AnswersAndEventsArriveOnThePartnersCallbackThread) {
  // Set before the loads, so that their answers already come from a background thread.
  Control::setCallbackQueue(tvx::znt::CallbackQueue::Background);
  auto adapter = ZNTTVXMediationAdapter::create();
  Answers<TVXMediationBannerAd, TVXMediationBannerAdEventDelegate> banner;
  auto events = std::make_shared<Events<TVXMediationBannerAdEventDelegate>>();
  banner.events = events;
  adapter->loadBannerForAdConfiguration(bannerConfiguration(), banner.handler());
  adapter->loadNativeAdForAdConfiguration(nativeConfiguration(), nativeAnswers_.handler());
  ASSERT_TRUE(runUntil([&] { return banner.calls() > 0 && nativeAnswers_.calls() > 0; }));
  // onMainThread starts as false, so this check says something only because the wait above has
  // made sure that an answer was recorded.
  EXPECT_FALSE(banner.onMainThread);
  EXPECT_FALSE(nativeAnswers_.onMainThread);
  adapter->adView()->tapAd();
  ASSERT_TRUE(runUntil([&] { return events->seen().size() >= 2; }));
  // Events sent from the background thread still arrive in the partner's order, without a detour
  // through the main queue.
  EXPECT_THAT(events->seen(), ElementsAre("click", "willPresent"));
}

}  // namespace
