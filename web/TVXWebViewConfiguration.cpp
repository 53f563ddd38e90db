/*
 * Turns a loosely typed dictionary into the fixed values of one web view configuration. The
 * constructor takes each value from the dictionary if its key is present and otherwise from a
 * setting or a constant, so later changes of the settings do not reach an object already built.
 * Option sets go through unsignedForKey, which keeps all 64 bits, and script entries are filtered
 * before they join the list. A copy bypasses all of this and takes over the values as they stand.
 */
#include "web/TVXWebViewConfiguration.h"

#include <cmath>
#include <limits>

#include "foundation/TVXCollections.h"
#include "settings/TVXSettings.h"

const char* const TVXWebViewConfigurationKeyDataDetectorTypes = "data_detector_types";
const char* const TVXWebViewConfigurationKeyMediaTypesRequiringUserAction = "media_types_action";

namespace {

bool has(const tvx::Dictionary& d, std::string_view key) { return d.find(key) != d.end(); }

// An option-set value: integers keep their bits (-1 is every bit), numbers past the signed
// range (JSON gives them as doubles) saturate to all ones, unreadable values give 0.
uint64_t unsignedForKey(const tvx::Dictionary& d, std::string_view key) {
  // The key must be present: the iterator is used without a check, so callers ask has() first.
  const tvx::Value& value = d.find(key)->second;
  if (value.isDouble()) {
    double x = value.doubleValue();
    if (std::isnan(x)) return 0;
    // As a double this constant rounds up to 2^64, so everything from there on becomes all ones,
    // while values from 2^63 up to it fit the direct cast below.
    if (x >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
    if (x >= 9223372036854775808.0) return static_cast<uint64_t>(x);
    // Smaller values go through the signed type, so -1.0 becomes every bit; casting a negative
    // double straight to an unsigned type is undefined.
    return static_cast<uint64_t>(static_cast<int64_t>(x));
  }
  return static_cast<uint64_t>(TVXIntegerForKeyWithDefaultValue(d, key, 0));
}

bool boolOrSetting(const tvx::Dictionary& d, std::string_view key, std::string_view settingsKey) {
  // Presence alone decides: a key with an unreadable value still hides the setting.
  return has(d, key) ? TVXBoolForKey(d, key) : TVXSettings::sharedInstance()->boolForKey(settingsKey);
}

}  // namespace

std::vector<TVXWKScriptConfigurationRef> TVXWKScriptConfigurationArrayFromArray(const tvx::Value& array) {
  std::vector<TVXWKScriptConfigurationRef> out;
  if (!array.isArray()) return out;
  for (const auto& element : array.arrayValue()) {
    if (!element.isDictionary()) continue;
    tvx::Value script = TVXObjectForKeyIfIsKindOfClass(element, "script", TVXClass::String);
    if (script.stringValue().empty()) continue;
    out.push_back(std::make_shared<TVXWKScriptConfiguration>(
        script.stringValue(), static_cast<long>(TVXIntegerForKeyWithDefaultValue(element, "injection_time", 0)),
        TVXBoolForKey(element, "for_main_frame_only")));
  }
  return out;
}

TVXWebViewConfiguration::TVXWebViewConfiguration(const tvx::Dictionary& d) {
  auto settings = TVXSettings::sharedInstance();
  mediaTypesRequiringUserAction_ = has(d, TVXWebViewConfigurationKeyMediaTypesRequiringUserAction)
                                       ? unsignedForKey(d, TVXWebViewConfigurationKeyMediaTypesRequiringUserAction)
                                       : 0;
  loadOnIframeScriptEnabled_ = boolOrSetting(d, "enable_iframe_script", TVXSettingsKeyEnableWKWebViewIFrameDidFinishLoad);
  mediaVisibilityControlsEnabled_ = boolOrSetting(d, "media_viewability", TVXSettingsKeyEnableVisibilityMediaControl);
  resizeScriptEnabled_ = boolOrSetting(d, "enable_resize_script", TVXSettingsKeyEnableWebViewResizeNotificationScript);
  // A present key of the wrong type gives 0 here, not the setting's value.
  preferredContentMode_ = has(d, "preferred_content_mode")
                              ? static_cast<long>(TVXIntegerForKeyWithDefaultValue(d, "preferred_content_mode", 0))
                              : settings->integerForKey(TVXSettingsKeyPreferredWKContentMode);
  tvx::Value userAgent = TVXObjectForKeyIfIsKindOfClass(d, "user_agent", TVXClass::String);
  // An empty or non-string user agent counts as absent. If the setting is empty too, the optional
  // stays unset and setUp leaves the web view's own agent alone.
  if (!userAgent.stringValue().empty()) {
    customUserAgent_ = userAgent.stringValue();
  } else {
    std::string fallback = settings->stringForKey(TVXSettingsKeyCustomUserAgent);
    if (!fallback.empty()) customUserAgent_ = fallback;
  }
  suppressIncrementalRendering_ =
      boolOrSetting(d, "suppress_incremental_rendering", TVXSettingsKeySuppressIncrementalRendering);
  if (auto it = d.find("script_configuration_array"); it != d.end()) {
    addScriptConfigurations(TVXWKScriptConfigurationArrayFromArray(it->second));
  }
  // No setting stands behind this key: absent and unreadable both give -1, which setUp takes as
  // "leave the preference untouched".
  inactiveSchedulingPolicy_ = has(d, "inactive_scheduling_policy")
                                  ? static_cast<long>(TVXIntegerForKeyWithDefaultValue(d, "inactive_scheduling_policy", -1))
                                  : -1;
  dataDetectorType_ =
      has(d, TVXWebViewConfigurationKeyDataDetectorTypes) ? unsignedForKey(d, TVXWebViewConfigurationKeyDataDetectorTypes) : 0;
}

std::shared_ptr<TVXWebViewConfiguration> TVXWebViewConfiguration::fromSetting(std::string_view settingsKey) {
  return std::make_shared<TVXWebViewConfiguration>(TVXSettings::sharedInstance()->dictionaryForKey(settingsKey));
}

std::shared_ptr<TVXWebViewConfiguration> TVXWebViewConfiguration::copy() const {
  // Blank avoids the constructor that reads settings. Every member is then assigned by hand, so a
  // new member must be added below or copies silently fall back to its default. The script list is
  // duplicated, but its immutable elements are shared.
  auto c = std::make_shared<TVXWebViewConfiguration>(Blank());
  c->scriptConfigurations_ = scriptConfigurations_;
  c->collectDynamicContentSize_ = collectDynamicContentSize_;
  c->scrollEnabled_ = scrollEnabled_;
  c->resizeScriptEnabled_ = resizeScriptEnabled_;
  c->loadOnIframeScriptEnabled_ = loadOnIframeScriptEnabled_;
  c->suppressIncrementalRendering_ = suppressIncrementalRendering_;
  c->mediaVisibilityControlsEnabled_ = mediaVisibilityControlsEnabled_;
  c->omidJsSessionServiceEnabled_ = omidJsSessionServiceEnabled_;
  c->dataDetectorType_ = dataDetectorType_;
  c->preferredContentMode_ = preferredContentMode_;
  c->mediaTypesRequiringUserAction_ = mediaTypesRequiringUserAction_;
  c->MRAIDURLString_ = MRAIDURLString_;
  c->customUserAgent_ = customUserAgent_;
  c->inactiveSchedulingPolicy_ = inactiveSchedulingPolicy_;
  c->contentURL_ = contentURL_;
  c->omidCreativeType_ = omidCreativeType_;
  c->contentKind_ = contentKind_;
  return c;
}

void TVXWebViewConfiguration::addScriptConfigurations(const std::vector<TVXWKScriptConfigurationRef>& scripts) {
  for (const auto& s : scripts) {
    // Nulls are left out because setUp dereferences each element without a check.
    if (s) scriptConfigurations_.push_back(s);
  }
}
