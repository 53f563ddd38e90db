/*
 * Runs an internal banner view against a fake ad endpoint and checks which delegate calls arrive,
 * in what order, and what the view then holds. A test queues its responses first, starts a load,
 * waits for a named call and then lets the loop go idle, so that a surplus call would still turn
 * up in the recorded list. The refresh tests switch to a mock clock, which waiting itself moves
 * forward. Ads come from real banner configurations, or from fake renderers where the result has
 * to be wrong.
 */
#include "formats/TVXInternalBannerView.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/TVXServerRequestTest.h"
#include "formats/TVXIntermission.h"
#include "formats/TVXRefreshMonitor.h"
#include "formats/TVXRefreshTimer.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXView.h"
#include "platform/uikit/Window.h"
#include "testing/FakeRenderers.h"
#include "testing/KeyWindow.h"
#include "web/TVXWebAdView.h"

namespace {

using tvx::Value;
using tvx::adserver::AdEndpoint;

// A banner creative that sends an app event once it is attached to its banner.
const char kCreative[] =
    "<div style='height:50px'>Banner</div><script>"
    "window.webkit.messageHandlers.tvxVMSGHandler.postMessage('vmsg://tvx/appEvent?name=color&info=red');"
    "</script>";

// The id serves as both allocation id and ad source name, so a test can tell from the response
// info which queued response was loaded. Both size lists hold only the standard banner size.
std::string bannerConfigurationJSON(const std::string& id) {
  Value configuration(tvx::Dictionary{
      {"renderers", Value::array({"FirstPartyRendererBanner"})},
      {"render_timeout_ms", 10000},
      {"allocation_id", id},
      {"ad_source_name", id},
      {"ad", tvx::Dictionary{{"ad_html", kCreative}, {"ad_base_url", "https://creatives.tavrix.example/"}}},
      {"ad_sizes", Value::array({TVXDictionaryFromTVXAdSize(TVXAdSizeBanner)})},
      {"container_sizes", Value::array({TVXDictionaryFromTVXAdSize(TVXAdSizeBanner)})}});
  return tvx::writeJSON(configuration).value_or("{}");
}

// Records the delegate calls by name.
class RecordingDelegate : public TVXInternalBannerViewDelegate {
 public:
  // Clicks are not recorded, since the click call keeps its empty default. Size changes are
  // counted apart from the names, so they cannot disturb a test that compares the whole list.
  void bannerViewDidReceiveAd(TVXInternalBannerView&) override { calls.push_back("received"); }
  void bannerViewDidFailToReceiveAdWithError(TVXInternalBannerView&, const tvx::ErrorRef& error) override {
    calls.push_back("failed");
    // Grows only with failures, so errors[0] belongs to the first "failed", whatever its place in
    // calls.
    errors.push_back(error);
  }
  void bannerViewDidRecordImpression(TVXInternalBannerView&) override { calls.push_back("impression"); }
  void bannerViewWillPresentScreen(TVXInternalBannerView&) override { calls.push_back("willPresent"); }
  void bannerViewWillDismissScreen(TVXInternalBannerView&) override { calls.push_back("willDismiss"); }
  void bannerViewDidDismissScreen(TVXInternalBannerView&) override { calls.push_back("didDismiss"); }
  void adViewDidReceiveAppEvent(TVXInternalBannerView&, const std::optional<std::string>& name,
                                const std::optional<std::string>& info) override {
    calls.push_back("appEvent:" + name.value_or("-") + "=" + info.value_or("-"));
  }
  void adViewIntrinsicContentSizeDidChange(TVXInternalBannerView&) override { ++sizeChanges; }

  size_t count(const std::string& name) const { return std::count(calls.begin(), calls.end(), name); }
  std::vector<std::string> calls;
  std::vector<tvx::ErrorRef> errors;
  int sizeChanges = 0;
};

class InternalBannerViewTest : public tvx::testing::ServerRequestTest {
 protected:
  void SetUp() override {
    ServerRequestTest::SetUp();
    // The view holds its delegate weakly; this member is what keeps the recorder alive for the
    // test.
    delegate_ = std::make_shared<RecordingDelegate>();
    view_ = TVXInternalBannerView::create(TVXAdSizeBanner, {0, 0}, delegate_);
    view_->setAdUnitID(std::string("/123/unit"));
  }
  void TearDown() override {
    view_.reset();
    ServerRequestTest::TearDown();
  }
  // The second argument is the JSON of the response's common part, where tests put refresh
  // settings. Each call queues one response, so a test that expects two loads calls it twice.
  void serveBanner(const std::string& id, const std::string& common = "{}") {
    endpoint().enqueueResponse(
        tvx::adserver::Response::json(AdEndpoint::responseJSON(common, "[" + bannerConfigurationJSON(id) + "]")));
  }
  // The banner view on screen, in a window of an active scene.
  void showInWindow() {
    TVXInstallRefreshMonitorFactory();
    window_ = tvx::testing::makeKeyWindow().window;
    view_->setFrame(tvx::Rect(0, 100, 320, 50));
    window_->addSubview(view_);
    window_->layoutIfNeeded();
  }
  std::shared_ptr<tvx::Window> window_;
  // Counts from the start of the recording: a call that already came satisfies the wait at once.
  // To wait for a second one, pass 2 or clear the list first.
  bool waitForCall(const std::string& name, size_t count = 1) {
    auto called = [&] { return delegate_->count(name) >= count; };
    if (!mockTime_) return runUntil(called, 30);
    // The load's own delays run on the mock clock: move it on in small steps meanwhile.
    for (int i = 0; i < 600; ++i) {
      // Looks before moving the clock, so a call that is ready costs no mock time. The loop ends
      // after 600 steps: about 30 real seconds, as on the real clock, and 300 mock seconds.
      // Refresh timers age with each step too.
      if (runUntil(called, 0.05)) return true;
      advance(0.5);
    }
    return false;
  }
  // Also notes the switch for waitForCall, which would otherwise wait in real time while the
  // load's delays stand still.
  void useMockTime() {
    ServerRequestTest::useMockTime();
    mockTime_ = true;
  }
  bool mockTime_ = false;

  std::shared_ptr<RecordingDelegate> delegate_;
  std::shared_ptr<TVXInternalBannerView> view_;
};

TEST_F(InternalBannerViewTest, LoadShowsTheAdThenItsMessagesReachTheDelegate) {
  serveBanner("b1");
  view_->loadRequest(nullptr);
  ASSERT_TRUE(waitForCall("received"));
  // The creative's app event comes after the ad is attached, so it needs a wait of its own before
  // the exact comparison.
  ASSERT_TRUE(runUntil([&] { return delegate_->calls.size() >= 2; }));
  runUntilIdle();
  EXPECT_EQ(delegate_->calls, (std::vector<std::string>{"received", "appEvent:color=red"}));
  ASSERT_TRUE(view_->bannerAd());
  EXPECT_EQ(view_->bannerAd()->adView()->superview(), view_);
  ASSERT_TRUE(view_->responseInfo());
  ASSERT_TRUE(view_->responseInfo()->loadedAdNetworkResponseInfo());
  EXPECT_EQ(view_->responseInfo()->loadedAdNetworkResponseInfo()->adSourceName(), "b1");
  ASSERT_EQ(endpoint().requests().size(), 1u);
}

// The second response stays in the queue: one request and one "received" show that the repeated
// load was dropped, not merely left unreported.
TEST_F(InternalBannerViewTest, ASecondLoadOfTheSameSizeInFlightGetsNoCallback) {
  serveBanner("b1");
  serveBanner("b2");
  view_->loadRequest(nullptr);
  view_->loadRequest(nullptr);
  ASSERT_TRUE(waitForCall("received"));
  runUntilIdle();
  EXPECT_EQ(delegate_->count("received"), 1u);
  EXPECT_EQ(endpoint().requests().size(), 1u);
}

TEST_F(InternalBannerViewTest, ASizeChangeOverridesTheLoadInFlight) {
  serveBanner("b1");
  serveBanner("b2");
  view_->loadRequest(nullptr);
  // Holding the first source lets the test ask it about its state after the view has replaced it.
  auto firstSource = view_->adSource();
  view_->setAdSize(TVXAdSizeMediumRectangle);
  view_->loadRequest(nullptr);
  EXPECT_NE(view_->adSource(), firstSource);
  EXPECT_TRUE(firstSource->invalidated());
  ASSERT_TRUE(waitForCall("received"));
  runUntilIdle();
  // One "received" for two loads: the overridden load reports neither an ad nor a failure.
  EXPECT_EQ(delegate_->calls, std::vector<std::string>({"received", "appEvent:color=red"}));
}

TEST_F(InternalBannerViewTest, AnInvalidAdStringFailsWithItsOwnError) {
  view_->loadWithAdResponseString("not an ad string");
  EXPECT_TRUE(delegate_->calls.empty());  // always reported later, from the main queue
  ASSERT_TRUE(waitForCall("failed"));
  EXPECT_EQ(delegate_->errors[0]->domain(), TVXErrorDomain);
  EXPECT_EQ(delegate_->errors[0]->code(), 13);
  EXPECT_EQ(delegate_->errors[0]->localizedDescription(), "The ad string could not be loaded because it was invalid.");
}

// No fill, an ad of another format, and a render that yields neither an ad nor an error: each
// is one failure with a public error, and nothing is shown.
TEST_F(InternalBannerViewTest, LoadsWithoutABannerFailWithAPublicError) {
  tvx::testing::FakeRendererClass fakes;
  // The text stops inside the value of fake_result; each case below closes it. Adding ad"}] gives
  // the result "ad", for instance.
  const std::string fake = R"({"renderers":["FakeRenderer"],"render_timeout_ms":10000,"allocation_id":"f","fake_result":")";
  for (std::string configurations : {std::string("[]"), "[" + fake + "ad\"}]", "[" + fake + "empty\"}]"}) {
    SCOPED_TRACE(configurations);
    // Without the clearing, the failure of the previous round would satisfy waitForCall before
    // this load had finished.
    delegate_->calls.clear();
    delegate_->errors.clear();
    endpoint().enqueueResponse(tvx::adserver::Response::json(AdEndpoint::responseJSON("{}", configurations)));
    view_->loadRequest(nullptr);
    ASSERT_TRUE(waitForCall("failed"));
    runUntilIdle();
    EXPECT_EQ(delegate_->calls, std::vector<std::string>{"failed"});
    EXPECT_EQ(delegate_->errors[0]->domain(), TVXErrorDomain);
    EXPECT_FALSE(view_->bannerAd());
  }
}

// A failed first load arms a timer of the setting's interval that no ad steers, so the banner
// tries again after 60 seconds; a shown ad's timer waits for its ad to be seen.
TEST_F(InternalBannerViewTest, AFailedFirstLoadTriesAgainAfterTheDefaultInterval) {
  useMockTime();
  endpoint().enqueueResponse(tvx::adserver::Response::json(AdEndpoint::responseJSON("{}", "[]")));
  view_->loadRequest(nullptr);
  ASSERT_TRUE(waitForCall("failed"));
  ASSERT_TRUE(view_->refreshTimer());
  EXPECT_EQ(view_->refreshTimer()->refreshInterval(), 60);
  // The ad's response names its interval, so the ad gets a timer of its own (a response without
  // one would keep the failure's timer, which no ad steers).
  serveBanner("b1", R"({"refresh_interval":60})");
  // The timer was armed at the failure. After 59 seconds no new request may be out; the 2 seconds
  // further on make 61, past the interval of 60.
  advance(59);
  runUntilIdle();
  EXPECT_EQ(endpoint().requests().size(), 1u);
  advance(2);
  ASSERT_TRUE(waitForCall("received"));
  EXPECT_EQ(endpoint().requests().size(), 2u);
  EXPECT_EQ(delegate_->calls.front(), "failed");
  EXPECT_EQ(view_->refreshLoadDelayInterval(), -1);

  // The shown ad is not on screen: once its visibility is sampled its timer does not count.
  serveBanner("b2");
  advance(1);
  runUntilIdle();
  // With the second before it this makes 120 seconds, two full intervals. The count stays at two,
  // the failed load and its retry, although another response is waiting.
  advance(119);
  runUntilIdle();
  EXPECT_EQ(endpoint().requests().size(), 2u);
}

// With a load delay below the interval the next ad is loaded ahead of time; its failure reaches
// the delegate only when the refresh timer expires.
TEST_F(InternalBannerViewTest, AnAheadOfTimeFailureIsReportedWhenTheTimerExpires) {
  useMockTime();
  // The ad has to be on screen here, because the timer of a shown ad waits until the ad is seen.
  showInWindow();
  const std::string common = R"({"refresh_interval":30,"refresh_load_delay_time_interval":5})";
  serveBanner("b1", common);
  view_->loadRequest(nullptr);
  ASSERT_TRUE(waitForCall("received"));
  EXPECT_EQ(view_->refreshLoadDelayInterval(), 5);
  endpoint().enqueueResponse(tvx::adserver::Response::json(AdEndpoint::responseJSON(common, "[]")));
  // Up to 60 steps of 0.1 give 6 mock seconds, enough for the load delay of 5, and the loop stops
  // as soon as the second request is out. The predicate that is never true simply lets the run
  // loop work for its full 0.02 seconds.
  for (int i = 0; i < 60 && endpoint().requests().size() < 2; ++i) {
    advance(0.1);
    runUntil([] { return false; }, 0.02);
  }
  ASSERT_EQ(endpoint().requests().size(), 2u);
  // One more mock second in small steps lets the early load finish with its failure. That leaves
  // the clock well short of the 30 second interval, so nothing may be reported yet.
  for (int i = 0; i < 100; ++i) {
    advance(0.01);
    runUntil([] { return false; }, 0.01);
  }
  EXPECT_EQ(delegate_->count("failed"), 0u);
  advance(30);
  ASSERT_TRUE(waitForCall("failed"));
  EXPECT_EQ(delegate_->count("received"), 1u);
}

TEST_F(InternalBannerViewTest, ANewAdWaitsForTheIntermissionOfTheShownOne) {
  serveBanner("b1");
  view_->loadRequest(nullptr);
  ASSERT_TRUE(waitForCall("received"));
  // Keeping the first ad alive makes the later comparisons sound: a new ad cannot end up at the
  // same address.
  auto first = view_->bannerAd();
  TVXPostNotification(TVXNotificationIntermissionWillBegin, first);
  serveBanner("b2");
  view_->loadRequest(nullptr);
  // Waits on the endpoint, not on the delegate, because the second ad must stay silent while the
  // intermission lasts.
  ASSERT_TRUE(runUntil([&] { return endpoint().requests().size() == 2; }));
  runUntilIdle();
  EXPECT_EQ(view_->bannerAd(), first);
  EXPECT_EQ(delegate_->count("received"), 1u);
  TVXPostNotification(TVXNotificationIntermissionWillEnd, first);
  TVXPostNotification(TVXNotificationIntermissionDidEnd, first);
  ASSERT_TRUE(waitForCall("received", 2));
  EXPECT_NE(view_->bannerAd(), first);
  std::vector<std::string> screen;
  // Drops app events and impressions, whose timing does not matter here. What remains shows that
  // the second "received" comes only after "didDismiss".
  for (const auto& call : delegate_->calls) {
    if (call == "willPresent" || call == "willDismiss" || call == "didDismiss" || call == "received") screen.push_back(call);
  }
  EXPECT_EQ(screen, (std::vector<std::string>{"received", "willPresent", "willDismiss", "didDismiss", "received"}));
}

TEST_F(InternalBannerViewTest, ResizeNeedsAnAdAndSizeFollowsTheBoundsUntilSet) {
  // Made from a frame alone, so no size counts as set and adSize() answers with the bounds, 320 by
  // 50.
  auto plain = TVXInternalBannerView::create(tvx::Rect(0, 0, 320, 50));
  EXPECT_TRUE(TVXAdSizeEqualToSize(plain->adSize(), TVXAdSizeBanner));
  std::vector<Value> sizes;
  auto token = TVXNotificationCenter::sharedInstance()->addObserverForName(
      TVXMainThreadNotificationPublisherAdSizeDidChange, nullptr, nullptr, [&](const tvx::Notification& n) { sizes.push_back(n.userInfo["size"]); });
  view_->resize(TVXAdSizeMediumRectangle);
  EXPECT_TRUE(sizes.empty());
  serveBanner("b1");
  view_->loadRequest(nullptr);
  ASSERT_TRUE(waitForCall("received"));
  view_->resize(TVXAdSizeInvalid);
  // The observer's block writes to a local vector by reference, so it is removed before the
  // assertions, which may leave the test early.
  TVXNotificationCenter::sharedInstance()->removeEventObserver(token);
  ASSERT_EQ(sizes.size(), 1u);
  // An invalid size is posted as an empty dictionary. The next check shows that resizing leaves
  // the view's own ad size as it was.
  EXPECT_EQ(sizes[0], Value(tvx::Dictionary()));
  EXPECT_TRUE(TVXAdSizeEqualToSize(view_->adSize(), TVXAdSizeBanner));
}

}  // namespace
