/*
 * Answers the app's questions about an ad's media by passing them to an internal content object,
 * with false, 0 or null when there is none. The content and the public video controller bound to
 * it are replaced together under the mutex. The media getters copy the content pointer under that
 * mutex and call the content after unlocking, so it stays alive for the call even if it is
 * replaced meanwhile.
 */
#include "TavrixMobileAds/TVXMediaContent.h"

#include "TavrixMobileAds/TVXNativeAdImage.h"
#include "foundation/TVXReporting.h"
#include "native/TVXAdVideoController.h"
#include "native/TVXVideoControllerState.h"
#include "native_ads/TVXInternalNativeAd.h"
#include "native_ads/TVXMediaContentDisplaying.h"

std::shared_ptr<TVXMediaContent> TVXMediaContent::create() { return std::make_shared<TVXMediaContent>(); }

std::shared_ptr<TVXMediaContentDisplaying> TVXMediaContent::internalMediaContent() const {
  std::lock_guard lock(mutex_);
  return internalMediaContent_;
}

// Makes a new public controller for each content, so one fetched earlier is no longer the current
// one. Null content also gets a controller, bound to null. Binding comes before the swap, so
// videoController() does not hand out the new controller unbound.
void TVXMediaContent::setInternalMediaContent(std::shared_ptr<TVXMediaContentDisplaying> content) {
  auto controller = TVXVideoController::create();
  tvx::VideoControllerState::bind(controller, content ? content->videoController() : nullptr);
  std::lock_guard lock(mutex_);
  internalMediaContent_ = std::move(content);
  videoController_ = std::move(controller);
}

std::shared_ptr<TVXVideoController> TVXMediaContent::videoController() const {
  std::lock_guard lock(mutex_);
  return videoController_;
}

bool TVXMediaContent::hasVideoContent() const {
  TVXLogPublicAPIUsage("-[TVXMediaContent hasVideoContent]", nullptr);
  auto content = internalMediaContent();
  // Asks the content's own controller, not the public one kept in videoController_.
  auto controller = content ? content->videoController() : nullptr;
  return controller && controller->hasVideoContent();
}

double TVXMediaContent::aspectRatio() const {
  TVXLogPublicAPIUsage("-[TVXMediaContent aspectRatio]", nullptr);
  auto content = internalMediaContent();
  return content ? content->aspectRatio() : 0;
}

double TVXMediaContent::duration() const {
  TVXLogPublicAPIUsage("-[TVXMediaContent duration]", nullptr);
  auto content = internalMediaContent();
  return content ? content->duration() : 0;
}

double TVXMediaContent::currentTime() const {
  TVXLogPublicAPIUsage("-[TVXMediaContent currentTime]", nullptr);
  auto content = internalMediaContent();
  return content ? content->currentTime() : 0;
}

tvx::ImageRef TVXMediaContent::mainImage() const {
  TVXLogPublicAPIUsage("-[TVXMediaContent mainImage]", nullptr);
  auto content = internalMediaContent();
  auto image = content ? content->mainImage() : nullptr;
  return image ? image->image() : nullptr;
}

void TVXMediaContent::setMainImage(const tvx::ImageRef& image) {
  TVXLogPublicAPIUsage("-[TVXMediaContent setMainImage:]", nullptr);
  auto content = internalMediaContent();
  if (!content) return;
  // A null image is passed on as null, not wrapped; without content the call has no effect.
  content->setMainImage(image ? std::make_shared<TVXNativeAdImage>(image) : nullptr);
}

std::shared_ptr<TVXInternalNativeAd> TVXMediaContent::internalCustomNativeAd() const {
  std::lock_guard lock(mutex_);
  // Held weakly, so this is null once the ad is destroyed.
  return internalCustomNativeAd_.lock();
}

void TVXMediaContent::setInternalCustomNativeAd(const std::shared_ptr<TVXInternalNativeAd>& ad) {
  std::lock_guard lock(mutex_);
  internalCustomNativeAd_ = ad;
}
