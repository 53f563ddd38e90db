// A rendered native ad before the app sees it: the native member of the rendered-ad family.
// It carries the ad's type, the server-granted features, the asset data source, the per-ad
// native script context, the views the native ad view installs, the asset view tracker, and
// the click-confirmation state that the click monitors drive.
// The click-confirmation fields and the publisher flags may be used from any thread (the
// fields through the ad's own queue); view registration runs on the main thread, and the
// notifications about it arrive there.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "TavrixMobileAds/TVXNativeAdImage.h"
#include "foundation/TVXAdContent.h"
#include "foundation/TVXObserverCollection.h"
#include "native_ads/TVXNativeAdAssets.h"
#include "native_ads/TVXNativeAdFeatures.h"
#include "platform/foundation/Dispatch.h"
#include "platform/uikit/View.h"

class TVXOverlayView;
class TVXNativeAssetViewTracker;
class TVXNativeAdContext;

// The public class that wraps an internal ad of the type.
enum class TVXNativeAdPublicClass { None, NativeAd, CustomNativeAd };

class TVXInternalNativeAd : public TVXAdContent {
 public:
  // The ad type is TVXAdLoaderAdTypeNative "6" or TVXAdLoaderAdTypeCustomNative "3" (any other
  // has no public class). There is no internal ad without a type.
  static std::shared_ptr<TVXInternalNativeAd> create(TVXEventContextRef context, std::string adType,
                                                     TVXNativeAdFeaturesRef nativeAdFeatures,
                                                     std::shared_ptr<TVXRootViewControllerProvider> provider = nullptr);
  TVXInternalNativeAd(TVXEventContextRef context, std::string adType, TVXNativeAdFeaturesRef nativeAdFeatures,
                      std::shared_ptr<TVXRootViewControllerProvider> provider);
  ~TVXInternalNativeAd() override;

  // "3" or "6" for a native ad configuration ("type" "native" with that "template_id", text or
  // number); nil otherwise.
  static std::optional<std::string> adTypeFromSingleNativeAdConfiguration(const tvx::Value& adConfiguration);

  int64_t adFormat() const override { return 3; }

  const std::string& adConfigurationAdType() const { return adConfigurationAdType_; }
  const TVXNativeAdFeaturesRef& nativeAdFeatures() const { return nativeAdFeatures_; }
  TVXNativeAdPublicClass publicAdClass() const { return publicAdClass_; }

  // Set by the renderer and the native ad view.
  std::shared_ptr<TVXOverlayView> overlayView() const;
  void setOverlayView(std::shared_ptr<TVXOverlayView> view);
  std::shared_ptr<TVXNativeAssetViewTracker> assetViewTracker() const;
  void setAssetViewTracker(std::shared_ptr<TVXNativeAssetViewTracker> tracker);
  std::shared_ptr<TVXNativeAdContext> nativeAdContext() const;
  void setNativeAdContext(std::shared_ptr<TVXNativeAdContext> context);
  TVXNativeAdImageRef adChoicesIcon() const;
  void setAdChoicesIcon(TVXNativeAdImageRef icon);
  tvx::ViewRef watermarkView() const;
  void setWatermarkView(tvx::ViewRef view);
  TVXNativeAdAssetsDataSourceRef assets() const;
  void setAssets(TVXNativeAdAssetsDataSourceRef assets);

  // Publisher flags (release stores, acquire loads).
  bool viewAwareAPIUsed() const { return viewAwareAPIUsed_.load(std::memory_order_acquire); }
  void setViewAwareAPIUsed(bool used) { viewAwareAPIUsed_.store(used, std::memory_order_release); }
  bool customOnePointFiveClickImplementedByPublisher() const {
    return customOnePointFiveClickImplementedByPublisher_.load(std::memory_order_acquire);
  }
  void setCustomOnePointFiveClickImplementedByPublisher(bool implemented) {
    customOnePointFiveClickImplementedByPublisher_.store(implemented, std::memory_order_release);
  }
  bool customClickGestureEnabledByPublisher() const { return customClickGestureEnabledByPublisher_.load(std::memory_order_acquire); }
  void setCustomClickGestureEnabledByPublisher(bool enabled) {
    customClickGestureEnabledByPublisher_.store(enabled, std::memory_order_release);
  }

  // The feature and the publisher's flag.
  bool isCustomOnePointFiveClickEnabled() const;
  bool isCustomClickGestureEnabled() const;
  // The assets have mute reasons and a default mute URL.
  bool customMuteThisAdAvailable() const;

  // Click confirmation: writes are queued without waiting, reads wait for them, so a read after
  // a write from the same thread sees it.
  bool clickConfirmationRequired() const;
  void setClickConfirmationRequired(bool required);
  // Seconds since 1970; 0 is none.
  double unconfirmedClickTimestamp() const;
  void setUnconfirmedClickTimestamp(double timestamp);
  std::optional<std::string> unconfirmedClickIdentifier() const;
  void setUnconfirmedClickIdentifier(std::optional<std::string> identifier);
  // Unregisters the click-confirming view, then clears the three fields in one write.
  void resetUnconfirmedClick();
  // Now minus the unconfirmed click's time, 0 without one.
  double confirmationClickTimeInterval() const;

  // The view that confirms clicks (held weakly). A view confirms for the latest ad to register
  // it. Both run on the main thread (at once when called there).
  void registerClickConfirmingView(const tvx::ViewRef& view);
  void unregisterClickConfirmingView();
  // Main thread.
  tvx::ViewRef clickConfirmingView() const;
  // Another ad registered the current click-confirming view: this ad lets it go. Main thread.
  void handleAssociatedNativeAd(const tvx::Notification& notification);

 private:
  struct ClickConfirmation {
    bool required = false;
    double timestamp = 0;
    std::optional<std::string> identifier;
  };
  void registerOnMainThread(const tvx::ViewRef& view);
  void unregisterOnMainThread();

  const std::string adConfigurationAdType_;
  const TVXNativeAdPublicClass publicAdClass_;
  const TVXNativeAdFeaturesRef nativeAdFeatures_;
  // Serial: its writes run in order and a synchronous read waits for those queued before it.
  const tvx::DispatchQueueRef queue_;
  std::shared_ptr<ClickConfirmation> clickConfirmation_ = std::make_shared<ClickConfirmation>();

  std::atomic<bool> viewAwareAPIUsed_{false};
  std::atomic<bool> customOnePointFiveClickImplementedByPublisher_{false};
  std::atomic<bool> customClickGestureEnabledByPublisher_{false};

  mutable std::mutex mutex_;
  std::shared_ptr<TVXOverlayView> overlayView_;
  std::shared_ptr<TVXNativeAssetViewTracker> assetViewTracker_;
  std::shared_ptr<TVXNativeAdContext> nativeAdContext_;
  TVXNativeAdImageRef adChoicesIcon_;
  tvx::ViewRef watermarkView_;
  TVXNativeAdAssetsDataSourceRef assets_;

  // Main thread.
  std::weak_ptr<tvx::View> clickConfirmingView_;
  std::shared_ptr<TVXObserverCollection> clickConfirmingViewObservers_;
};
using TVXInternalNativeAdRef = std::shared_ptr<TVXInternalNativeAd>;
