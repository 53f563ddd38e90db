/*
 * Runs the search banner against a local test server: a fluid banner in a key window loads the
 * search page in its web view, and the tests compare the delegate's call log, the frames, the
 * request counts and the page's own state. The recording delegate writes the reported height back
 * into the banner's frame, so a change in the page's content ends as a change of the banner's
 * size. Loads finish asynchronously, so a test pumps the run loop until the expected call is
 * logged and then checks the rest. A second fixture covers the non-fluid banner, whose request
 * goes to the ad endpoint.
 */
#include "formats/TVXInternalSearchBannerView.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/TVXServerRequestTest.h"
#include "formats/TVXDynamicHeightSearchRequest.h"
#include "foundation/TVXErrors.h"
#include "platform/foundation/Device.h"
#include "platform/uikit/Application.h"
#include "testing/Creatives.h"
#include "testing/EventRecorder.h"
#include "testing/KeyWindow.h"
#include "testing/ScriptPageTest.h"

namespace {

using tvx::Value;

// Counting requests for this path tells the two ways of loading apart: the search view asks for
// the page, the ad source does not.
constexpr char kPagePath[] = "/vrq/ads/i/webview.html";

// Records the calls by name, and follows the banner's intrinsic height as the public banner
// view does.
class RecordingDelegate : public TVXInternalBannerViewDelegate {
 public:
  void bannerViewDidReceiveAd(TVXInternalBannerView&) override { calls.push_back("received"); }
  void bannerViewDidFailToReceiveAdWithError(TVXInternalBannerView&, const tvx::ErrorRef& error) override {
    calls.push_back("failed");
    errors.push_back(error);
  }
  void bannerViewDidRecordClick(TVXInternalBannerView&) override { calls.push_back("click"); }
  // The height is logged before the frame changes, so the entry holds the value just reported. The
  // cast drops fractions: 120.0 becomes "height:120".
  void adViewIntrinsicContentSizeDidChange(TVXInternalBannerView& view) override {
    double height = view.intrinsicContentSize().height;
    calls.push_back("height:" + std::to_string(static_cast<int>(height)));
    // Origin and width stay as they are. A reported height of 0 therefore gives a frame without
    // height, for which the banner hides its search view.
    tvx::Rect frame = view.frame();
    frame.size.height = height;
    view.setFrame(frame);
  }
  size_t count(const std::string& name) const { return std::count(calls.begin(), calls.end(), name); }
  std::vector<std::string> calls;
  std::vector<tvx::ErrorRef> errors;
};

// The search page served for the search-ads host, and a fluid search banner in a window.
class InternalSearchBannerViewTest : public tvx::testing::ScriptPageTest {
 protected:
  void SetUp() override {
    ScriptPageTest::SetUp();
    // The page is asked for at the search-ads host, so the route has to exist before the first
    // load.
    routeHostToServer(tvx::kSearchAdsHost);
    tvx::testing::serveLandingPages(server(), "/");
    keyWindow_ = tvx::testing::makeKeyWindow();
    delegate_ = std::make_shared<RecordingDelegate>();
    // The frame starts without height; the first reported height reaches it through the delegate.
    view_ = TVXInternalSearchBannerView::create(tvx::Rect(0, 100, 320, 0), TVXAdSizeFluid);
    view_->setDelegate(delegate_);
    view_->setAdUnitID(std::string("partner-pub-123"));
    keyWindow_.window->addSubview(view_);
  }
  // Lets go in the reverse order of SetUp: the banner, then its window, then the base fixture.
  void TearDown() override {
    view_.reset();
    keyWindow_ = {};
    ScriptPageTest::TearDown();
  }
  // Needs a banner with a search view; for a non-fluid banner or an unsupported environment
  // dynamicHeightAdView() is null and must not be followed.
  std::shared_ptr<tvx::WebView> webView() const { return view_->dynamicHeightAdView()->adWebView()->webView(); }
  // Returns at once if the call is already in the log, so a test that loads repeatedly has to
  // clear the log or ask for a higher count.
  bool waitFor(const std::string& call, size_t count = 1) {
    return runUntil([&] { return delegate_->count(call) >= count; }, 20);
  }
  std::shared_ptr<TVXDynamicHeightSearchRequest> searchRequest(const std::string& query) {
    auto request = TVXDynamicHeightSearchRequest::request();
    request->setQuery(query);
    return request;
  }

  tvx::testing::KeyWindow keyWindow_;
  std::shared_ptr<RecordingDelegate> delegate_;
  std::shared_ptr<TVXInternalSearchBannerView> view_;
};

TEST_F(InternalSearchBannerViewTest, TheBannerLoadsThePageAndItsHeightFollowsTheContent) {
  ASSERT_TRUE(view_->dynamicHeightAdView());
  auto request = searchRequest("trail shoes");
  request->setNumberOfAds(2);
  request->setTitleFontSize(10);  // 60 points an ad
  view_->loadRequest(request);
  ASSERT_TRUE(waitFor("received"));
  // On success "received" comes before the height; on failure the height change comes first.
  EXPECT_EQ(delegate_->calls, (std::vector<std::string>{"received", "height:120"}));
  EXPECT_EQ(view_->frame().size.height, 120);
  EXPECT_EQ(view_->dynamicHeightAdView()->frame().size.height, 120);
  EXPECT_FALSE(view_->dynamicHeightAdView()->isHidden());
  EXPECT_EQ(view_->intrinsicContentSize().width, tvx::kViewNoIntrinsicMetric);
  EXPECT_EQ(server().requestsForPath(kPagePath).size(), 1u);
  // Read from inside the page, which proves that the query and the banner's ad unit ID crossed
  // into the web view; the latter arrives as pubId.
  EXPECT_EQ(evaluateInWebView(webView(), "searchPage.parameters.query"), Value("trail shoes"));
  EXPECT_EQ(evaluateInWebView(webView(), "searchPage.parameters.pubId"), Value("partner-pub-123"));

  // More content: the banner grows; no second "received".
  evaluateInWebView(webView(), "searchPage.showAds(3); true");
  ASSERT_TRUE(waitFor("height:180"));
  EXPECT_EQ(view_->frame().size.height, 180);
  EXPECT_EQ(delegate_->count("received"), 1u);
}

TEST_F(InternalSearchBannerViewTest, ALinkTapOpensOutsideAndCountsAsAClick) {
  tvx::testing::EventRecorder events;
  view_->loadRequest(searchRequest("boots"));
  ASSERT_TRUE(waitFor("received"));
  auto app = keyWindow_.app;
  // A click on the link element in the page is enough to count as a tap: the URL goes to the
  // application and one click is recorded.
  evaluateInWebView(webView(), "document.getElementById('ad1').click(); true");
  ASSERT_TRUE(runUntil([&] { return !app->openedURLsForTesting().empty(); }));
  EXPECT_EQ(delegate_->count("click"), 1u);
  const std::string opened = app->openedURLsForTesting()[0].url;
  // Only the start of the URL and the presence of adurl are checked; the value after ms= is left
  // open.
  EXPECT_TRUE(opened.starts_with("https://shop.tavrix.example/offer?ai=click1&ms=")) << opened;
  EXPECT_NE(opened.find("&adurl="), std::string::npos);
  EXPECT_EQ(evaluateInWebView(webView(), "location.pathname"), Value(kPagePath));

  // The page's own navigation stays in the web view; a new window opens nothing.
  evaluateInWebView(webView(), "searchPage.openWindow('https://shop.tavrix.example/popup'); true");
  evaluateInWebView(webView(), "searchPage.navigate('" + pageURL("/landing.html") + "'); true");
  ASSERT_TRUE(runUntil([&] { return server().requestCount("/landing.html") == 1; }));
  // The server sees the request before the web view takes on the new URL, so both are waited for.
  ASSERT_TRUE(runUntil([&] { return webView()->URL() == pageURL("/landing.html"); }));
  // Recorded events arrive later and must settle before they are read. The counts of 1 below still
  // belong to the link tap, so neither the popup nor the page's navigation was taken for a click.
  events.settle();
  EXPECT_EQ(app->openedURLsForTesting().size(), 1u);
  EXPECT_EQ(delegate_->count("click"), 1u);
  auto messages = events.errorMessages();
  EXPECT_NE(std::find(messages.begin(), messages.end(), "Creating new web views from search ads not supported."), messages.end());
}

// The page's failures and a failed page load reach the delegate as public request errors and
// leave the banner without height.
TEST_F(InternalSearchBannerViewTest, FailuresReachTheDelegateAsPublicErrors) {
  struct Case {
    std::string query;
    // 0 leaves the code unchecked; the failed page load is only held to the public error domain.
    long code;
  };
  for (const Case& c : {Case{"no ads", 1}, Case{"script failure", 2}, Case{"missing page", 0}}) {
    SCOPED_TRACE(c.query);
    // Only this case breaks the connection. In the other two the page loads and its script reports
    // the failure chosen by the query.
    if (c.query == "missing page") server().respond(kPagePath, tvx::adserver::Response::reset());
    // One banner serves all three cases; with the previous "failed" still in the log, waitFor
    // would return before the new load had ended.
    delegate_->calls.clear();
    delegate_->errors.clear();
    view_->loadRequest(searchRequest(c.query));
    ASSERT_TRUE(waitFor("failed"));
    // Lets queued work run, so that a repeated failure or a late "received" would show up in the
    // exact comparison.
    runUntilIdle();
    EXPECT_EQ(delegate_->calls, (std::vector<std::string>{"height:0", "failed"}));
    ASSERT_EQ(delegate_->errors.size(), 1u);
    EXPECT_EQ(delegate_->errors[0]->domain(), TVXErrorDomain);
    if (c.code) {
      EXPECT_EQ(delegate_->errors[0]->code(), c.code);
    }
    EXPECT_EQ(view_->dynamicHeightAdView()->adState(), TVXSearchAdState::Failed);
    EXPECT_EQ(view_->intrinsicContentSize().height, 0);
  }
}

// On an unsupported OS the load fails later with the public error and the page is not asked
// for; a fluid banner made there has no search view.
TEST_F(InternalSearchBannerViewTest, AnUnsupportedEnvironmentFailsWithoutThePage) {
  // SetUp has already made this banner with its search view, so here the version is met at load
  // time. The banner created at the end of the test meets it at creation.
  tvx::Device::setSystemVersionForTesting("12.4");
  view_->loadRequest(searchRequest("shoes"));
  // The failure must not arrive inside loadRequest: the caller gets control back before its
  // delegate is called.
  EXPECT_TRUE(delegate_->calls.empty());
  ASSERT_TRUE(waitFor("failed"));
  EXPECT_EQ(delegate_->errors[0]->domain(), TVXErrorDomain);
  EXPECT_EQ(delegate_->errors[0]->code(), 4);
  EXPECT_EQ(server().requestsForPath(kPagePath).size(), 0u);
  EXPECT_FALSE(TVXInternalSearchBannerView::create(tvx::Rect(0, 0, 320, 0), TVXAdSizeFluid)->dynamicHeightAdView());
}

TEST_F(InternalSearchBannerViewTest, AZeroSizedBannerHidesItsSearchView) {
  // One zero side is enough: 320 by 0 hides the search view, and 300 by 50 shows it again at the
  // new width.
  view_->setFrame(tvx::Rect(0, 0, 320, 0));
  EXPECT_TRUE(view_->dynamicHeightAdView()->isHidden());
  view_->setFrame(tvx::Rect(0, 0, 300, 50));
  EXPECT_FALSE(view_->dynamicHeightAdView()->isHidden());
  EXPECT_EQ(view_->dynamicHeightAdView()->frame().size.width, 300);
  view_->setAdUnitID(std::string("partner-pub-9"));
  EXPECT_EQ(view_->dynamicHeightAdView()->adUnitID(), std::optional<std::string>("partner-pub-9"));
}

// Without the fluid size the search banner is an ordinary banner: it loads through the ad source.
class NonFluidSearchBannerViewTest : public tvx::testing::ServerRequestTest {};

TEST_F(NonFluidSearchBannerViewTest, LoadsThroughTheAdSource) {
  auto delegate = std::make_shared<RecordingDelegate>();
  auto view = TVXInternalSearchBannerView::create(tvx::Rect(0, 0, 320, 50), TVXAdSizeBanner);
  view->setDelegate(delegate);
  view->setAdUnitID(std::string("/123/unit"));
  EXPECT_FALSE(view->dynamicHeightAdView());
  // This answer makes the load fail, which is enough here: what counts is one request at the ad
  // endpoint and none for the page.
  endpoint().enqueueResponse(tvx::adserver::Response::json(tvx::adserver::AdEndpoint::responseJSON("{}", "[]")));
  auto request = TVXDynamicHeightSearchRequest::request();
  request->setQuery(std::string("shoes"));
  view->loadRequest(request);
  ASSERT_TRUE(runUntil([&] { return delegate->count("failed") == 1; }, 30));
  EXPECT_EQ(endpoint().requests().size(), 1u);
  EXPECT_EQ(server().requestsForPath(kPagePath).size(), 0u);
}

}  // namespace
