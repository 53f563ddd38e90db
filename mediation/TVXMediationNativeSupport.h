// What the native renderers of legacy adapters and custom events share: the SDK native ad made
// from a network's native ad, with the renderer and the native monitors attached. Main thread.
#pragma once

#include <memory>

#include "TavrixMobileAds/TVXMediationAd.h"
#include "core/TVXEventContext.h"
#include "native_ads/TVXInternalNativeAd.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/ViewController.h"

struct TVXMediatedNativeAdParts {
  TVXInternalNativeAdRef ad;  // null with `error`
  tvx::ErrorRef error;
};

// The SDK native ad (type "6", a new "ad" context under the request's context) whose assets are
// read from the network's ad, its root view controller provider starting from the app's
// controller. Monitors, in order: the renderer, the mediated native ad monitor, the common
// native monitors, a view visibility monitor, an ad visibility monitor, the native ad view
// monitor (the SDK handles taps unless the network handles clicks) and, unless the network
// counts impressions, a one-pixel impression monitor. A null ad is internal error 1 "Invalid
// mediated native ad."; an ad that is not a library object (tvx::Object) internal error 1
// "Mediated native ad does not conform to any expected protocol.".
TVXMediatedNativeAdParts TVXMakeMediatedNativeAd(const std::shared_ptr<TVXMediatedUnifiedNativeAd>& mediatedNativeAd,
                                                 const tvx::Value& adConfiguration, const tvx::Value& nativeOptions,
                                                 const TVXEventContextRef& requestContext,
                                                 const tvx::ViewControllerRef& rootViewController,
                                                 const tvx::ObjectRef& renderer, bool handlesImpressions, bool handlesClicks);
