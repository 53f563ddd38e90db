/*
 * Reads parts of the server's ad configuration through typed lookups, so an absent key and a value
 * of the wrong kind both count as absent. The two asset readers collect entry by entry and skip
 * what they can't use, while the immersive-video reader follows a fixed path and gives null when
 * it breaks off.
 */
#include "native_ads/TVXNativeRendererConfiguration.h"

#include "foundation/TVXCollections.h"
#include "foundation/TVXServerTransactionKeys.h"

namespace {

std::optional<std::string> stringForKey(const tvx::Value& dictionary, std::string_view key) {
  tvx::Value value = TVXObjectForKeyIfIsKindOfClass(dictionary, key, TVXClass::String);
  if (value.isNull()) return std::nullopt;
  return value.stringValue();
}

tvx::Value dictionaryForKey(const tvx::Value& dictionary, std::string_view key) {
  return TVXObjectForKeyIfIsKindOfClass(dictionary, key, TVXClass::Dictionary);
}

tvx::Value arrayForKey(const tvx::Value& dictionary, std::string_view key) {
  return TVXObjectForKeyIfIsKindOfClass(dictionary, key, TVXClass::Array);
}

}  // namespace

TVXNativeCustomAssets TVXNativeCustomAssetsFromAdConfiguration(const tvx::Value& adConfiguration) {
  TVXNativeCustomAssets custom;
  tvx::Value array = arrayForKey(adConfiguration, "custom_assets");
  for (const auto& element : array.arrayValue()) {
    if (!element.isDictionary()) continue;
    auto name = stringForKey(element, "name");
    auto type = stringForKey(element, "type");
    if (!name || name->empty() || !type || type->empty()) continue;
    if (*type == "string") {
      // Erased before the value is read, so a later "tagline" without "string_value" removes an
      // earlier "first". An element of another type never gets here and leaves the earlier entry
      // alone.
      custom.erase(*name);
      if (auto value = stringForKey(element, "string_value")) custom[*name] = *value;
    } else if (*type == "image") {
      custom.erase(*name);
      if (auto image = TVXNativeAdImage::createWithDictionary(dictionaryForKey(element, "image_value"))) custom[*name] = image;
    }
  }
  return custom;
}

std::set<std::string, std::less<>> TVXNativeRequiredAssetsFromAdConfiguration(const tvx::Value& adConfiguration) {
  std::set<std::string, std::less<>> required;
  for (const auto& name : arrayForKey(adConfiguration, "required_assets").arrayValue()) {
    if (name.isString()) required.insert(name.stringValue());
  }
  return required;
}

tvx::Value TVXImmersiveVideoAdConfiguration(const tvx::Value& adConfiguration) {
  tvx::Value adJSON = dictionaryForKey(dictionaryForKey(adConfiguration, TVXAdConfigKeyAd), "ad_json");
  tvx::Value ads = arrayForKey(adJSON, "ads");
  // Only an absent or mistyped "ads" leads to the slots. An empty array is not null, so it stays
  // and the result is null even if the first slot has an ad.
  if (ads.isNull()) {
    tvx::Value slots = arrayForKey(adJSON, "slots");
    if (!slots.arrayValue().empty()) ads = arrayForKey(slots.arrayValue().front(), "ads");
  }
  if (ads.arrayValue().empty() || !ads.arrayValue().front().isDictionary()) return tvx::Value();
  return ads.arrayValue().front();
}
