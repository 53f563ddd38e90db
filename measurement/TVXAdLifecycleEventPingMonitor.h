// Pings the ad configuration's tracking lists at fixed moments of one ad's life: attached to its
// format, its one-pixel impression, each click, a failed presentation or a missing native asset,
// and App Store overlay interactions. URL macros are filled first; impression pings of the ad
// server gain the view-signal string. Notifications arrive on any thread; the once flags are
// atomic, view signals are gathered on the main queue.
#pragma once

#include "measurement/TVXMeasurementNotifications.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/TVXEventContext.h"
#include "foundation/TVXObserverCollection.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

namespace tvx {
class View;
}

inline constexpr char TVXNotificationAdOverlayDidInteract[] = "com.tavrix.mt.ad.overlay.interact.did";
inline constexpr char TVXNotificationMediationBannerDidRefresh[] = "com.tavrix.mediation-banner.refresh.did";
inline constexpr char TVXNotificationAdDidFailToPresent[] = "com.tavrix.mt.ad.present.fail.did";
inline constexpr char TVXNotificationNativeAdRequiredAssetError[] = "com.tavrix.mt.native-ad.native-required-asset-error.did";

// Overlay interaction and native user info.
inline constexpr char TVXOverlayInteractionKeyAppID[] = "app_id";
inline constexpr char TVXOverlayInteractionKeyType[] = "interaction_type";
inline constexpr char TVXNativeAdTrackViewKeyView[] = "view";
inline constexpr char TVXPresentationFailureKeyError[] = "error";

// Analytics event names of the pings.
inline constexpr char TVXLifecycleAnalyticsEventImpression[] = "_ai";
inline constexpr char TVXLifecycleAnalyticsEventClick[] = "_ac";

// The next request sequence number: the request statistics' counter, shared with the ad
// requests. Any thread.
int64_t TVXNextRequestSequenceNumber();

// The URL of the string when it parses and is http or https (the only URLs pinged), else nullopt.
std::optional<tvx::URL> TVXPingableURLFromString(const std::string& string);

// Each string element of the array with the session, sequence and refresh macros filled
// (refresh "0"); other elements dropped. Null for a null (or non-array) input.
tvx::Value TVXAdLifecycleURLsWithReplacedMacros(const tvx::Value& URLStrings);

class TVXAdLifecycleEventPingMonitor : public tvx::Object {
 public:
  // Reads the configuration's lists and always adds one monitor to the ad.
  template <class Ad>
  static void addMonitorToAd(const std::shared_ptr<Ad>& ad, const std::shared_ptr<tvx::View>& adView,
                             const tvx::Value& adConfiguration) {
    if (ad) ad->addMonitor(createFromConfiguration(ad, adView, adConfiguration));
  }
  static std::shared_ptr<TVXAdLifecycleEventPingMonitor> createFromConfiguration(const tvx::ObjectRef& ad,
                                                                                 const std::shared_ptr<tvx::View>& adView,
                                                                                 const tvx::Value& adConfiguration);

  struct Lists {
    tvx::Value adLoadURLStrings;       // arrays, or null for none
    tvx::Value onePixelURLStrings;
    tvx::Value clickURLStrings;
    tvx::Value presentationErrorURLStrings;
    tvx::Value appIDToOverlayStrings;  // dictionary of arrays
    std::set<std::string> overlayInteractionTypes;
  };
  static std::shared_ptr<TVXAdLifecycleEventPingMonitor> create(const tvx::ObjectRef& ad, const std::shared_ptr<tvx::View>& adView,
                                                                Lists lists);

  // The common ping path: macros, analytics bridge (with an event name), view signals for
  // impression pings, then one background ping per URL. A null context is the root one.
  void pingURLStrings(const tvx::Value& URLStrings, const std::optional<std::string>& analyticsEvent,
                      TVXEventContextRef context);

  TVXAdLifecycleEventPingMonitor(const tvx::ObjectRef& ad, const std::shared_ptr<tvx::View>& adView, Lists lists);

 private:
  void observe();
  void handleAdLoad();
  void handleOnePixelImpression();
  void handleOverlayInteraction(const tvx::Notification& note);
  void handleMediationBannerRefresh();
  void handlePresentationError(const tvx::Notification& note);
  void handleNativeRequiredAssetError();
  void handleNativeTrackView(const tvx::Notification& note);
  void pingPresentationErrorURLs(int64_t source, int64_t code);
  void pingWithViewSignals(std::vector<tvx::URL> urls, const TVXEventContextRef& context);

  const Lists lists_;
  std::mutex overlayMutex_;
  int64_t overlaySequenceNumber_ = 0;
  std::atomic<bool> hasPresented_{false};
  std::shared_ptr<TVXObserverCollection> observers_;
  std::atomic_flag adLoadURLsPinged_;
  std::atomic_flag onePixelURLsPinged_;
  std::atomic_flag presentationErrorURLsPinged_;
  std::atomic<bool> mediationBannerDidRefresh_{false};
  std::mutex viewMutex_;
  std::weak_ptr<tvx::View> adView_;
  std::weak_ptr<tvx::Object> ad_;
  const TVXEventContextRef context_;
};
