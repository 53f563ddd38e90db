// A web view: pages parsed from HTML whose scripts run in the platform's JavaScript engine,
// with user scripts, script message handlers, script evaluation, navigation decisions and
// load events. Pages reach nothing native beyond this bridge; they fetch only through the
// web content loader (platform URL loading), and other origins' answers only as CORS allows.
// Pages run on web-content threads, away from the main thread; a page whose script runs too
// long or that takes more than a web view's memory budget ends as a dead content process.
// Main thread only (a web view released elsewhere is destroyed on the main thread); every
// delegate call, handler and completion arrives on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/uikit/View.h"
#include "platform/webkit/WebKitTypes.h"
#include "platform/webkit/WebViewConfiguration.h"
#include "platform/webkit/WebViewDelegates.h"

namespace tvx {

// What the page's scroll view records.
struct WebScrollViewState {
  bool scrollEnabled = true;
  bool bounces = true;
  int contentInsetAdjustmentBehavior = 0;  // 0 automatic, 1 scrollable axes, 2 never, 3 always
};

// A view: the page's viewport (innerWidth, innerHeight) is its bounds size.
class WebView : public View {
 public:
  // The configuration is copied; an empty one gives a default configuration.
  static std::shared_ptr<WebView> create(const Rect& frame, std::shared_ptr<WebViewConfiguration> configuration = nullptr);
  // The same at the origin.
  static std::shared_ptr<WebView> create(double width, double height, std::shared_ptr<WebViewConfiguration> configuration = nullptr) {
    return create(Rect(0, 0, width, height), std::move(configuration));
  }
  ~WebView() override;

  // A copy of the configuration the web view was built with.
  std::shared_ptr<WebViewConfiguration> configuration() const;

  void setNavigationDelegate(std::weak_ptr<WebNavigationDelegate> delegate);
  std::shared_ptr<WebNavigationDelegate> navigationDelegate() const;
  void setUIDelegate(std::weak_ptr<WebUIDelegate> delegate);
  std::shared_ptr<WebUIDelegate> uiDelegate() const;

  // A change of the bounds size fires "resize" in the page.
  void setFrame(const Rect& frame) override;
  void setBounds(const Rect& bounds) override;
  // The viewport size: the bounds' size.
  double width() const { return bounds().size.width; }
  double height() const { return bounds().size.height; }
  void setFrameSize(double width, double height) { setFrame(Rect(frame().origin, Size{width, height})); }

  // User agent: the custom one when set (non-empty), else the default with the
  // configuration's application name appended.
  std::string customUserAgent() const;
  void setCustomUserAgent(std::string userAgent);
  std::string userAgent() const;
  static std::string defaultUserAgent();

  // Loads. Each returns at once and asks the navigation delegate first; a new load ends one in
  // flight with kURLErrorCancelled (-999). A document that cannot be made (the engine is out of
  // memory) fails with webViewDidFailNavigation. The page moves to the content thread as it is
  // (pass it with std::move and the calling thread copies nothing of it).
  void loadHTMLString(std::string html, const std::string& baseURL);
  void loadRequest(const WebRequest& request);
  void reload();
  void stopLoading();
  bool canGoBack() const;
  bool canGoForward() const;
  void goBack();
  void goForward();

  std::string URL() const;  // the main frame's document URL, empty before the first commit
  std::string title() const;
  bool isLoading() const;
  double estimatedProgress() const;  // 0.1 while provisional, 0.5 once committed, 1 when done

  // Observes "loading", "estimatedProgress", "URL", "title", "canGoBack", "canGoForward"
  // changes; the callback gets the key. Returns a token for removeObserver().
  uint64_t addObserver(std::function<void(const std::string& key)> callback);
  void removeObserver(uint64_t token);

  using EvaluationCompletion = std::function<void(const Value& result, const ErrorRef& error)>;
  // Evaluates a script in the frame (main frame when empty) after the current task. The
  // result comes as a Value (undefined as null); an exception as kWebKitErrorDomain code 4
  // with kJavaScriptExceptionMessageKey; functions and other unsupported results as code 5.
  void evaluateJavaScript(const std::string& source, EvaluationCompletion completion = nullptr,
                          const std::shared_ptr<WebFrameHandle>& frame = nullptr, ContentWorld world = ContentWorld::Page);
  // Runs `body` as the body of an async function whose parameters are the argument names,
  // resolving a returned promise. A throw or a rejection gives code 4 with the message.
  void callAsyncJavaScript(const std::string& body, const Dictionary& arguments,
                           const std::shared_ptr<WebFrameHandle>& frame, ContentWorld world,
                           EvaluationCompletion completion);
  // Calls the main frame's function at a dotted path ("a.b.f", with its holder as `this`) with
  // one argument, handed over as a value (no script text is made of it), in a timer turn 1 ms
  // from now: what `setTimeout(function(){a.b.f(argument);}, 1)` does. An exception it throws is
  // reported as the page's uncaught exceptions are; a page that has gone runs nothing.
  void callJavaScriptFunctionLater(const std::string& path, Value argument);

  // Media playback state, recorded.
  void setAllMediaPlaybackSuspended(bool suspended, std::function<void()> completion = nullptr);
  bool isMediaPlaybackSuspended() const;
  void pauseAllMediaPlayback(std::function<void()> completion = nullptr);
  void closeAllMediaPresentations(std::function<void()> completion = nullptr);

  // Recorded view switches.
  WebScrollViewState& scrollView();
  bool isInspectable() const;
  void setInspectable(bool inspectable);
  bool allowsLinkPreview() const;
  void setAllowsLinkPreview(bool allows);
  bool allowsBackForwardNavigationGestures() const;
  void setAllowsBackForwardNavigationGestures(bool allows);

  // Test hook: ends the page's content process. Its frames stop (timers, loads, handlers);
  // the navigation delegate hears webViewWebContentProcessDidTerminate once. A later load
  // starts a new process.
  void terminateWebContentProcessForTesting();
  bool isWebContentProcessTerminated() const;

  // Test hook: a page script that runs longer than this (real seconds; default 10), or than
  // its configuration's shorter scriptTimeLimit, is stopped and its page's content ends as
  // terminateWebContentProcessForTesting() ends it, as a hung page on the platform would not
  // hold the app. Any thread.
  static void setScriptTimeLimitForTesting(double seconds);

  // Test hook: the next main-frame document of any web view cannot be made, as when the engine
  // is out of memory. Any thread.
  static void failNextDocumentForTesting();

  // Test and benchmark hook: whether idle content threads make a spare realm for their next
  // main-frame document (default on; the test fixture's reset turns them on again). Turning
  // them off drops the spares there are. Any thread.
  static void setSpareRealmsForTesting(bool enabled);
  // Test hooks: waits (blocking) until every started content thread has a spare ready, false
  // after `timeoutSeconds`; the documents that took a spare so far.
  static bool waitForSpareRealmsForTesting(double timeoutSeconds = 10.0);
  static uint64_t spareRealmsTakenForTesting();
  // Test hook: waits (blocking) until every content thread has idled and collected what the
  // documents loaded so far left behind, as it does by itself once idle for a moment; false
  // after `timeoutSeconds`.
  static bool waitForIdleCollectionsForTesting(double timeoutSeconds = 10.0);

  // Bytes the JavaScript engine holds for all pages, after a full shrinking collection when
  // asked (diagnostics and benchmarks; the free memory then goes back to the system, as after
  // a content thread's idle collection). Waits for each content thread's current task.
  static size_t engineHeapBytes(bool collectGarbageFirst);

  // Benchmark hook: on a content thread, the irreducible part of a page load: a new bare
  // global (no DOM), the HTML parser's tree of `html`, and the page's inline scripts run in
  // that global (their exceptions ignored). Returns when done. Main thread.
  static void runInBareRealmForBenchmark(const std::string& html);

  // Where console output of every page goes (default: nowhere). Main thread.
  using ConsoleHandler = std::function<void(const std::string& level, const std::string& message)>;
  static void setConsoleHandler(ConsoleHandler handler);

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  explicit WebView(const Rect& frame);
  void viewportMayHaveChanged(Size old);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tvx
