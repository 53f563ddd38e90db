/*
 * Drives the overlay through two live web pages: the script context's page, which records the
 * calls it receives, and the overlay's own page, which sends actions back. A test posts
 * notifications as the script would, waits for the overlay to report to the script, then checks
 * the overlay's state and the recorded calls. The record grows through a test, so waits name
 * running totals and entries are read by index. The main-frame test also calls the navigation
 * delegate directly, and the validator test loads by request instead of by notification.
 */
#include "native_ads/TVXOverlayView.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "native_ads/TVXNativeAdContext.h"
#include "platform/uikit/Application.h"
#include "testing/EventRecorder.h"
#include "testing/ScriptPageTest.h"
#include "web/TVXJSContext.h"

namespace {

using tvx::Value;

// The script context's page records every call of ZEPH_ReceiveMessage.
constexpr const char* kScriptPage =
    "<html><head><script>window.received = [];"
    "function ZEPH_ReceiveMessage(name, parameters) { window.received.push({name: name, parameters: parameters}); }"
    "</script></head><body></body></html>";

// An overlay page: its script sends actions with send().
std::string overlayPage(const std::string& title) {
  return "<html><head><title>" + title +
         "</title><script>function send(action) {"
         " window.webkit.messageHandlers.tvxVMSGHandler.postMessage('vmsg://tvx/' + action); }</script></head><body></body></html>";
}

class OverlayViewTest : public tvx::testing::ScriptPageTest {
 protected:
  // The order matters: the script page is loaded and joined to its native context before the
  // overlay is created on that context, so the recorder is ready for the first load report.
  void SetUp() override {
    ScriptPageTest::SetUp();
    nativeAdContext = TVXNativeAdContext::create(TVXEventContext::rootContext(), std::nullopt);
    jsContext = loadedScriptContext(servePage("/native_ads.html", kScriptPage), nativeAdContext);
    nativeAdContext->setJSContext(jsContext);
    overlay = TVXOverlayView::create(TVXEventContext::rootContext(), nativeAdContext);
    // Filtered by sender: what the overlay posts is kept in order, while the notifications of
    // `fromScript`, whose sender is the script context, stay out of the list.
    observers->addObserverForName("", overlay, nullptr, [this](const tvx::Notification& n) { posted.push_back(n.name); });
  }
  // What the script context's page received, as JSON text of its entries.
  Value received() { return evaluateInWebView(jsContext->webViewController()->webView(), "window.received"); }
  // Waits until the script has received `count` calls.
  bool waitForReceived(size_t count) {
    // Accepts more than `count` calls, and nothing empties the page's record during a test. After
    // one load and two messages the right count is therefore 3, not 2.
    return runUntil([&] { return received().size() >= count; });
  }
  // Parameters are wrapped under "parameters", the shape a load expects; without them the
  // notification carries no user info. The main queue is drained so that work the post queued
  // there has run before the caller checks.
  void fromScript(const char* name, Value parameters = Value()) {
    TVXPostNotification(name, nativeAdContext, parameters.isNull() ? Value() : Value::dictionary({{"parameters", parameters}}));
    drainMainQueue();
  }
  // Needs a page: before the first load the controller is null and this would dereference it.
  Value overlayEvaluate(const std::string& script) {
    return evaluateInWebView(overlay->overlayWebViewController()->webView(), script);
  }
  // The action is pasted into a single-quoted script string, so it must not contain a single
  // quote. Running until idle gives the page's message time to reach the native side.
  void overlaySends(const std::string& action) {
    overlayEvaluate("send('" + action + "'); true");
    runUntilIdle();
  }

  // Kept by the fixture because the overlay holds the script context weakly; without this
  // reference it could be gone before a test posts to it.
  std::shared_ptr<TVXNativeAdContext> nativeAdContext;
  std::shared_ptr<TVXJSContext> jsContext;
  std::shared_ptr<TVXOverlayView> overlay;
  std::shared_ptr<TVXObserverCollection> observers = std::make_shared<TVXObserverCollection>();
  std::vector<std::string> posted;
};

TEST_F(OverlayViewTest, TheScriptLoadsShowsAndHidesTheOverlay) {
  EXPECT_TRUE(overlay->isHidden());
  // The web view controller is made by the first load, not at creation.
  EXPECT_EQ(overlay->overlayWebViewController(), nullptr);
  fromScript(TVXNotificationNativeJSLoadOverlayWebView, Value::dictionary({{"overlayHtml", overlayPage("first")}, {"id", "o1"}}));
  ASSERT_TRUE(overlay->overlayWebViewController());
  ASSERT_TRUE(waitForReceived(1));
  Value message = received()[0];
  EXPECT_EQ(message["name"], Value("sendMessageToNativeJs"));
  EXPECT_EQ(message["parameters"], Value::dictionary({{"messageType", "htmlLoaded"}, {"id", "o1"}}));
  EXPECT_EQ(overlay->overlayIdentifier(), "o1");
  // The user info is held just until the load completes, whereas the identifier stays for the
  // messages that follow.
  EXPECT_TRUE(overlay->loadOverlayUserInfo().isNull());
  EXPECT_TRUE(overlay->isHidden()) << "loading does not show the overlay";
  auto webView = overlay->overlayWebViewController()->webView();
  EXPECT_EQ(webView->superview(), overlay);
  EXPECT_EQ(webView->accessibilityIdentifier(), "overlayWebView");

  fromScript(TVXNotificationNativeJSShowOverlayView);
  EXPECT_FALSE(overlay->isHidden());
  fromScript(TVXNotificationOverlayHideOverlayView);
  EXPECT_TRUE(overlay->isHidden());
  EXPECT_EQ(posted, (std::vector<std::string>{TVXNotificationOverlayViewVisible, TVXNotificationOverlayViewHidden}));

  // A second load reuses the page; its completion reports no identifier and clears it.
  auto controller = overlay->overlayWebViewController();
  fromScript(TVXNotificationNativeJSLoadOverlayWebView, Value::dictionary({{"overlayHtml", overlayPage("second")}}));
  EXPECT_EQ(overlay->overlayWebViewController(), controller);
  ASSERT_TRUE(waitForReceived(2));
  EXPECT_EQ(received()[1]["parameters"], Value::dictionary({{"messageType", "htmlLoaded"}}));
  EXPECT_FALSE(overlay->overlayIdentifier());
  EXPECT_EQ(overlayEvaluate("document.title"), Value("second"));
}

TEST_F(OverlayViewTest, PageMessagesReachTheScriptWithTheOverlaysIdentifier) {
  fromScript(TVXNotificationNativeJSLoadOverlayWebView, Value::dictionary({{"overlayHtml", overlayPage("page")}, {"id", "o7"}}));
  ASSERT_TRUE(waitForReceived(1));
  // Without an id of its own the message gets the load's "o7"; the next one brings "mine" and
  // keeps it. Entry 0 of the record is the load report, so these two are entries 1 and 2.
  overlaySends("sendMessageToSdk?kind=tap");
  overlaySends("sendMessageToSdk?kind=own&id=mine");
  ASSERT_TRUE(waitForReceived(3));
  Value all = received();
  EXPECT_EQ(all[1]["parameters"], Value::dictionary({{"kind", "tap"}, {"id", "o7"}}));
  EXPECT_EQ(all[2]["parameters"], Value::dictionary({{"kind", "own"}, {"id", "mine"}}));

  // The page hides the overlay by either action.
  for (const char* action : {"hideOverlay", "hideValidatorOverlay"}) {
    // Shown again in each round, or the second action would pass on the hiding done by the first.
    overlay->setHidden(false);
    overlaySends(action);
    EXPECT_TRUE(overlay->isHidden()) << action;
  }
}

TEST_F(OverlayViewTest, TheBaseURLIsUsedOnlyForWebOrigins) {
  const std::vector<std::pair<Value, std::string>> cases = {
      {Value("https://ads.example/overlay/"), "https://ads.example/overlay/"},
      {Value("file:///etc/hosts"), "about:blank"},
      {Value("javascript:alert(1)"), "about:blank"},
      {Value(), "about:blank"},
  };
  size_t loads = 0;
  for (const auto& [baseURL, documentURL] : cases) {
    Value parameters = Value::dictionary({{"overlayHtml", overlayPage("base")}});
    // The null case leaves the key out altogether, which tests a load without a base URL.
    if (!baseURL.isNull()) parameters.set("baseUrl", baseURL);
    fromScript(TVXNotificationNativeJSLoadOverlayWebView, parameters);
    // All four cases share one overlay and one record, so the third case waits for three reports.
    // Waiting also ensures that `location.href` is read from the new document, not the previous
    // one.
    ASSERT_TRUE(waitForReceived(++loads)) << documentURL;
    EXPECT_EQ(overlayEvaluate("location.href"), Value(documentURL)) << documentURL;
  }
}

TEST_F(OverlayViewTest, TheMainFrameStaysOnTheLoadedDocument) {
  fromScript(TVXNotificationNativeJSLoadOverlayWebView,
             Value::dictionary({{"overlayHtml", overlayPage("mine")}, {"baseUrl", "https://ads.example/overlay/"}}));
  ASSERT_TRUE(waitForReceived(1));
  auto controller = overlay->overlayWebViewController();
  auto app = tvx::Application::sharedApplication();
  struct Case {
    const char* name;
    std::string url;
    std::string mainDocumentURL;  // empty: the request's own (main frame)
    bool allowed;
    bool opened;
  };
  const std::vector<Case> cases = {
      {"same document", "https://ads.example/overlay/", "", true, false},
      {"fragment", "https://ads.example/overlay/#step2", "", true, false},
      {"another page", "https://evil.example/page", "", false, true},
      {"another path", "https://ads.example/other", "", false, true},
      {"script URL", "javascript:alert(1)", "", false, false},
      {"sub-frame", "https://frames.example/embed", "https://ads.example/overlay/", true, false},
      {"no URL", "", "", false, false},
  };
  for (const auto& c : cases) {
    tvx::WebRequest request(c.url);
    // A request counts as main frame when its main document is its own URL. The sub-frame case
    // differs there: frames.example/embed inside ads.example/overlay/, which is allowed although
    // the same URL would be refused in the main frame.
    request.mainDocumentURL = c.mainDocumentURL.empty() ? c.url : c.mainDocumentURL;
    // Taken afresh for each case, since the shared application keeps the URLs opened by earlier
    // ones.
    size_t opened = app->openedURLsForTesting().size();
    EXPECT_EQ(overlay->webViewControllerShouldStartLoadWithRequest(controller, request, tvx::NavigationType::LinkActivated), c.allowed)
        << c.name;
    // The opening may still be queued on the main queue when the delegate returns, so it is
    // drained before counting.
    drainMainQueue();
    ASSERT_EQ(app->openedURLsForTesting().size(), opened + (c.opened ? 1 : 0)) << c.name;
    if (c.opened) {
      EXPECT_EQ(app->openedURLsForTesting().back().url, c.url) << c.name;
    }
  }

  // The page itself cannot leave: its document and its messages stay the overlay's.
  std::string elsewhere = servePage("/elsewhere.html", overlayPage("elsewhere"));
  size_t opened = app->openedURLsForTesting().size();
  // Unlike the cases above, this is a real navigation started by the page, so it passes through
  // the web view before the delegate refuses it.
  overlayEvaluate("location.href = '" + elsewhere + "'; true");
  ASSERT_TRUE(runUntil([&] { return app->openedURLsForTesting().size() > opened; }));
  EXPECT_EQ(app->openedURLsForTesting().back().url, elsewhere);
  runUntilIdle();
  EXPECT_EQ(overlayEvaluate("document.title"), Value("mine"));
  EXPECT_EQ(received().size(), 1u) << "no second load reported";
}

TEST_F(OverlayViewTest, TheValidatorsRequestReplacesThePage) {
  auto validator = TVXOverlayView::create(TVXEventContext::rootContext(), nativeAdContext, "validatorHTMLLoaded");
  std::string url = servePage("/validator.html", overlayPage("validator"));
  validator->loadOverlayWebViewWithRequest(tvx::WebRequest(url),
                                           Value::dictionary({{"parameters", Value::dictionary({{"id", "v1"}})}}));
  // Holding the old controller keeps its address from being reused, which the inequality below
  // relies on, and lets its web view be asked for its superview after the replacement.
  auto first = validator->overlayWebViewController();
  ASSERT_TRUE(waitForReceived(1));
  EXPECT_EQ(received()[0]["parameters"], Value::dictionary({{"messageType", "validatorHTMLLoaded"}, {"id", "v1"}}));
  validator->loadOverlayWebViewWithRequest(tvx::WebRequest(url), Value());
  EXPECT_NE(validator->overlayWebViewController(), first);
  EXPECT_EQ(first->webView()->superview(), nullptr);
  // The second load is reported too, although it came without user info.
  ASSERT_TRUE(waitForReceived(2));
}

TEST_F(OverlayViewTest, RefusedLoadsAndFailuresPostErrorEvents) {
  tvx::testing::EventRecorder events;
  // The HTML is missing, so the load is refused before any controller is made.
  fromScript(TVXNotificationNativeJSLoadOverlayWebView, Value::dictionary({{"baseUrl", "https://ads.example/"}}));
  EXPECT_EQ(overlay->overlayWebViewController(), nullptr);

  fromScript(TVXNotificationNativeJSLoadOverlayWebView, Value::dictionary({{"overlayHtml", overlayPage("p")}, {"id", "o1"}}));
  ASSERT_TRUE(waitForReceived(1));
  overlayEvaluate("window.open('https://ads.example/new'); true");
  runUntilIdle();
  overlay->overlayWebViewController()->webView()->terminateWebContentProcessForTesting();
  // The load left the identifier at "o1", so its disappearance shows that the overlay has handled
  // the ended web process.
  ASSERT_TRUE(runUntil([&] { return !overlay->overlayIdentifier(); }));
  events.settle();
  auto messages = events.errorMessages();
  auto has = [&](const std::string& prefix) {
    // With a start position of 0, `rfind` matches at the beginning alone, so the messages may
    // carry further details after the prefix.
    return std::any_of(messages.begin(), messages.end(), [&](const std::string& m) { return m.rfind(prefix, 0) == 0; });
  };
  EXPECT_TRUE(has("Ignoring overlay view load. Missing or invalid argument."));
  EXPECT_TRUE(has("Creating new web views from overlay views not supported."));
  EXPECT_TRUE(has("Failed to load overlay view load."));
  EXPECT_TRUE(overlay->loadOverlayUserInfo().isNull());
}

TEST_F(OverlayViewTest, WithoutAScriptContextNothingIsObserved) {
  auto lone = TVXOverlayView::create(TVXEventContext::rootContext(), nullptr);
  // The sender is still the fixture's script context, so the fixture's overlay reacts to these
  // posts and the lone one must not.
  fromScript(TVXNotificationNativeJSLoadOverlayWebView, Value::dictionary({{"overlayHtml", overlayPage("p")}}));
  fromScript(TVXNotificationNativeJSShowOverlayView);
  EXPECT_EQ(lone->overlayWebViewController(), nullptr);
  EXPECT_TRUE(lone->isHidden());
}

}  // namespace
