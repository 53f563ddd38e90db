/*
 * Answers questions about an ad's media from one of two sources: the adapter's ad when it reports
 * video, otherwise the stored main image. The source is chosen anew on each call, after the weak
 * reference has been locked, so an ad that has gone away falls back to the image. The mutex guards
 * the image and the video controller, the image's aspect ratio is atomic, and the image view
 * belongs to the main thread.
 */
#include "mediation/TVXMediatedMediaContent.h"

#include <cmath>

#include "native/TVXAdVideoController.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/ThreadChecks.h"

namespace {

// NaN and both infinities fail isfinite, and -1 fails the comparison; 0 and 12.5 pass.
bool isValidTimeInterval(double interval) { return std::isfinite(interval) && interval >= 0; }

double aspectRatioOf(const std::shared_ptr<TVXNativeAdImage>& image) { return image ? image->aspectRatio() : 0; }

}  // namespace

// The ratio is read from the member, as the parameter has been moved from by then. This relies on
// mainImage_ being declared before mainImageAspectRatio_.
TVXMediatedMediaContent::TVXMediatedMediaContent(const std::shared_ptr<TVXMediatedUnifiedNativeAd>& mediatedNativeAd,
                                                 std::shared_ptr<TVXNativeAdImage> mainImage)
    : mediatedNativeAd_(mediatedNativeAd), mainImage_(std::move(mainImage)), mainImageAspectRatio_(aspectRatioOf(mainImage_)) {}

// The optional method is called only after the ad says it answers it; a null or silent ad counts
// as having no video.
bool TVXMediatedMediaContent::hasVideo(const std::shared_ptr<TVXMediatedUnifiedNativeAd>& ad) const {
  return ad && ad->respondsToSelector("hasVideoContent") && ad->hasVideoContent();
}

tvx::ViewRef TVXMediatedMediaContent::mediaView() {
  TVX_CHECK_MAIN_THREAD();
  auto mediated = ad();
  if (hasVideo(mediated)) return mediated->respondsToSelector("mediaView") ? mediated->mediaView() : nullptr;
  // The current main image is read at creation, so one set before the view existed is shown too.
  if (!mainImageView_) {
    auto image = mainImage();
    mainImageView_ = tvx::ImageView::create(image ? image->image() : nullptr);
    mainImageView_->setContentMode(tvx::ImageView::ContentMode::ScaleAspectFit);
  }
  return mainImageView_;
}

std::shared_ptr<TVXAdVideoController> TVXMediatedMediaContent::videoController() const {
  std::shared_ptr<TVXAdVideoController> controller;
  {
    // Created under the lock so that two threads get the same controller. The adapter's ad is
    // asked after the lock is released.
    std::lock_guard lock(mutex_);
    if (!videoController_) videoController_ = std::make_shared<TVXAdVideoController>();
    controller = videoController_;
  }
  auto mediated = ad();
  // When the ad is gone or does not answer, the controller keeps the value it had.
  if (mediated && mediated->respondsToSelector("hasVideoContent")) controller->setHasVideoContent(mediated->hasVideoContent());
  return controller;
}

tvx::Size TVXMediatedMediaContent::intrinsicContentSize() const {
  auto mediated = ad();
  if (hasVideo(mediated)) {
    auto view = mediated->respondsToSelector("mediaView") ? mediated->mediaView() : nullptr;
    return view ? view->intrinsicContentSize() : tvx::Size{};
  }
  // What the image view of the main image measures.
  auto image = mainImage();
  // Measures the picture itself and does not go through mediaView(), which may only be called on
  // the main thread.
  auto picture = image ? image->image() : nullptr;
  return picture ? picture->size() : tvx::Size{};
}

double TVXMediatedMediaContent::aspectRatio() const {
  auto mediated = ad();
  if (hasVideo(mediated)) {
    return mediated->respondsToSelector("mediaContentAspectRatio") ? mediated->mediaContentAspectRatio() : 0;
  }
  return mainImageAspectRatio_.load();
}

double TVXMediatedMediaContent::duration() const {
  auto mediated = ad();
  if (!mediated || !mediated->respondsToSelector("duration")) return 0;
  double value = mediated->duration();
  return isValidTimeInterval(value) ? value : 0;
}

double TVXMediatedMediaContent::currentTime() const {
  auto mediated = ad();
  if (!mediated || !mediated->respondsToSelector("currentTime")) return 0;
  double value = mediated->currentTime();
  return isValidTimeInterval(value) ? value : 0;
}

std::shared_ptr<TVXNativeAdImage> TVXMediatedMediaContent::mainImage() const {
  std::lock_guard lock(mutex_);
  return mainImage_;
}

void TVXMediatedMediaContent::setMainImage(std::shared_ptr<TVXNativeAdImage> image) {
  {
    std::lock_guard lock(mutex_);
    mainImage_ = image;
  }
  mainImageAspectRatio_.store(aspectRatioOf(image));
  auto picture = image ? image->image() : nullptr;
  // On the main thread the view changes before this returns. Elsewhere the change is queued, and
  // the weak reference lets the content be destroyed while the update is pending.
  if (tvx::isMainThread()) {
    if (mainImageView_) mainImageView_->setImage(picture);
    return;
  }
  std::weak_ptr<TVXMediatedMediaContent> weak = tvx::weakFrom(this);
  tvx::DispatchQueue::main()->async([weak, picture] {
    if (auto self = weak.lock(); self && self->mainImageView_) self->mainImageView_->setImage(picture);
  });
}
