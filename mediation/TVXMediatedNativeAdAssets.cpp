/*
 * Forwards asset requests to the adapter's ad and keeps no copies, so a changed headline is seen
 * on the next call. Without a mediated ad the getters give an empty result. The media content is
 * the exception to asking anew: it is built once under the mutex and then handed out again.
 */
#include "mediation/TVXMediatedNativeAdAssets.h"

#include "mediation/TVXMediatedMediaContent.h"

TVXMediatedNativeAdAssets::TVXMediatedNativeAdAssets(std::shared_ptr<TVXMediatedUnifiedNativeAd> mediatedNativeAd)
    : mediatedNativeAd_(std::move(mediatedNativeAd)) {}

std::optional<std::string> TVXMediatedNativeAdAssets::headline() const {
  return mediatedNativeAd_ ? mediatedNativeAd_->headline() : std::nullopt;
}

std::optional<std::string> TVXMediatedNativeAdAssets::callToAction() const {
  return mediatedNativeAd_ ? mediatedNativeAd_->callToAction() : std::nullopt;
}

TVXNativeAdImageRef TVXMediatedNativeAdAssets::icon() const { return mediatedNativeAd_ ? mediatedNativeAd_->icon() : nullptr; }

std::optional<std::string> TVXMediatedNativeAdAssets::body() const {
  return mediatedNativeAd_ ? mediatedNativeAd_->body() : std::nullopt;
}

// Without a mediated ad there is no list at all; an ad without images gives a list that is present
// but empty.
std::optional<std::vector<TVXNativeAdImageRef>> TVXMediatedNativeAdAssets::images() const {
  if (!mediatedNativeAd_) return std::nullopt;
  return mediatedNativeAd_->images();
}

std::optional<tvx::DecimalNumber> TVXMediatedNativeAdAssets::starRating() const {
  return mediatedNativeAd_ ? mediatedNativeAd_->starRating() : std::nullopt;
}

std::optional<std::string> TVXMediatedNativeAdAssets::store() const {
  return mediatedNativeAd_ ? mediatedNativeAd_->store() : std::nullopt;
}

std::optional<std::string> TVXMediatedNativeAdAssets::price() const {
  return mediatedNativeAd_ ? mediatedNativeAd_->price() : std::nullopt;
}

std::optional<std::string> TVXMediatedNativeAdAssets::advertiser() const {
  return mediatedNativeAd_ ? mediatedNativeAd_->advertiser() : std::nullopt;
}

// This getter is optional for adapters, so the ad is first asked whether it answers; one that does
// not yields null even if it holds a view.
tvx::ViewRef TVXMediatedNativeAdAssets::adChoicesView() const {
  if (!mediatedNativeAd_ || !mediatedNativeAd_->respondsToSelector("adChoicesView")) return nullptr;
  return mediatedNativeAd_->adChoicesView();
}

std::optional<tvx::Dictionary> TVXMediatedNativeAdAssets::extraAssets() const {
  return mediatedNativeAd_ ? mediatedNativeAd_->extraAssets() : std::nullopt;
}

// The first image is picked on the first call only: from a 40x20 and a 10x10 image the content
// keeps the 40x20 one, and later changes to the ad's list do not reach it. The adapter's images()
// runs with the mutex held, so it must not call back into mediaContent(), as std::mutex is not
// recursive.
TVXMediaContentDisplayingRef TVXMediatedNativeAdAssets::mediaContent() const {
  std::lock_guard lock(mutex_);
  if (!mediaContent_) {
    std::shared_ptr<TVXNativeAdImage> first;
    if (mediatedNativeAd_) {
      auto all = mediatedNativeAd_->images();
      if (!all.empty()) first = all.front();
    }
    mediaContent_ = std::make_shared<TVXMediatedMediaContent>(mediatedNativeAd_, std::move(first));
  }
  return mediaContent_;
}
