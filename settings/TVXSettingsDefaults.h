// The built-in default settings: the key constants (their value is the key text) and the
// dictionary of 368 defaults that the settings store starts from, both made from the
// declarations of foundation/TVXSettingsKeys.h. Any thread.
#pragma once

#include <string>
#include <string_view>

#include "foundation/TVXSettingsKeys.h"
#include "platform/foundation/Value.h"

namespace tvx {
// Hosts of the URL defaults, all under the reserved ".example" domain (tests and the demo route
// them to the local ad server).
inline constexpr char kSettingsAdServerHost[] = "mads.tavrix-ads.example";
inline constexpr char kSettingsRegionalAdServerHost[] = "mads.tavrix-ads-regional.example";
inline constexpr char kSettingsWebHost[] = "www.tavrix.example";
inline constexpr char kSettingsBadAdReportingHost[] = "badad.tavrix-internal.example";
inline constexpr char kSettingsPingHost[] = "pagead.tavrix-syndication.example";
inline constexpr char kSettingsVideoLoaderHost[] = "sdkloader.tavrix-video.example";
inline constexpr char kSettingsInspectorHost[] = "inspector.tavrix.example";
// The host part of the bridge URL that the content-size script navigates its messenger to.
inline constexpr char kSettingsContentSizeMessageURLPrefix[] = "vmsg://ads/contentSize?height=";

// Placeholders of the built-in scripts. Each stands inside a string literal of its script
// ("@MRAID_URL@", quotes included); replace it with TVXScriptByReplacingStringPlaceholder.
inline constexpr char kSettingsMRAIDURLPlaceholder[] = "@MRAID_URL@";
inline constexpr char kSettingsAppLevelSignalsPlaceholder[] = "@PAW_APP_LEVEL_SIGNALS_BASE_64@";
}  // namespace tvx

// The key constants TVXSettingsKey<Name> (char arrays of the key text) of every key declared in
// foundation/TVXSettingsKeys.h.
#define TVX_SETTINGS_KEY_TEXT(name, text, type, value) inline constexpr char TVXSettingsKey##name[] = text;
TVX_SETTINGS_KEYS(TVX_SETTINGS_KEY_TEXT)
#undef TVX_SETTINGS_KEY_TEXT

// A new dictionary of the 368 built-in defaults in the kinds of their declared types (booleans,
// integers, doubles and strings; arrays and dictionaries as JSON text; the scripts inflated
// from their compressed form at each call).
tvx::Dictionary TVXSettingsDefaults();

// The script with its quoted placeholder ("@MRAID_URL@" with its quotes) replaced by the value as
// a JSON string literal (U+2028 and U+2029 escaped too), so that the value cannot change what
// the script does. The script is returned unchanged when it holds no such placeholder.
std::string TVXScriptByReplacingStringPlaceholder(std::string_view script, std::string_view placeholder,
                                                  std::string_view value);
