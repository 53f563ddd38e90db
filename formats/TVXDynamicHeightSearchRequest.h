// What the search request builds its page URL with: the search-ads host and path, the custom
// domain check, the consent keys that may be forwarded, and the fragment's encoding.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "TavrixMobileAds/TVXDynamicHeightSearchRequest.h"
#include "platform/foundation/Value.h"

namespace tvx {

// The search-ads host used without an acceptable custom domain.
inline constexpr char kSearchAdsHost[] = "searchads.tavrix.example";
// The page's path on that host.
inline constexpr char kSearchAdsPagePath[] = "vrq/ads/i/webview.html";

// A bare host name (letters, digits, "-" and "." in non-empty labels that neither begin nor end
// with "-"), optionally followed by ":" and a port of 1 to 65535, that the URL parser takes as
// that host. Nothing else can reach the URL's authority.
bool isAcceptableSearchAdsCustomDomain(std::string_view domain);

// Whether the user-defaults key is one of the consent keys a search page may receive: the
// transparency-and-consent strings ("IABTCF_…"), the global privacy strings ("IABGPP_…") and
// the US privacy string.
bool isForwardableConsentKey(std::string_view key);

// The fragment entries of the forwarded user defaults: for each consent key of `mapping` (user
// defaults key -> parameter name) whose parameter name is a string and whose value, asked of
// `lookup`, is a string or a number, the encoded name -> the encoded value.
tvx::Dictionary searchForwardedUserDefaults(const tvx::Dictionary& mapping,
                                            const std::function<tvx::Value(const std::string&)>& lookup);

// Percent encoding of the search page's fragment: letters, digits and "-._~" stay.
std::string searchFragmentEncode(std::string_view text);

}  // namespace tvx
