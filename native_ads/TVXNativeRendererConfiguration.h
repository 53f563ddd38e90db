// The readers of the native renderers over the server's ad configuration: the custom assets, the
// required asset names and the ad configuration of an immersive-video response. Pure functions;
// any thread.
#pragma once

#include <functional>
#include <set>
#include <string>

#include "native_ads/TVXNativeAdAssets.h"
#include "platform/foundation/Value.h"

// The custom assets of "custom_assets": each dictionary with a non-empty "name" and "type" adds
// a text ("type" "string", its "string_value" when that is text) or an image ("type" "image",
// from the dictionary "image_value") under its name; other types are ignored, and a later
// element of a name replaces the earlier one (also when it gives no value).
TVXNativeCustomAssets TVXNativeCustomAssetsFromAdConfiguration(const tvx::Value& adConfiguration);

// The text elements of "required_assets".
std::set<std::string, std::less<>> TVXNativeRequiredAssetsFromAdConfiguration(const tvx::Value& adConfiguration);

// The first ad of "ad"."ad_json"."ads" or, when "ads" is absent, of the first slot's "ads" in
// "ad"."ad_json"."slots"; null when that is no dictionary.
tvx::Value TVXImmersiveVideoAdConfiguration(const tvx::Value& adConfiguration);
