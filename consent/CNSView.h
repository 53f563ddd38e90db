// The consent form's view: hosts the form page in a web view and is the only bridge between
// page and SDK. Native code calls the page's "CNS_" functions; the page sends "consent://"
// actions by navigating, which the view cancels and performs. Until the view enters a window
// the web view is parked in CNSPlaceholderView() inside the main window, so the page loads and
// runs before it is shown.
// Main thread; the entry points that may be called elsewhere queue their work on the main queue.
// Load and dismiss completions run on the main queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/URL.h"
#include "platform/uikit/View.h"
#include "platform/webkit/WebView.h"

class CNSView : public tvx::View, public tvx::WebNavigationDelegate {
 public:
  using Completion = std::function<void(const tvx::ErrorRef& error)>;

  static std::shared_ptr<CNSView> create(const tvx::Rect& frame);
  explicit CNSView(const tvx::Rect& frame);
  ~CNSView() override;

  // Loads the page; the handler gets an error or none, once, on the main queue.
  void loadHTMLFormBaseURLCompletionHandler(const std::string& html, const std::optional<tvx::URL>& baseURL,
                                            Completion completionHandler);
  // Sends the app assets and the transparency status (just before presentation).
  void updateFormState();
  void notifyFormPresented();

  // Runs once when the page dismisses the form (or the page can no longer run).
  const Completion& dismissCompletion() const { return dismissCompletion_; }
  void setDismissCompletion(Completion completion) { dismissCompletion_ = std::move(completion); }

  const std::shared_ptr<tvx::WebView>& webView() const { return webView_; }

  // View.
  void layoutSubviews() override;
  void willMoveToWindow(const std::shared_ptr<tvx::Window>& newWindow) override;

  // Navigation delegate.
  void webViewDecidePolicyForNavigationAction(const tvx::WebViewRef& webView, const tvx::NavigationAction& action,
                                              std::function<void(tvx::NavigationActionPolicy)> decisionHandler) override;
  void webViewDidFailNavigation(const tvx::WebViewRef& webView, const tvx::ErrorRef& error) override;
  void webViewDidFailProvisionalNavigation(const tvx::WebViewRef& webView, const tvx::ErrorRef& error) override;
  void webViewWebContentProcessDidTerminate(const tvx::WebViewRef& webView) override;

 private:
  void setUp();
  // Queues a call of the completion in `slot` on the main queue; it is cleared and runs once.
  void runOnceOnMainQueue(Completion CNSView::*slot, const tvx::ErrorRef& error);
  void loadCompletedWithError(const tvx::ErrorRef& error);
  void dismissWithStatusString(const std::optional<std::string>& status);
  void dismissWithError(const tvx::ErrorRef& error);
  void performAction(const std::string& action, const std::optional<tvx::Dictionary>& args);
  bool isFormMainFrame(const tvx::NavigationAction& action) const;
  void showBrowser(const tvx::URL& url);
  void configureAppAssets();
  void registerForegroundObservers();
  void updateAuthorizationStatusWithReason(int64_t reason);
  void requestIDFAConsent();
  void callPageFunction(const std::string& name, const std::optional<tvx::Value>& argument);

  std::shared_ptr<tvx::WebView> webView_;
  Completion loadCompletionHandler_;
  std::optional<std::vector<tvx::NotificationObserverTokenRef>> foregroundObservers_;
  Completion dismissCompletion_;
  std::string formOrigin_;
};

// The error of a status text: none for a non-empty text that does not begin with "error"
// (any case); code 5 "No information." for an absent or empty text; code 5 with the text
// when it begins with "error".
namespace tvx {
tvx::ErrorRef cnsErrorForStatusString(const std::optional<std::string>& status);
}  // namespace tvx
// The URL's query items (name to value; items without a value skipped, later names win).
tvx::Dictionary CNSQueryParametersFromURL(const std::optional<tvx::URL>& url);
// The app icon as "data:image/png;base64,..." (empty when there is none); computed once.
std::string CNSIconDataURIString();
