// The media content of an SDK native ad made from an adapter's native ad. With video (the ad
// answers hasVideoContent with YES) it shows the adapter's media view and reads the video facts
// from the ad; otherwise an image view of the main image. Holds the ad weakly.
// mediaView and setMainImage on the main thread (setMainImage from elsewhere updates the image
// view from the main queue); the other members any thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "TavrixMobileAds/TVXMediationAd.h"
#include "TavrixMobileAds/TVXNativeAdImage.h"
#include "native_ads/TVXMediaContentDisplaying.h"
#include "platform/foundation/Object.h"
#include "platform/uikit/ImageView.h"

class TVXMediatedMediaContent : public tvx::Object, public TVXMediaContentDisplaying {
 public:
  TVXMediatedMediaContent(const std::shared_ptr<TVXMediatedUnifiedNativeAd>& mediatedNativeAd,
                          std::shared_ptr<TVXNativeAdImage> mainImage);

  // Video: the ad's media view (nil when it has none); else the image view, made once, with
  // the main image's picture, scaled to fit.
  tvx::ViewRef mediaView() override;
  // Made once; its hasVideoContent follows the ad's on every call.
  std::shared_ptr<TVXAdVideoController> videoController() const override;
  tvx::Size intrinsicContentSize() const override;
  // Video: the ad's mediaContentAspectRatio (0 when it has none); else the main image's.
  double aspectRatio() const override;
  // The ad's value when it answers and it is a valid time (finite, not negative); else 0.
  double duration() const override;
  double currentTime() const override;
  std::shared_ptr<TVXNativeAdImage> mainImage() const override;
  // Also updates the aspect ratio and the image view's picture when the view exists.
  void setMainImage(std::shared_ptr<TVXNativeAdImage> image) override;

 private:
  std::shared_ptr<TVXMediatedUnifiedNativeAd> ad() const { return mediatedNativeAd_.lock(); }
  bool hasVideo(const std::shared_ptr<TVXMediatedUnifiedNativeAd>& ad) const;

  const std::weak_ptr<TVXMediatedUnifiedNativeAd> mediatedNativeAd_;
  mutable std::mutex mutex_;
  std::shared_ptr<TVXNativeAdImage> mainImage_;
  std::atomic<double> mainImageAspectRatio_{0};
  mutable std::shared_ptr<TVXAdVideoController> videoController_;
  // Main thread.
  std::shared_ptr<tvx::ImageView> mainImageView_;
};
