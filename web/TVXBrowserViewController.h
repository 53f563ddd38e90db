// The in-app browser: a full-screen controller that shows an ad's landing page in a web view
// between a header (Done, Refresh or Stop, the page's host, progress) and a footer (Back,
// Forward, Share). It loads only about, http and https pages; with iab_handle_clicks on, links
// of other schemes and new windows leave the app as the ad's click (with "sc" true), and with
// it off they are refused. `vmsg` URLs of its pages become actions sent from the browser, except
// the preference actions, which landing pages may not ask for. It is presented and dismissed
// as a TVXPresenting presenter. Main thread only; openURL opens on a later turn of the main
// queue.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/TVXAdContent.h"
#include "foundation/TVXPresenting.h"
#include "platform/foundation/URL.h"
#include "platform/uikit/InterfaceOrientation.h"
#include "platform/uikit/ViewController.h"
#include "web/TVXActionURLHandler.h"
#include "web/TVXBrowserView.h"
#include "web/TVXWebViewController.h"

// What the browser does with a navigation to `urlString`: a `vmsg` action, load it here,
// open it outside the app, or refuse it. `handleClicks` is iab_handle_clicks. Any thread.
enum class TVXBrowserNavigation { Action, Load, OpenOutside, Refuse };
TVXBrowserNavigation TVXBrowserNavigationForURL(std::string_view urlString, bool handleClicks);

class TVXBrowserViewController : public tvx::ViewController,
                                 public TVXPresenting,
                                 public TVXWebViewControllerDelegate {
 public:
  static std::shared_ptr<TVXBrowserViewController> create(const std::shared_ptr<TVXAdContent>& ad,
                                                          tvx::InterfaceOrientationMask supportedInterfaceOrientations);
  ~TVXBrowserViewController() override;

  // Loads the URL (nothing for nil); a referring URL is sent as the Referer, its host alone.
  void loadURLReferringURL(const std::optional<tvx::URL>& url, const std::optional<tvx::URL>& referringURL);
  // Opens the URL outside the app as the ad's click, on a later turn of the main queue, unless
  // the ad is gone by then.
  void openURL(const tvx::URL& url);
  void refreshHeader();
  void updateProgressBar();
  void setWebViewUserInterfaceHandlers();

  const TVXWebViewControllerRef& webViewController() const { return webViewController_; }
  // Loads the view when needed.
  std::shared_ptr<TVXBrowserView> browserView();

  // The platform's view controller.
  void loadView() override;
  void viewDidLoad() override;
  void viewDidDisappear(bool animated) override;
  bool prefersStatusBarHidden() const override { return true; }
  bool shouldAutorotate() const override { return true; }
  tvx::InterfaceOrientationMask supportedInterfaceOrientations() const override { return supportedInterfaceOrientations_; }

  // TVXPresenting.
  TVXEventContextRef context() const override { return context_; }
  bool canPresentFromViewController(const tvx::ViewControllerRef&, tvx::ErrorRef*) override { return true; }
  // True unless the browser shows an alert.
  bool shouldDismissOnApplicationEnteringForeground() override;
  void presentFromViewController(const tvx::ViewControllerRef& controller, std::function<void()> completion) override;
  void relinquishScreenWithCompletion(std::function<void()> completion) override;
  std::shared_ptr<tvx::WindowScene> windowScene() override;

  // TVXWebViewControllerDelegate.
  void webViewControllerDidStartLoad(const TVXWebViewControllerRef& controller) override;
  void webViewControllerDidFinishLoad(const TVXWebViewControllerRef& controller) override;
  void webViewControllerDidFailLoadWithError(const TVXWebViewControllerRef& controller, const tvx::ErrorRef& error) override;
  void webViewControllerWebContentProcessDidTerminate(const TVXWebViewControllerRef& controller) override;
  void webViewControllerOpenNewTabWithRequest(const TVXWebViewControllerRef& controller, const tvx::WebRequest& request) override;
  bool webViewControllerShouldStartLoadWithRequest(const TVXWebViewControllerRef& controller, const tvx::WebRequest& request,
                                                   tvx::NavigationType type) override;

  std::string description() const override { return "<TVXBrowserViewController>"; }

 private:
  TVXBrowserViewController(const std::shared_ptr<TVXAdContent>& ad, tvx::InterfaceOrientationMask mask);
  void setUp();
  void observeWebView();
  void handleLandingPageAction(const tvx::WebRequest& request);
  void share();

  std::weak_ptr<TVXAdContent> ad_;
  std::shared_ptr<TVXActionURLHandler> actionURLHandler_;
  TVXEventContextRef context_;
  std::shared_ptr<TVXBrowserView> browserView_;
  TVXWebViewControllerRef webViewController_;
  tvx::InterfaceOrientationMask supportedInterfaceOrientations_;
  uint64_t webViewObserver_ = 0;
};
