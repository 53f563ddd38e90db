// A transparent web overlay that a native ad's script context drives: the script has it load
// HTML, show and hide; the overlay's page answers through `vmsg` actions (hide, messages for
// the script), and the overlay tells the script when a page has loaded. Created hidden and
// without a page. The HTML's base URL is used only when it is http, https or about:blank, and
// the page may not navigate its main frame away from the document the overlay loaded (such
// navigations go to the system opener instead), so no other page can speak for the overlay.
// Main thread only; notifications are posted and observed on the main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/TVXEventContext.h"
#include "foundation/TVXObserverCollection.h"
#include "measurement/TVXMeasurementNotifications.h"
#include "platform/uikit/View.h"
#include "web/TVXActionURLHandler.h"
#include "web/TVXWebViewController.h"

class TVXNativeAdContext;

// From the script context: load HTML ({"parameters": {"overlayHtml", "baseUrl", "id"}}), show,
// hide.
inline constexpr char TVXNotificationNativeJSLoadOverlayWebView[] = "com.tavrix.ad.action.received.loadHtml";
inline constexpr char TVXNotificationNativeJSShowOverlayView[] = "com.tavrix.ad.action.received.showOverlay";
// From the script context or the overlay's page.
inline constexpr char TVXNotificationOverlayHideOverlayView[] = "com.tavrix.ad.action.received.hideOverlay";
// From the overlay's page.
inline constexpr char TVXNotificationOverlayHideValidator[] = "com.tavrix.ad.action.received.hideValidatorOverlay";
inline constexpr char TVXNotificationOverlayWebViewSendMessageToNativeJS[] = "com.tavrix.ad.action.received.sendMessageToSdk";
// The overlay (sender) posts TVXNotificationOverlayViewVisible before it is shown and
// TVXNotificationOverlayViewHidden before it is hidden.

class TVXOverlayView : public tvx::View, public TVXEventContextSource, public TVXWebViewControllerDelegate {
 public:
  // The script context is held weakly; without one the overlay observes nothing. A page that
  // has loaded is reported to the script with the message type ("htmlLoaded" by default).
  static std::shared_ptr<TVXOverlayView> create(TVXEventContextRef context, const std::shared_ptr<TVXNativeAdContext>& nativeAdContext,
                                                std::string messageType = "htmlLoaded");
  ~TVXOverlayView() override;

  TVXEventContextRef context() const override { return context_; }

  // Always on a fresh page; keeps the user info's "parameters" for the load's completion.
  void loadOverlayWebViewWithRequest(const tvx::WebRequest& request, const tvx::Value& userInfo);

  void handleLoadOverlayWebViewWithUserInfo(const tvx::Value& userInfo);
  void handleShowOverlayView();
  void handleHideOverlayView();
  void handleSendMessageToNativeJSWithUserInfo(const tvx::Value& userInfo);

  const TVXWebViewControllerRef& overlayWebViewController() const { return overlayWebViewController_; }
  const std::optional<std::string>& overlayIdentifier() const { return overlayIdentifier_; }
  const tvx::Value& loadOverlayUserInfo() const { return loadOverlayUserInfo_; }
  const std::string& HTMLLoadedMessageType() const { return HTMLLoadedMessageType_; }

  // Web view controller delegate.
  void webViewControllerDidStartLoad(const TVXWebViewControllerRef&) override {}
  void webViewControllerDidFinishLoad(const TVXWebViewControllerRef& controller) override;
  void webViewControllerDidFailLoadWithError(const TVXWebViewControllerRef& controller, const tvx::ErrorRef& error) override;
  void webViewControllerWebContentProcessDidTerminate(const TVXWebViewControllerRef& controller) override;
  void webViewControllerOpenNewTabWithRequest(const TVXWebViewControllerRef& controller, const tvx::WebRequest& request) override;
  // `vmsg` requests become actions of the overlay; a main-frame navigation is allowed only to
  // the document the overlay loaded (a change of fragment included), and the others of the web
  // go to the system opener; sub-frames load as they ask.
  bool webViewControllerShouldStartLoadWithRequest(const TVXWebViewControllerRef& controller, const tvx::WebRequest& request,
                                                   tvx::NavigationType type) override;

 protected:
  TVXOverlayView(TVXEventContextRef context, const std::shared_ptr<TVXNativeAdContext>& nativeAdContext, std::string messageType);

 private:
  void observeNativeAdContext();
  void addOverlaySubview();
  void removeOverlaySubview();
  void webViewDidFailWithError(const tvx::ErrorRef& error);
  void sendToNativeAdContext(const tvx::Value& parameters);
  std::shared_ptr<TVXOverlayView> self() { return std::static_pointer_cast<TVXOverlayView>(sharedView()); }

  std::weak_ptr<TVXNativeAdContext> nativeAdContext_;
  std::shared_ptr<TVXObserverCollection> nativeAdContextObservers_;
  std::shared_ptr<TVXObserverCollection> overlayViewObservers_;
  TVXWebViewControllerRef overlayWebViewController_;
  tvx::Value loadOverlayUserInfo_;
  std::optional<std::string> overlayIdentifier_;
  const TVXEventContextRef context_;
  std::shared_ptr<TVXActionURLHandler> actionURLHandler_;
  std::string HTMLLoadedMessageType_;
  // The document the overlay itself loaded last: the only one its main frame may show.
  std::optional<tvx::URL> documentURL_;
};
