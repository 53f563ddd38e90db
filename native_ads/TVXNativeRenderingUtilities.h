// What the native renderers and media contents share: the text assets every single native ad
// takes from its ad configuration, the call that starts a video in the native video page, and
// the rule for the base URL of HTML that a server hands to a native overlay or media content.
// TVXRenderVideoDictionary on the main thread; the others any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "native_ads/TVXNativeAdAssets.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/Geometry.h"

class TVXWebAdView;

// Sets the asset dictionary's "headline", "call_to_action", "body", "store", "price" and
// "advertiser" from the same-named strings of the ad configuration and "star_rating" from its
// number "rating" (a decimal number); absent or mistyped entries leave their keys unset. With
// "render_test_label" true, the setting tvxs:nativeTestAdLabel:enabled on and a headline, the
// headline becomes "<test_label_text or Test mode>: <headline>".
void TVXConfigureSharedSingleNativeAssets(TVXNativeAdAssetDictionary& assets, const tvx::Value& adConfiguration);

// Evaluates "tavrix.zeph.nativeAds.renderVideo(<JSON>);" in the web ad view's page without
// waiting for it. A null configuration gives internal error 22 "Video configuration must not be
// nil.", one that is no JSON object the serialiser's error; nothing is evaluated then. The JSON
// has U+2028 and U+2029 escaped, so it reads as one expression.
tvx::ErrorRef TVXRenderVideoDictionary(const std::shared_ptr<TVXWebAdView>& webAdView, const tvx::Value& videoConfiguration);

// The base URL under which server-given HTML is loaded: the string when it is an http or https
// URL or exactly "about:blank", else "about:blank" (a page never gets a file, data or script
// origin from the server's text).
std::string TVXNativeHTMLBaseURLString(const std::optional<std::string>& baseURL);

namespace tvx {

// A size from its text "{width, height}" (white space allowed around the numbers), as the video
// player writes it; the zero size for any other text.
Size sizeFromBracedString(std::string_view text);

}  // namespace tvx
