// The view of a search banner: one web view that loads the hosted search page for a search
// request, grows to the height the page reports through its `vmsg` messages, and hands the
// links the user taps to its delegate as landing pages. Main thread only; delegate calls arrive
// on the main thread (the failures of loadRequest() always in a later turn of the main queue).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "TavrixMobileAds/TVXRequest.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/View.h"
#include "web/TVXWebViewController.h"

class TVXDynamicHeightSearchBannerView;
class TVXGestureRecognizer;

// What the owner of a search view hears, all required.
class TVXDynamicHeightSearchBannerViewDelegate {
 public:
  virtual ~TVXDynamicHeightSearchBannerViewDelegate() = default;
  virtual void bannerViewDidReceiveAd(TVXDynamicHeightSearchBannerView& view) = 0;
  virtual void bannerViewDidUpdateDesiredContentSize(TVXDynamicHeightSearchBannerView& view, tvx::Size size) = 0;
  virtual void bannerViewDidFailToReceiveAdWithError(TVXDynamicHeightSearchBannerView& view, const tvx::ErrorRef& error) = 0;
  virtual void bannerViewDidReceiveLandingPageURL(TVXDynamicHeightSearchBannerView& view, const tvx::URL& url) = 0;
};

enum class TVXSearchAdState : long { Created = 0, Loading = 1, ShowingAds = 2, Failed = 3 };

class TVXDynamicHeightSearchBannerView : public tvx::View,
                                         public TVXWebViewControllerDelegate,
                                         public tvx::GestureRecognizerDelegate {
 public:
  static std::shared_ptr<TVXDynamicHeightSearchBannerView> create(const tvx::Rect& frame);
  ~TVXDynamicHeightSearchBannerView() override;

  const TVXWebViewControllerRef& adWebView() const { return adWebView_; }
  TVXSearchAdState adState() const { return adState_; }
  const std::optional<std::string>& adUnitID() const { return adUnitID_; }
  void setAdUnitID(std::optional<std::string> adUnitID) { adUnitID_ = std::move(adUnitID); }
  void setDelegate(std::weak_ptr<TVXDynamicHeightSearchBannerViewDelegate> delegate) { delegate_ = std::move(delegate); }

  // Only a TVXDynamicHeightSearchRequest loads; child-directed treatment and other requests
  // fail with request error 12.
  void loadRequest(const std::shared_ptr<TVXRequest>& request);
  // The web view's bounds size.
  tvx::Size currentAdSize() const;
  // Keeps the web view at the new width and its current height.
  void setFrame(const tvx::Rect& frame) override;

  // TVXWebViewControllerDelegate.
  void webViewControllerDidStartLoad(const TVXWebViewControllerRef&) override {}
  void webViewControllerDidFinishLoad(const TVXWebViewControllerRef&) override {}
  void webViewControllerDidFailLoadWithError(const TVXWebViewControllerRef& controller, const tvx::ErrorRef& error) override;
  void webViewControllerWebContentProcessDidTerminate(const TVXWebViewControllerRef&) override {}
  void webViewControllerOpenNewTabWithRequest(const TVXWebViewControllerRef& controller, const tvx::WebRequest& request) override;
  bool webViewControllerShouldStartLoadWithRequest(const TVXWebViewControllerRef& controller, const tvx::WebRequest& request,
                                                   tvx::NavigationType type) override;

  // Simultaneous with the SDK's touch recorder only.
  bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(tvx::GestureRecognizer& recognizer,
                                                                           tvx::GestureRecognizer& other) override;

 protected:
  explicit TVXDynamicHeightSearchBannerView(const tvx::Rect& frame);

 private:
  void setUp();
  void adResized(double height);
  void failWithError(const tvx::ErrorRef& error);
  void failLaterWithMessage(const char* format);
  void handleUserDidTapAdDestinationURL(const tvx::URL& url);
  void setWebViewHeight(double height);
  std::shared_ptr<TVXDynamicHeightSearchBannerViewDelegate> delegate() const { return delegate_.lock(); }

  TVXWebViewControllerRef adWebView_;
  std::shared_ptr<TVXGestureRecognizer> gestureRecognizer_;
  TVXSearchAdState adState_ = TVXSearchAdState::Created;
  std::optional<std::string> adUnitID_;
  std::weak_ptr<TVXDynamicHeightSearchBannerViewDelegate> delegate_;
};

namespace tvx {

// A message of the search page, told by the navigation's URL string.
struct SearchPageMessage {
  enum class Kind { AdResized, NoAdLoaded, ScriptLoadFailed, OtherMessage, NotAMessage };
  Kind kind = Kind::NotAMessage;
  // AdResized only: the "height" parameter, finite and at least 0 (anything else counts as 0).
  double height = 0;
};
// "vmsg://" and the names are matched ignoring case.
SearchPageMessage searchPageMessageForURLString(std::string_view urlString);

}  // namespace tvx
