/*
 * Loads native and custom native ads through a real ad loader against a local ad server and checks
 * what reaches the delegate. The fixture serves the picture files, turns sample configurations
 * into server responses and runs a load until the finish callback. The delegate writes each
 * callback as a short string into one list, so a single comparison covers both the content and the
 * order. Notifications posted on the way are captured to check how each kind of ad is attached and
 * measured.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "TavrixMobileAds/TVXAdLoader.h"
#include "TavrixMobileAds/TVXCustomNativeAd.h"
#include "TavrixMobileAds/TVXNativeAd.h"
#include "core/TVXAdLoaderPublicAds.h"
#include "core/TVXServerRequestTest.h"
#include "foundation/TVXNotificationCenter.h"
#include "measurement/TVXAdVerificationNativeMonitor.h"
#include "native_ads/TVXInternalNativeAd.h"
#include "platform/uikit/Image.h"
#include "testing/NativeAdConfigurations.h"

namespace {

using tvx::Dictionary;
using tvx::Value;
using tvx::adserver::AdEndpoint;

// Records what the loader hands over, in order.
class NativeDelegate : public TVXNativeAdLoaderDelegate, public TVXCustomNativeAdLoaderDelegate {
 public:
  void adLoaderDidFailToReceiveAdWithError(const std::shared_ptr<TVXAdLoader>&, const tvx::ErrorRef& error) override {
    calls.push_back("fail:" + std::to_string(error->code()));
  }
  void adLoaderDidFinishLoading(const std::shared_ptr<TVXAdLoader>&) override { calls.push_back("finish"); }
  // Answers true for the finish callback alone. The waits in these tests end on the "finish"
  // entry, so they would time out if that callback were not delivered.
  bool respondsToSelector(std::string_view selector) const override { return selector == "adLoaderDidFinishLoading:"; }
  void adLoaderDidReceiveNativeAd(const std::shared_ptr<TVXAdLoader>&, const std::shared_ptr<TVXNativeAd>& ad) override {
    calls.push_back("native:" + ad->headline().value_or(""));
    nativeAds.push_back(ad);
  }
  // The custom format that this delegate accepts, given as a string and not as a number.
  tvx::Array customNativeAdFormatIDsForAdLoader(const std::shared_ptr<TVXAdLoader>&) override { return {Value("10063170")}; }
  void adLoaderDidReceiveCustomNativeAd(const std::shared_ptr<TVXAdLoader>&, const std::shared_ptr<TVXCustomNativeAd>& ad) override {
    calls.push_back("custom:" + ad->stringForKey("tagline").value_or(""));
    customAds.push_back(ad);
  }

  std::vector<std::string> calls;
  std::vector<std::shared_ptr<TVXNativeAd>> nativeAds;
  std::vector<std::shared_ptr<TVXCustomNativeAd>> customAds;
};

class NativeAdLoaderTest : public tvx::testing::ServerRequestTest {
 protected:
  void SetUp() override {
    ServerRequestTest::SetUp();
    routeHostToServer("pages.tavrix.example");
    // One 2 by 2 picture, 16 bytes of 0xff before encoding, serves all four paths; the tests look
    // at how many images arrive, not at their pixels.
    std::string png = tvx::Image::imageWithPixels(2, 2, std::vector<uint8_t>(2 * 2 * 4, 0xff))->pngData().toString();
    for (const char* path : {"/icon.png", "/main.png", "/square.png", "/adchoices.png"}) {
      server().respond(path, tvx::adserver::Response::text(png, 200, "image/png"));
    }
  }

  // Works on its own copy of the configuration, so the caller's value stays as it was. The render
  // timeout of 60000 ms is one minute.
  static Value withRenderer(Value configuration, const char* renderer) {
    configuration.set("renderers", Value::array({renderer}));
    configuration.set("render_timeout_ms", 60000);
    return configuration;
  }
  static Value nativeConfiguration() {
    return withRenderer(*tvx::parseJSON(tvx::testing::kNativeAdConfigurationJSON), "FirstPartyRendererSingleNative");
  }
  static Value customConfiguration() {
    Value configuration = withRenderer(*tvx::parseJSON(tvx::testing::kCustomNativeAdConfigurationJSON), "FirstPartyRendererSingleNative");
    // The sample's custom assets are replaced by a single string asset, which the delegate reads
    // back as "custom:Roasted".
    configuration.set("custom_assets", Value::array({Dictionary{{"name", "tagline"}, {"type", "string"}, {"string_value", "Roasted"}}}));
    // One image on the routed host gives the ad its media content, and with it the measurement
    // notification that the first test expects.
    configuration.set("images", Value::array({Dictionary{{"url", "https://pages.tavrix.example/main.png"}}}));
    return configuration;
  }
  // Sets what the server answers from now on, so it has to be called before the load that should
  // see it. Configurations that cannot be written as JSON become an empty list.
  void respond(const tvx::Array& configurations) {
    endpoint().setResponseJSON(AdEndpoint::responseJSON("{}", tvx::writeJSON(Value(configurations)).value_or("[]")));
  }

  // Loads once with a loader of native and custom native ads and waits for the finish.
  void load() {
    // The loader is kept in a member so that a test can send a second request through the same
    // one.
    loader_ = TVXAdLoader::create("/123/native", nullptr, {TVXAdLoaderAdTypeNative, TVXAdLoaderAdTypeCustomNative});
    loader_->setDelegate(delegate_);
    ASSERT_EQ(loader_->delegate(), delegate_);
    loader_->loadRequest();
    // A failed fatal assertion leaves load() alone; the test body that called it goes on.
    ASSERT_TRUE(runUntil([&] { return !delegate_->calls.empty() && delegate_->calls.back() == "finish"; }, 30));
  }

  std::shared_ptr<NativeDelegate> delegate_ = std::make_shared<NativeDelegate>();
  std::shared_ptr<TVXAdLoader> loader_;
};

TEST_F(NativeAdLoaderTest, NativeAndCustomNativeAdsReachTheirDelegateMethods) {
  respond({nativeConfiguration()});
  std::vector<std::pair<std::string, bool>> attached;
  std::vector<tvx::ObjectRef> measured;
  auto center = TVXNotificationCenter::sharedInstance();
  // Observers are added before the load because the notifications are posted during it. A null
  // object means that any sender is heard, and a missing skip flag is recorded as false.
  auto attachToken = center->addObserverForName(TVXNotificationAdAttachedToFormat, nullptr, nullptr, [&](const tvx::Notification& n) {
    auto ad = std::dynamic_pointer_cast<TVXInternalNativeAd>(n.object);
    attached.emplace_back(ad ? ad->adConfigurationAdType() : "?", n.userInfo[TVXSkipStartingAdSessionKey].boolValue(false));
  });
  auto measureToken = center->addObserverForName(TVXNotificationNativeAdDidStartMeasurement, nullptr, nullptr,
                                                 [&](const tvx::Notification& n) { measured.push_back(n.object); });
  load();
  respond({customConfiguration()});
  loader_->loadRequest();
  // The first load already left two entries ending in "finish", so looking at the last entry alone
  // would succeed at once. Asking for four entries makes the wait cover the second load too.
  ASSERT_TRUE(runUntil([&] { return delegate_->calls.size() >= 4 && delegate_->calls.back() == "finish"; }, 30));
  // The observers write to local vectors by reference, so they are removed before those go out of
  // scope.
  center->removeEventObserver(attachToken);
  center->removeEventObserver(measureToken);

  EXPECT_EQ(delegate_->calls, (std::vector<std::string>{"native:Morning coffee, delivered", "finish", "custom:Roasted", "finish"}));
  ASSERT_EQ(delegate_->nativeAds.size(), 1u);
  EXPECT_EQ(delegate_->nativeAds[0]->callToAction(), "Install");
  EXPECT_EQ(delegate_->nativeAds[0]->images()->size(), 2u);
  ASSERT_EQ(delegate_->customAds.size(), 1u);
  // The custom ad's media content (its image) starts its measurement before the app sees it.
  ASSERT_EQ(measured.size(), 1u);
  // The sender is compared by identity: it has to be the very internal ad behind the public one.
  // The native ad delivered first adds no entry.
  EXPECT_EQ(measured[0], delegate_->customAds[0]->internalNativeAd());
  // The pairs are ad type and skip flag. The flag is true for the custom ad because its loader
  // kind sets skipStartingAdSession.
  EXPECT_EQ(attached, (std::vector<std::pair<std::string, bool>>{{"6", false}, {"3", true}}));
}

TEST_F(NativeAdLoaderTest, SeveralAdsOfOneResponse) {
  Value first = nativeConfiguration();
  Value second = nativeConfiguration();
  // A different headline lets the expected list tell the two ads apart and check their order.
  second.set("headline", "Tea time");
  configure(Dictionary{{"nativeJson", Dictionary{{"ads", Value::array({first, second})}}}});
  // The ads themselves are given to configure() above; the response's own ads array stays empty
  // and max_num_ads allows two. Both ads arrive one by one, with a single finish after the last.
  respond({Dictionary{{"renderers", Value::array({"FirstPartyRendererMultipleNative"})},
                      {"render_timeout_ms", 60000},
                      {"options", Dictionary{{"native", Dictionary{{"max_num_ads", 2}}}}},
                      {"ad", Dictionary{{"ad_json", Dictionary{{"ads", Value::array({})}}}}}}});
  load();
  EXPECT_EQ(delegate_->calls, (std::vector<std::string>{"native:Morning coffee, delivered", "native:Tea time", "finish"}));
}

}  // namespace
