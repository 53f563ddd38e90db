// The assets of a native ad, behind one interface: the SDK's own data source over the asset
// dictionary that a renderer fills, and mediation's over a mediated ad. Asset values are typed
// (a variant per entry), so an accessor answers nil for an entry of another kind than its own
// and never hands a reader a value of the wrong kind. Immutable once made; any thread.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "TavrixMobileAds/TVXMuteThisAdReason.h"
#include "TavrixMobileAds/TVXNativeAdImage.h"
#include "native_ads/TVXNativeAdAttribution.h"
#include "platform/foundation/DecimalNumber.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/View.h"

// The media content of an ad (defined with the media contents).
class TVXMediaContentDisplaying;
using TVXMediaContentDisplayingRef = std::shared_ptr<TVXMediaContentDisplaying>;

// A custom asset: text or an image.
using TVXNativeCustomAsset = std::variant<std::string, TVXNativeAdImageRef>;
using TVXNativeCustomAssets = std::map<std::string, TVXNativeCustomAsset, std::less<>>;

// One entry of the asset dictionary.
using TVXNativeAdAssetValue =
    std::variant<std::string, tvx::URL, tvx::DecimalNumber, TVXNativeAdImageRef, std::vector<TVXNativeAdImageRef>,
                 TVXNativeAdAttributionRef, TVXMediaContentDisplayingRef, std::vector<TVXMuteThisAdReasonRef>, tvx::Dictionary,
                 TVXNativeCustomAssets, tvx::ViewRef>;
// Internal asset key (TVXNativeAdKeys.h) to value.
using TVXNativeAdAssetDictionary = std::map<std::string, TVXNativeAdAssetValue, std::less<>>;

class TVXNativeAdAssetsDataSource {
 public:
  virtual ~TVXNativeAdAssetsDataSource() = default;
  virtual std::optional<std::string> headline() const = 0;
  virtual std::optional<std::string> callToAction() const = 0;
  virtual TVXNativeAdImageRef icon() const = 0;
  virtual std::optional<std::string> body() const = 0;
  virtual std::optional<std::vector<TVXNativeAdImageRef>> images() const = 0;
  virtual std::optional<tvx::DecimalNumber> starRating() const = 0;
  virtual std::optional<std::string> store() const = 0;
  virtual std::optional<std::string> price() const = 0;
  virtual std::optional<std::string> advertiser() const = 0;
  virtual tvx::ViewRef adChoicesView() const = 0;
  virtual TVXNativeAdAttributionRef attribution() const = 0;
  virtual TVXMediaContentDisplayingRef mediaContent() const = 0;
  virtual std::optional<tvx::Dictionary> extraAssets() const = 0;
  virtual std::optional<TVXNativeCustomAssets> customAssets() const = 0;
  virtual std::optional<tvx::URL> muteThisAdDefaultMuteURL() const = 0;
  virtual std::optional<std::vector<TVXMuteThisAdReasonRef>> muteThisAdReasons() const = 0;
};
using TVXNativeAdAssetsDataSourceRef = std::shared_ptr<TVXNativeAdAssetsDataSource>;

class TVXNativeAdAssets : public tvx::Object, public TVXNativeAdAssetsDataSource {
 public:
  explicit TVXNativeAdAssets(TVXNativeAdAssetDictionary assets) : assets_(std::move(assets)) {}

  std::optional<std::string> headline() const override;
  std::optional<std::string> callToAction() const override;
  TVXNativeAdImageRef icon() const override;
  std::optional<std::string> body() const override;
  std::optional<std::vector<TVXNativeAdImageRef>> images() const override;
  std::optional<tvx::DecimalNumber> starRating() const override;
  std::optional<std::string> store() const override;
  std::optional<std::string> price() const override;
  std::optional<std::string> advertiser() const override;
  // Always nil: the SDK draws its own AdChoices view.
  tvx::ViewRef adChoicesView() const override { return nullptr; }
  TVXNativeAdAttributionRef attribution() const override;
  TVXMediaContentDisplayingRef mediaContent() const override;
  std::optional<tvx::Dictionary> extraAssets() const override;
  std::optional<TVXNativeCustomAssets> customAssets() const override;
  std::optional<tvx::URL> muteThisAdDefaultMuteURL() const override;
  std::optional<std::vector<TVXMuteThisAdReasonRef>> muteThisAdReasons() const override;

  const TVXNativeAdAssetDictionary& assets() const { return assets_; }

  // The entry under the key when it holds a T, else nil.
  template <class T>
  std::optional<T> entry(std::string_view key) const {
    auto it = assets_.find(key);
    if (it == assets_.end()) return std::nullopt;
    if (const T* value = std::get_if<T>(&it->second)) return *value;
    return std::nullopt;
  }

 private:
  const TVXNativeAdAssetDictionary assets_;
};
using TVXNativeAdAssetsRef = std::shared_ptr<TVXNativeAdAssets>;
