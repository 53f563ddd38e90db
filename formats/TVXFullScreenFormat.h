// What the public full-screen formats share inside the SDK: the delegate forwarder that stands
// between a full-screen ad and the app's delegates, and the loads that end in a wrapped ad.
// Loads may start on any thread; their handlers and the forwarder's calls run on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "TavrixMobileAds/TVXFullScreenContentDelegate.h"
#include "TavrixMobileAds/TVXRequest.h"
#include "formats/TVXFullScreenAd.h"

namespace tvx {

// What a load asks for: the ad type, whether the app-open stacking setting governs it rather than
// the interstitial-and-rewarded one, and whether the rewarded-ad signal source is attached.
struct FullScreenFormatKind {
  const char* adType;
  bool appOpenStacking = false;
  bool rewardedSignals = false;
};

inline constexpr FullScreenFormatKind kInterstitialFormat{"interstitial"};
inline constexpr FullScreenFormatKind kRewardedFormat{"rewarded", false, true};
inline constexpr FullScreenFormatKind kRewardedInterstitialFormat{"rewarded_interstitial"};
inline constexpr FullScreenFormatKind kAppOpenFormat{"app_open_ad", true};

// The full-screen ad with its stacking setting applied, or nil and a public request error.
using FullScreenFormatLoadHandler = std::function<void(const std::shared_ptr<TVXFullScreenAd>& ad, const ErrorRef& error)>;

// Every load of every format: without a handler it logs the console line and loads nothing;
// otherwise the handler runs exactly once, asynchronously, on the main thread.
void loadFullScreenFormat(const FullScreenFormatKind& kind, const std::string& adUnitID,
                          const std::shared_ptr<TVXRequest>& request, FullScreenFormatLoadHandler handler);
void loadFullScreenFormatWithAdResponseString(const FullScreenFormatKind& kind, const std::string& adResponseString,
                                              FullScreenFormatLoadHandler handler);

// A format's handler as a full-screen load handler that wraps the ad (nil stays nil).
template <class Format, class Handler>
FullScreenFormatLoadHandler wrappingHandler(Handler handler) {
  if (!handler) return nullptr;
  return [handler = std::move(handler)](const std::shared_ptr<TVXFullScreenAd>& ad, const ErrorRef& error) {
    handler(ad ? Format::createWithFullScreenAd(ad) : nullptr, error);
  };
}

// Installed on a full-screen ad as its delegates; passes each call on to the app's delegate with
// the wrapper as the ad, logging it under the wrapper's class. Holds the wrapper and the app's
// delegates weakly. Main thread.
class FullScreenForwarder : public TVXFullScreenContentDelegate,
                            public TVXAdMetadataDelegate,
                            public TVXFullScreenAppEventDelegate {
 public:
  using AppEventHandler = std::function<void(const std::optional<std::string>& name, const std::optional<std::string>& info)>;

  FullScreenForwarder(const char* className, std::weak_ptr<Object> wrapper, TVXEventContextRef context)
      : className_(className), wrapper_(std::move(wrapper)), context_(std::move(context)) {}

  std::shared_ptr<TVXFullScreenContentDelegate> contentDelegate() const;
  void setContentDelegate(const std::shared_ptr<TVXFullScreenContentDelegate>& delegate);
  std::shared_ptr<TVXAdMetadataDelegate> metadataDelegate() const;
  void setMetadataDelegate(const std::shared_ptr<TVXAdMetadataDelegate>& delegate);
  // Receives the app events (not logged).
  void setAppEventHandler(AppEventHandler handler) { appEventHandler_ = std::move(handler); }

  void logUsage(std::string_view selector) const;

  // What the app's content delegate answers.
  bool respondsToSelector(std::string_view selector) const override;
  void adDidRecordImpression(const ObjectRef& ad) override;
  void adDidRecordClick(const ObjectRef& ad) override;
  void adDidFailToPresentFullScreenContentWithError(const ObjectRef& ad, const ErrorRef& error) override;
  void adWillPresentFullScreenContent(const ObjectRef& ad) override;
  void adWillDismissFullScreenContent(const ObjectRef& ad) override;
  void adDidDismissFullScreenContent(const ObjectRef& ad) override;
  void adMetadataDidChange(const ObjectRef& ad) override;
  void fullScreenAdDidReceiveAppEventWithInfo(const ObjectRef& ad, const std::optional<std::string>& name,
                                              const std::optional<std::string>& info) override;

 private:
  // The app's content delegate and the wrapper, after the usage log; nil when either is gone.
  std::pair<std::shared_ptr<TVXFullScreenContentDelegate>, ObjectRef> contentTarget(std::string_view selector) const;

  const char* const className_;
  const std::weak_ptr<Object> wrapper_;
  const TVXEventContextRef context_;
  mutable std::mutex mutex_;
  std::weak_ptr<TVXFullScreenContentDelegate> contentDelegate_;
  std::weak_ptr<TVXAdMetadataDelegate> metadataDelegate_;
  AppEventHandler appEventHandler_;
};

}  // namespace tvx
