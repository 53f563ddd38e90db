// The assets of an SDK native ad made from an adapter's native ad: every getter asks the
// mediated ad anew (optional ones only when it answers them); attribution, custom assets and
// the mute-this-ad assets are never present. The media content is made on first use and kept.
// Holds the mediated ad strongly, so the SDK native ad keeps it alive. Any thread.
#pragma once

#include <memory>
#include <mutex>

#include "TavrixMobileAds/TVXMediationAd.h"
#include "native_ads/TVXNativeAdAssets.h"
#include "platform/foundation/Object.h"

class TVXMediatedMediaContent;

class TVXMediatedNativeAdAssets : public tvx::Object, public TVXNativeAdAssetsDataSource {
 public:
  explicit TVXMediatedNativeAdAssets(std::shared_ptr<TVXMediatedUnifiedNativeAd> mediatedNativeAd);

  const std::shared_ptr<TVXMediatedUnifiedNativeAd>& mediatedNativeAd() const { return mediatedNativeAd_; }

  std::optional<std::string> headline() const override;
  std::optional<std::string> callToAction() const override;
  TVXNativeAdImageRef icon() const override;
  std::optional<std::string> body() const override;
  std::optional<std::vector<TVXNativeAdImageRef>> images() const override;
  std::optional<tvx::DecimalNumber> starRating() const override;
  std::optional<std::string> store() const override;
  std::optional<std::string> price() const override;
  std::optional<std::string> advertiser() const override;
  tvx::ViewRef adChoicesView() const override;
  TVXNativeAdAttributionRef attribution() const override { return nullptr; }
  // A TVXMediatedMediaContent over the mediated ad and its first image, the same one each time.
  TVXMediaContentDisplayingRef mediaContent() const override;
  std::optional<tvx::Dictionary> extraAssets() const override;
  std::optional<TVXNativeCustomAssets> customAssets() const override { return std::nullopt; }
  std::optional<tvx::URL> muteThisAdDefaultMuteURL() const override { return std::nullopt; }
  std::optional<std::vector<TVXMuteThisAdReasonRef>> muteThisAdReasons() const override { return std::nullopt; }

 private:
  const std::shared_ptr<TVXMediatedUnifiedNativeAd> mediatedNativeAd_;
  mutable std::mutex mutex_;
  mutable std::shared_ptr<TVXMediatedMediaContent> mediaContent_;
};
