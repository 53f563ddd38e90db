/*
 * Reads an ad configuration and its native options once, in the constructor, into plain fields
 * that the accessors return. Lookups go through typed helpers, so a missing or wrongly typed entry
 * falls back to a default instead of failing the ad.
 */
#include "native_ads/TVXNativeAdFeatures.h"

#include "foundation/TVXCollections.h"
#include "foundation/TVXServerTransactionKeys.h"
#include "foundation/TVXURLUtilities.h"

namespace {

// A value that is not a string gives nullopt before any URL parsing is tried.
std::optional<tvx::URL> urlForKey(const tvx::Value& dictionary, const char* key) {
  tvx::Value text = TVXObjectForKeyIfIsKindOfClass(dictionary, key, TVXClass::String);
  if (text.isNull()) return std::nullopt;
  return TVXURLFromString(text.stringValue());
}

// Keeps "absent" apart from a present string, which a plain stringValue could not do.
std::optional<std::string> stringForKey(const tvx::Value& dictionary, const char* key) {
  tvx::Value text = TVXObjectForKeyIfIsKindOfClass(dictionary, key, TVXClass::String);
  if (text.isNull()) return std::nullopt;
  return text.stringValue();
}

}  // namespace

tvx::Value TVXNativeAdFeatures::nativeOptionsOfAdConfiguration(const tvx::Value& adConfiguration) {
  // When "options" is missing or not a dictionary, the null result goes into the second lookup,
  // which then finds nothing either.
  tvx::Value options = TVXObjectForKeyIfIsKindOfClass(adConfiguration, TVXAdConfigKeyOptions, TVXClass::Dictionary);
  return TVXObjectForKeyIfIsKindOfClass(options, "native", TVXClass::Dictionary);
}

TVXNativeAdFeatures::TVXNativeAdFeatures(const tvx::Value& configuration, const tvx::Value& nativeOptions) {
  // Not a dictionary counts as an empty one.
  tvx::Value reporting = TVXObjectForKeyIfIsKindOfClass(configuration, "allow_pub_event_reporting", TVXClass::Dictionary);
  publisherClickReportingAllowed_ = TVXBoolForKey(reporting, "click_reporting");
  publisherTouchReportingAllowed_ = TVXBoolForKey(reporting, "touch_reporting");
  publisherImpressionReportingAllowed_ = TVXBoolForKey(reporting, "impression_reporting");
  publisherRenderAdChoicesAllowed_ = TVXBoolForKey(configuration, "allow_pub_rendered_attribution");
  publisherOwnedAdViewAllowed_ = TVXBoolForKey(configuration, "allow_pub_owned_ad_view");
  customOnePointFiveClickAllowlisted_ = TVXBoolForKey(configuration, "custom_one_point_five_click_enabled");
  customClickGestureAllowed_ = TVXBoolForKey(configuration, "allow_custom_click_gesture");
  // Taken from the native options, as is the AdChoices position; the other fields come from the
  // configuration itself.
  customMuteThisAdRequested_ = TVXBoolForKey(nativeOptions, "use_custom_mute");
  nativeAdValidatorURL_ = urlForKey(configuration, TVXAdConfigKeyNativeAdValidatorURL);
  customFormatID_ = stringForKey(configuration, "custom_template_id");
  preferredAdChoicesPosition_ = TVXIntegerForKeyWithDefaultValue(nativeOptions, "preferred_ad_choices_position", 0);
  tvx::Value omid = TVXObjectForKeyIfIsKindOfClass(configuration, TVXAdConfigKeyOMIDSettings, TVXClass::Dictionary);
  // Missing measurement settings and a missing media type both read 0, so callers cannot tell them
  // from a 0 the server sent.
  mediaType_ = TVXIntegerForKeyWithDefaultValue(omid, TVXAdConfigKeyOMIDSettingsMediaType, 0);
}
