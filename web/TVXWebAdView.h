// The view that shows an HTML creative: it owns the creative's web view controller and action
// URL handler (whose message source it is), loads the creative with one completion handler,
// queues events for the creative until the page has loaded, decides which navigations the page
// may make and turns the others into actions, tells the page when the ad is shown or hidden,
// shows the test-ad label and can hold the creative's actions until the ad reaches the app.
// Main thread only, except dispatchSDKEvent and asyncEvaluateFunction (any thread); the load
// handler and every delegate call run on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/TVXAdFormatNotifications.h"
#include "foundation/TVXWebAdViewInterface.h"
#include "foundation/TVXObserverCollection.h"
#include "foundation/TVXView.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/ScrollView.h"
#include "web/TVXActionURLHandler.h"
#include "web/TVXTestLabel.h"
#include "web/TVXWebViewConfiguration.h"
#include "web/TVXWebViewController.h"

// Posted with the web ad view as sender when its web content process ends.
extern const char* const TVXNotificationAdViewWebContentProcessDidTerminate;  // "com.tavrix.ad-view.terminate.did"

// What the web ad view does with a navigation of its page: let it go on, cancel it, or hand
// it to the action URL handler (and cancel it).
enum class TVXWebAdViewNavigation { Allow, Cancel, Action };

// The view's state that the decision reads.
struct TVXWebAdViewNavigationState {
  bool pageLoading = true;        // the first load has not completed, or a load is pending
  double secondsSinceLoad = 0;    // since the last load completed
  double clickDelay = 0.15;       // force_web_view_load
  bool touched = false;
  std::string currentURL;         // the page's URL
};

// The navigation policy: no URL is cancelled and about is allowed; http(s) is allowed while
// the page loads, cancelled for a change of the fragment alone, an action for a click (a
// touch, not back-forward or reload, more than clickDelay seconds after the load) in the main
// frame, else allowed; any other scheme is an action. Any thread.
TVXWebAdViewNavigation TVXWebAdViewNavigationForRequest(const tvx::WebRequest& request, tvx::NavigationType type,
                                                        const TVXWebAdViewNavigationState& state);

class TVXWebAdView : public TVXWebAdViewInterface,
                     public TVXWebViewControllerDelegate,
                     public tvx::GestureRecognizerDelegate {
 public:
  using LoadCompletionHandler = std::function<void(const tvx::ErrorRef& error)>;
  // A navigation of the page to a scheme other than http(s) (the SDK's own `vmsg` aside) and a
  // new window leave the app only within this many seconds of a touch on the ad (platform
  // clock); otherwise they are refused with an error event, whatever click protection says.
  static constexpr double kLeaveAppTouchWindowSeconds = 5.0;

  static std::shared_ptr<TVXWebAdView> create(const tvx::Rect& frame, const TVXWebViewConfigurationRef& configuration,
                                              TVXEventContextRef context);
  // With the configuration of an empty dictionary.
  static std::shared_ptr<TVXWebAdView> create(const tvx::Rect& frame, TVXEventContextRef context);
  ~TVXWebAdView() override;

  // Each cancels the events still waiting and holds new ones until the page has loaded. The
  // handler (may be empty) runs once: nil, request error 2 (the page failed, or the SDK may not
  // use the network yet) or internal error 22 (the web content process ended).
  void loadHTMLString(const std::string& html, const std::string& baseURL, LoadCompletionHandler completionHandler);
  void loadURL(const std::string& url, LoadCompletionHandler completionHandler);

  // Queues an event for the creative with "version" and "device" under the caller's
  // parameters. Before the page has loaded at most wv_max_queued_scripts events wait; more are
  // dropped with an error event. Any thread.
  void dispatchSDKEvent(const std::string& name, const std::optional<tvx::Dictionary>& parameters) override;
  void asyncEvaluateFunction(const std::string& name, const std::optional<tvx::Value>& parameters) override;
  // Evaluates the script in the page without waiting for a result. Any thread.
  void asyncEvaluateScript(const std::string& script);
  // Sends "onAdVisibilityChanged" and, with media visibility controls, suspends media while
  // hidden.
  void visibilityChanged(bool visible) override;
  // Holds the creative's held-back actions until `ad` is attached to its public format.
  void bufferNotificationsUntilAdAvailableToDelegate(const tvx::ObjectRef& ad);

  const TVXWebViewControllerRef& webViewController() const { return webViewController_; }
  TVXWebViewControllingRef webViewControllerInterface() const override { return webViewController_; }
  // A copy of the configuration the view was built with.
  const TVXWebViewConfigurationRef& configuration() const { return configuration_; }
  bool shouldRenderTestAdLabel() const { return shouldRenderTestAdLabel_; }
  void setShouldRenderTestAdLabel(bool render) { shouldRenderTestAdLabel_ = render; }
  const std::optional<std::string>& testAdLabelText() const { return testAdLabelText_; }
  void setTestAdLabelText(std::optional<std::string> text) { testAdLabelText_ = std::move(text); }
  // Null until it is first shown.
  const std::shared_ptr<TVXTestLabel>& testAdLabel() const { return testAdLabel_; }
  // Seconds since boot when the last load completed; 0 before the first.
  double loadCompletedTimestamp() const { return loadCompletedTimestamp_; }

  // The page's content size, measured when a load completes.
  tvx::Size intrinsicContentSize() const override;
  void willMoveToWindow(const std::shared_ptr<tvx::Window>& newWindow) override;
  void layoutSubviews() override;

  // Web view controller delegate.
  void webViewControllerDidStartLoad(const TVXWebViewControllerRef&) override {}
  void webViewControllerDidFinishLoad(const TVXWebViewControllerRef& controller) override;
  void webViewControllerDidFailLoadWithError(const TVXWebViewControllerRef& controller, const tvx::ErrorRef& error) override;
  void webViewControllerWebContentProcessDidTerminate(const TVXWebViewControllerRef& controller) override;
  void webViewControllerOpenNewTabWithRequest(const TVXWebViewControllerRef& controller, const tvx::WebRequest& request) override;
  // Decides by TVXWebAdViewNavigationForRequest; actions go to the action URL handler.
  bool webViewControllerShouldStartLoadWithRequest(const TVXWebViewControllerRef& controller, const tvx::WebRequest& request,
                                                   tvx::NavigationType type) override;

  // Gesture recognizer delegate: every touch counts as the view being touched; recognition
  // alongside any other recognizer.
  bool gestureRecognizerShouldReceiveTouch(tvx::GestureRecognizer& recognizer, const tvx::Touch& touch) override;
  bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(tvx::GestureRecognizer& recognizer,
                                                                            tvx::GestureRecognizer& other) override;
  using TVXView::gestureRecognizerShouldBegin;

 protected:
  TVXWebAdView(const tvx::Rect& frame, const TVXWebViewConfigurationRef& configuration, TVXEventContextRef context);

 private:
  void setUp();
  // Cancels waiting events, holds new ones and keeps the handler; returns the handler of the
  // load it replaces.
  LoadCompletionHandler startLoad(LoadCompletionHandler completionHandler);
  void endSupersededLoad(const LoadCompletionHandler& previous);
  void loadCompletedWithError(const tvx::ErrorRef& error);
  void measureContentSize();
  void positionTestAdLabel();
  bool isPageLoading() const { return static_cast<bool>(loadCompletionHandler_); }
  // False (with an error event) unless the ad was touched within kLeaveAppTouchWindowSeconds.
  bool mayLeaveApp(const tvx::WebRequest& request, const char* what);
  std::shared_ptr<TVXWebAdView> self() { return std::static_pointer_cast<TVXWebAdView>(sharedView()); }

  LoadCompletionHandler loadCompletionHandler_;
  double loadCompletedTimestamp_ = 0;
  tvx::OperationQueueRef eventQueue_;
  bool touched_ = false;
  uint64_t lastTouchNanoseconds_ = 0;  // since boot
  std::shared_ptr<TVXActionURLHandler> actionURLHandler_;
  std::shared_ptr<TVXObserverCollection> bufferObservers_;
  std::shared_ptr<TVXTestLabel> testAdLabel_;
  bool placeholderViewEnabled_ = true;
  bool shouldRenderTestAdLabel_ = false;
  TVXWebViewControllerRef webViewController_;
  std::optional<std::string> testAdLabelText_;
  TVXWebViewConfigurationRef configuration_;
  std::shared_ptr<tvx::ScrollView> scrollView_;
  std::shared_ptr<tvx::GestureRecognizer> gestureRecognizer_;
  tvx::Size contentSize_;
};
