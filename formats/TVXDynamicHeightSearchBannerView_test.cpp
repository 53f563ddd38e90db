/*
 * Tests the message parser by itself, then the view by calling its web view delegate methods
 * directly, so no page has to load. navigate() plays the part of the web view, and
 * RecordingSearchDelegate writes what the view reports into one list of short strings. Comparing
 * that list checks the order of calls as well as their content. takeCalls() empties it, so a step
 * sees only what happened since the previous one. The fixture builds a new view for each test,
 * which therefore starts in the Created state.
 */
#include "formats/TVXDynamicHeightSearchBannerView.h"

#include <gtest/gtest.h>

#include <cmath>

#include "TavrixMobileAds/TVXMobileAds.h"
#include "TavrixMobileAds/TVXRequestConfiguration.h"
#include "formats/TVXDynamicHeightSearchRequest.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXURLUtilities.h"
#include "settings/TVXSettings.h"
#include "testing/PlatformTest.h"

namespace {

using Kind = tvx::SearchPageMessage::Kind;

// Keeps all calls in a single list because their order matters, with errors and URLs stored beside
// it for closer checks.
class RecordingSearchDelegate : public TVXDynamicHeightSearchBannerViewDelegate {
 public:
  void bannerViewDidReceiveAd(TVXDynamicHeightSearchBannerView&) override { calls.push_back("received"); }
  void bannerViewDidUpdateDesiredContentSize(TVXDynamicHeightSearchBannerView&, tvx::Size size) override {
    // The casts cut off fractions, so a height of 12.5 would be recorded as 12.
    calls.push_back("size:" + std::to_string(static_cast<int>(size.width)) + "x" + std::to_string(static_cast<int>(size.height)));
  }
  void bannerViewDidFailToReceiveAdWithError(TVXDynamicHeightSearchBannerView&, const tvx::ErrorRef& error) override {
    calls.push_back("failed:" + std::to_string(error->code()));
    errors.push_back(error);
  }
  void bannerViewDidReceiveLandingPageURL(TVXDynamicHeightSearchBannerView&, const tvx::URL& url) override {
    calls.push_back("landing");
    landingURLs.push_back(url);
  }
  std::vector<std::string> calls;
  std::vector<tvx::ErrorRef> errors;
  std::vector<tvx::URL> landingURLs;
};

class DynamicHeightSearchBannerViewTest : public tvx::testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    delegate_ = std::make_shared<RecordingSearchDelegate>();
    // The width of 320 is what appears in the expected "size:320x..." entries.
    view_ = TVXDynamicHeightSearchBannerView::create(tvx::Rect(0, 0, 320, 0));
    // The view keeps only a weak pointer, so the fixture's delegate_ member is what keeps the
    // delegate alive.
    view_->setDelegate(delegate_);
  }
  void TearDown() override {
    // The view goes first, while the platform that the base class tears down is still in place.
    view_.reset();
    PlatformTest::TearDown();
  }
  // The view's answer for a navigation to `url`.
  bool navigate(const std::string& url, tvx::NavigationType type = tvx::NavigationType::Other) {
    return view_->webViewControllerShouldStartLoadWithRequest(view_->adWebView(), tvx::WebRequest(url), type);
  }
  // Returns the calls so far and leaves an empty list behind.
  std::vector<std::string> takeCalls() { return std::exchange(delegate_->calls, {}); }

  std::shared_ptr<RecordingSearchDelegate> delegate_;
  std::shared_ptr<TVXDynamicHeightSearchBannerView> view_;
};

TEST(SearchPageMessageTest, MessagesAreToldApartIgnoringCase) {
  struct Case {
    const char* url;
    Kind kind;
    double height;
  };
  const Case cases[] = {
      {"vmsg://adResized?height=120", Kind::AdResized, 120},
      {"VMSG://AdResized?height=12.5", Kind::AdResized, 12.5},
      {"vmsg://adResized?height=40px", Kind::AdResized, 40},
      {"vmsg://adResized", Kind::AdResized, 0},
      {"vmsg://adResized?height=nan", Kind::AdResized, 0},
      {"vmsg://adResized?height=-5", Kind::AdResized, 0},
      {"vmsg://adResized?height=inf", Kind::AdResized, 0},
      {"vmsg://adResized?height=abc", Kind::AdResized, 0},
      {"vmsg://noAdLoaded", Kind::NoAdLoaded, 0},
      {"Vmsg://scriptLoadFailed?x=1", Kind::ScriptLoadFailed, 0},
      {"vMsG://tvx/click", Kind::OtherMessage, 0},
      {"https://shop.example/vmsg://adResized", Kind::NotAMessage, 0},
      {"vmsg:adResized", Kind::NotAMessage, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    tvx::SearchPageMessage message = tvx::searchPageMessageForURLString(c.url);
    EXPECT_EQ(message.kind, c.kind);
    // Exact comparison works because 12.5 and the whole numbers have exact double values.
    EXPECT_EQ(message.height, c.height);
  }
}

// The ad state moves to showing ads only with a height above 0, so a first empty page does not
// keep a later filled one from being reported; every message resizes the web view.
TEST_F(DynamicHeightSearchBannerViewTest, HeightsResizeAndOnlyAPositiveOneShowsAds) {
  // The three heights are zero, not a number and negative; all are treated as 0, so each resizes
  // without announcing an ad.
  EXPECT_FALSE(navigate("vmsg://adResized?height=0"));
  EXPECT_FALSE(navigate("vmsg://adResized?height=nan"));
  EXPECT_FALSE(navigate("VMSG://adResized?height=-5"));
  EXPECT_EQ(takeCalls(), (std::vector<std::string>{"size:320x0", "size:320x0", "size:320x0"}));
  // loadRequest() was never called, so the state is still the initial one.
  EXPECT_EQ(view_->adState(), TVXSearchAdState::Created);

  EXPECT_FALSE(navigate("vmsg://adResized?height=120"));
  EXPECT_FALSE(navigate("vmsg://adResized?height=180"));
  // "received" comes once and before the first size: 120 changes the state, while 180 finds it
  // already at ShowingAds.
  EXPECT_EQ(takeCalls(), (std::vector<std::string>{"received", "size:320x120", "size:320x180"}));
  EXPECT_EQ(view_->adState(), TVXSearchAdState::ShowingAds);
  EXPECT_EQ(view_->currentAdSize().height, 180);

  EXPECT_FALSE(navigate("vmsg://adResized?height=0"));
  EXPECT_EQ(takeCalls(), std::vector<std::string>{"size:320x0"});
  // Collapsing to 0 does not take back the ad that was announced.
  EXPECT_EQ(view_->adState(), TVXSearchAdState::ShowingAds);

  EXPECT_FALSE(navigate("vmsg://somethingElse?height=50"));
  // Even as a tapped link, a message URL must give no landing page.
  EXPECT_FALSE(navigate("VMSG://tvx/open?u=https://x.example", tvx::NavigationType::LinkActivated));
  EXPECT_TRUE(takeCalls().empty());

  // Frame changes keep the reported height.
  EXPECT_FALSE(navigate("vmsg://adResized?height=90"));
  // Narrows the view from 320 to 200, which the web view has to follow.
  view_->setFrame(tvx::Rect(0, 0, 200, 90));
  EXPECT_EQ(view_->currentAdSize().width, 200);
  EXPECT_EQ(view_->currentAdSize().height, 90);
}

TEST_F(DynamicHeightSearchBannerViewTest, PageFailuresCollapseTheViewAndReportTheError) {
  struct Case {
    const char* url;
    long code;
    const char* description;
  };
  const Case cases[] = {
      {"vmsg://noAdLoaded", 1, "No ads are available"},
      {"vmsg://scriptLoadFailed", 2, "Failed to load resources over the network"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // Gives the web view a height to lose and moves the state to ShowingAds, so the collapse and
    // the change to Failed are real changes in both rounds.
    navigate("vmsg://adResized?height=100");
    takeCalls();
    delegate_->errors.clear();
    EXPECT_FALSE(navigate(c.url));
    // The size call must come before the failure, matching the order in failWithError().
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"size:320x0", "failed:" + std::to_string(c.code)}));
    EXPECT_EQ(delegate_->errors[0]->domain(), TVXErrorDomain);
    EXPECT_EQ(delegate_->errors[0]->localizedDescription(), c.description);
    EXPECT_EQ(view_->adState(), TVXSearchAdState::Failed);
  }
}

TEST_F(DynamicHeightSearchBannerViewTest, CancelledNavigationsFailOnlyWhenTheSettingSaysSo) {
  auto cancelled = tvx::Error::make(tvx::kURLErrorDomain, tvx::kURLErrorCancelled);
  // The setting has not been turned on yet, so the cancelled load must leave no trace.
  view_->webViewControllerDidFailLoadWithError(view_->adWebView(), cancelled);
  EXPECT_TRUE(takeCalls().empty());
  // Same domain but another code, which shows that the domain alone does not make an error count
  // as cancelled.
  auto offline = tvx::Error::make(tvx::kURLErrorDomain, -1009);
  view_->webViewControllerDidFailLoadWithError(view_->adWebView(), offline);
  EXPECT_EQ(takeCalls(), (std::vector<std::string>{"size:320x0", "failed:-1009"}));
  // The view hands on the error it was given instead of making one of its own.
  EXPECT_EQ(delegate_->errors[0], offline);

  // Added while the view already exists, which works because the setting is read for each failure.
  TVXSettings::sharedInstance()->addEntriesFromDictionary({{TVXSettingsKeyRespectWebViewURLCancelledErrors, true}});
  view_->webViewControllerDidFailLoadWithError(view_->adWebView(), cancelled);
  // The size is reported again although the height was already 0, since failWithError() does not
  // compare it with the old one.
  EXPECT_EQ(takeCalls(), (std::vector<std::string>{"size:320x0", "failed:-999"}));
}

// Taps on links become landing pages that carry the click signal (before "adurl"); the page's
// own navigations load in the web view.
TEST_F(DynamicHeightSearchBannerViewTest, LinkTapsBecomeLandingPagesWithTheClickSignal) {
  // Same URL as below but without a tap, so only the navigation type can explain the different
  // answer.
  EXPECT_TRUE(navigate("https://shop.example/offer?ai=abc&adurl=https%3A%2F%2Fshop.example%2Fp"));
  EXPECT_TRUE(takeCalls().empty());
  // Runs both ways of collecting the signal, since they must lead to a landing page of the same
  // form.
  for (bool viewAPI : {true, false}) {
    SCOPED_TRACE(viewAPI);
    TVXSettings::sharedInstance()->addEntriesFromDictionary({{TVXSettingsKeyGestureSignalsViewAPIsEnabled, viewAPI}});
    delegate_->landingURLs.clear();
    EXPECT_FALSE(navigate("https://shop.example/offer?ai=abc&adurl=https%3A%2F%2Fshop.example%2Fp",
                          tvx::NavigationType::LinkActivated));
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"landing"});
    ASSERT_EQ(delegate_->landingURLs.size(), 1u);
    const std::string landing = delegate_->landingURLs[0].absoluteString();
    // The signal's value is not fixed, so only the text before and after it is compared.
    EXPECT_TRUE(landing.starts_with("https://shop.example/offer?ai=abc&ms=")) << landing;
    EXPECT_TRUE(landing.ends_with("&adurl=https%3A%2F%2Fshop.example%2Fp")) << landing;
    // The two checks above would also accept "ms=" with nothing after it, so the value is tested
    // separately.
    EXPECT_TRUE(TVXURLParameterValueForKey(delegate_->landingURLs[0], "ms").value_or("").size() > 0);
  }
}

TEST_F(DynamicHeightSearchBannerViewTest, OnlySearchRequestsWithoutChildDirectedTreatmentLoad) {
  struct Case {
    std::shared_ptr<TVXRequest> request;
    bool childDirected;
    std::string message;
  };
  // A null request must fail like a plain one. The last row uses the right request type, so only
  // the child-directed tag can cause its refusal.
  const Case cases[] = {
      {TVXRequest::request(), false, "Unexpected request type while expecting a request of type: TVXDynamicHeightSearchRequest"},
      {nullptr, false, "Unexpected request type while expecting a request of type: TVXDynamicHeightSearchRequest"},
      {TVXDynamicHeightSearchRequest::request(), true,
       "Child directed treatment is not supported for request type: TVXDynamicHeightSearchRequest"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The configuration is shared, so each row sets the tag, whether true or false.
    TVXMobileAds::sharedInstance()->requestConfiguration()->setTagForChildDirectedTreatment(c.childDirected);
    delegate_->errors.clear();
    view_->loadRequest(c.request);
    EXPECT_TRUE(delegate_->calls.empty());  // reported in a later turn of the main queue
    // Lets queued work run until the error arrives.
    ASSERT_TRUE(runUntil([&] { return !delegate_->errors.empty(); }));
    // There is no size entry because a refused request does not collapse the web view.
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"failed:12"});
    EXPECT_EQ(delegate_->errors[0]->localizedDescription(), c.message);
    EXPECT_NE(consoleOutput().find("<Tavrix> " + c.message), std::string::npos);
    EXPECT_EQ(view_->adState(), TVXSearchAdState::Created);
  }
}

}  // namespace
