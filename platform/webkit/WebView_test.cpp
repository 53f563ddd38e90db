/*
 * Drives web views end to end: pages given as HTML text or fetched from a test server run their
 * scripts, and the tests compare what comes back as delegate events, script messages, console
 * lines and evaluation results. Results arrive through the main run loop, so a test starts an
 * action and then waits with runUntil() until a recorder shows the outcome. The fixture's
 * delegate, handler and console list gather across the loads of a test, so a test that loads again
 * clears the events first. An "Uncaught" console line still held at teardown fails the test.
 */
#include "platform/webkit/WebView.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/webkit/WebCookieStore.h"
#include "platform/webkit/WebViewCookieStore.h"
#include "testing/AdServerTest.h"
#include "testing/PlatformTest.h"

namespace tvx {
namespace {

// Plays both delegate roles of a view and notes what it is told, in call order. Nothing is cleared
// between loads, so actions[1] counts from the first navigation of the test and not from the
// latest load. Tests with several views that need separate counts give each view its own recorder.
struct RecordingDelegate : WebNavigationDelegate, WebUIDelegate {
  std::vector<std::string> events;
  std::vector<NavigationAction> actions;
  std::vector<NavigationAction> newWindows;
  std::vector<ErrorRef> errors;
  int terminations = 0;
  // While empty, navigations are allowed. Tests set it before loading, to cancel some URLs or to
  // act from inside the decision.
  std::function<NavigationActionPolicy(const NavigationAction&)> policy;

  void webViewDecidePolicyForNavigationAction(const WebViewRef&, const NavigationAction& action,
                                              std::function<void(NavigationActionPolicy)> decide) override {
    // Recorded before the policy runs, so the action is kept even when the policy releases the web
    // view. The answer is then given within the same call.
    actions.push_back(action);
    decide(policy ? policy(action) : NavigationActionPolicy::Allow);
  }
  void webViewDidCommitNavigation(const WebViewRef&) override { events.push_back("commit"); }
  void webViewDidFinishNavigation(const WebViewRef&) override { events.push_back("finish"); }
  void webViewDidFailNavigation(const WebViewRef&, const ErrorRef& e) override {
    events.push_back("fail");
    errors.push_back(e);
  }
  void webViewDidFailProvisionalNavigation(const WebViewRef&, const ErrorRef& e) override {
    events.push_back("failProvisional");
    errors.push_back(e);
  }
  void webViewWebContentProcessDidTerminate(const WebViewRef&) override { terminations++; }
  WebViewRef webViewCreateWebView(const WebViewRef&, const std::shared_ptr<WebViewConfiguration>&,
                                  const NavigationAction& action, const WindowFeatures&) override {
    newWindows.push_back(action);
    // No window is opened; the tests look at the request that asked for one.
    return nullptr;
  }
  // Looks for a finish anywhere in the list, so one from an earlier load satisfies it too. To wait
  // for a second load, clear events before starting it.
  bool finished() const { return std::find(events.begin(), events.end(), "finish") != events.end(); }
};

// Keeps the delivered messages in order of arrival, and for a drop notice its place among them:
// drops == {2} means one notice, heard after the second message.
struct RecordingHandler : ScriptMessageHandler {
  std::vector<ScriptMessage> messages;
  std::vector<size_t> drops;  // the number of messages heard before each drop notice
  std::function<void()> onMessage;
  void userContentControllerDidReceiveScriptMessage(const std::shared_ptr<UserContentController>&,
                                                    const ScriptMessage& message) override {
    messages.push_back(message);
    // Called after the message is stored, so on the first message the callback already sees
    // messages.size() == 1.
    if (onMessage) onMessage();
  }
  void userContentControllerDidDropScriptMessages(const std::shared_ptr<UserContentController>&, const std::string&) override {
    drops.push_back(messages.size());
  }
};

// Takes the base fixture as a parameter so that the same helpers serve tests with and without the
// HTTP server. Because Base is a template parameter, its members must be reached through this->,
// as in this->runUntil().
template <class Base>
class WebViewFixture : public Base {
 protected:
  void SetUp() override {
    // The base is set up before the first web view object is made, and torn down last, after the
    // console handler has been removed.
    Base::SetUp();
    configuration = WebViewConfiguration::create();
    handler = std::make_shared<RecordingHandler>();
    delegate = std::make_shared<RecordingDelegate>();
    // The handler is static and captures this fixture, so TearDown() must remove it before the
    // fixture goes away. Lines are stored as level, colon and text; the tests match them whole, as
    // in "log: looping", or by their "error: " prefix.
    WebView::setConsoleHandler([this](const std::string& level, const std::string& message) {
      console.push_back(level + ": " + message);
    });
  }
  void TearDown() override {
    // A script error nobody expected fails the test even if its other checks passed. Tests that
    // throw on purpose check the lines themselves and then clear the list.
    for (const auto& line : console) EXPECT_EQ(line.find("Uncaught"), std::string::npos) << line;
    WebView::setConsoleHandler(nullptr);
    Base::TearDown();
  }

  WebViewRef makeWebView() {
    // The frame size becomes the page's viewport. The layout tests count on boxes 320 wide, and
    // the resize test on a first size of 320x480.
    auto view = WebView::create(Rect(0, 0, 320, 480), configuration);
    view->setNavigationDelegate(delegate);
    view->setUIDelegate(delegate);
    return view;
  }
  WebViewRef load(const std::string& html, const std::string& base = "https://ads.example/creative.html") {
    auto view = makeWebView();
    view->loadHTMLString(html, base);
    // A load that does not finish in time is reported together with the console text, but the view
    // is still returned and the test goes on.
    EXPECT_TRUE(this->runUntil([&] { return delegate->finished(); })) << "console: " << joined(console);
    return view;
  }
  struct Result {
    bool done = false;
    Value value;
    ErrorRef error;
  };
  // Makes the asynchronous evaluation look like a direct call by running the main loop until the
  // handler has been called. Script messages and delegate calls that come due are handled inside
  // this wait; the flood tests rely on a script's messages being delivered before its result.
  Result evaluate(const WebViewRef& view, const std::string& script) {
    Result r;
    view->evaluateJavaScript(script, [&](const Value& v, const ErrorRef& e) {
      r.done = true;
      r.value = v;
      r.error = e;
    });
    EXPECT_TRUE(this->runUntil([&] { return r.done; }));
    return r;
  }
  static std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
  }

  std::shared_ptr<WebViewConfiguration> configuration;
  std::shared_ptr<RecordingHandler> handler;
  std::shared_ptr<RecordingDelegate> delegate;
  std::vector<std::string> console;
};

using WebViewTest = WebViewFixture<testing::PlatformTest>;
using WebViewNetworkTest = WebViewFixture<testing::AdServerTest>;

// Covers the order in which a page's scripts, promise jobs and load events run, and the view's
// state once the load is done.
TEST_F(WebViewTest, ScriptsRunInDocumentOrderAndLoadEventsFire) {
  auto view = load(R"HTML(<!DOCTYPE html><html><head>
      <script>window.log = ['head:' + document.readyState];
        document.addEventListener('DOMContentLoaded', () => log.push('DOMContentLoaded'));
        window.addEventListener('load', () => log.push('load:' + document.readyState));</script>
      </head><body><div id="a">A</div>
      <script>log.push('body:' + !!document.getElementById('a') + ':' + !!document.getElementById('b'));</script>
      <div id="b"></div>
      <script src="data:text/javascript,log.push('external:'%20+%20!!document.getElementById('b'))"></script>
      <script>log.push('after-external'); Promise.resolve().then(() => log.push('microtask'));</script>
      </body></html>)HTML");
  // The exact list also shows that no failure was reported and that neither event came twice.
  EXPECT_EQ(delegate->events, (std::vector<std::string>{"commit", "finish"}));
  auto r = evaluate(view, "log");
  ASSERT_FALSE(r.error);
  // The inline script between the two divs sees a but not yet b, hence "body:true:false"; the
  // external one stands after b and finds it. The promise job runs once its own script has ended,
  // so "microtask" follows "after-external" and still comes before DOMContentLoaded.
  EXPECT_EQ(r.value, Value::array({"head:loading", "body:true:false", "external:true", "after-external", "microtask",
                                   "DOMContentLoaded", "load:complete"}));
  EXPECT_EQ(view->URL(), "https://ads.example/creative.html");
  EXPECT_FALSE(view->isLoading());
  EXPECT_EQ(view->estimatedProgress(), 1.0);
}

TEST_F(WebViewTest, UncaughtExceptionsOfInlineFetchedAndUserScriptsReachTheConsole) {
  // Injected at document end, so its error comes after those of the page's own scripts. That makes
  // it the third of the uncaught lines checked below.
  configuration->userContentController->addUserScript(
      {"throw new Error('user')", UserScriptInjectionTime::AtDocumentEnd, true});
  auto view = load(R"HTML(<html><body>
      <script id="one">window.seen = [document.currentScript.id]; throw new Error('inline');</script>
      <script id="two" src="data:text/javascript,seen.push(document.currentScript.id);throw%20new%20Error('fetched')"></script>
      <script id="three">seen.push(document.currentScript.id);</script>
      </body></html>)HTML");
  // Each script ran as the current script, also after the ones that threw.
  EXPECT_EQ(evaluate(view, "seen.join()").value, Value("one,two,three"));
  std::vector<std::string> uncaught;
  for (const auto& line : console) {
    // Other console output is passed over, so the count of three holds whatever else the page
    // logs.
    if (line.find("Uncaught") != std::string::npos) uncaught.push_back(line);
  }
  ASSERT_EQ(uncaught.size(), 3u) << joined(console);
  EXPECT_NE(uncaught[0].find("inline"), std::string::npos);
  EXPECT_NE(uncaught[1].find("fetched"), std::string::npos);
  EXPECT_NE(uncaught[2].find("user"), std::string::npos);
  // rfind with position 0 can match at the start alone, which makes this a prefix test: uncaught
  // exceptions are logged at error level.
  EXPECT_EQ(uncaught[0].rfind("error: ", 0), 0u);
  console.clear();  // reported on purpose
}

TEST_F(WebViewTest, EvaluateReturnsEveryJSONKindAndReportsExceptions) {
  auto view = load("<p>x</p>");
  // Script text beside the value expected on the native side. null and undefined both arrive as
  // the null Value. A script Date counts milliseconds and the native one seconds, so new
  // Date(1500) is matched with 1.5.
  struct Case {
    const char* script;
    Value expected;
  } cases[] = {
      {"1 + 1", Value(2)},
      {"1.5", Value(1.5)},
      {"'text ' + 'é'", Value("text é")},
      {"true", Value(true)},
      {"null", Value()},
      {"undefined", Value()},
      {"[1, 'a', [false]]", Value::array({1, "a", Value::array({false})})},
      {"new Date(1500)", Value(Date::fromTimeIntervalSince1970(1.5))},
      {"new Date(0) instanceof Date && typeof Date() === 'string'", Value(true)},
      {"({a: {b: [true, null]}, n: -3})", Value::dictionary({{"a", Value::dictionary({{"b", Value::array({true, Value()})}})}, {"n", -3}})},
  };
  for (const auto& c : cases) {
    auto r = evaluate(view, c.script);
    EXPECT_FALSE(r.error) << c.script;
    EXPECT_EQ(r.value, c.expected) << c.script;
  }
  auto thrown = evaluate(view, "throw new Error('boom')");
  ASSERT_TRUE(thrown.error);
  EXPECT_EQ(thrown.error->domain(), kWebKitErrorDomain);
  EXPECT_EQ(thrown.error->code(), kWebKitErrorJavaScriptExceptionOccurred);
  // The message is the thrown object in string form, so it includes the error's name and not just
  // "boom".
  EXPECT_EQ(thrown.error->userInfo()[kJavaScriptExceptionMessageKey].stringValue(), "Error: boom");
  // A function has no counterpart among the values. The script itself succeeds, so this gets a
  // code of its own and not the one for exceptions.
  auto unsupported = evaluate(view, "(function() {})");
  ASSERT_TRUE(unsupported.error);
  EXPECT_EQ(unsupported.error->code(), kWebKitErrorJavaScriptResultTypeIsUnsupported);
  // Text that does not parse is reported under the same code as an exception thrown while running.
  auto syntax = evaluate(view, "{{");
  ASSERT_TRUE(syntax.error);
  EXPECT_EQ(syntax.error->code(), kWebKitErrorJavaScriptExceptionOccurred);
}

// A function call made later takes its argument as values (no script text: quotes and
// script-closing text stay data), runs in a timer turn after the current task with its holder
// as `this`, and what the page posts back keeps NUL characters.
TEST_F(WebViewTest, AFunctionCalledLaterGetsItsArgumentAsValues) {
  configuration->userContentController->addScriptMessageHandler(handler, "bridge");
  auto view = load(R"HTML(<script>
      window.calls = [];
      window.holder = {name: 'holder', f: function (a) {
        window.calls.push(this.name);
        window.webkit.messageHandlers.bridge.postMessage({a: a, types: Object.keys(a).sort().map(function (k) {
          return k + ':' + (Array.isArray(a[k]) ? 'array' : a[k] === null ? 'null' : typeof a[k]); }).join(','),
          nul: 'x\u0000y'});
      }};</script>)HTML");
  // The entries probe different ways an argument could be damaged: s would end a quoted string and
  // a script element, l holds a NUL deep inside, "0" is a key that objects treat as an index, and
  // bad ends in a byte that is not valid UTF-8.
  const Value argument = Value::dictionary({{"s", "');window.injected=1;('</script>"},
                                            {"n", 1.5},
                                            {"i", -3},
                                            {"b", false},
                                            {"z", Value()},
                                            {"l", Value::array({Value::dictionary({{"k", std::string("\0", 1)}})})},
                                            {"0", "index-like key"},
                                            {"\xC3\xA9", "\xE2\x82\xAC"},
                                            {"bad", "a\xFF"}});
  // Switched on after the page has loaded. From here the page's clock waits for advance(), so the
  // timer turn of the call cannot come before the evaluation below.
  useMockTime();
  view->callJavaScriptFunctionLater("holder.f", argument);
  // Evaluated after the call was made, yet it runs first: the call waits for its timer turn.
  evaluate(view, "window.calls.push('script')");
  // One millisecond is enough to bring the timer turn of the call.
  advance(0.001);
  ASSERT_TRUE(runUntil([&] { return handler->messages.size() == 1; }));
  const Value& body = handler->messages[0].body;
  // Text other than ASCII keeps its characters; a malformed byte becomes U+FFFD.
  Value expected = argument;
  // EF BF BD is U+FFFD in UTF-8. The rest of the argument is expected back unchanged.
  expected.set("bad", "a\xEF\xBF\xBD");
  EXPECT_EQ(body["a"], expected);
  // The page sorts the keys by code unit: the digit first, then the ASCII letters with "b" before
  // "bad", and é (U+00E9) after them. The types also show that false, null and the list kept their
  // kinds.
  EXPECT_EQ(body["types"].stringValue(), "0:string,b:boolean,bad:string,i:number,l:array,n:number,s:string,z:null,\xC3\xA9:string");
  // The length is given because a string made from the literal alone would stop at the NUL after
  // "x".
  EXPECT_EQ(body["nul"].stringValue(), std::string("x\0y", 3));
  // "script" stands first because the call waited for its turn, and "holder" shows the value of
  // this inside it. A trailing "!" would mean that the text in s had run as script.
  EXPECT_EQ(evaluate(view, "window.calls.join(',') + (window.injected === undefined ? '' : '!')").value.stringValue(),
            "script,holder");
}

// Under real time a one-off timer is also run by its own thread once due, besides the clock's
// post: each fires once and in order, a cleared one never, a timer set by a timer as well.
TEST_F(WebViewTest, OneOffTimersFireOnceInRealTime) {
  configuration->userContentController->addScriptMessageHandler(handler, "bridge");
  auto view = load(R"HTML(<script>
      window.fired = [];
      const post = () => window.webkit.messageHandlers.bridge.postMessage(fired.join());
      const t = (n, ms, then) => setTimeout(() => { fired.push(n); if (then) then(); }, ms);
      t('a', 2); const c = t('cleared', 3); t('b', 4); clearTimeout(c);
      t('last', 6, () => { post(); t('nested', 1, () => t('after', 10, post)); });
    </script>)HTML");
  // Two posts are due: one from "last" at about 6 ms, and one from "after", set 1 + 10 ms later.
  // Each sends the whole list so far, so a timer that fired twice or out of order would show in
  // it.
  ASSERT_TRUE(runUntil([&] { return handler->messages.size() == 2; }));
  EXPECT_EQ(handler->messages[0].body, Value("a,b,last"));
  // Ten milliseconds on, nothing fired twice.
  EXPECT_EQ(handler->messages[1].body, Value("a,b,last,nested,after"));
}

TEST_F(WebViewTest, MessagesFromMainFrameAndIframeCarryTheirFrames) {
  configuration->userContentController->addScriptMessageHandler(handler, "bridge");
  auto view = load(R"HTML(<body>
      <script>window.webkit.messageHandlers.bridge.postMessage({from: 'main', n: 1});
        window.missing = typeof window.webkit.messageHandlers.other;</script>
      <iframe srcdoc="<script>window.webkit.messageHandlers.bridge.postMessage('child')</script>"></iframe>
      </body>)HTML");
  ASSERT_TRUE(runUntil([&] { return handler->messages.size() == 2; }));
  // The page posts two messages in all, so the list does not grow again and references into it
  // stay valid to the end of the test.
  const auto& main = handler->messages[0];
  EXPECT_EQ(main.name, "bridge");
  EXPECT_EQ(main.body, Value::dictionary({{"from", "main"}, {"n", 1}}));
  EXPECT_TRUE(main.frameInfo.isMainFrame);
  EXPECT_EQ(main.frameInfo.request.url(), "https://ads.example/creative.html");
  // The message holds its web view weakly, so it has to be locked to be compared.
  EXPECT_EQ(main.webView.lock(), view);
  const auto& child = handler->messages[1];
  EXPECT_EQ(child.body, Value("child"));
  EXPECT_FALSE(child.frameInfo.isMainFrame);
  // A srcdoc frame has no address of its own and is named about:srcdoc, while the main frame goes
  // by the base URL given to load().
  EXPECT_EQ(child.frameInfo.request.url(), "about:srcdoc");
  // Handlers exist for registered names; "other" was not registered, so the page finds undefined
  // there and not an object that swallows messages.
  EXPECT_EQ(evaluate(view, "missing").value, Value("undefined"));

  // A reply evaluated in the sending frame runs there.
  Result r;
  // The handle taken from the message directs the script into the iframe. window.frameElement is
  // null in a main frame, so a result of true shows where it ran.
  view->evaluateJavaScript("window.frameElement !== null", [&](const Value& v, const ErrorRef& e) {
    r.done = true;
    r.value = v;
    r.error = e;
  }, child.frameInfo.handle);
  ASSERT_TRUE(runUntil([&] { return r.done; }));
  EXPECT_EQ(r.value, Value(true));

  // A frame that removes itself while evaluating.
  Result removed;
  // The script takes away the very frame it runs in and must still complete without an error. The
  // evaluation after it, in the main frame, shows that the iframe is gone and that the page still
  // works.
  view->evaluateJavaScript("frameElement.remove(); 5", [&](const Value&, const ErrorRef& e) {
    removed.done = true;
    removed.error = e;
  }, child.frameInfo.handle);
  ASSERT_TRUE(runUntil([&] { return removed.done; }));
  EXPECT_FALSE(removed.error);
  EXPECT_EQ(evaluate(view, "document.querySelectorAll('iframe').length").value, Value(0));
}

TEST_F(WebViewTest, IframeSourceAndLocationAssignmentReachThePolicyAndCanBeCancelled) {
  delegate->policy = [](const NavigationAction& a) {
    // Finding the scheme at position 0 makes this a prefix test; other navigations, the page's own
    // load among them, stay allowed.
    return a.request.url().rfind("vmsg://", 0) == 0 ? NavigationActionPolicy::Cancel : NavigationActionPolicy::Allow;
  };
  auto view = load(R"HTML(<body><iframe id="f" style="display:none"></iframe><script>
      document.getElementById('f').src = 'vmsg://bridge/contentSize?height=10';
      setTimeout(() => { window.location = 'vmsg://bridge/open?u=1'; }, 0);
      </script></body>)HTML");
  // The three actions in order: the load of the page itself, the iframe's new source, and the
  // location change from the timer.
  ASSERT_TRUE(runUntil([&] { return delegate->actions.size() == 3; }));
  const auto& iframe = delegate->actions[1];
  EXPECT_EQ(iframe.request.url(), "vmsg://bridge/contentSize?height=10");
  // A navigation inside an existing frame names its target. Here the script of the main frame is
  // the source and the iframe the target, so the two differ.
  ASSERT_TRUE(iframe.targetFrame);
  EXPECT_FALSE(iframe.targetFrame->isMainFrame);
  EXPECT_TRUE(iframe.sourceFrame.isMainFrame);
  EXPECT_EQ(iframe.request.mainDocumentURL, "https://ads.example/creative.html");
  // The request shown to the policy already carries the headers it would be sent with, here the
  // user agent and the referring page.
  EXPECT_EQ(iframe.request.headerValue("User-Agent"), view->userAgent());
  EXPECT_EQ(iframe.request.headerValue("Referer"), "https://ads.example/creative.html");
  const auto& location = delegate->actions[2];
  EXPECT_EQ(location.request.url(), "vmsg://bridge/open?u=1");
  ASSERT_TRUE(location.targetFrame);
  EXPECT_TRUE(location.targetFrame->isMainFrame);
  EXPECT_EQ(location.navigationType, NavigationType::Other);
  // Gives any late effect of the two cancelled navigations the chance to arrive before the checks
  // that there was none.
  drainMainQueue();
  // Cancelled: the page stays, nothing failed.
  EXPECT_EQ(delegate->events, (std::vector<std::string>{"commit", "finish"}));
  EXPECT_EQ(view->URL(), "https://ads.example/creative.html");
  // Cancelling the navigation leaves the attribute as the script set it.
  EXPECT_EQ(evaluate(view, "document.getElementById('f').src").value, Value("vmsg://bridge/contentSize?height=10"));
}

TEST_F(WebViewTest, ADelegateMayReleaseTheWebViewWhileDeciding) {
  WebViewRef view = makeWebView();
  bool asked = false;
  // Captures the test's own reference to the view. The policy resets it while the web view is
  // waiting for the answer, and the decision handler is called after that, so the handler must
  // cope with a view whose owner has let go.
  delegate->policy = [&](const NavigationAction& a) {
    if (a.request.url().rfind("vmsg://", 0) == 0) {
      asked = true;
      view.reset();  // the owner closes the ad on this message
    }
    return a.request.url().rfind("vmsg://", 0) == 0 ? NavigationActionPolicy::Cancel : NavigationActionPolicy::Allow;
  };
  // The 5 ms timer leaves the page with work still pending at the moment its view is released.
  view->loadHTMLString("<iframe src='vmsg://ads/close'></iframe><script>setTimeout(function(){}, 5)</script>",
                       "https://ads.example/");
  ASSERT_TRUE(runUntil([&] { return asked; }));
  // Work already queued for the main thread runs now, after the owner let go; it must not depend
  // on the view still being there.
  drainMainQueue();
  EXPECT_FALSE(view);
}

TEST_F(WebViewTest, AsyncCallAwaitsAPageTimerUnderMockTime) {
  auto view = load("<p>x</p>");
  // The page loads in real time first. From here its timers and clocks move when advance() is
  // called.
  useMockTime();
  Result r;
  // The text is run as the body of an async function: it may await and return at its top level,
  // and the keys of the dictionary, a and b, are its arguments.
  view->callAsyncJavaScript("await new Promise(r => setTimeout(r, 500)); return {sum: a + b.c};",
                            Dictionary{{"a", Value(1)}, {"b", Value::dictionary({{"c", 2}})}}, nullptr, ContentWorld::Page,
                            [&](const Value& v, const ErrorRef& e) {
                              r.done = true;
                              r.value = v;
                              r.error = e;
                            });
  // Lets the call begin and set its 500 ms timer before time is moved; otherwise the timer would
  // count from a later moment.
  drainMainQueue();
  auto before = evaluate(view, "[Date.now(), new Date().getTime(), performance.now()]").value;
  advance(0.4);
  auto after = evaluate(view, "[Date.now(), new Date().getTime(), performance.now()]").value;
  // 0.4 s forward must show as 400 ms on Date.now(), on new Date() and on performance.now() alike,
  // with one millisecond allowed for rounding.
  for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(after[i].doubleValue() - before[i].doubleValue(), 400, 1) << i;
  drainMainQueue();
  // 400 of the 500 ms have passed, so the promise is still waiting. The next 0.1 s completes it,
  // and the sum is 1 + 2 = 3.
  EXPECT_FALSE(r.done);
  advance(0.1);
  ASSERT_TRUE(runUntil([&] { return r.done; }));
  EXPECT_FALSE(r.error);
  EXPECT_EQ(r.value, Value::dictionary({{"sum", 3}}));

  Result failed;
  // The await puts the throw into a later promise job, so the error comes from a rejected promise
  // and not from starting the call. It must be reported just as a direct exception is.
  view->callAsyncJavaScript("await null; throw new Error('nope');", {}, nullptr, ContentWorld::Page,
                            [&](const Value&, const ErrorRef& e) {
                              failed.done = true;
                              failed.error = e;
                            });
  ASSERT_TRUE(runUntil([&] { return failed.done; }));
  ASSERT_TRUE(failed.error);
  EXPECT_EQ(failed.error->code(), kWebKitErrorJavaScriptExceptionOccurred);
  EXPECT_EQ(failed.error->userInfo()[kJavaScriptExceptionMessageKey].stringValue(), "Error: nope");
}

// Recursion that passes through native code uses up the thread's stack as well as the engine's, so
// the engine's limit has to be reached first.
TEST_F(WebViewTest, DeepRecursionThroughNativeCallsEndsInAnExceptionWhateverTheStackLimit) {
  // Under an unlimited stack limit a thread's default stack is 2 MB, no more than the engine's
  // recursion limit: the content threads must not take the default.
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_STACK, &before), 0);
  // Raising a hard limit needs privileges a test run may not have, so the test goes ahead only
  // where the hard limit is already unlimited.
  if (before.rlim_max != RLIM_INFINITY) GTEST_SKIP() << "the hard stack limit is set";
  rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
  // Set before the child process of the exit test starts, since a child inherits the resource
  // limits of its parent.
  ASSERT_EQ(setrlimit(RLIMIT_STACK, &unlimited), 0);
  // The threadsafe style starts the test program anew for the child instead of going on in a bare
  // fork, which matters once other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Run in a child, so a stack overflow would show as a wrong exit and not take the other tests
  // down. One function calls itself through JSON.stringify and toJSON, the other through
  // setAttribute turning its value into text. The child exits with 0 when both were caught as "too
  // much recursion".
  EXPECT_EXIT(
      {
        auto view = load("<p>x</p>");
        std::string seen;
        for (const char* source : {
                 "function f() { return JSON.stringify({ toJSON: f }); } try { f(); '' } catch (e) { String(e) }",
                 "function g() { return document.body.setAttribute('x', { toString: g }); }"
                 " try { g(); '' } catch (e) { String(e) }"}) {
          seen += evaluate(view, source).value.stringValue() + "|";
        }
        std::fprintf(stderr, "%s\n", seen.c_str());
        std::_Exit(seen == "InternalError: too much recursion|InternalError: too much recursion|" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "too much recursion");
  // Gives later tests the soft limit they would have had, since threads started from now on may
  // take their stack size from it.
  setrlimit(RLIMIT_STACK, &before);
}

TEST_F(WebViewTest, TimerDelaysOutsideTheirRangeAreClamped) {
  auto view = load("<p>x</p>");
  useMockTime();
  // Each timer notes its own delay when it fires. NaN, -5 and 'x' are no usable delays; the last
  // three are 2147483648, one past the largest signed 32-bit number, or more.
  evaluate(view,
           "window.fired = [];"
           "for (const d of [NaN, -5, 'x', 9.0072e21, Infinity, 2147483648]) setTimeout(() => fired.push(String(d)), d);"
           "0");
  drainMainQueue();
  advance(0.01);
  // The first three count as no delay and fire at once, in the order they were set.
  EXPECT_EQ(evaluate(view, "fired.join()").value, Value("NaN,-5,x"));
  advance(3600);
  // An hour later the three huge delays have still not fired, so they neither wrapped round to a
  // small number nor became zero. 2147483648 ms is nearly 25 days.
  EXPECT_EQ(evaluate(view, "fired.length").value, Value(3));
}

TEST_F(WebViewTest, UserScriptsRunAtTheirTimeInTheirFramesInOrder) {
  auto& ucc = configuration->userContentController;
  ucc->addScriptMessageHandler(handler, "t");
  // Builds a script that posts its tag, the kind of frame it runs in, the document's readyState
  // and whether the element x exists yet, so one string tells both when and where it ran.
  auto post = [](const std::string& tag) {
    return "window.webkit.messageHandlers.t.postMessage('" + tag +
           ":' + (window.frameElement ? 'child' : 'main') + ':' + document.readyState + ':' + !!document.getElementById('x'));";
  };
  // Added in mixed order on purpose: the injection time decides first, and among scripts of the
  // same time the order of adding. The last field, when true, keeps a script to the main frame.
  ucc->addUserScript({post("end-all"), UserScriptInjectionTime::AtDocumentEnd, false});
  ucc->addUserScript({post("start-main"), UserScriptInjectionTime::AtDocumentStart, true});
  ucc->addUserScript({post("start-all"), UserScriptInjectionTime::AtDocumentStart, false});
  ucc->addUserScript({post("end-main"), UserScriptInjectionTime::AtDocumentEnd, true});
  auto view = load(R"HTML(<body><div id="x"></div><iframe srcdoc="<div id=x></div>"></iframe></body>)HTML");
  // Four scripts run in the main frame and two of them in the iframe as well, which makes six
  // messages.
  ASSERT_TRUE(runUntil([&] { return handler->messages.size() == 6; }));
  std::vector<std::string> got;
  for (const auto& m : handler->messages) got.push_back(m.body.stringValue());
  // At document start x is not parsed yet, hence false, and at the end it is there. The iframe's
  // document is complete before the main document reaches its end, so the child's end script comes
  // before the main frame's two. Of those, end-all was added first and runs first.
  EXPECT_EQ(got, (std::vector<std::string>{"start-main:main:loading:false", "start-all:main:loading:false",
                                           "start-all:child:loading:false", "end-all:child:interactive:true",
                                           "end-all:main:interactive:true", "end-main:main:interactive:true"}));
}

TEST_F(WebViewTest, UserScriptsRunAfreshInEachDocumentAndAScriptThatDoesNotCompileFailsInEach) {
  auto& ucc = configuration->userContentController;
  ucc->addScriptMessageHandler(handler, "t");
  // Not valid script. It fails when a document starts, and must not keep the user script after it
  // from running.
  ucc->addUserScript({"function (", UserScriptInjectionTime::AtDocumentStart, true});
  // runs counts up on the window, so a global carried over from the document before would give
  // "b:2" in place of "b:1".
  ucc->addUserScript({"window.runs = (window.runs || 0) + 1; window.webkit.messageHandlers.t.postMessage(document.title + ':' + runs);",
                      UserScriptInjectionTime::AtDocumentEnd, true});
  auto first = load("<title>a</title>");
  // Without this, the finish of the first load would end the wait below before the second document
  // was done.
  delegate->events.clear();
  first->loadHTMLString("<title>b</title>", "https://ads.example/b.html");
  ASSERT_TRUE(runUntil([&] { return delegate->finished(); }));
  delegate->events.clear();
  // The third document is in another web view with the same configuration, so it runs the same two
  // user scripts.
  auto second = load("<title>c</title>");
  ASSERT_TRUE(runUntil([&] { return handler->messages.size() == 3; }));
  std::vector<std::string> got;
  for (const auto& m : handler->messages) got.push_back(m.body.stringValue());
  EXPECT_EQ(got, (std::vector<std::string>{"a:1", "b:1", "c:1"}));
  size_t syntaxErrors = 0;
  // The comparison adds 0 or 1 per line. Three documents were loaded, and the script that does not
  // compile failed once in each.
  for (const auto& line : console) syntaxErrors += line.find("SyntaxError") != std::string::npos;
  EXPECT_EQ(syntaxErrors, 3u) << joined(console);
  console.clear();  // reported on purpose
}

TEST_F(WebViewTest, ContentProcessTerminationStopsThePageAndIsReportedOnce) {
  configuration->userContentController->addScriptMessageHandler(handler, "tick");
  auto view = load("<script>setInterval(() => window.webkit.messageHandlers.tick.postMessage(1), 10);</script>");
  // Two ticks show that the interval is running, so the silence checked later comes from the
  // termination.
  ASSERT_TRUE(runUntil([&] { return handler->messages.size() >= 2; }));
  view->terminateWebContentProcessForTesting();
  // The second call finds the process already ended and must not lead to a second notice.
  view->terminateWebContentProcessForTesting();
  ASSERT_TRUE(runUntil([&] { return delegate->terminations == 1; }));
  // Counted after the notice was heard, since messages already on their way may still come in
  // before it.
  size_t seen = handler->messages.size();
  // Long enough for about ten ticks of the 10 ms interval, had the page lived on.
  RunLoop::main().runFor(0.1);
  EXPECT_EQ(handler->messages.size(), seen);
  EXPECT_EQ(delegate->terminations, 1);
  // An evaluation in an ended process is answered with an error and not left waiting.
  auto r = evaluate(view, "1");
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->code(), kWebKitErrorWebContentProcessTerminated);

  // A new load starts a new process.
  delegate->events.clear();
  view->loadHTMLString("<script>window.x = 5</script>", "https://ads.example/");
  ASSERT_TRUE(runUntil([&] { return delegate->finished(); }));
  EXPECT_EQ(evaluate(view, "x").value, Value(5));
}

// The cap limits the messages that were posted but not yet handled on the main thread. It is not a
// total for the page's life: delivery frees the room again.
TEST_F(WebViewTest, AFloodingPageHasAtMostTheCapOnItsWayToTheMainThread) {
  configuration->userContentController->addScriptMessageHandler(handler, "m");
  auto view = load("<script>window.post = (v) => window.webkit.messageHandlers.m.postMessage(v);</script>");
  // The closing 0 gives the evaluation a plain number as its result, whatever posting returns.
  const auto flood = [&](size_t n) { return "for (let i = 0; i < " + std::to_string(n) + "; i++) post(i); 0"; };
  // One script turn posts three times the cap; the main thread hears nothing until it ends.
  ASSERT_FALSE(evaluate(view, flood(3 * kMaxScriptMessagesInFlight)).error);
  ASSERT_EQ(handler->messages.size(), kMaxScriptMessagesInFlight);
  // The bodies count up from 0 without a gap, so the earliest messages are kept and the ones past
  // the cap are dropped.
  for (size_t i = 0; i < handler->messages.size(); ++i) ASSERT_EQ(handler->messages[i].body, Value(static_cast<int64_t>(i)));
  // Twice the cap was dropped in this turn, yet there is a single notice, and it comes after the
  // messages that were kept.
  EXPECT_EQ(handler->drops, std::vector<size_t>{kMaxScriptMessagesInFlight});

  // Once they were delivered the page is heard again, and a new burst is told of again.
  ASSERT_FALSE(evaluate(view, flood(10)).error);
  EXPECT_EQ(handler->messages.size(), kMaxScriptMessagesInFlight + 10);
  ASSERT_FALSE(evaluate(view, flood(kMaxScriptMessagesInFlight + 1)).error);
  // This burst is one message over the cap, so one is dropped: cap + 10 from before and cap from
  // now make 2 * cap + 10. The second notice stands at that same place.
  EXPECT_EQ(handler->messages.size(), 2 * kMaxScriptMessagesInFlight + 10);
  EXPECT_EQ(handler->drops, (std::vector<size_t>{kMaxScriptMessagesInFlight, 2 * kMaxScriptMessagesInFlight + 10}));
}

TEST_F(WebViewTest, MessagesPastTheBytesOnTheirWayAreDroppedBeforeTheyAreCopied) {
  configuration->userContentController->addScriptMessageHandler(handler, "m");
  auto view = load("<script>window.post = (v) => window.webkit.messageHandlers.m.postMessage(v);</script>");
  // Two strings of this length fit under the byte cap together, and the third is expected to be
  // dropped.
  const size_t third = kMaxScriptMessageBytesInFlight / 3;
  struct Case {
    const char* name;
    std::string script;
    // How many messages are delivered before the drop notice; it is also the position the notice
    // records.
    size_t heard;
  } cases[] = {
      {"three strings of a third each", "const s = 'x'.repeat(" + std::to_string(third) + "); for (let i = 0; i < 3; i++) post(s);", 2},
      {"one string of 50 MB", "post('x'.repeat(50 << 20));", 0},
      {"a string past the cap deep in an object", "post({a: [1, {b: 'x'.repeat(" + std::to_string(kMaxScriptMessageBytesInFlight) + ")}]});", 0},
      {"a getter that makes the body larger than it looked",
       "post({get big() { return 'x'.repeat(" + std::to_string(kMaxScriptMessageBytesInFlight) + "); }});", 0},
  };
  // The cases share one page. Each ends with a small message that must get through, so bytes left
  // on the account by one case would show before the next begins.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    handler->messages.clear();
    handler->drops.clear();
    ASSERT_FALSE(evaluate(view, c.script + " 0").error);
    EXPECT_EQ(handler->messages.size(), c.heard);
    // One notice even where nothing was delivered; the list then holds a single 0.
    EXPECT_EQ(handler->drops, std::vector<size_t>{c.heard});
    // What was delivered no longer counts: a small message goes.
    ASSERT_FALSE(evaluate(view, "post('after'); 0").error);
    ASSERT_EQ(handler->messages.size(), c.heard + 1);
    EXPECT_EQ(handler->messages.back().body, Value("after"));
  }
}

// Messages are handed over in portions so that a chatty page leaves room for the main thread's
// other work. The block queued below measures how long that work has to wait.
TEST_F(WebViewTest, MessagesReachTheMainThreadInSlicesOfItsTurns) {
  configuration->userContentController->addScriptMessageHandler(handler, "m");
  auto view = load("<p>slices</p>");
  // A block queued by the first message runs after a slice: one message when each takes longer
  // than a slice of time (0.5 ms), at most a slice's count (16) when they are quick.
  struct Case {
    const char* name;
    int spinMilliseconds;
    // Upper bound for the messages heard before the queued block gets its turn.
    size_t mostBeforeQueuedBlock;
  } cases[] = {{"slow messages", 2, 1}, {"quick messages", 0, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    handler->messages.clear();
    size_t heardWhenQueuedBlockRan = 0;
    handler->onMessage = [&] {
      // The first message queues a block on the main queue. When it runs it notes how many
      // messages were heard by then, which shows how much was handled in one go.
      if (handler->messages.size() == 1) DispatchQueue::main()->async([&] { heardWhenQueuedBlockRan = handler->messages.size(); });
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(c.spinMilliseconds);
      // Keeps the main thread busy for 2 ms in the slow case, well past a slice of 0.5 ms. With 0
      // ms the loop ends at once, and the count of 16 is the limit.
      while (std::chrono::steady_clock::now() < until) {
      }
    };
    ASSERT_FALSE(evaluate(view, "for (let i = 0; i < 40; i++) window.webkit.messageHandlers.m.postMessage(i); 0").error);
    // The slices delay messages but lose none: the 40 have arrived by the time the evaluation is
    // answered.
    EXPECT_EQ(handler->messages.size(), 40u);
    // The block was queued while the first message was being handled, so it cannot have seen fewer
    // than one.
    EXPECT_GE(heardWhenQueuedBlockRan, 1u);
    EXPECT_LE(heardWhenQueuedBlockRan, c.mostBeforeQueuedBlock);
  }
}

TEST_F(WebViewTest, WindowOpenAsksTheUIDelegateAndAnotherLoadCancelsTheFirst) {
  auto view = load("<script>window.open('https://landing.example/page', '_blank');</script>");
  ASSERT_TRUE(runUntil([&] { return delegate->newWindows.size() == 1; }));
  EXPECT_EQ(delegate->newWindows[0].request.url(), "https://landing.example/page");
  // The page is meant for a window that does not exist yet, so the action has no target frame.
  EXPECT_FALSE(delegate->newWindows[0].targetFrame);

  delegate->events.clear();
  // The next line starts another load before this one can get anywhere. The first must then be
  // reported as cancelled, and the second must finish as if it had been alone.
  view->loadRequest(WebRequest("https://unreachable.example/"));
  view->loadHTMLString("<p>second</p>", "https://ads.example/2");
  ASSERT_TRUE(runUntil([&] { return delegate->finished(); }));
  ASSERT_GE(delegate->errors.size(), 1u);
  EXPECT_EQ(delegate->errors[0]->code(), kURLErrorCancelled);
  EXPECT_EQ(view->URL(), "https://ads.example/2");
}

// Hostile pages end as dead content processes; the app's main thread and the other web views
// go on meanwhile, and a new web view loads after one has gone past its budget.
TEST_F(WebViewTest, HostilePagesEndTheirContentWhileTheAppAndOtherWebViewsGoOn) {
  struct Case {
    const char* name;
    const char* html;
    // Seconds of script allowed for the case. The looping pages have to run into it, hence 0.3;
    // the allocating page gets 60, so that its memory and not the time is what ends it.
    double timeLimit;
  } cases[] = {
      {"endless loop", "<script>window.before = 1; for (;;) {}</script><script>window.after = 2;</script>", 0.3},
      {"looping interval", "<script>setInterval(() => { for (;;) {} }, 5);</script>", 0.3},
      {"unbounded allocation", "<script>const keep = []; for (;;) keep.push(new Array(1 << 20).fill(1.5));</script>", 60},
  };
  // Loaded before the limit is lowered. It shares the configuration with the hostile pages and
  // must keep answering throughout.
  auto other = load("<script>window.answer = 42;</script>");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WebView::setScriptTimeLimitForTesting(c.timeLimit);
    // A recorder of its own, so the terminations counted are those of this page and not of the
    // well-behaved view.
    auto hostileDelegate = std::make_shared<RecordingDelegate>();
    auto hostile = WebView::create(Rect(0, 0, 320, 480), configuration);
    hostile->setNavigationDelegate(hostileDelegate);
    int ticks = 0;
    // Ticks every 10 ms on the main run loop, as a sign that the main thread is not held up by the
    // page.
    auto timer = RunLoopTimer::scheduled(0.01, true, [&](RunLoopTimer&) { ticks++; });
    hostile->loadHTMLString(c.html, "https://ads.example/hostile.html");
    // The other web view answers while the page spins.
    EXPECT_EQ(evaluate(other, "answer").value, Value(42));
    ASSERT_TRUE(runUntil([&] { return hostileDelegate->terminations == 1; }, 60)) << joined(console);
    timer->invalidate();
    // The main queue went on meanwhile: its timer fired while the page spun (how often depends on
    // the machine's load, so only that it did).
    EXPECT_GE(ticks, 3);
    EXPECT_TRUE(hostile->isWebContentProcessTerminated());
    auto r = evaluate(hostile, "1");
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code(), kWebKitErrorWebContentProcessTerminated);
    // Time for a second notice to arrive, should there be one.
    RunLoop::main().runFor(0.05);
    EXPECT_EQ(hostileDelegate->terminations, 1);
    EXPECT_EQ(evaluate(other, "answer").value, Value(42));
  }
  WebView::setScriptTimeLimitForTesting(10);
  // A new web view loads a small page after one went past its budget.
  auto fresh = load("<script>window.y = [1, 2, 3].length;</script>");
  // Three elements in the array: the new page ran its script normally after the others had been
  // ended.
  EXPECT_EQ(evaluate(fresh, "y").value, Value(3));
}

// Web views of looping pages on every content thread of the pool, each loop started (it said
// so before it spun). The loops are an evaluation, a timer and a promise job.
struct Loopers {
  std::vector<WebViewRef> views;
  std::vector<std::shared_ptr<RecordingDelegate>> delegates;
  // Counts the notices the delegates have heard. They can lag behind the state of the views, which
  // ended() reads directly.
  int terminations() const {
    int n = 0;
    for (const auto& d : delegates) n += d->terminations;
    return n;
  }
  // Ended as the main side knows it (before the delegates hear it).
  int ended() const {
    return static_cast<int>(std::count_if(views.begin(), views.end(), [](const WebViewRef& v) { return v->isWebContentProcessTerminated(); }));
  }
};

TEST_F(WebViewTest, APageLoopsOnlyForItsOwnShortLimitAndItsNeighbourThenGoesOn) {
  // The default limit lies far past every wait below: only the pages' own limit ends them.
  WebView::setScriptTimeLimitForTesting(600);
  // A copy, so that the short limit applies to the looping views and not to the neighbour, which
  // uses the original configuration.
  auto looperConfiguration = configuration->copy();
  looperConfiguration->scriptTimeLimit = 0.5;
  const char* loops[] = {
      "console.log('looping'); for (;;) {}",
      "setTimeout(() => { console.log('looping'); for (;;) {} }, 0); 0",
      "Promise.resolve().then(() => { console.log('looping'); for (;;) {} }); 0",
  };
  Loopers loopers;
  std::vector<std::string> order;
  for (int i = 0; i < 4; ++i) {  // one on each thread of the pool
    auto d = std::make_shared<RecordingDelegate>();
    auto view = WebView::create(Rect(0, 0, 320, 480), looperConfiguration);
    view->setNavigationDelegate(d);
    view->loadHTMLString("<p>ad</p>", "https://ads.example/looper.html");
    // Each page is finished before the next is made, and no loop starts until the neighbour is
    // loaded too. A loop begun earlier could hold up a load on the same thread.
    ASSERT_TRUE(runUntil([&] { return d->finished(); }));
    loopers.views.push_back(view);
    loopers.delegates.push_back(d);
  }
  // The neighbour shares a thread with one of them.
  auto neighbour = load("<script>window.answer = 42;</script>");
  // Counts the exact line each loop logs just before it spins, which is the sign that its thread
  // is now taken.
  auto looping = [&] { return static_cast<int>(std::count(console.begin(), console.end(), "log: looping")); };
  // Three kinds of loop for four views: the index modulo 3 gives the fourth view the first kind
  // again. The answers are ignored, as the pages are ended before they could give a useful one.
  for (int i = 0; i < 4; ++i) loopers.views[i]->evaluateJavaScript(loops[i % 3], [](const Value&, const ErrorRef&) {});
  ASSERT_TRUE(runUntil([&] { return looping() == 4; }, 30)) << joined(console);

  Result r;
  neighbour->evaluateJavaScript("answer", [&](const Value& v, const ErrorRef& e) {
    r = {true, v, e};
    // Notes how many loops had ended at the moment the answer came. It asks the views themselves,
    // because the delegates may hear of an ending later than this.
    order.push_back("neighbour answered after " + std::to_string(loopers.ended()) + " ended");
  });
  // Waits for the answer and for the four notices together, as either may come last.
  ASSERT_TRUE(runUntil([&] { return r.done && loopers.terminations() == 4; }, 60)) << joined(console);
  ASSERT_FALSE(r.error);
  EXPECT_EQ(r.value, Value(42));
  // It waited for the loop on its thread to end, and no longer.
  EXPECT_NE(order.front(), "neighbour answered after 0 ended");
  for (const auto& view : loopers.views) EXPECT_TRUE(view->isWebContentProcessTerminated());
  EXPECT_FALSE(neighbour->isWebContentProcessTerminated());
  // The fixture's delegate belongs to the neighbour, so this checks that the neighbour was not
  // ended along with the page beside it.
  EXPECT_EQ(delegate->terminations, 0);
  EXPECT_EQ(evaluate(neighbour, "answer").value, Value(42));
}

TEST_F(WebViewTest, AWebViewKeptApartAnswersWhileEveryThreadOfThePoolLoops) {
  WebView::setScriptTimeLimitForTesting(600);
  auto looperConfiguration = configuration->copy();
  // Longer than the waits of this test, so the loops go on spinning until the default limit is
  // lowered near the end.
  looperConfiguration->scriptTimeLimit = 60;
  Loopers loopers;
  for (int i = 0; i < 4; ++i) {
    auto d = std::make_shared<RecordingDelegate>();
    auto view = WebView::create(Rect(0, 0, 320, 480), looperConfiguration);
    view->setNavigationDelegate(d);
    view->loadHTMLString("<script>setTimeout(() => { console.log('looping'); for (;;) {} }, 0);</script>",
                         "https://ads.example/looper.html");
    loopers.views.push_back(view);
    loopers.delegates.push_back(d);
  }
  ASSERT_TRUE(runUntil([&] { return std::count(console.begin(), console.end(), "log: looping") == 4; }, 30))
      << joined(console);
  // A page kept apart (as the SDK's own page is) loads and answers while all four still spin.
  configuration->runsOnContentThreadApart = true;
  auto apart = load("<script>window.answer = 7;</script>");
  EXPECT_EQ(evaluate(apart, "answer").value, Value(7));
  // With no loop ended so far, the answer cannot have come from a thread that had just become
  // free.
  EXPECT_EQ(loopers.terminations(), 0);
  // The default limit, lowered, ends the loops (a page's own limit only ever shortens it).
  WebView::setScriptTimeLimitForTesting(0.01);
  ASSERT_TRUE(runUntil([&] { return loopers.terminations() == 4; }, 30));
  EXPECT_FALSE(apart->isWebContentProcessTerminated());
}

TEST_F(WebViewTest, AnEvaluationThatRunsTooLongEndsTheContentAndALaterLoadStartsANewOne) {
  WebView::setScriptTimeLimitForTesting(0.2);
  auto view = load("<p>x</p>");
  // Both the evaluation and the promise job it queued loop without end. Stopping just the first
  // would leave the thread spinning in the second, so the pending jobs must go with it.
  auto stopped = evaluate(view, "Promise.resolve().then(() => { for (;;) {} }); while (true) {}");
  ASSERT_TRUE(stopped.error);
  // The caller whose script was stopped still gets its answer, as an error that says the process
  // ended.
  EXPECT_EQ(stopped.error->code(), kWebKitErrorWebContentProcessTerminated);
  ASSERT_TRUE(runUntil([&] { return delegate->terminations == 1; }));
  // Raised before the next load, so the new page is not held to 0.2 seconds.
  WebView::setScriptTimeLimitForTesting(10);
  delegate->events.clear();
  view->loadHTMLString("<script>window.x = 5</script>", "https://ads.example/");
  ASSERT_TRUE(runUntil([&] { return delegate->finished(); }));
  EXPECT_EQ(evaluate(view, "x").value, Value(5));
}

// Markup that nests without end, or leaves tags open by the hundred thousand, parses in
// bounded depth and memory, as a document and through innerHTML.
TEST_F(WebViewTest, DeepAndUnclosedMarkupIsBounded) {
  std::string nested;
  // A hundred thousand open tags, none of them closed.
  for (int i = 0; i < 100000; ++i) nested += "<div>";
  nested += "deep";
  auto view = load(nested + "<script>window.ran = true;</script>");
  EXPECT_EQ(evaluate(view, "window.ran").value, Value(true));
  // Follows the first child element down from the body and counts the steps, which gives the depth
  // of the tree that was really built.
  auto depth = evaluate(view, "(() => { let n = 0, e = document.body; "
                              "while (e.firstElementChild) { e = e.firstElementChild; n++; } return n; })()").value;
  // A range and not an exact depth: the markup did nest, but nowhere near the 100000 levels it
  // asked for. The text and the script after the last tag are kept all the same.
  EXPECT_GT(depth.integerValue(), 100);
  EXPECT_LE(depth.integerValue(), 520);
  EXPECT_EQ(evaluate(view, "document.body.textContent.includes('deep')").value, Value(true));
  // Fewer under a sanitizer, whose slower parse would outlast the wait; still far past the bound.
  auto r = evaluate(view, "const d = document.createElement('div'); d.innerHTML = '<b>'.repeat(" +
                              std::to_string(tvx::testing::kSanitizedBuild ? 40000 : 400000) + ") + 'x'; d.textContent");
  // The streamed part is evaluated when the assertion fails, so r.error is not null where its
  // message is read.
  ASSERT_FALSE(r.error) << r.error->userInfo()[kJavaScriptExceptionMessageKey].stringValue();
  EXPECT_EQ(r.value, Value("x"));
  EXPECT_FALSE(view->isWebContentProcessTerminated());
}

// Six under a sanitizer, whose slower parse would outlast the time limit.
TEST_F(WebViewTest, TwentyWebViewsWithATwoMegabytePageEachLoadAndRunTheirScripts) {
  std::string page = "<script>window.first = 1;</script>";
  while (page.size() < 2 * 1024 * 1024) page += "<div class='row'><span>item</span><a href='https://l.example/'>open</a></div>\n";
  // Counts the rows once the whole page has been parsed. A row is 78 bytes, so 2 MB holds nearly
  // 26900 of them, far above the 10000 asked for below.
  page += "<script>window.last = document.querySelectorAll('.row').length;</script>";
  std::vector<WebViewRef> views;
  std::vector<std::shared_ptr<RecordingDelegate>> delegates;
  for (int i = 0; i < (tvx::testing::kSanitizedBuild ? 6 : 20); ++i) {
    auto d = std::make_shared<RecordingDelegate>();
    auto v = WebView::create(Rect(0, 0, 320, 480), configuration);
    v->setNavigationDelegate(d);
    v->loadHTMLString(page, "https://ads.example/big" + std::to_string(i) + ".html");
    views.push_back(v);
    delegates.push_back(d);
  }
  // The pages load side by side, so this single wait covers them together and is given 120
  // seconds.
  ASSERT_TRUE(runUntil([&] { return std::all_of(delegates.begin(), delegates.end(), [](auto& d) { return d->finished(); }); }, 120));
  for (auto& v : views) {
    // first comes from the script at the head of the page and last from the one at its end, so
    // both values together mean that the page was read through.
    auto r = evaluate(v, "first + ':' + (last > 10000)");
    EXPECT_EQ(r.value, Value("1:true"));
    EXPECT_FALSE(v->isWebContentProcessTerminated());
  }
}

TEST_F(WebViewTest, AnIdleContentThreadCollectsWhatALoadLeftBehind) {
  // Leaves 200000 objects behind: the load handler drops the last reference to them, so they can
  // be collected but are still in the heap when the load finishes.
  auto view = load("<div id='kept'>kept</div><script>window.junk = [];"
                   "for (let i = 0; i < 200000; i++) junk.push({i: i, s: 'item ' + i});"
                   "window.addEventListener('load', () => { junk = null; });</script>");
  size_t afterLoad = WebView::engineHeapBytes(false);
  ASSERT_TRUE(WebView::waitForIdleCollectionsForTesting());
  size_t idle = WebView::engineHeapBytes(false);
  // At least 4 MB must have gone. The margin is added on the left because the sizes are unsigned,
  // and a subtraction would wrap round if the heap had grown.
  EXPECT_LT(idle + 4 * 1024 * 1024, afterLoad) << afterLoad << " -> " << idle;
  // The objects are gone while the page's live nodes are still whole.
  EXPECT_EQ(evaluate(view, "String(junk) + ':' + document.getElementById('kept').textContent").value, Value("null:kept"));
}

TEST_F(WebViewTest, BlockLayoutStacksInFlowBoxesAndPlacesPositionedOnes) {
  auto view = load("<body><div id='a' style='height:30px'></div>"
                   "<div id='b' style='position:absolute;top:100px;left:5px;height:10px;width:50px'></div>"
                   "<div id='c' style='display:none;height:40px'><span id='c1'>x</span></div>"
                   "<div id='d' style='position:relative;top:3px'><p id='d1' style='height:7px'></p>text</div>"
                   "<div id='e'><div id='e1' height='12'></div></div></body>");
  auto r = evaluate(view, "['a', 'b', 'c', 'd', 'd1', 'e'].map((id) => {"
                          "  const b = document.getElementById(id).getBoundingClientRect();"
                          "  return [b.x, b.y, b.width, b.height].join(','); }).join(' ')");
  // a takes 0 to 30. b is placed by its own top and left and takes no room; c is not displayed and
  // has no box. d would start at 30 and is shown 3 lower, with 7 for the paragraph plus 16 for its
  // line of text, 23 in all. e follows at 30 + 23 = 53, unmoved by d's shift, and gets its 12 from
  // the height attribute of e1.
  EXPECT_EQ(r.value.stringValue(), "0,0,320,30 5,100,50,10 0,0,0,0 0,33,320,23 0,33,320,7 0,53,320,12");
}

// An element's style object: script names become CSS names (a webkit prefix with its dash), a
// final !important is dropped, and each write shows in the style attribute; the attribute's
// text reads back through the object. The document's element getters find theirs.
TEST_F(WebViewTest, StyleDeclarationsFollowTheirAttributeBothWays) {
  auto view = load("<html><head></head><body><p id='p' style='COLOR : red ; margin:0 !important;'>x</p></body></html>");
  struct Case {
    const char* script;
    const char* expected;
  };
  // The cases run in order on the same element, each starting from the style the one before it
  // left. The second list, for example, still holds the colour and margin read by the first.
  const Case cases[] = {
      {"[p.style.color, p.style.margin, p.style.length, p.style.cssText]", R"(["red","0",2,"color: red; margin: 0;"])"},
      {"p.style.webkitTouchCallout = 'none'; p.style.backgroundColor = 'blue'; p.getAttribute('style')",
       R"("color: red; margin: 0; -webkit-touch-callout: none; background-color: blue;")"},
      {"p.style.setProperty('Z-Index', '2'); p.style.removeProperty('color'); p.style.margin = '';"
       "[p.style.getPropertyValue('z-index'), p.style.zIndex, p.getAttribute('style')]",
       R"(["2","2","-webkit-touch-callout: none; background-color: blue; z-index: 2;"])"},
      {"p.setAttribute('style', 'width: 3px  !important;;height:4px'); [p.style.width, p.style.height, p.style.cssText]",
       R"(["3px","4px","width: 3px; height: 4px;"])"},
      {"p.style.cssText = ''; [p.hasAttribute('style'), p.style.length]", "[false,0]"},
      {"[document.documentElement.localName, document.head.localName, document.body.localName]", R"(["html","head","body"])"},
  };
  // Declared with var so that p stays a global for the evaluations that follow.
  evaluate(view, "var p = document.getElementById('p')");
  for (const auto& c : cases) {
    // Goes through eval so that a case may hold several statements: the value of the last one is
    // turned into JSON and compared as text.
    auto r = evaluate(view, std::string("JSON.stringify(eval(`") + c.script + "`))");
    ASSERT_FALSE(r.error) << c.script;
    EXPECT_EQ(r.value.stringValue(), c.expected) << c.script;
  }
}

// What a script may leave in the DOM's own state is passed over: values that are not nodes, a
// proxy, an element inside itself, attributes that are not all objects. A style object counts.
TEST_F(WebViewTest, BlockLayoutPassesOverWhatScriptsLeaveInTheTree) {
  auto view = load("<body><div id='a'>x</div><div id='b' style='height:5px'></div><div id='c'><p id='c1'>y</p></div>"
                   "<div id='d'>z</div><div id='e'><p>w</p></div></body>");
  // Alters the DOM's own fields the way a script could. The proxy throws on a property read or a
  // prototype lookup, so the layout has to recognise it without touching it.
  auto r = evaluate(view, "const [a, b, c, c1, d, e] = ['a', 'b', 'c', 'c1', 'd', 'e'].map((id) => document.getElementById(id));"
                          "a.style.cssText = 'position: relative; left: 4px; height: 25px';"
                          "b._attrs = [null, 3, {name: 'height', value: ' 9px '}, {name: 'height', value: '1'}];"
                          "const trap = { get() { throw new Error('touched'); }, getPrototypeOf() { throw new Error('touched'); } };"
                          "c._children = [null, 7, 'text', {}, new Proxy(c1, trap), c1];"
                          "d._children.push(d);"
                          "e._children = 5;"
                          "[a, b, c, c1, d, e, document.body].map((n) => {"
                          "  const r = n.getBoundingClientRect(); return [r.x, r.y, r.width, r.height].join(','); }).join(' ')");
  ASSERT_FALSE(r.error) << r.error->userInfo()[kJavaScriptExceptionMessageKey].stringValue();
  // a is shifted by 4 and is 25 high. b takes the first usable height, 9, and starts at 25. In c
  // and d just the real content counts, one line of 16 each, at 34 and 50. The child list of e is
  // no list, so it is 0 high at 66, and the body adds up to 25 + 9 + 16 + 16 = 66.
  EXPECT_EQ(r.value.stringValue(), "4,0,320,25 0,25,320,9 0,34,320,16 0,34,320,16 0,50,320,16 0,66,320,0 0,0,320,66");
}

// appendChild nests elements far deeper than the parser does.
TEST_F(WebViewTest, BlockLayoutOfElementsNestedTwentyThousandDeep) {
  auto view = load("<body><p>x</p></body>");
  // Builds the tree from the leaf outwards, wrapping it 20000 times, and attaches it to the page
  // at the end.
  auto r = evaluate(view, "let top = document.createElement('div'); const leaf = top; leaf.textContent = 'leaf';"
                          "for (let i = 0; i < 20000; i++) { const p = document.createElement('div'); p.appendChild(top); top = p; }"
                          "document.body.appendChild(top);"
                          "[leaf, top, document.body].map((n) => {"
                          "  const b = n.getBoundingClientRect(); return [b.y, b.height].join(','); }).join(' ')");
  ASSERT_FALSE(r.error) << r.error->userInfo()[kJavaScriptExceptionMessageKey].stringValue();
  // The first paragraph takes 16. The wrappers add no height, so the innermost and the outermost
  // box are both 16 high at 16, and the body is 32. Reaching the leaf means the layout went down
  // through the 20000 levels.
  EXPECT_EQ(r.value.stringValue(), "16,16 16,16 0,32");
}

TEST_F(WebViewTest, TheDOMsOwnStateIsHiddenFromPageScripts) {
  auto view = load("<div id='a' class='x'>text</div><script>window.seen = [];"
                   "for (const k in window) if (k === 'document' || k === 'fetch') seen.push(k);</script>");
  // Reads the nodes the ways that would bring hidden fields to light: their keys, their JSON and a
  // walk over the window. The fields exist, as a._tag still answers "div" when asked for by name,
  // but they are not enumerable.
  auto r = evaluate(view, "const a = document.getElementById('a'); a.id = 'b';"
                          "[Object.keys(a).length, Object.keys(a.firstChild).length, JSON.stringify(a), seen.length,"
                          " Object.getOwnPropertyDescriptor(window, 'document').enumerable, a.id, a._tag].join(',')");
  EXPECT_EQ(r.value.stringValue(), "0,0,{},0,false,b,div");
}

// Parsed nodes are made apart from createElement: they must be the same nodes, with and
// without a mutation observer registered by an earlier script (which sees each arrive).
TEST_F(WebViewTest, ParsedNodesAreWholeNodesAndObserversSeeThemArrive) {
  for (bool observed : {true, false}) {
    SCOPED_TRACE(observed ? "observed" : "not observed");
    // The observer is registered by the very first script. Elements that stood before it, such as
    // the head and that script itself, are not reported, so the list begins with BODY.
    auto view = load(std::string("<script>window.added = [];") +
                     (observed ? "new MutationObserver((rs) => rs.forEach((r) => r.addedNodes.forEach((n) => added.push(n.nodeName))))"
                                 "  .observe(document, {childList: true, subtree: true});"
                               : "") +
                     "</script><div id='a' class='x' data-k='v'>t<!--c--><span>s</span></div><section id='b'><p>q</p></section>"
                     "<a id='l' href='/p?q=1'>go</a><input id='i' value='7'><p id='u'>\xC3\xA9t\xC3\xA9 \xE2\x82\xAC</p>"
                     "<script id='s' data-x='1'>window.runs = (window.runs || 0) + 1; window.current = document.currentScript.id;</script>"
                     "<script id='t' type='text/plain'>window.plain = 1;</script>");
    // The appendChild inside the list moves a into b halfway through: the entries before it see
    // the old place and those after it the new one, where the paragraph q is the sibling in front.
    auto r = evaluate(view, "const a = document.getElementById('a'), b = document.getElementById('b');"
                            "const l = document.getElementById('l');"
                            "[a instanceof HTMLElement, a.parentNode === document.body, a.ownerDocument === document,"
                            " a.firstChild instanceof Text, a.childNodes[1].nodeType, a.lastChild.parentElement === a,"
                            " a.dataset.k, a.classList.contains('x'), b.firstElementChild.matches('section > p'),"
                            " l instanceof HTMLAnchorElement, l.href, document.getElementById('i').value,"
                            " document.getElementById('u').textContent.length, Object.keys(l).length,"
                            " (b.appendChild(a), a.previousElementSibling.localName), a.outerHTML,"
                            " added.join(' ')].join(',')");
    // 8 is the node type of a comment, and 5 the length of "été €" in characters, not bytes. The
    // last field lists the nodes the observer saw, in document order; without an observer it is
    // empty and the text ends with the comma.
    EXPECT_EQ(r.value.stringValue(),
              std::string("true,true,true,true,8,true,v,true,true,true,https://ads.example/p?q=1,7,5,0,p,") +
                  "<div id=\"a\" class=\"x\" data-k=\"v\">t<!--c--><span>s</span></div>," +
                  (observed ? "BODY DIV #text #comment SPAN #text SECTION P #text A #text INPUT P #text SCRIPT #text SCRIPT #text" : ""));
    // A parsed script ran once, as itself, and does not run again when moved.
    EXPECT_EQ(evaluate(view, "const s = document.getElementById('s'); document.getElementById('b').appendChild(s);"
                             "document.body.appendChild(document.getElementById('t'));"
                             "[s instanceof HTMLScriptElement, s.parentNode.id, s.dataset.x, s.text.length > 0, runs, current,"
                             " typeof plain, Object.keys(s).length, document.scripts.length].join(',')")
                  .value,
              Value("true,b,1,true,1,s,undefined,0,3"));
  }
}

// Selectors and the getElementsBy* lookups: what matches, in document order.
TEST_F(WebViewTest, SelectorsMatchInDocumentOrder) {
  // p1 has a tab and outer spaces in its class attribute, and p2 an empty data-v, to try the
  // splitting of class names and the matching of empty values.
  auto view = load("<div id='a' class='x y'><p id='p1' class=' y\tz ' lang='en-US' data-v='abc'>t</p><span id='s1'></span>"
                   "<p id='p2' title='a b' name='n' data-v=''></p></div><section id='b'><p id='p3' class='x'></p></section>");
  // Each selector with the ids it must find. Tag and attribute names match in either case but
  // class names do not, so "P.X" finds nothing. An empty prefix as in [data-v^=''] matches no
  // element, and a list such as "#b, #a" comes back in document order, not in the order written.
  const std::pair<const char*, const char*> cases[] = {
      {"p", "p1 p2 p3"}, {"#p2", "p2"}, {".y", "a p1"}, {".z", "p1"}, {"p.x", "p3"}, {"P.X", ""},
      {"[lang]", "p1"}, {"[lang|=en]", "p1"}, {"[lang|=en-US]", "p1"}, {"[lang|=e]", ""}, {"[title~=b]", "p2"},
      {"[data-v^=a]", "p1"}, {"[data-v^='']", ""}, {"[data-v$=c]", "p1"}, {"[data-v*=b]", "p1"}, {"[data-v='']", "p2"},
      {"[data-v]", "p1 p2"}, {"div > p", "p1 p2"}, {"section p", "p3"}, {"body p", "p1 p2 p3"}, {"html > p", ""},
      {"p + span", "s1"}, {"p ~ p", "p2"}, {"span + p", "p2"}, {"p:first-child", "p1 p3"}, {"p:last-child", "p2 p3"},
      {"#a :not(p)", "s1"}, {"#b, #a", "a b"}, {"div p, section", "p1 p2 b"}, {"p:hover", ""}, {"*", "a p1 s1 p2 b p3"}, {"P#p1.y.z", "p1"}, {"div.x#a", "a"}, {"x-y", ""},
      {"p[data-v='abc'][lang]", "p1"}, {"[title='a b']", "p2"}, {"[ lang ]", "p1"}, {"[lang = en-US]", "p1"},
      {"p[lang=en-US]#p1", "p1"}, {"[data-v=abc].z", "p1"}, {"[data-v=a[c]", ""}, {"[DATA-V]", "p1 p2"},
  };
  for (const auto& [selector, ids] : cases) {
    SCOPED_TRACE(selector);
    // A compound without a pseudo-class is read apart from the general grammar; with one that
    // every element passes it goes through that grammar, and must match alike.
    for (const char* general : {"", ":not(x-never)"}) {
      // The addition attaches to the last compound, so "p ~ p" also runs as "p ~ p:not(x-never)".
      // No element is called x-never, so the expected ids stay the same.
      EXPECT_EQ(evaluate(view, std::string("Array.from(document.body.querySelectorAll(\"") + selector + general + "\"), (e) => e.id).join(' ')")
                    .value,
                Value(ids))
          << general;
    }
  }
  // The joined text shows null as nothing, hence the two empty fields for the ids that do not
  // exist. 6 is the number of elements in the body, and both class names must be present, in
  // whatever order, for p1 to be found.
  EXPECT_EQ(evaluate(view, "const p1 = document.getElementById('p1');"
                           "[document.querySelector('p ~ p').id, p1.matches('div > .z'), p1.matches('span'), p1.closest('.x').id,"
                           " document.documentElement.matches(':root'), document.getElementsByTagName('P').length,"
                           " document.body.getElementsByTagName('*').length, document.getElementsByClassName(' z  y ').length,"
                           " document.getElementsByName('n')[0].id, document.getElementById(7), document.getElementById('nope'),"
                           " document.createElement('div').querySelectorAll('p').length].join()")
                .value,
            Value("p2,true,false,a,true,3,6,1,p2,,,0"));
  // A combinator with nothing after it is refused with an exception, not answered with an empty
  // list.
  auto bad = evaluate(view, "try { document.querySelectorAll('p >'); 'no error' } catch (e) { e.message }");
  EXPECT_EQ(bad.value, Value("SyntaxError: 'p >' is not a valid selector"));
}

// The walk reads what a script may have changed on the nodes: a DOM far deeper than markup may
// nest, children lists replaced or removed while it runs.
TEST_F(WebViewTest, SelectorWalksSurviveDeepAndAlteredTrees) {
  auto view = load("<div id='top'></div><p id='last'></p>");
  const std::string depth = std::to_string(tvx::testing::kSanitizedBuild ? 20000 : 100000);
  // The loop wraps the leaf depth times and n ends as the outermost element. The elements below n
  // number exactly depth, and each has a div above it, so the count equals depth. closest() climbs
  // the same way back up.
  EXPECT_EQ(evaluate(view, "const leaf = document.createElement('div'); leaf.className = 'leaf';"
                           "let n = leaf;"
                           "for (let i = 0; i < " + depth + "; i++) { const p = document.createElement('div'); p.appendChild(n); n = p; }"
                           "n.id = 'root';"
                           "[n.querySelectorAll('div div').length, n.querySelector('div div .leaf') === leaf,"
                           " leaf.closest('#root') === n, document.querySelectorAll('#last').length].join()")
                .value,
            Value(depth + ",true,true,1"));
  // The first read of the child list empties the whole body and returns a number in place of a
  // list. The div was already matched by then, and the paragraph after it is gone, which leaves
  // one match; the second query finds an empty body.
  EXPECT_EQ(evaluate(view, "const top = document.getElementById('top'); let calls = 0;"
                           "Object.defineProperty(top, '_children', {"
                           "  get() { if (calls++ === 0) { document.body.textContent = ''; return 5; } return []; } });"
                           "[document.querySelectorAll('div, p').length, document.querySelectorAll('p').length].join()")
                .value,
            Value("1,0"));
}

// Emptying an element with markup or inserting an empty fragment changes nothing else.
TEST_F(WebViewTest, EmptyMarkupAndEmptyFragmentsInsertNothing) {
  auto view = load("<div id='a'><b>x</b></div>");
  // a loses its child through the empty markup, and the empty fragment adds none, so it counts 0
  // children. d takes text normally after being emptied.
  auto r = evaluate(view, "const a = document.getElementById('a'); a.innerHTML = '';"
                          "const d = document.createElement('p'); d.innerHTML = ''; d.textContent = 'row';"
                          "a.appendChild(document.createDocumentFragment());"
                          "[a.childNodes.length, d.outerHTML].join(',')");
  EXPECT_EQ(r.value.stringValue(), "0,<p>row</p>");
}

TEST_F(WebViewTest, ADocumentThatCannotBeMadeFailsItsNavigation) {
  // Applies to the next document alone: the second load of this test is made in the usual way.
  WebView::failNextDocumentForTesting();
  auto view = makeWebView();
  view->loadHTMLString("<script>window.x = 1</script>", "https://ads.example/");
  ASSERT_TRUE(runUntil([&] { return !delegate->errors.empty(); }));
  // The navigation had been committed before its document turned out to be impossible, so it is
  // reported as failed and not as provisionally failed.
  EXPECT_EQ(delegate->events, (std::vector<std::string>{"commit", "fail"}));
  EXPECT_EQ(delegate->errors[0]->domain(), kWebKitErrorDomain);
  EXPECT_FALSE(view->isLoading());
  delegate->events.clear();
  // The same view is used again, so the failure must not have left it in a state that blocks later
  // loads.
  view->loadHTMLString("<script>window.x = 2</script>", "https://ads.example/");
  ASSERT_TRUE(runUntil([&] { return delegate->finished(); }));
  EXPECT_EQ(evaluate(view, "x").value, Value(2));
}

TEST_F(WebViewTest, MainThreadEntriesCalledFromAWorkerFailLoudlyInCheckedBuilds) {
  // Without the checks the call would simply go through on the wrong thread, and there would be no
  // message to expect.
  if (!kThreadChecksEnabled) GTEST_SKIP() << "thread checks are off in this build";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto view = makeWebView();
  // The call is made from a worker in a child process. The check ends that child, and the text is
  // looked for in its error output.
  EXPECT_DEATH(
      {
        std::thread worker([&] { view->loadHTMLString("<p>x</p>", "https://ads.example/"); });
        worker.join();
      },
      "must run on the main thread");
}

TEST_F(WebViewTest, AWebViewReleasedOnAnotherThreadIsDestroyedOnTheMainThread) {
  // A subview that the web view alone holds notes the thread it goes on.
  struct Probe : View {
    std::atomic<int>* destroyedOnMain;
    explicit Probe(std::atomic<int>* flag) : destroyedOnMain(flag) {}
    // 1 means destroyed on the main thread and 2 on another; 0, the starting value, means not
    // destroyed yet.
    ~Probe() override { *destroyedOnMain = isMainThread() ? 1 : 2; }
  };
  std::atomic<int> destroyed{0};
  auto view = load("<p>x</p>");
  view->addSubview(std::make_shared<Probe>(&destroyed));
  // The reference is moved into the worker, so the test itself holds none any more and the reset
  // there drops the last one.
  std::thread worker([held = std::move(view)]() mutable { held.reset(); });
  worker.join();
  // The worker has ended, yet the view's contents still exist: their destruction waits for the
  // main thread, which has not run its queue since. The wait below lets it happen.
  EXPECT_EQ(destroyed, 0);
  ASSERT_TRUE(runUntil([&] { return destroyed != 0; }));
  EXPECT_EQ(destroyed, 1);
}

TEST_F(WebViewTest, UserAgentAndMediaStateFollowTheSettings) {
  // Set before the view is made. The name is added to the default user agent after a space.
  configuration->applicationNameForUserAgent = "App/2";
  auto view = load("<p>x</p>");
  EXPECT_EQ(evaluate(view, "navigator.userAgent").value, Value(WebView::defaultUserAgent() + " App/2"));
  // A custom user agent replaces the whole string, the application name included. It is checked in
  // the document loaded after it was set, both as the script sees it and in the navigation's
  // request.
  view->setCustomUserAgent("Custom/1");
  delegate->events.clear();
  view->loadHTMLString("<p>y</p>", "https://ads.example/");
  ASSERT_TRUE(runUntil([&] { return delegate->finished(); }));
  EXPECT_EQ(evaluate(view, "navigator.userAgent").value, Value("Custom/1"));
  EXPECT_EQ(delegate->actions.back().request.headerValue("User-Agent"), "Custom/1");

  bool done = false;
  // Suspending is confirmed through the callback, so the test waits for it. Resuming below is
  // given no callback, and the getter is expected to show it at once.
  view->setAllMediaPlaybackSuspended(true, [&] { done = true; });
  ASSERT_TRUE(runUntil([&] { return done; }));
  EXPECT_TRUE(view->isMediaPlaybackSuspended());
  view->setAllMediaPlaybackSuspended(false);
  EXPECT_FALSE(view->isMediaPlaybackSuspended());
}

// A content thread makes a spare realm once idle; the next main-frame document takes it. What
// the page sees is its own document's: URL, user agent, referrer, a clock that starts at load.
TEST_F(WebViewTest, ADocumentInASpareRealmSeesItsOwnSettings) {
  auto view = load("<script>window.fromFirst = 1;</script>", "https://ads.example/first.html");
  // Makes sure that a spare is ready. Otherwise the next load might make its own realm, and the
  // test would not reach the case it is meant for.
  ASSERT_TRUE(WebView::waitForSpareRealmsForTesting());
  useMockTime();
  // If the page's clock ran from the making of the spare, performance.now() would give 30000 and
  // not the 0 expected below.
  advance(30);  // the spare is long made when the document comes
  view->setCustomUserAgent("Custom/9 (spare)");
  // The counter is static and shared by all web views, so the test compares it with its earlier
  // value and not with a fixed number.
  const uint64_t taken = WebView::spareRealmsTakenForTesting();
  delegate->events.clear();
  view->loadHTMLString(R"HTML(<script>
      window.seen = [location.href, document.URL, navigator.userAgent, navigator.appVersion, document.referrer,
                     performance.now(), Math.floor(performance.timeOrigin) === Date.now(), typeof fromFirst, devicePixelRatio];
    </script><iframe srcdoc="<script>parent.childSaw = [document.referrer, document.baseURI, navigator.userAgent]</script>"></iframe>)HTML",
                       "https://ads.example/second.html?x=1");
  ASSERT_TRUE(runUntil([&] { return delegate->finished(); }));
  // One more and not two: the iframe's document does not take a spare.
  EXPECT_EQ(WebView::spareRealmsTakenForTesting(), taken + 1);
  // The referrer is empty and performance.now() is 0, as mock time stands still during the load.
  // "undefined" for fromFirst shows that the variable of the first page did not come along.
  EXPECT_EQ(evaluate(view, "seen").value,
            Value::array({"https://ads.example/second.html?x=1", "https://ads.example/second.html?x=1", "Custom/9 (spare)",
                          "Custom/9 (spare)", "", 0, true, "undefined", 2}));
  // A srcdoc frame has no URL to go by, so its referrer and its base URI are those of the page
  // around it.
  EXPECT_EQ(evaluate(view, "childSaw").value,
            Value::array({"https://ads.example/second.html?x=1", "https://ads.example/second.html?x=1", "Custom/9 (spare)"}));
}

// Web views made one after another on one thread, with and without spares: each page starts in
// a global of its own, with nothing the page before it left.
TEST_F(WebViewTest, PagesOneAfterAnotherGetFreshGlobals) {
  for (bool spares : {true, false}) {
    SCOPED_TRACE(spares ? "spares" : "no spares");
    // Runs the same checks both ways, since a page must not be able to tell whether its realm was
    // prepared beforehand or made on demand.
    WebView::setSpareRealmsForTesting(spares);
    const uint64_t taken = WebView::spareRealmsTakenForTesting();
    // Leaves traces in the places a later page could meet them: the global object, a built-in
    // prototype, the title, local storage and the navigator.
    auto first = load("<script>window.leak = 1; Array.prototype.leaked = 1; document.title = 'first';"
                      "localStorage.setItem('k', 'v'); navigator.extra = 1;</script>",
                      "https://ads.example/1.html");
    // The first page is released before the second is made, so the second could inherit whatever
    // the thread had kept.
    first.reset();
    if (spares) {
      ASSERT_TRUE(WebView::waitForSpareRealmsForTesting());
    }
    delegate->events.clear();
    // The new document has four elements: html, head, body and the paragraph. A higher count, or a
    // regular expression match from before, would give away leftovers of earlier work on the
    // thread.
    auto second = load("<p>2</p>", "https://ads.example/2.html");
    // Nor what the thread ran in the spare before it (its nodes, the text of its last match).
    EXPECT_EQ(evaluate(second, "[RegExp.lastMatch || '', RegExp.$1 || '', typeof leak, [].leaked === undefined, document.title,"
                               " localStorage.length, 'extra' in navigator, location.pathname,"
                               " document.getElementsByTagName('*').length, document.querySelectorAll('span, meta').length]").value,
              Value::array({"", "", "undefined", true, "", 0, false, "/2.html", 4, 0}));
    // With spares at least one must have been taken since the count was noted, and without them
    // none; otherwise the two rounds would not test different things.
    EXPECT_EQ(WebView::spareRealmsTakenForTesting() > taken, spares);
  }
}

TEST_F(WebViewTest, BoundsChangesResizeThePageViewport) {
  // The first entry is noted while the page loads, at the size given by makeWebView(). The
  // listener adds an entry for each resize event.
  auto view = load("<script>window.sizes = [innerWidth + 'x' + innerHeight];"
                   "addEventListener('resize', () => sizes.push(innerWidth + 'x' + innerHeight));</script>");
  view->setFrame(Rect(10, 10, 400, 300));
  view->setFrame(Rect(20, 20, 400, 300));  // moved only
  drainMainQueue();
  EXPECT_EQ(evaluate(view, "sizes.join()").value, Value("320x480,400x300"));
}

TEST_F(WebViewNetworkTest, LoadsPagesFramesAndScriptsOverHTTPWithTheirCookies) {
  // Sends requests for this host name to the test server, so the page has an ordinary host for its
  // cookies and referrers.
  routeHostToServer("creatives.example");
  // The page sets s and the HttpOnly cookie h by header and c by script. The external script
  // stands before the inline one, so it is requested while c does not exist yet.
  server().respond("/page.html", adserver::Response::html(R"HTML(<html><body>
      <script src="/a.js"></script>
      <script>document.cookie = 'c=2; Path=/'; window.seen = document.cookie;</script>
      <iframe src="frame.html"></iframe></body></html>)HTML").withHeader("Set-Cookie", "s=1; Path=/").withHeader("Set-Cookie", "h=3; Path=/; HttpOnly"));
  server().respond("/a.js", adserver::Response::text("window.external = 'ran';", 200, "text/javascript"));
  server().respond("/frame.html", adserver::Response::html(
      "<script>window.webkit.messageHandlers.bridge.postMessage(document.cookie)</script>"));
  configuration->userContentController->addScriptMessageHandler(handler, "bridge");
  auto view = makeWebView();
  view->loadRequest(WebRequest(hostURL("creatives.example", "/page.html")));
  // The iframe posts its message on its own schedule, so the wait covers both the finish and the
  // message.
  ASSERT_TRUE(runUntil([&] { return delegate->finished() && handler->messages.size() == 1; })) << joined(console);
  EXPECT_EQ(delegate->events, (std::vector<std::string>{"commit", "finish"}));
  EXPECT_EQ(view->URL(), "http://creatives.example/page.html");
  EXPECT_EQ(evaluate(view, "external").value, Value("ran"));
  // document.cookie leaves out h, which is HttpOnly.
  EXPECT_EQ(evaluate(view, "seen").value, Value("s=1; c=2"));

  auto script = server().requestsForPath("/a.js");
  ASSERT_EQ(script.size(), 1u);
  EXPECT_EQ(script[0].header("User-Agent").value_or(""), view->userAgent());
  EXPECT_EQ(script[0].header("Referer").value_or(""), "http://creatives.example/page.html");
  // The HTTP request does carry h. c is missing because the script that sets it comes after this
  // one in the page.
  EXPECT_EQ(script[0].header("Cookie").value_or(""), "s=1; h=3");
  const auto& frame = handler->messages[0];
  EXPECT_FALSE(frame.frameInfo.isMainFrame);
  EXPECT_EQ(frame.frameInfo.request.url(), "http://creatives.example/frame.html");
  EXPECT_EQ(frame.body, Value("s=1; c=2"));

  // The jar is the default web cookie store; deleting there reaches the pages.
  std::vector<HTTPCookie> all;
  bool done = false;
  WebCookieStore::defaultStore()->getAllCookies([&](std::vector<HTTPCookie> cookies) {
    all = std::move(cookies);
    done = true;
  });
  ASSERT_TRUE(runUntil([&] { return done; }));
  // The store lists s, c and also h, as the HttpOnly rule applies to reads by the page and not to
  // the app's own access.
  ASSERT_EQ(all.size(), 3u);
  for (const auto& cookie : all) {
    if (cookie.name == "s") WebCookieStore::defaultStore()->deleteCookie(cookie, nullptr);
  }
  // h is still in the jar at this point but stays hidden from the page, so c alone is left to see.
  EXPECT_EQ(evaluate(view, "document.cookie").value, Value("c=2"));
}

TEST_F(WebViewNetworkTest, PagesFetchThroughURLLoadingOnly) {
  routeHostToServer("creatives.example");
  server().respond("/api", adserver::Response::json(R"({"ok":true})").withHeader("X-Answer", "42"));
  server().respond("/data.txt", adserver::Response::text("plain"));
  configuration->userContentController->addScriptMessageHandler(handler, "out");
  // The markup is given as text, but its base URL is on the routed host. "/api" and "data.txt"
  // therefore resolve to the test server and count as same-origin.
  auto view = load(R"HTML(<script>
      const post = (v) => window.webkit.messageHandlers.out.postMessage(v);
      fetch('/api', {method: 'POST', body: 'a=1', headers: {'X-Test': 'yes'}})
        .then(r => r.json().then(j => post({status: r.status, ok: j.ok, answer: r.headers.get('x-answer')})));
      const xhr = new XMLHttpRequest();
      xhr.open('GET', 'data.txt');
      xhr.onload = () => post({xhr: xhr.responseText, state: xhr.readyState});
      xhr.send();
      fetch('file:///etc/passwd').then(() => post('read a file'), e => post({refused: e instanceof TypeError}));
      </script>)HTML", hostURL("creatives.example", "/page.html"));
  ASSERT_TRUE(runUntil([&] { return handler->messages.size() == 3; }));
  std::vector<Value> bodies;
  // The three answers may arrive in any order, so their bodies are gathered and searched instead
  // of being compared by position.
  for (const auto& m : handler->messages) bodies.push_back(m.body);
  EXPECT_NE(std::find(bodies.begin(), bodies.end(), Value::dictionary({{"status", 200}, {"ok", true}, {"answer", "42"}})), bodies.end());
  EXPECT_NE(std::find(bodies.begin(), bodies.end(), Value::dictionary({{"xhr", "plain"}, {"state", 4}})), bodies.end());
  // The file URL is refused with a TypeError, as fetch reports a network failure; a successful
  // read would have posted another text.
  EXPECT_NE(std::find(bodies.begin(), bodies.end(), Value::dictionary({{"refused", true}})), bodies.end());
  auto api = server().requestsForPath("/api");
  ASSERT_EQ(api.size(), 1u);
  EXPECT_EQ(api[0].method, "POST");
  EXPECT_EQ(api[0].body, "a=1");
  EXPECT_EQ(api[0].header("X-Test").value_or(""), "yes");
  EXPECT_EQ(api[0].header("Referer").value_or(""), "http://creatives.example/page.html");
}

// A page reads another origin's answer only when that origin's CORS headers allow it, sends
// that origin cookies only when it asks for credentials, and asks first for a non-simple request.
TEST_F(WebViewNetworkTest, CrossOriginAnswersAreReadableOnlyWhenTheirCORSHeadersAllowIt) {
  routeHostToServer("creatives.example");
  routeHostToServer("other.example");
  server().respond("/closed", adserver::Response::text("secret"));
  server().respond("/open", adserver::Response::text("public").withHeader("Access-Control-Allow-Origin", "*"));
  // A request with credentials is not satisfied by "*": the answer has to name the origin itself
  // and allow credentials as well.
  server().respond("/mine", adserver::Response::text("shared")
                                .withHeader("Access-Control-Allow-Origin", "http://creatives.example")
                                .withHeader("Access-Control-Allow-Credentials", "true"));
  // Answers the preflight for DELETE with an x-token header, which the browser side must have
  // before it may send the real request. The DELETE answer needs its own allowing header too.
  server().handle("OPTIONS", "/api", [](const adserver::RecordedRequest&) {
    return adserver::Response::text("").withHeader("Access-Control-Allow-Origin", "http://creatives.example")
        .withHeader("Access-Control-Allow-Methods", "DELETE").withHeader("Access-Control-Allow-Headers", "x-token");
  });
  server().handle("DELETE", "/api", [](const adserver::RecordedRequest&) {
    return adserver::Response::text("deleted").withHeader("Access-Control-Allow-Origin", "http://creatives.example");
  });
  // Has no CORS headers, so the preflight for PATCH is not granted and the request itself stays
  // unsent.
  server().respond("/denied", adserver::Response::text("never"));
  HTTPCookie cookie;
  cookie.name = "sid";
  cookie.value = "1";
  cookie.domain = "other.example";
  cookie.path = "/";
  // Put into the jar directly, so the page has a cookie for the other host that it could send by
  // mistake.
  WebViewCookieStore::shared()->storage().setCookie(cookie);
  configuration->userContentController->addScriptMessageHandler(handler, "out");
  auto view = load(R"HTML(<script>
      const post = (k, v) => window.webkit.messageHandlers.out.postMessage({k, v});
      const other = 'http://other.example';
      fetch(other + '/closed').then(r => r.text()).then(t => post('closed', t), e => post('closed', 'refused'));
      fetch(other + '/open').then(r => r.text()).then(t => post('open', t), e => post('open', 'refused'));
      fetch(other + '/mine', {credentials: 'include'}).then(r => r.text()).then(t => post('mine', t), e => post('mine', 'refused'));
      fetch(other + '/api', {method: 'DELETE', headers: {'X-Token': 't'}}).then(r => r.text()).then(t => post('api', t), e => post('api', 'refused'));
      fetch(other + '/denied', {method: 'PATCH'}).then(r => r.text()).then(t => post('denied', t), e => post('denied', 'refused'));
      const xhr = new XMLHttpRequest();
      xhr.open('GET', other + '/closed');
      xhr.onload = () => post('xhr', xhr.responseText);
      xhr.onerror = () => post('xhr', 'refused');
      xhr.send();
      fetch('/same').then(r => post('same', r.status));
      </script>)HTML", hostURL("creatives.example", "/page.html"));
  // Six answers from the other origin, two of them for /closed, and one from the page's own.
  ASSERT_TRUE(runUntil([&] { return handler->messages.size() == 7; }));
  std::map<std::string, Value> got;
  // Sorted by the name each request posts with, as the order of arrival is not fixed.
  for (const auto& m : handler->messages) got[m.body["k"].stringValue()] = m.body["v"];
  EXPECT_EQ(got["closed"], Value("refused"));
  EXPECT_EQ(got["xhr"], Value("refused"));
  EXPECT_EQ(got["open"], Value("public"));
  EXPECT_EQ(got["mine"], Value("shared"));
  EXPECT_EQ(got["api"], Value("deleted"));
  EXPECT_EQ(got["denied"], Value("refused"));
  // No answer is set up for /same, so the server returns 404. The page may read that status
  // without CORS headers because the request stays within its own origin.
  EXPECT_EQ(got["same"], Value(404));
  // Cookies went only with the request that asked for credentials; every request named its origin.
  for (const char* path : {"/closed", "/open", "/mine"}) {
    auto requests = server().requestsForPath(path);
    ASSERT_FALSE(requests.empty()) << path;
    EXPECT_EQ(requests[0].header("Origin").value_or(""), "http://creatives.example") << path;
    // Both sides are truth values: a Cookie header must be present for /mine and absent for the
    // other two.
    EXPECT_EQ(requests[0].header("Cookie").has_value(), std::string(path) == "/mine") << path;
  }
  // The preflight asked for the method and the header; a refused preflight sends nothing.
  auto api = server().requestsForPath("/api");
  // The preflight and the request it allowed, in that order. The header name is asked for in lower
  // case although the script wrote X-Token.
  ASSERT_EQ(api.size(), 2u);
  EXPECT_EQ(api[0].method, "OPTIONS");
  EXPECT_EQ(api[0].header("Access-Control-Request-Method").value_or(""), "DELETE");
  EXPECT_EQ(api[0].header("Access-Control-Request-Headers").value_or(""), "x-token");
  for (const auto& r : server().requestsForPath("/denied")) EXPECT_EQ(r.method, "OPTIONS");
}

TEST_F(WebViewNetworkTest, FailedAndStoppedLoadsFailProvisionally) {
  routeHostToServer("creatives.example");
  server().respond("/reset", adserver::Response::reset());
  // The five seconds are far more than the test needs to stop the load, so the answer cannot come
  // in between.
  server().respond("/slow", adserver::Response::html("<p>late</p>").withDelay(5));
  auto view = makeWebView();
  view->loadRequest(WebRequest(hostURL("creatives.example", "/reset")));
  ASSERT_TRUE(runUntil([&] { return !delegate->errors.empty(); }));
  // The connection was reset before a document arrived. Nothing was committed, so there is one
  // provisional failure and no other event.
  EXPECT_EQ(delegate->events, (std::vector<std::string>{"failProvisional"}));
  EXPECT_EQ(delegate->errors[0]->domain(), kURLErrorDomain);
  // An app can tell a failure of the network from a load it stopped itself.
  EXPECT_NE(delegate->errors[0]->code(), kURLErrorCancelled);

  delegate->events.clear();
  delegate->errors.clear();
  view->loadRequest(WebRequest(hostURL("creatives.example", "/slow")));
  EXPECT_TRUE(view->isLoading());
  view->stopLoading();
  // There is no wait after stopLoading(): the delegate is told, and isLoading() is false, before
  // the call returns.
  EXPECT_EQ(delegate->events, (std::vector<std::string>{"failProvisional"}));
  EXPECT_EQ(delegate->errors[0]->code(), kURLErrorCancelled);
  EXPECT_FALSE(view->isLoading());

  // Stopped after the commit, while a script is still loading: the navigation fails.
  server().respond("/slow.js", adserver::Response::text("window.late = 1;", 200, "text/javascript").withDelay(5));
  server().respond("/page", adserver::Response::html("<script src='/slow.js'></script>"));
  delegate->events.clear();
  delegate->errors.clear();
  view->loadRequest(WebRequest(hostURL("creatives.example", "/page")));
  // The first event is the commit; the slow script then keeps the page from finishing.
  ASSERT_TRUE(runUntil([&] { return !delegate->events.empty(); }));
  // The page's loads start on the main thread.
  ASSERT_TRUE(runUntil([&] { return !server().requestsForPath("/slow.js").empty(); }));
  view->stopLoading();
  // With the document already committed, the same stop is reported as a failed navigation and not
  // as a provisional one.
  EXPECT_EQ(delegate->events, (std::vector<std::string>{"commit", "fail"}));
  EXPECT_EQ(delegate->errors[0]->code(), kURLErrorCancelled);
  // Leaves a moment for a late finish or a second failure; the count must stay at the two events
  // above.
  RunLoop::main().runFor(0.05);
  EXPECT_EQ(delegate->events.size(), 2u);
}

}  // namespace
}  // namespace tvx
