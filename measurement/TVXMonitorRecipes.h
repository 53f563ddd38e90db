// The fixed sets of monitors that every rendered ad gets, in their fixed order: the common
// monitors of every format, the extra ones of banners, the click and open-action monitors of web
// creatives and the MRAID and creative-visibility monitors. Each monitor goes to a monitor owner
// (the ad itself for the first two), which keeps it for its own life; a factory that makes
// nothing adds nothing. The monitors of other subsystems that the recipes create (refresh, open
// actions, App Store, deep links, signals, MRAID actions) are reached through factories that
// those subsystems install; a step whose factory is not installed adds nothing.
// The recipes run on the caller's thread (renderers call them on the main queue) and take no
// locks; the performance monitor's delay blocks that thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "foundation/TVXAdContent.h"
#include "foundation/TVXRequestConstants.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/View.h"

class TVXClickProtection;
class TVXWebAdViewInterface;

// Ad types as the recipes receive them: the request's own (TVXAdTypeBanner, TVXAdTypeInterstitial,
// TVXAdTypeNative) and these two names for the full-screen ones.
inline constexpr const char* TVXAdTypeRewarded = TVXAdTypeRewardBasedVideo;
inline constexpr const char* TVXAdTypeAppOpen = TVXAdTypeAppOpenAd;

// A server knob that costs the host app memory and time per rendered ad: a zero-filled buffer of
// "tvxs:memory_per_ad" bytes held for the monitor's life, and a stall of "tvxs:time_per_ad"
// seconds of the creating thread.
class TVXAdPerformanceMonitor : public tvx::Object {
 public:
  // Nil when neither setting is above 0. A size that cannot be allocated (or exceeds the
  // device's memory) gives no buffer and an error event; a time that is not a finite positive
  // number does not delay.
  static std::shared_ptr<TVXAdPerformanceMonitor> create();
  ~TVXAdPerformanceMonitor() override;

  size_t bufferLength() const { return length_; }
  const unsigned char* buffer() const { return dataBuffer_; }

  TVXAdPerformanceMonitor() = default;

 private:
  unsigned char* dataBuffer_ = nullptr;
  size_t length_ = 0;
};

// The factories of the monitors that other subsystems provide. Each answers the new monitor or
// nil. Install once at start-up (or in a test); any thread.
struct TVXRecipeMonitorFactories {
  // (ad, refresh message source)
  std::function<tvx::ObjectRef(const tvx::ObjectRef& ad, const tvx::ObjectRef& refreshMessageSource)> refreshMonitor;
  // (ad, message source, ad view, click protection, store-kit parameters, call native click delegate)
  std::function<tvx::ObjectRef(const tvx::ObjectRef& ad, const tvx::ObjectRef& messageSource, const tvx::ViewRef& adView,
                               const std::shared_ptr<TVXClickProtection>& clickProtection, const tvx::Value& storeKitParameters,
                               bool shouldCallNativeClickDelegate)>
      openActionMonitor;
  // (ad, web ad view, message source, click protection, store-kit parameters, call native click delegate)
  std::function<tvx::ObjectRef(const tvx::ObjectRef& ad, const tvx::ViewRef& webAdView, const tvx::ObjectRef& messageSource,
                               const std::shared_ptr<TVXClickProtection>& clickProtection, const tvx::Value& storeKitParameters,
                               bool shouldCallNativeClickDelegate)>
      inAppStoreMonitor;
  // (ad, web ad view, message source, click protection, call native click delegate)
  std::function<tvx::ObjectRef(const tvx::ObjectRef& ad, const tvx::ViewRef& webAdView, const tvx::ObjectRef& messageSource,
                               const std::shared_ptr<TVXClickProtection>& clickProtection, bool shouldCallNativeClickDelegate)>
      openDeeplinkMonitor;
  // (script context or web ad view, ad, ad view)
  std::function<tvx::ObjectRef(const tvx::ObjectRef& jsContext, const tvx::ObjectRef& adContent, const tvx::ViewRef& adView)>
      signalsMonitor;
  // (ad, visibility message source, web ad view, expand configuration)
  std::function<tvx::ObjectRef(const tvx::ObjectRef& ad, const tvx::ObjectRef& visibilityMessageSource, const tvx::ViewRef& webAdView,
                               const tvx::ObjectRef& expandConfiguration)>
      MRAIDActionMonitor;
  // (video container view, web ad view, message source, visibility message source, video controller or nil,
  // the monitor's preparation or nil)
  std::function<tvx::ObjectRef(const tvx::ViewRef& videoContainerView, const tvx::ViewRef& webAdView,
                               const tvx::ObjectRef& messageSource, const tvx::ObjectRef& visibilityMessageSource,
                               const tvx::ObjectRef& videoController, const tvx::ObjectRef& preparation)>
      videoActionMonitor;
};
// Installs one factory for each non-empty member; empty members leave the installed ones.
void TVXInstallRecipeMonitorFactories(const TVXRecipeMonitorFactories& factories);
// Removes every installed factory (test resets do too).
void TVXResetRecipeMonitorFactories();
// A web creative's video action monitor from the installed factory; nil without one. The
// preparation (the settings-made part, made beforehand on any thread) may be nil.
tvx::ObjectRef TVXCreateVideoActionMonitor(const tvx::ViewRef& videoContainerView, const tvx::ViewRef& webAdView,
                                           const tvx::ObjectRef& messageSource, const tvx::ObjectRef& visibilityMessageSource,
                                           const tvx::ObjectRef& videoController, const tvx::ObjectRef& preparation = nullptr);

// Every ad of every format: lifecycle pings, impression, exposure (by visibility for "banner"
// and "native", by intermissions otherwise), paid event, performance knob, analytics events.
void TVXAttachCommonMonitors(const std::shared_ptr<TVXAdContent>& ad, const tvx::ViewRef& adView, const std::string& adType,
                             const tvx::Value& adConfiguration, const tvx::ObjectRef& messageSource);
// Banners: visibility sampling of the container view, the ad's visibility relay, one-pixel and
// manual impressions, refresh, and scroll sampling when "is_scroll_aware" is true.
void TVXAttachCommonBannerMonitors(const std::shared_ptr<TVXAdContent>& ad, const tvx::ObjectRef& refreshMessageSource,
                                   const tvx::ViewRef& view, const tvx::Value& adConfiguration);
// A web creative's click and open-action monitors, added to the owner.
void TVXAttachOpenMonitors(TVXMonitorOwner& owner, const tvx::ObjectRef& ad, const tvx::ViewRef& adView,
                           const tvx::ObjectRef& messageSource, const std::shared_ptr<TVXClickProtection>& clickProtection,
                           const tvx::Value& storeKitParameters, bool shouldCallNativeClickDelegate);
// The MRAID action monitor and the creative's visibility change monitor, added to the owner. The
// presenter is the expand configuration's (nil for inline banners).
void TVXAttachMRAIDAndVisibilityChangeMonitors(TVXMonitorOwner& owner, const tvx::ObjectRef& ad,
                                               const tvx::ObjectRef& visibilityMessageSource,
                                               const std::shared_ptr<TVXWebAdViewInterface>& webAdView,
                                               const tvx::ObjectRef& expandConfiguration, const tvx::ObjectRef& presenter);
