// What the ad inspector reads from outside: the parameters of its page's messages, the origin
// they come from, and the stored expiry of the page's extra request parameters. Plain
// functions; any thread; they never throw.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

// The parameter's text; a parameter of another type than string counts as absent.
std::optional<std::string> TVXInspectorStringParameter(const tvx::Value& parameters, std::string_view key);

// An out-of-context test message: "action" "load" or "show", "adUnitId", and for loads the
// ad type of "format" (BANNER, NATIVE, INTERSTITIAL, REWARDED, REWARDED_INTERSTITIAL,
// APP_OPEN_AD) and, for banners with both "width" and "height", {"width": w, "height": h}.
struct TVXInspectorOutOfContextTest {
  enum class Action { Load, Show };
  Action action = Action::Load;
  std::string adUnitID;
  std::string adType;  // loads only
  std::optional<tvx::Dictionary> configuration;
};
// Nothing without "adUnitId", for another action, or a load of another format.
std::optional<TVXInspectorOutOfContextTest> TVXInspectorOutOfContextTestFromParameters(const tvx::Value& parameters);

// A number the way text is read as a float: leading blanks, then the longest numeric prefix;
// 0 when there is none. Non-finite values give nothing.
std::optional<double> TVXInspectorLeadingNumber(std::string_view text);

// The stored expiry (decimal seconds since 1970): the whole text must be a finite number
// (blanks around it allowed); anything else gives nothing, which callers treat as expired.
std::optional<double> TVXInspectorExpirationFromString(std::string_view text);

// "scheme://host[:port]" of an https URL (port left out when it is 443 or absent), lower case;
// nothing for another scheme or no host.
std::optional<std::string> TVXInspectorHTTPSOrigin(std::string_view url);
// Whether a page message sent by the document at `senderURL` comes from the inspector page at
// `inspectorURL`: both https, with the same origin.
bool TVXInspectorMessageIsFromInspectorOrigin(std::string_view senderURL, std::string_view inspectorURL);
