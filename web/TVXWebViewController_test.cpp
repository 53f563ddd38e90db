/*
 * Drives a TVXWebViewController with pages from a test page host and checks what reaches its
 * delegate, its load and evaluation handlers, and the error events. The fixture builds controllers
 * around a shared recording delegate, loads HTML and turns the run loop until a condition holds,
 * because loads and script messages complete in later turns. Script messages reach the delegate as
 * load requests with a vmsg: URL, so the recorded requests serve as the message log too. The flood
 * tests swap in a delegate that counts messages rather than storing them, and this has to happen
 * before a controller is made. Settings and served pages are likewise put in place before the
 * controller or load that depends on them.
 */
#include "web/TVXWebViewController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "foundation/TVXErrors.h"
#include "platform/foundation/RunLoop.h"
#include "settings/TVXSettings.h"
#include "testing/EventRecorder.h"
#include "testing/ScriptPageTest.h"

namespace {

using tvx::testing::ScriptPageTest;

// Keeps callbacks in arrival order as short event names, with requests, new tabs and errors in
// lists of their own. Nothing is cleared between loads, so counts add up over a test unless the
// test resets a list itself.
struct Delegate : TVXWebViewControllerDelegate {
  std::vector<std::string> events;
  std::vector<tvx::WebRequest> requests;
  std::vector<tvx::WebRequest> newTabs;
  std::vector<tvx::ErrorRef> errors;
  void webViewControllerDidStartLoad(const TVXWebViewControllerRef&) override { events.push_back("start"); }
  void webViewControllerDidFinishLoad(const TVXWebViewControllerRef&) override { events.push_back("finish"); }
  void webViewControllerDidFailLoadWithError(const TVXWebViewControllerRef&, const tvx::ErrorRef& e) override {
    events.push_back("fail");
    errors.push_back(e);
  }
  void webViewControllerWebContentProcessDidTerminate(const TVXWebViewControllerRef&) override { events.push_back("terminate"); }
  void webViewControllerOpenNewTabWithRequest(const TVXWebViewControllerRef&, const tvx::WebRequest& r) override {
    newTabs.push_back(r);
  }
  // Answers true to let the load go ahead, so a test sees what the controller does when the
  // delegate raises no objection. Ordinary navigations and script messages both land in this list.
  bool webViewControllerShouldStartLoadWithRequest(const TVXWebViewControllerRef&, const tvx::WebRequest& r,
                                                   tvx::NavigationType) override {
    requests.push_back(r);
    return true;
  }
  size_t count(const std::string& e) const { return std::count(events.begin(), events.end(), e); }
  // Picks the script messages out of the requests: rfind with position 0 matches at the start
  // alone, so it is a prefix test. The text after " from " is the request's main document URL,
  // which for a message holds the URL of the frame that posted it.
  std::vector<std::string> vmsgs() const {
    std::vector<std::string> out;
    for (const auto& r : requests) {
      if (r.url().rfind("vmsg:", 0) == 0) out.push_back(r.url() + " from " + r.mainDocumentURL);
    }
    return out;
  }
};

class WebViewControllerTest : public ScriptPageTest {
 protected:
  // Hands over whatever the delegate member points to at the moment of the call. A test or
  // subclass that wants another delegate has to replace the member first; a controller made
  // earlier is not given the new one here.
  TVXWebViewControllerRef make(const TVXWebViewConfigurationRef& configuration = nullptr) {
    return TVXWebViewController::create(tvx::Rect(0, 0, 100, 100), TVXEventContext::rootContext(),
                                        configuration ? configuration : std::make_shared<TVXWebViewConfiguration>(), delegate);
  }
  // Loads the HTML at the page host's base URL and waits for its handler.
  tvx::ErrorRef loadHTML(const TVXWebViewControllerRef& controller, const std::string& html) {
    // The handler writes to these locals by reference, so the function has to wait for it before
    // returning. A null result means that the load succeeded.
    bool done = false;
    tvx::ErrorRef result;
    controller->loadHTMLString(html, pageURL("/"), [&](const tvx::ErrorRef& e) {
      result = e;
      done = true;
    });
    // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and do
    // not compile in a function that returns one.
    EXPECT_TRUE(runUntil([&] { return done; }));
    return result;
  }
  std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
};

TEST_F(WebViewControllerTest, MessagesCarryTheSendingFramesURL) {
  servePage("/frame.html",
            "<script>window.webkit.messageHandlers.tvxVMSGHandler.postMessage('vmsg://tvx/click?x=1');</script>");
  auto configuration = std::make_shared<TVXWebViewConfiguration>(tvx::Dictionary{{"enable_iframe_script", true}});
  auto controller = make(configuration);
  EXPECT_EQ(loadHTML(controller,
                     "<iframe src='" + pageURL("/frame.html") +
                         "'></iframe><script>window.webkit.messageHandlers.tvxVMSGHandler.postMessage('vmsg://tvx/log');"
                         "window.webkit.messageHandlers.tvx_iframe_did_load.postMessage('main');</script>"),
            nullptr);
  // Waits for both counts together, as the iframe and the main page have no fixed order between
  // them.
  ASSERT_TRUE(runUntil([&] { return delegate->vmsgs().size() == 2 && delegate->count("finish") == 2; }));
  auto vmsgs = delegate->vmsgs();
  // Sorting gives a fixed order whichever frame posted first: "click" sorts before "log", so the
  // iframe's message is at index 0.
  std::sort(vmsgs.begin(), vmsgs.end());
  EXPECT_EQ(vmsgs[0], "vmsg://tvx/click?x=1 from " + pageURL("/frame.html"));
  EXPECT_EQ(vmsgs[1], "vmsg://tvx/log from " + pageURL("/"));
  // The main navigation and the iframe's load listener; the main frame's own post does nothing.
  drainMainQueue();
  // Counted again after the drain, because the wait above ends as soon as the count is 2 and would
  // miss a third finish arriving late. The iframe adds a finish but no start, hence 2 against 1.
  EXPECT_EQ(delegate->count("finish"), 2u);
  EXPECT_EQ(delegate->count("start"), 1u);
}

TEST_F(WebViewControllerTest, BadMessagesOnlyPostErrorEvents) {
  tvx::testing::EventRecorder recorder;
  auto controller = make();
  // The number 7 is posted first and the valid message second, so the arrival of the second marks
  // the point at which the first has had its turn. A size of exactly 1 also shows that the 7 never
  // became a request.
  loadHTML(controller,
           "<script>window.webkit.messageHandlers.tvxVMSGHandler.postMessage(7);"
           "window.webkit.messageHandlers.tvxVMSGHandler.postMessage('vmsg://tvx/done');</script>");
  ASSERT_TRUE(runUntil([&] { return delegate->vmsgs().size() == 1; }));
  recorder.settle();
  auto messages = recorder.errorMessages();
  EXPECT_NE(std::find(messages.begin(), messages.end(), "VMSGs must be of type NSString. Invalid VMSG : 7"), messages.end());
}

// Records, for each message the delegate hears, the main-queue block it came in (the run loop's
// count of finished blocks) and the bytes still waiting.
struct FloodDelegate : Delegate {
  std::weak_ptr<TVXWebViewController> controller;
  std::map<uint64_t, size_t> perBlock;
  size_t delivered = 0;
  size_t large = 0;  // messages of 1 MB or more
  size_t mostBytesWaiting = 0;
  bool webViewControllerShouldStartLoadWithRequest(const TVXWebViewControllerRef& c, const tvx::WebRequest& r,
                                                   tvx::NavigationType type) override {
    // Ordinary navigations go to the base class and are recorded. Messages are only counted, so
    // vmsgs() stays empty with this delegate and a flood of large messages is not kept in memory
    // by the test.
    if (r.url().rfind("vmsg:", 0) != 0) return Delegate::webViewControllerShouldStartLoadWithRequest(c, r, type);
    ++delivered;
    if (r.url().size() > (1 << 20)) ++large;
    // The total grows when a block finishes, so messages delivered within one block share a key.
    // With 40 blocks finished, whatever arrives during the next one is added under key 40.
    ++perBlock[tvx::RunLoop::main().taskDurations().total()];
    mostBytesWaiting = std::max(mostBytesWaiting, c->pendingScriptMessageBytes());
    return true;
  }
  // Gives the size of the largest slice handled in one block, or 0 if no message came.
  size_t mostPerBlock() const {
    size_t most = 0;
    for (const auto& [block, n] : perBlock) most = std::max(most, n);
    return most;
  }
};

// A page script that posts `count` messages in one turn, each `padding` bytes long.
std::string floodScript(int count, size_t padding = 0) {
  // The variables use var so that two of these scripts can be joined in one script element, where
  // a repeated let would be a syntax error. The padding appears once in the source however many
  // messages are sent. A count of 2 with no padding posts "n=0&p=" and "n=1&p=".
  return "var pad='" + std::string(padding, 'a') + "';for(var i=0;i<" + std::to_string(count) +
         ";i++)window.webkit.messageHandlers.tvxVMSGHandler.postMessage('vmsg://tvx/appEvent?n='+i+'&p='+pad);";
}

// Matches by prefix, so the tests do not depend on the rest of the error text.
size_t countOf(const std::vector<std::string>& messages, const std::string& prefix) {
  return std::count_if(messages.begin(), messages.end(), [&](const std::string& m) { return m.rfind(prefix, 0) == 0; });
}

class ScriptMessageFloodTest : public WebViewControllerTest {
 protected:
  // Runs before the test body, so controllers from make() report to the counting delegate. The
  // members delegate and flood then point to one object, and flood gives access to its counters.
  void SetUp() override {
    WebViewControllerTest::SetUp();
    delegate = flood;
  }
  TVXWebViewControllerRef makeFlooded() {
    auto controller = make();
    // A weak reference, so the delegate does not keep the controller alive when a test resets its
    // own pointer.
    flood->controller = controller;
    return controller;
  }
  std::shared_ptr<FloodDelegate> flood = std::make_shared<FloodDelegate>();
  static constexpr size_t kCap = TVXWebViewController::kMaxPendingScriptMessages;
};

TEST_F(ScriptMessageFloodTest, AFloodWaitsUpToTheCapAndIsHandledInSlices) {
  tvx::testing::EventRecorder recorder;
  auto controller = makeFlooded();
  // Starts the block statistics afresh, so that the longest block recorded at the end belongs to
  // this test.
  tvx::RunLoop::main().resetTaskDurations();
  EXPECT_EQ(loadHTML(controller, "<script>" + floodScript(20000) + "</script>"), nullptr);
  // An empty queue alone would not do, since it is also empty before the first message arrives.
  // The delivered count shows that the flood has really passed through.
  ASSERT_TRUE(runUntil([&] { return flood->delivered >= kCap && controller->pendingScriptMessageCount() == 0; }));
  runUntilIdle();
  // The web view hands over what the page may have on its way; the turn that heard it handles
  // a slice at once, and the rest waits for later turns.
  const size_t perTurn = TVXWebViewController::kScriptMessagesPerTurn;
  // Together with the wait above, which needs at least kCap, this pins the number delivered to
  // exactly kCap out of the 20000 posted.
  EXPECT_EQ(flood->delivered, std::min(kCap, tvx::kMaxScriptMessagesInFlight));
  EXPECT_LE(flood->mostPerBlock(), perTurn);
  // Follows from the slice limit: a cap of 1000 taken 100 at a time, for instance, needs at least
  // 10 blocks. Falling short would mean that some turn took more than its share.
  EXPECT_GE(flood->perBlock.size(), kCap / perTurn);
  // A second burst, once the queue has emptied, is told of again; one event per burst.
  size_t first = flood->delivered;
  // As large as the first, so that it overflows however fast the main thread takes slices.
  controller->webView()->evaluateJavaScript(floodScript(20000));
  // The delivered count is never reset here, so the second burst is measured from where the first
  // one ended.
  ASSERT_TRUE(runUntil([&] { return flood->delivered >= first + kCap && controller->pendingScriptMessageCount() == 0; }));
  // The web view may still hold the drop notice for a later slice of its own.
  runUntilIdle();
  recorder.settle();
  // One event for each of the two bursts, however many messages each one lost.
  EXPECT_EQ(countOf(recorder.errorMessages(), "Too many script messages waiting"), 2u);
  // Recorded as a test property and not asserted, because the time depends on the machine. The
  // quantile 1.0 stands for the longest block.
  RecordProperty("longest_main_block_upper_ns",
                 std::to_string(tvx::RunLoop::main().taskDurations().quantileUpperBoundNanoseconds(1.0)));
}

TEST_F(ScriptMessageFloodTest, BytesWaitingStayUnderTheCap) {
  tvx::testing::EventRecorder recorder;
  auto controller = makeFlooded();
  const size_t cap = TVXWebViewController::kMaxPendingScriptMessageBytes;
  // A turn's worth of small messages, twelve 1 MB messages, then one larger than the whole cap.
  EXPECT_EQ(loadHTML(controller, "<script>" + floodScript(static_cast<int>(TVXWebViewController::kScriptMessagesPerTurn)) +
                                     floodScript(12, 1 << 20) +
                                     "window.webkit.messageHandlers.tvxVMSGHandler.postMessage('vmsg://tvx/log?p='+'b'.repeat(" +
                                     std::to_string(cap + 1) + "));</script>"),
            nullptr);
  ASSERT_TRUE(runUntil([&] { return flood->delivered > 0 && controller->pendingScriptMessageCount() == 0; }));
  runUntilIdle();
  // By URL length, eight messages of 1,048,602 bytes come to 8,388,816, which is 208 more than 8 ×
  // 1,048,576. The names alone push the eighth over.
  EXPECT_EQ(flood->large, 7u);  // 7 MB and their names fit; the eighth would pass 8 MB
  EXPECT_LE(flood->mostBytesWaiting, cap);
  EXPECT_EQ(controller->pendingScriptMessageBytes(), 0u);
  recorder.settle();
  // The refused large messages and the oversized last one belong to one burst, so they share a
  // single event.
  EXPECT_EQ(countOf(recorder.errorMessages(), "Too many script messages waiting"), 1u);
}

// Stops a flood partway, once by releasing the controller and once by ending the content process,
// and checks that the delegate hears nothing further either way.
TEST_F(ScriptMessageFloodTest, NothingWaitingReachesAReleasedOrDeadPage) {
  for (bool release : {true, false}) {
    SCOPED_TRACE(release ? "released" : "content process ended");
    // Both rounds use the same delegate object, so the count has to start again from zero for the
    // wait below to mean this round's messages.
    flood->delivered = 0;
    auto controller = makeFlooded();
    controller->loadHTMLString("<script>" + floodScript(static_cast<int>(kCap)) + "</script>", pageURL("/"));
    ASSERT_TRUE(runUntil([&] { return flood->delivered > 0; }));
    size_t before = flood->delivered;
    // Makes sure that messages are still outstanding. If the whole flood had been delivered
    // already, the check for no further deliveries would pass without proving anything.
    ASSERT_LT(before, kCap);
    if (release) {
      controller.reset();
    } else {
      controller->webView()->terminateWebContentProcessForTesting();
    }
    runUntilIdle();
    EXPECT_EQ(flood->delivered, before);
    // In the release round the pointer is null, so the queue can be inspected only after the
    // content process ended.
    if (controller) {
      EXPECT_EQ(controller->pendingScriptMessageCount(), 0u);
    }
  }
  // The next page loads and is heard as usual.
  delegate = std::make_shared<Delegate>();
  auto quiet = TVXWebViewController::create(tvx::Rect(0, 0, 100, 100), TVXEventContext::rootContext(),
                                            std::make_shared<TVXWebViewConfiguration>(), delegate);
  EXPECT_EQ(loadHTML(quiet, "<script>window.webkit.messageHandlers.tvxVMSGHandler.postMessage('vmsg://tvx/done');</script>"),
            nullptr);
  // Needs the plain delegate swapped in above, since the counting one leaves messages out of the
  // list that vmsgs() reads.
  EXPECT_TRUE(runUntil([&] { return delegate->vmsgs().size() == 1; }));
}

TEST_F(WebViewControllerTest, RefusedBeforeNetworkingIsAllowed) {
  setSettings({{TVXSettingsKeyAllowNetworkTrafficBeforeSDKInitialized, false}});
  auto controller = make();
  tvx::ErrorRef error;
  controller->loadHTMLString("<p>x</p>", pageURL("/"), [&](const tvx::ErrorRef& e) { error = e; });
  // Checked without turning the run loop: the refusal has to reach the handler before
  // loadHTMLString returns.
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), TVXErrorDomain);
  EXPECT_EQ(error->code(), 2);
  // With a handler given, the error goes there and the delegate hears neither a start nor a
  // failure. The loadRequest below has no handler, and its error goes to the delegate instead.
  EXPECT_TRUE(delegate->events.empty());
  controller->loadRequest(tvx::WebRequest(pageURL("/p.html")));
  ASSERT_EQ(delegate->errors.size(), 1u);
  EXPECT_EQ(delegate->errors[0]->code(), 2);
}

TEST_F(WebViewControllerTest, SecondLoadCancelsTheFirst) {
  auto controller = make();
  std::vector<std::string> outcomes;
  controller->loadHTMLString("<p>1</p>", pageURL("/"), [&](const tvx::ErrorRef& e) {
    outcomes.push_back(e ? e->domain() + " " + std::to_string(e->code()) + " " + e->localizedDescription() : "ok");
  });
  controller->loadHTMLString("<p>2</p>", pageURL("/"), [&](const tvx::ErrorRef& e) { outcomes.push_back(e ? "error" : "ok"); });
  ASSERT_TRUE(runUntil([&] { return outcomes.size() == 2; }));
  // The order matters as well as the content: the first load's handler is told of the cancellation
  // before the second load's handler reports success.
  EXPECT_EQ(outcomes[0], std::string(TVXErrorDomainInternal) + " 22 Load cancelled.");
  EXPECT_EQ(outcomes[1], "ok");
  // A failed navigation completes the handler with its error and tells the delegate.
  server().respond("/gone.html", tvx::adserver::Response::reset());
  controller->loadRequest(tvx::WebRequest(pageURL("/gone.html")));
  ASSERT_TRUE(runUntil([&] { return delegate->count("fail") == 1; }));
}

// A navigation that the controller's own next load ends is its own business; one that the page
// itself ends is told to the delegate, which decides what a cancellation means.
TEST_F(WebViewControllerTest, OnlyTheCancellationsOfItsOwnNextLoadStayWithTheController) {
  // Counts URL-level cancellations by domain and code, so other failures in the list do not add to
  // the number.
  auto cancelled = [&] {
    return std::count_if(delegate->errors.begin(), delegate->errors.end(), [](const tvx::ErrorRef& e) {
      return e && e->domain() == tvx::kURLErrorDomain && e->code() == tvx::kURLErrorCancelled;
    });
  };
  servePage("/next.html", "<p>next</p>");
  // The delayed image holds the page's load open, which gives the next navigation something to
  // cancel.
  server().respond("/slow.png", tvx::adserver::Response::text("", 200, "image/png").withDelay(30));
  auto controller = make();
  // The page's own navigation ends the load still in flight (its image has not come).
  controller->loadHTMLString("<img src='/slow.png'><script>location.href = '/next.html';</script>", pageURL("/"), nullptr);
  // Checks the URL as well as the loading state, so that a quiet moment before the page's own
  // navigation takes over does not end the wait.
  ASSERT_TRUE(runUntil([&] { return controller->webView()->URL() == pageURL("/next.html") && !controller->webView()->isLoading(); }));
  EXPECT_EQ(cancelled(), 1);
  // The controller's next load ends the one before it: the delegate hears no failure.
  delegate->errors.clear();
  controller->loadHTMLString("<img src='/slow.png'>", pageURL("/"), nullptr);
  // Events are not cleared along with the errors, so this is the third start of the test: the
  // first page, next.html and now this page.
  ASSERT_TRUE(runUntil([&] { return delegate->count("start") == 3; }));  // committed, its image still loading
  controller->loadHTMLString("<p>2</p>", pageURL("/"), nullptr);
  ASSERT_TRUE(runUntil([&] { return !controller->webView()->isLoading(); }));
  EXPECT_EQ(cancelled(), 0);
  // Stricter than the count above: a failure with any other domain or code would show up here too.
  EXPECT_TRUE(delegate->errors.empty());
}

TEST_F(WebViewControllerTest, EvaluationAlwaysCompletes) {
  auto controller = make();
  loadHTML(controller, "<script>function twice(x){return x*2;}</script>");
  tvx::ErrorRef emptyError;
  controller->asyncEvaluateJavaScriptFromString("", [&](const tvx::Value&, const tvx::ErrorRef& e) { emptyError = e; });
  // An empty script is turned down within the call, so no run loop turn is needed before this
  // check.
  ASSERT_TRUE(emptyError);
  EXPECT_EQ(emptyError->code(), 4);

  tvx::Value result;
  bool later = false, done = false;
  controller->asyncEvaluateJavaScriptFromString("twice(21)", [&](const tvx::Value& r, const tvx::ErrorRef&) {
    result = r;
    done = true;
  });
  // Read before the run loop turns again, so it is true only if the handler has not run yet.
  later = !done;  // never within the call
  ASSERT_TRUE(runUntil([&] { return done; }));
  EXPECT_TRUE(later);
  EXPECT_EQ(result.integerValue(), 42);

  // The web view is gone by the time the evaluation runs: an error, not silence.
  tvx::ErrorRef goneError;
  bool goneDone = false;
  controller->asyncEvaluateJavaScriptFromString("twice(1)", [&](const tvx::Value&, const tvx::ErrorRef& e) {
    goneError = e;
    goneDone = true;
  });
  // Released straight after the request, while the evaluation is still waiting for a later turn.
  // The handler must still be called exactly because a caller may be waiting on it.
  controller.reset();
  ASSERT_TRUE(runUntil([&] { return goneDone; }));
  ASSERT_TRUE(goneError);
  EXPECT_EQ(goneError->code(), 22);
}

TEST_F(WebViewControllerTest, NewWindowsGoToTheDelegate) {
  auto controller = make();
  loadHTML(controller, "<script>window.open('https://landing.tavrix.example/x');</script>");
  // The request arrives through the new-tab callback, so the URL is looked for in newTabs and not
  // among the ordinary requests.
  ASSERT_TRUE(runUntil([&] { return delegate->newTabs.size() == 1; }));
  EXPECT_EQ(delegate->newTabs[0].url(), "https://landing.tavrix.example/x");
}

TEST_F(WebViewControllerTest, UserScriptsFollowTheConfiguration) {
  setSettings({{TVXSettingsKeyDisableWKWebViewTouchCalloutScript, "0"}});
  auto plain = make();
  // Returns the script texts in their installed order, which the index checks further down rely
  // on.
  auto sources = [](const TVXWebViewControllerRef& c) {
    std::vector<std::string> out;
    for (const auto& s : c->webView()->configuration()->userContentController->userScripts()) out.push_back(s.source);
    return out;
  };
  for (const auto& s : sources(plain)) {
    EXPECT_EQ(s.find("MRAID_ENV"), std::string::npos);
    EXPECT_EQ(s.find("webkitTouchCallout"), std::string::npos);
  }
  auto configuration = std::make_shared<TVXWebViewConfiguration>();
  configuration->setMRAIDURLString("https://ads.tavrix.example/mraid.js");
  auto withMRAID = make(configuration);
  auto list = sources(withMRAID);
  // Fatal, because the lines below read the first two entries: the environment script comes first
  // and the redirect script second.
  ASSERT_GE(list.size(), 2u);
  EXPECT_NE(list[0].find("MRAID_ENV"), std::string::npos);
  EXPECT_NE(list[0].find("\"version\":\"3.0\""), std::string::npos);
  // The URL is embedded as a quoted string with its slashes written as \/, and the raw literal
  // keeps those backslashes as they are. The next check makes sure that the template's placeholder
  // was replaced.
  EXPECT_NE(list[1].find(R"("https:\/\/ads.tavrix.example\/mraid.js")"), std::string::npos);
  EXPECT_EQ(list[1].find("@MRAID_URL@"), std::string::npos);
  // The environment is visible to the page.
  tvx::Value version;
  loadHTML(withMRAID, "<p>x</p>");
  bool done = false;
  withMRAID->asyncEvaluateJavaScriptFromString("window.MRAID_ENV.sdkVersion", [&](const tvx::Value& r, const tvx::ErrorRef&) {
    version = r;
    done = true;
  });
  ASSERT_TRUE(runUntil([&] { return done; }));
  EXPECT_EQ(version.stringValue(), "11.8.0");
}

// Every way a creative names the plain MRAID script gets the SDK's; other scripts keep theirs.
TEST_F(WebViewControllerTest, TheMRAIDRedirectTakesEveryFormOfThePlainScriptAndNothingElse) {
  // The scripts append to window.from instead of setting it, so a script that runs twice gives
  // "sdksdk" and one that runs beside the other gives a joined value. Either fails the exact
  // comparison.
  const std::string sdk = servePage("/sdk/mraid_v3.js", "window.from = (window.from || '') + 'sdk';");
  for (const char* path : {"/ads/mraid.js", "/cdn/mraid.js", "/ads/notmraid.js", "/ads/mraid.json"}) {
    servePage(path, "window.from = (window.from || '') + 'page';");
  }
  auto configuration = std::make_shared<TVXWebViewConfiguration>();
  configuration->setMRAIDURLString(sdk);
  // Pairs the src as a creative would write it with the script expected to run. A query string, a
  // longer file name or another extension is enough to leave the page's own script in place.
  struct Case {
    const char* src;
    const char* from;
  } cases[] = {
      {"mraid.js", "sdk"},          {"./mraid.js", "sdk"},         {"/cdn/mraid.js", "sdk"},
      {"../cdn/mraid.js", "sdk"},   {"https://pages.tavrix.example/cdn/mraid.js", "sdk"},
      {"notmraid.js", "page"},      {"mraid.json", "page"},        {"mraid.js?v=1", "page"},
  };
  for (const auto& c : cases) {
    auto controller = make(configuration);
    bool done = false;
    // The base URL lies in /ads/, so "mraid.js" resolves to /ads/mraid.js and "../cdn/mraid.js" to
    // /cdn/mraid.js.
    controller->loadHTMLString(std::string("<head><script src='") + c.src + "'></script></head><body></body>",
                               pageURL("/ads/creative.html"), [&](const tvx::ErrorRef&) { done = true; });
    ASSERT_TRUE(runUntil([&] { return done; })) << c.src;
    EXPECT_EQ(evaluateInWebView(controller->webView(), "window.from || 'none'"), tvx::Value(c.from)) << c.src;
  }
}

// The ad response's MRAID URL is data: a quote in it ends no string, and only a web URL is used.
TEST_F(WebViewControllerTest, TheMRAIDURLIsAQuotedWebURL) {
  const std::string sdk = servePage("/sdk/mraid_v3.js", "window.from = 'sdk';");
  // (The loader refuses the first URL, so only the second script runs.)
  for (auto [url, from] : {std::pair<std::string, const char*>{sdk + "?q=\"+(window.injected=1)+\"", "undefined"},
                           {sdk + "?q=';window.injected=1;'", "sdk"}}) {
    auto configuration = std::make_shared<TVXWebViewConfiguration>();
    configuration->setMRAIDURLString(url);
    auto controller = make(configuration);
    EXPECT_EQ(loadHTML(controller, "<script src='mraid.js'></script>"), nullptr);
    // The expected texts are "undefined undefined" and "undefined sdk". The first word shows that
    // the assignment inside the URL never ran as code.
    EXPECT_EQ(evaluateInWebView(controller->webView(), "String(window.injected) + ' ' + window.from").stringValue(),
              std::string("undefined ") + from) << url;
  }
  // For these schemes neither the environment nor the redirect script is installed, as if no MRAID
  // URL had been set, and the page still loads without an error.
  for (const char* url : {"javascript:window.injected=1", "data:text/javascript,window.injected=1", "file:///mraid.js"}) {
    auto configuration = std::make_shared<TVXWebViewConfiguration>();
    configuration->setMRAIDURLString(url);
    auto controller = make(configuration);
    for (const auto& script : controller->webView()->configuration()->userContentController->userScripts()) {
      EXPECT_EQ(script.source.find("MRAID_ENV"), std::string::npos) << url;
      EXPECT_EQ(script.source.find("mraid"), std::string::npos) << url;
    }
    EXPECT_EQ(loadHTML(controller, "<script src='mraid.js'></script>"), nullptr);
    EXPECT_EQ(evaluateInWebView(controller->webView(), "String(window.injected)"), tvx::Value("undefined")) << url;
  }
}

TEST_F(WebViewControllerTest, OffScreenHostNeverTakesTouches) {
  // Set before the placeholder is asked for, as the cast below expects the kind of host used when
  // the hidden window is turned off.
  setSettings({{TVXSettingsKeyHiddenPlaceholderWindowEnabled, false}});
  auto host = std::dynamic_pointer_cast<TVXMainWindowView>(TVXPlaceholderView());
  ASSERT_TRUE(host);
  EXPECT_EQ(host->hitTest(tvx::Point{0, 0}, nullptr), nullptr);
  EXPECT_EQ(host->frame().size.width, 1);
}

TEST_F(WebViewControllerTest, PlaceholderIsOneObject) {
  auto first = TVXPlaceholderView();
  setSettings({{TVXSettingsKeyHiddenPlaceholderWindowEnabled, false}});
  // The setting changes between the two calls, yet the same view comes back: the choice of host is
  // not made anew once a placeholder exists.
  EXPECT_EQ(TVXPlaceholderView(), first);
}

// Ad content runs its scripts under the creative limit setting; the SDK's own pages keep the
// engine's limit on the thread kept apart; other pages keep the engine's limit.
TEST_F(WebViewControllerTest, AdContentScriptsRunUnderTheCreativeLimitAndSDKPagesRunApart) {
  setSettings({{TVXSettingsKeyWebViewCreativeScriptTimeLimit, 0.3}});
  struct Case {
    TVXWebViewContentKind kind;
    // Zero means that the configuration sets no limit of its own and the engine's applies.
    double limit;
    bool apart;
  } cases[] = {
      {TVXWebViewContentKind::Other, 0, false},
      {TVXWebViewContentKind::AdContent, 0.3, false},
      {TVXWebViewContentKind::SDKPage, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    auto configuration = std::make_shared<TVXWebViewConfiguration>();
    configuration->setContentKind(c.kind);
    auto web = make(configuration)->webView()->configuration();
    EXPECT_DOUBLE_EQ(web->scriptTimeLimit, c.limit);
    EXPECT_EQ(web->runsOnContentThreadApart, c.apart);
  }
  // The setting alone ends a looping creative: the engine's own limit is far off.
  tvx::WebView::setScriptTimeLimitForTesting(600);
  auto configuration = std::make_shared<TVXWebViewConfiguration>();
  configuration->setContentKind(TVXWebViewContentKind::AdContent);
  auto creative = make(configuration);
  ASSERT_FALSE(loadHTML(creative, "<p>ad</p>"));
  // The loop starts from a timer, so the evaluation itself returns 0 first. This shows that the
  // limit also covers scripts the page runs later.
  creative->asyncEvaluateJavaScriptFromString("setTimeout(() => { for (;;) {} }, 0); 0");
  ASSERT_TRUE(runUntil([&] { return delegate->count("terminate") == 1; }, 30));
}

}  // namespace
