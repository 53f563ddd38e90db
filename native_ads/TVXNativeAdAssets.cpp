/*
 * Gives typed access to a set of native ad assets stored by key. Each getter asks entry for the
 * type it expects, so the type named here has to match the one stored under that key. Text, lists,
 * numbers and URLs come back as optionals, while the icon, attribution and media content come back
 * as pointers that may be null.
 */
#include "native_ads/TVXNativeAdAssets.h"

#include "native_ads/TVXNativeAdKeys.h"

namespace {

// Nil for a missing entry or one of another kind; pointers unwrap to an empty one.
template <class T>
T pointerEntry(const TVXNativeAdAssets& assets, const char* key) {
  // T must be constructible from nullptr, as shared pointers are. A stored null and an absent
  // entry give the same result.
  return assets.entry<T>(key).value_or(nullptr);
}

}  // namespace

std::optional<std::string> TVXNativeAdAssets::headline() const { return entry<std::string>(TVXInternalNativeAdAssetKeyHeadline); }
std::optional<std::string> TVXNativeAdAssets::callToAction() const {
  return entry<std::string>(TVXInternalNativeAdAssetKeyCallToAction);
}
TVXNativeAdImageRef TVXNativeAdAssets::icon() const { return pointerEntry<TVXNativeAdImageRef>(*this, TVXInternalNativeAdAssetKeyIcon); }
std::optional<std::string> TVXNativeAdAssets::body() const { return entry<std::string>(TVXInternalNativeAdAssetKeyBody); }
std::optional<std::vector<TVXNativeAdImageRef>> TVXNativeAdAssets::images() const {
  // nullopt means there is no such entry, which is different from an entry holding an empty list.
  return entry<std::vector<TVXNativeAdImageRef>>(TVXInternalNativeAdAssetKeyImages);
}
std::optional<tvx::DecimalNumber> TVXNativeAdAssets::starRating() const {
  return entry<tvx::DecimalNumber>(TVXInternalNativeAdAssetKeyStarRating);
}
std::optional<std::string> TVXNativeAdAssets::store() const { return entry<std::string>(TVXInternalNativeAdAssetKeyStore); }
std::optional<std::string> TVXNativeAdAssets::price() const { return entry<std::string>(TVXInternalNativeAdAssetKeyPrice); }
std::optional<std::string> TVXNativeAdAssets::advertiser() const { return entry<std::string>(TVXInternalNativeAdAssetKeyAdvertiser); }
TVXNativeAdAttributionRef TVXNativeAdAssets::attribution() const {
  return pointerEntry<TVXNativeAdAttributionRef>(*this, TVXInternalNativeAdAssetKeyAttribution);
}
TVXMediaContentDisplayingRef TVXNativeAdAssets::mediaContent() const {
  // TVXNativeAd reads this in its constructor to fill the public media content, and again for each
  // event it records.
  return pointerEntry<TVXMediaContentDisplayingRef>(*this, TVXInternalNativeAdAssetKeyMediaContent);
}
std::optional<tvx::Dictionary> TVXNativeAdAssets::extraAssets() const {
  return entry<tvx::Dictionary>(TVXInternalNativeAdAssetKeyExtraAssets);
}
std::optional<TVXNativeCustomAssets> TVXNativeAdAssets::customAssets() const {
  return entry<TVXNativeCustomAssets>(TVXInternalNativeAdAssetKeyCustomAssets);
}
std::optional<tvx::URL> TVXNativeAdAssets::muteThisAdDefaultMuteURL() const {
  // TVXNativeAd pings this URL when the mute reason is null or has no URL of its own.
  return entry<tvx::URL>(TVXInternalNativeAdAssetKeyMuteThisAdDefaultMuteURL);
}
std::optional<std::vector<TVXMuteThisAdReasonRef>> TVXNativeAdAssets::muteThisAdReasons() const {
  return entry<std::vector<TVXMuteThisAdReasonRef>>(TVXInternalNativeAdAssetKeyMuteThisAdReasons);
}
