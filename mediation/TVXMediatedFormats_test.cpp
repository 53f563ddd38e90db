// Mediated ads of every current-interface format served by the local ad server and loaded
// through the public ad objects, with a fake adapter that the test scripts: the app's delegates
// hear the adapter's events in order, impressions and clicks once.
#include <gmock/gmock.h>

#include <set>

#include "TavrixMobileAds/TVXAppOpenAd.h"
#include "TavrixMobileAds/TVXBannerView.h"
#include "TavrixMobileAds/TVXInterstitialAd.h"
#include "TavrixMobileAds/TVXRewardedAd.h"
#include "TavrixMobileAds/TVXRewardedInterstitialAd.h"
#include "core/TVXApplication.h"
#include "core/TVXServerRequestTest.h"
#include "formats/TVXFullScreenAd.h"
#include "formats/TVXIntermission.h"
#include "formats/TVXRefreshMonitor.h"
#include "foundation/TVXJSON.h"
#include "testing/BannerOnScreen.h"
#include "testing/KeyWindow.h"
#include "testing/RecordingAdDelegates.h"
#include "testing/TVXFakeMediationAdapter.h"

namespace {

using ::testing::ElementsAre;
using tvx::Value;

// The same name is registered for the fake in SetUp and listed under "adapters" in the served
// configuration; if the two differed, the load would not reach the fake.
constexpr char kAdapter[] = "TVXFakeServedAdapter";

// Makes a JSON array with one ad configuration, whose renderer decides which format is served. The
// banner sizes are sent for the full-screen formats too, so a single builder serves both tests.
std::string configurationJSON(const std::string& renderer, const std::string& adType = "") {
  tvx::Dictionary c{{"renderers", Value::array({renderer})},
                    {"render_timeout_ms", 10000},
                    {"impression_type", 1},
                    {"adapters", Value::array({kAdapter})},
                    {"data", tvx::Dictionary{{"placement", "p1"}}},
                    {"ad_sizes", Value::array({TVXDictionaryFromTVXAdSize(TVXAdSizeBanner)})},
                    {"container_sizes", Value::array({TVXDictionaryFromTVXAdSize(TVXAdSizeBanner)})}};
  // The key is left out altogether when no type is given; only the rewarded interstitial row
  // passes one.
  if (!adType.empty()) c["ad_type"] = adType;
  // Should the dictionary not serialise, the reply becomes "[{}]", which is still valid JSON but
  // names no renderer.
  return "[" + tvx::writeJSON(Value(std::move(c))).value_or("{}") + "]";
}

// Carries the steps that the tests share, which must run in this order: serve the configuration,
// load through the public class, script the adapter's ad, present. The adapter's state is replaced
// for each full-screen row, so helpers read adapter_ at the time of the call and keep no copy of
// it.
class MediatedFormatsTest : public tvx::testing::ServerRequestTest {
 protected:
  // The base class is set up first; the refresh monitor factory and the two shared instances then
  // exist before a test makes its first ad.
  void SetUp() override {
    ServerRequestTest::SetUp();
    TVXInstallRefreshMonitorFactory();
    TVXApplication::sharedInstance();
    TVXIntermission::sharedInstance();
    keyWindow_ = tvx::testing::makeKeyWindow();
    adapter_ = tvx::testing::registerFakeCurrentAdapter(kAdapter);
  }
  // Sets the reply for the loads that follow, so it has to be called before the ad is loaded.
  void serve(const std::string& renderer, const std::string& adType = "") {
    endpoint().setResponseJSON(tvx::adserver::AdEndpoint::responseJSON("{}", configurationJSON(renderer, adType)));
  }
  // The adapter's ad reports what a network's ad does on show.
  void reportOnPresent() {
    // Weakly: the state holds the ad, which holds this.
    std::weak_ptr<tvx::testing::FakeMediationAdapterState> weakState = adapter_;
    // The adapter's ad exists only after a load, so this is called between loading and presenting.
    // Called earlier there would be no ad to script; called later the show would report nothing.
    adapter_->lastAd()->onPresent = [weakState] {
      auto state = weakState.lock();
      if (!state) return;
      auto delegate = state->delegate();
      // These two reports give the first two entries in the app's event list, "willPresent" and
      // then "impression".
      delegate->willPresentFullScreenView();
      delegate->reportImpression();
    };
  }

  // Turns the asynchronous load into a plain call by running the loop until the completion handler
  // has fired. It returns null when the handler gave no ad or did not fire in time, which is why
  // callers assert the result before using it.
  template <class Ad>
  std::shared_ptr<Ad> loadFullScreen() {
    std::shared_ptr<Ad> loaded;
    tvx::ErrorRef failure;
    bool done = false;
    Ad::loadWithAdUnitID("/123/unit", nullptr, [&](const std::shared_ptr<Ad>& ad, const tvx::ErrorRef& error) {
      loaded = ad;
      failure = error;
      done = true;
    });
    // EXPECT is used here because gtest's ASSERT macros return without a value and so cannot stand
    // in a function that returns the ad.
    EXPECT_TRUE(runUntil([&] { return done; }, 20));
    EXPECT_FALSE(failure) << (failure ? failure->localizedDescription() : "");
    return loaded;
  }

  tvx::testing::KeyWindow keyWindow_;
  std::shared_ptr<tvx::testing::FakeMediationAdapterState> adapter_;
  // Keeps the presented ad alive after the row's lambda has returned, while the click and
  // dismissal are still to come. A shared_ptr to void still destroys the object by its real type,
  // so one field can hold any of the four ad classes.
  std::shared_ptr<void> held_;  // the app's ad
};

TEST_F(MediatedFormatsTest, EachFullScreenFormatIsServedThroughTheFakeAdapterAndItsEventsReachTheApp) {
  struct Case {
    const char* renderer;
    const char* adType;
    // A function per row, because the four formats have unrelated public classes and two different
    // present methods.
    std::function<void(const std::shared_ptr<tvx::testing::RecordingContentDelegate>&)> loadAndPresent;
  };
  const Case cases[] = {
      {"RtbRendererInterstitial", "",
       [this](const std::shared_ptr<tvx::testing::RecordingContentDelegate>& d) {
         auto ad = loadFullScreen<TVXInterstitialAd>();
         // A failed ASSERT inside a lambda leaves only the lambda, so the loop below goes on to
         // its own checks for this row.
         ASSERT_TRUE(ad);
         held_ = ad;
         reportOnPresent();
         ad->setFullScreenContentDelegate(d);
         ad->presentFromRootViewController(keyWindow_.root);
         // Waits for "willPresent" and "impression". The result is not checked here, since a
         // missing event shows up in the exact comparison at the end of the row.
         runUntil([&] { return d->events.size() >= 2; });
       }},
      {"RtbRendererRewarded", "",
       [this](const std::shared_ptr<tvx::testing::RecordingContentDelegate>& d) {
         auto ad = loadFullScreen<TVXRewardedAd>();
         ASSERT_TRUE(ad);
         held_ = ad;
         reportOnPresent();
         ad->setFullScreenContentDelegate(d);
         // The reward handler is empty because this test compares only the full-screen content
         // events.
         ad->presentFromRootViewControllerUserDidEarnRewardHandler(keyWindow_.root, [] {});
         runUntil([&] { return d->events.size() >= 2; });
       }},
      {"ThirdPartyRendererRewardedAd", "rewarded_interstitial",
       [this](const std::shared_ptr<tvx::testing::RecordingContentDelegate>& d) {
         // The renderer name is that of a rewarded ad; the "rewarded_interstitial" ad type in this
         // row is what sets it apart.
         auto ad = loadFullScreen<TVXRewardedInterstitialAd>();
         ASSERT_TRUE(ad);
         held_ = ad;
         reportOnPresent();
         ad->setFullScreenContentDelegate(d);
         ad->presentFromRootViewControllerUserDidEarnRewardHandler(keyWindow_.root, [] {});
         runUntil([&] { return d->events.size() >= 2; });
       }},
      {"ThirdPartyRendererAppOpen", "",
       [this](const std::shared_ptr<tvx::testing::RecordingContentDelegate>& d) {
         auto ad = loadFullScreen<TVXAppOpenAd>();
         ASSERT_TRUE(ad);
         held_ = ad;
         reportOnPresent();
         ad->setFullScreenContentDelegate(d);
         ad->presentFromRootViewController(keyWindow_.root);
         runUntil([&] { return d->events.size() >= 2; });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.renderer);
    // A fresh state for each row makes loads() and presentations() start from zero, so the
    // expected value is 1 in the fourth row just as in the first.
    adapter_ = tvx::testing::registerFakeCurrentAdapter(kAdapter);
    serve(c.renderer, c.adType);
    auto delegate = std::make_shared<tvx::testing::RecordingContentDelegate>();
    c.loadAndPresent(delegate);
    // Stops the test here when nothing was loaded, because lastAd() is dereferenced on the next
    // line.
    ASSERT_EQ(adapter_->loads(), 1);
    EXPECT_EQ(adapter_->lastAd()->presentations(), 1);
    auto eventDelegate = adapter_->delegate();
    eventDelegate->reportClick();
    // The list grows from 2 to 3 with the click and to 5 with the dismissals. Waiting for the
    // click before dismissing fixes its place in the order.
    runUntil([&] { return delegate->events.size() >= 3; });
    eventDelegate->willDismissFullScreenView();
    eventDelegate->didDismissFullScreenView();
    runUntil([&] { return delegate->events.size() >= 5; });
    // Lets late work run, so that an event delivered twice would lengthen the list and fail the
    // exact match below.
    runUntilIdle();
    EXPECT_THAT(delegate->events, ElementsAre("willPresent", "impression", "click", "willDismiss", "didDismiss"));
    // Lets go of this row's ad before the next row loads another one.
    held_.reset();
  }
}

TEST_F(MediatedFormatsTest, ABannerIsServedThroughTheFakeAdapterAndItsEventsReachTheApp) {
  serve("RtbRendererBanner");
  auto delegate = std::make_shared<tvx::testing::RecordingBannerDelegate>();
  auto banner = tvx::testing::placeBanner(keyWindow_, "/123/banner", delegate);
  banner->loadRequest(nullptr);
  // Any first event ends the wait, a failure included; the next line then tells which one it was.
  ASSERT_TRUE(runUntil([&] { return !delegate->events.empty(); }, 20));
  ASSERT_EQ(delegate->events.front(), "received");
  auto eventDelegate = adapter_->delegate();
  ASSERT_TRUE(eventDelegate);
  // Each report reaches the app in turn.
  for (auto report : {&TVXMediationAdEventDelegate::reportClick, &TVXMediationAdEventDelegate::reportClick,
                      &TVXMediationAdEventDelegate::willPresentFullScreenView,
                      &TVXMediationAdEventDelegate::willDismissFullScreenView,
                      &TVXMediationAdEventDelegate::didDismissFullScreenView}) {
    // Waits for the list to grow by at least one entry. An impression arriving meanwhile also ends
    // the wait, so the position of a click is not fixed, and the checks below count the clicks
    // apart from the screen events.
    size_t before = delegate->events.size();
    ((*eventDelegate).*report)();
    runUntil([&] { return delegate->events.size() > before; });
  }
  runUntilIdle();
  std::vector<std::string> events = delegate->events;
  // Each adapter click is the app's click; the impression comes from the view on screen and the
  // clicks from the main queue, wherever they fall; the screen events in order.
  EXPECT_EQ(std::count(events.begin(), events.end(), "click"), 2);
  // With impressions and clicks taken out, what remains has a fixed order and can be compared
  // exactly.
  events.erase(std::remove(events.begin(), events.end(), "impression"), events.end());
  events.erase(std::remove(events.begin(), events.end(), "click"), events.end());
  EXPECT_THAT(events, ElementsAre("received", "willPresent", "willDismiss", "didDismiss"));
  // Takes the banner off the key window, which would otherwise still show it after the test's own
  // references are gone.
  banner->removeFromSuperview();
}

}  // namespace
