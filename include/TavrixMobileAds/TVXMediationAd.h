// What a current-interface adapter hands back from a load: one ad object per format, and the
// assets of a mediated native ad (also reported by legacy native adapters and native custom
// events). Optional operations are virtual with a do-nothing default; an ad names the ones it
// implements in respondsToSelector (by selector text) and the SDK asks before each call.
// The SDK calls these on the main queue.
#pragma once

#include "TavrixMobileAds/TVXExport.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TavrixMobileAds/TVXAdSize.h"
#include "platform/foundation/DecimalNumber.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class TVXNativeAdImage;
namespace tvx {
class View;
class ViewController;
}  // namespace tvx

// Marker of every mediated ad; the format interfaces derive from it virtually, so one object
// may serve several formats.
class TVX_EXPORT TVXMediationAd : public tvx::Object {
 public:
  virtual bool respondsToSelector(std::string_view /*selector*/) const { return false; }
};

class TVX_EXPORT TVXMediationBannerAd : public virtual TVXMediationAd {
 public:
  virtual std::shared_ptr<tvx::View> view() const = 0;
  // Optional ("changeAdSizeTo:").
  virtual void changeAdSizeTo(TVXAdSize /*adSize*/) {}
};

class TVX_EXPORT TVXMediationInterstitialAd : public virtual TVXMediationAd {
 public:
  virtual void presentFromViewController(std::shared_ptr<tvx::ViewController> viewController) = 0;
};

class TVX_EXPORT TVXMediationRewardedAd : public virtual TVXMediationAd {
 public:
  virtual void presentFromViewController(std::shared_ptr<tvx::ViewController> viewController) = 0;
};

class TVX_EXPORT TVXMediationAppOpenAd : public virtual TVXMediationAd {
 public:
  virtual void presentFromViewController(std::shared_ptr<tvx::ViewController> viewController) = 0;
};

// Named by the interscroller load only; the SDK calls nothing on it.
class TVX_EXPORT TVXMediationInterscrollerAd : public virtual TVXMediationAd {};

using TVXAssetViewMap = std::map<std::string, std::shared_ptr<tvx::View>>;

// The assets of a mediated native ad. The required properties are values the ad holds; the
// optional operations and properties answer only when named in respondsToSelector.
class TVX_EXPORT TVXMediatedUnifiedNativeAd {
 public:
  virtual ~TVXMediatedUnifiedNativeAd() = default;
  virtual bool respondsToSelector(std::string_view /*selector*/) const { return false; }

  virtual std::optional<std::string> headline() const = 0;
  virtual std::vector<std::shared_ptr<TVXNativeAdImage>> images() const = 0;
  virtual std::optional<std::string> body() const = 0;
  virtual std::shared_ptr<TVXNativeAdImage> icon() const = 0;
  virtual std::optional<std::string> callToAction() const = 0;
  virtual std::optional<tvx::DecimalNumber> starRating() const = 0;
  virtual std::optional<std::string> store() const = 0;
  virtual std::optional<std::string> price() const = 0;
  virtual std::optional<std::string> advertiser() const = 0;
  virtual std::optional<tvx::Dictionary> extraAssets() const = 0;

  // Optional operations.
  virtual void didRenderInView(std::shared_ptr<tvx::View> /*view*/, const TVXAssetViewMap& /*clickableAssetViews*/,
                               const TVXAssetViewMap& /*nonclickableAssetViews*/,
                               std::shared_ptr<tvx::ViewController> /*viewController*/) {}
  virtual void didRecordImpression() {}
  virtual void didRecordClickOnAssetWithName(const std::string& /*assetName*/, std::shared_ptr<tvx::View> /*view*/,
                                             std::shared_ptr<tvx::ViewController> /*viewController*/) {}
  virtual void didUntrackView(std::shared_ptr<tvx::View> /*view*/) {}
  // Optional properties.
  virtual std::shared_ptr<tvx::View> adChoicesView() const { return nullptr; }
  virtual std::shared_ptr<tvx::View> mediaView() const { return nullptr; }
  virtual bool hasVideoContent() const { return false; }
  virtual double mediaContentAspectRatio() const { return 0; }
  virtual double duration() const { return 0; }
  virtual double currentTime() const { return 0; }
};

// A current-interface native ad: its assets plus whether it handles clicks and impressions
// itself (both optional).
class TVX_EXPORT TVXMediationNativeAd : public virtual TVXMediationAd, public TVXMediatedUnifiedNativeAd {
 public:
  bool respondsToSelector(std::string_view /*selector*/) const override { return false; }
  virtual bool handlesUserClicks() const { return false; }
  virtual bool handlesUserImpressions() const { return false; }
};
