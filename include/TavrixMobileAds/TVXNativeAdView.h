// The view in which the app lays out a native ad: the app places its own asset views inside,
// hands each to its setter, then sets the loaded native ad. The view then tracks the asset
// views for clicks, shows the media content in the app's media view, places the AdChoices
// content in a corner (or in the app's AdChoices view), lays the ad's overlay and watermark over
// everything, and shows the policy validator in its window when the ad's script asks.
// Main thread only (the asset view setters may be called from any thread: they move there).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TavrixMobileAds/TVXAdChoicesView.h"
#include "TavrixMobileAds/TVXExport.h"
#include "TavrixMobileAds/TVXMediaView.h"
#include "TavrixMobileAds/TVXNativeAd.h"
#include "TavrixMobileAds/TVXNativeAssetIdentifier.h"
#include "foundation/TVXEventContext.h"
#include "native_ads/TVXNativeAdViewTracker.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/LayoutConstraint.h"
#include "platform/uikit/View.h"

class TVXObserverCollection;
class TVXOverlayView;

// The corner of the AdChoices content in the native ad view (the features' position).
enum TVXAdChoicesPosition : int64_t {
  TVXAdChoicesPositionTopRightCorner = 0,
  TVXAdChoicesPositionTopLeftCorner = 1,
  TVXAdChoicesPositionBottomRightCorner = 2,
  TVXAdChoicesPositionBottomLeftCorner = 3,
};

class TVX_EXPORT TVXNativeAdView : public tvx::View, public TVXNativeAdViewOverlayProtocol, public TVXEventContextSource {
 public:
  static std::shared_ptr<TVXNativeAdView> create(const tvx::Rect& frame = tvx::Rect());
  ~TVXNativeAdView() override;

  // Binds the ad (nil unbinds): media content, tracking, AdChoices, overlay, watermark, order.
  void setNativeAd(const std::shared_ptr<TVXNativeAd>& nativeAd);
  const std::shared_ptr<TVXNativeAd>& nativeAd() const { return nativeAd_; }

  // The app's asset views, held weakly; each is registered under its asset identifier.
  void setHeadlineView(const tvx::ViewRef& view);
  void setCallToActionView(const tvx::ViewRef& view);
  void setIconView(const tvx::ViewRef& view);
  void setBodyView(const tvx::ViewRef& view);
  void setStoreView(const tvx::ViewRef& view);
  void setPriceView(const tvx::ViewRef& view);
  void setImageView(const tvx::ViewRef& view);
  void setStarRatingView(const tvx::ViewRef& view);
  void setAdvertiserView(const tvx::ViewRef& view);
  void setMediaView(const std::shared_ptr<TVXMediaView>& view);
  void setAdChoicesView(const std::shared_ptr<TVXAdChoicesView>& view);
  tvx::ViewRef headlineView() const { return headlineView_.lock(); }
  tvx::ViewRef callToActionView() const { return callToActionView_.lock(); }
  tvx::ViewRef iconView() const { return iconView_.lock(); }
  tvx::ViewRef bodyView() const { return bodyView_.lock(); }
  tvx::ViewRef storeView() const { return storeView_.lock(); }
  tvx::ViewRef priceView() const { return priceView_.lock(); }
  tvx::ViewRef imageView() const { return imageView_.lock(); }
  tvx::ViewRef starRatingView() const { return starRatingView_.lock(); }
  tvx::ViewRef advertiserView() const { return advertiserView_.lock(); }
  std::shared_ptr<TVXMediaView> mediaView() const { return mediaView_.lock(); }
  std::shared_ptr<TVXAdChoicesView> adChoicesView() const { return adChoicesView_.lock(); }

  TVXEventContextRef context() const override { return context_; }

  void layoutSubviews() override;
  void didMoveToSuperview() override;
  void didMoveToWindow() override;
  void setOverlayView(const std::shared_ptr<TVXOverlayView>& overlayView) override;

  // Internal.
  const std::shared_ptr<TVXNativeAssetViewTracker>& assetViewTracker() const { return assetViewTracker_; }
  const std::shared_ptr<TVXOverlayView>& overlayView() const { return overlayView_; }
  const tvx::ViewRef& watermarkView() const { return watermarkView_; }
  const std::shared_ptr<TVXOverlayView>& nativeValidatorView() const { return nativeValidatorView_; }
  const std::vector<std::shared_ptr<tvx::LayoutConstraint>>& adChoicesConstraints() const { return constraints_; }
  const std::vector<std::shared_ptr<tvx::LayoutConstraint>>& validatorConstraints() const { return validatorConstraints_; }
  void handleLoadPolicyValidatorWithUserInfo(const tvx::Value& userInfo);
  void handleShowValidator();
  void handleHideValidator();
  std::vector<std::shared_ptr<tvx::LayoutConstraint>> nativeAdPolicyValidatorConstraintsForParameters(const tvx::Value& parameters);

 protected:
  explicit TVXNativeAdView(const tvx::Rect& frame);

 private:
  void commonInit();
  void setAssetView(const tvx::ViewRef& view, const char* assetName, std::weak_ptr<tvx::View>* property);
  void updateMediaView();
  void updateAdChoicesView();
  void orderViews();
  void setConstraints(std::vector<std::shared_ptr<tvx::LayoutConstraint>> constraints);
  void updateWatermarkView();
  void removeOverlayConstraints();
  void setOverlayViewFillConstraints();
  void updateNativeValidatorConstraints();
  std::shared_ptr<TVXNativeAdView> self() { return std::static_pointer_cast<TVXNativeAdView>(sharedView()); }

  std::shared_ptr<TVXNativeAd> nativeAd_;
  std::weak_ptr<tvx::View> headlineView_, callToActionView_, iconView_, bodyView_, storeView_, priceView_, imageView_,
      starRatingView_, advertiserView_;
  std::weak_ptr<TVXMediaView> mediaView_;
  std::weak_ptr<TVXAdChoicesView> adChoicesView_;
  std::shared_ptr<TVXOverlayView> overlayView_;
  std::shared_ptr<TVXOverlayView> nativeValidatorView_;
  tvx::ViewRef watermarkView_;
  std::shared_ptr<TVXNativeAssetViewTracker> assetViewTracker_;
  std::vector<std::shared_ptr<tvx::LayoutConstraint>> constraints_;
  std::vector<std::shared_ptr<tvx::LayoutConstraint>> validatorConstraints_;
  std::shared_ptr<TVXObserverCollection> nativeAdViewObservers_;
  tvx::Value nativeValidatorParameters_;
  std::shared_ptr<TVXObserverCollection> nativeValidatorObservers_;
  TVXEventContextRef context_;
};
using TVXNativeAdViewRef = std::shared_ptr<TVXNativeAdView>;

// The constraints that place the view in the superview's corner for the position (0 top right,
// 1 top left, 2 bottom right, 3 bottom left); none for any other position.
std::vector<std::shared_ptr<tvx::LayoutConstraint>> TVXAdChoicesViewConstraintsFromPosition(const tvx::ViewRef& superview,
                                                                                          const tvx::ViewRef& view,
                                                                                          int64_t position);
// Brings to the front, in order, the AdChoices content (unless it sits in the app's AdChoices
// view), the overlay and the watermark.
void TVXNativeAdViewOrderSubviews(const tvx::ViewRef& nativeAdView, const tvx::ViewRef& overlayView, const tvx::ViewRef& watermarkView,
                                  const tvx::ViewRef& adChoicesContentView, bool adChoicesInPublisherView);
// A tiled, non-interactive view of the base64 image; nil for empty, undecodable or non-image text.
tvx::ViewRef TVXWatermarkViewFromNSString(const std::optional<std::string_view>& string);
