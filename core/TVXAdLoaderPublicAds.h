// How the ad loader turns a loaded internal ad into the public ad of its format and hands it to
// the delegate: each format (banner views, native ads, custom native ads) registers one kind as
// it lands, and tests register fakes. The loader asks the kinds in registration order; the first
// that makes a public ad delivers it. Registration: any thread. The kinds' functions run on the
// main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "TavrixMobileAds/TVXAdLoader.h"
#include "TavrixMobileAds/TVXResponseInfo.h"
#include "core/TVXAdRendering.h"

// The user-info key of TVXNotificationAdAttachedToFormat (foundation/TVXAdFormatNotifications.h),
// which the loader posts with the internal ad of each public ad it made: true for custom native
// ads.
inline constexpr char TVXSkipStartingAdSessionKey[] = "skipStartingAdSession";

// The names of the native kinds, which native ads register; the seam check probes for both.
inline constexpr char TVXAdLoaderPublicAdKindNative[] = "native";
inline constexpr char TVXAdLoaderPublicAdKindCustomNative[] = "customNative";

struct TVXAdLoaderPublicAdKind {
  std::string name;
  // The public ad of the internal ad (given the loader's root view controller, and for banners
  // its valid sizes), or null when the kind does not take this internal ad.
  std::function<tvx::ObjectRef(const TVXAdContentRef& internalAd, const TVXResponseInfoRef& responseInfo, TVXAdLoader& loader)>
      makePublicAd;
  // Hands the public ad to the delegate's method of the format when the delegate adopts its
  // protocol (and posts what the format posts before it).
  std::function<void(const std::shared_ptr<TVXAdLoader>& loader, const std::shared_ptr<TVXAdLoaderDelegate>& delegate,
                     const tvx::ObjectRef& publicAd)>
      deliver;
  // The attached-format notification asks not to start the ad session (custom native ads).
  bool skipStartingAdSession = false;
};

// Adds the kind, replacing one of the same name.
void TVXRegisterAdLoaderPublicAdKind(TVXAdLoaderPublicAdKind kind);
void TVXUnregisterAdLoaderPublicAdKind(const std::string& name);
