// The native half of MRAID for one web ad: it accepts the creative's mraidLoaded, mraid.resize,
// mraid.setOrientationProperties and mraid.unload actions, keeps the MRAID state ("default",
// "resized", "expanded"), resizes the ad through TVXMRAIDResizePresenter, follows expansions of
// TVXExpandActionMonitor, and tells the creative its screen, size, default position, state,
// device features and errors. Main thread only: the observers run there, and so does the
// position update.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/TVXAdContent.h"
#include "foundation/TVXObserverCollection.h"
#include "foundation/TVXScheduler.h"
#include "platform/uikit/Geometry.h"
#include "platform/uikit/Window.h"

class TVXExpandActionMonitorConfiguration;
class TVXFullScreenAdViewController;
class TVXMRAIDResizePresenter;
class TVXWebAdView;

inline constexpr char TVXMRAIDStateDefault[] = "default";
inline constexpr char TVXMRAIDStateResized[] = "resized";
inline constexpr char TVXMRAIDStateExpanded[] = "expanded";

inline constexpr char TVXMRAIDNotificationNameSDKReady[] = "onReadyEventReceived";
inline constexpr char TVXMRAIDNotificationNameDeviceFeaturesReceived[] = "onDeviceFeaturesReceived";
inline constexpr char TVXMRAIDNotificationNameScreenInfoChanged[] = "onScreenInfoChanged";
inline constexpr char TVXMRAIDNotificationNameAdSizeChanged[] = "onSizeChanged";
inline constexpr char TVXMRAIDNotificationNameAdPositionChanged[] = "onDefaultPositionReceived";
inline constexpr char TVXMRAIDNotificationNameAdStateChanged[] = "onStateChanged";
inline constexpr char TVXMRAIDNotificationNameError[] = "onError";
// {"exposedPercentage": 0 to 100, "visibleRectangle": {"x", "y", "width", "height"} in the ad's
// own coordinates, or null while nothing is visible}; sent from "ready" on, when it changes.
inline constexpr char TVXMRAIDNotificationNameExposureChanged[] = "onExposureChanged";
inline constexpr char TVXMRAIDKeyNativeVersion[] = "js";

// Object: the ad.
inline constexpr char TVXNotificationAdDidUnloadMRAID[] = "com.tavrix.ad.mraid.unload.did";

// The window's frame inset by its safe area; nil: the main window; with no window at all, the
// main screen's bounds.
tvx::Rect TVXMRAIDAvailableArea(const tvx::WindowRef& window);

class TVXMRAIDActionMonitor : public tvx::Object {
 public:
  // The ad and the view are held weakly, the configuration strongly. The visibility message
  // source is the visibility change monitor's, made beside this one.
  static std::shared_ptr<TVXMRAIDActionMonitor> create(const std::shared_ptr<TVXAdContent>& ad,
                                                       const tvx::ObjectRef& visibilityMessageSource,
                                                       const std::shared_ptr<TVXWebAdView>& webAdView,
                                                       std::shared_ptr<TVXExpandActionMonitorConfiguration> configuration);
  ~TVXMRAIDActionMonitor() override;

  void setReferenceView(const tvx::ViewRef& view);
  std::string currentMRAIDState() const;
  void notifyCurrentMRAIDState();
  void notifyErrorWithMessage(const std::string& message, const std::string& action);
  void notifyDeviceFeatures();
  void notifyOrientationToCreative();
  void updatePosition();
  // Takes a viewability record of the ad (the visibility monitor's) and tells the creative the
  // exposure it gives, once ready.
  void handleViewabilityChange(const tvx::Notification& notification);
  void postSDKReadyEvent();
  void postSDKReadyEventWhenSwappableViewAddedToWindow();
  void setExpandablePresenter(const std::shared_ptr<TVXFullScreenAdViewController>& presenter);
  void configureMRAIDCloseButtonForExpandable(const std::shared_ptr<TVXFullScreenAdViewController>& presenter);
  void restoreBannerState();

  void didLoadMRAID();
  void handleResizeAction(const tvx::Notification& notification);
  void handleSetOrientationPropertiesAction(const tvx::Notification& notification);
  void handleUnloadAction(const tvx::Notification& notification);
  void handleAdWillExpandEvent(const tvx::Notification& notification);
  void handleAdExpandDidEndEvent(const tvx::Notification& notification);

  const std::shared_ptr<TVXMRAIDResizePresenter>& resizePresenter() const { return resizePresenter_; }

 private:
  TVXMRAIDActionMonitor() = default;
  std::weak_ptr<TVXMRAIDActionMonitor> weakSelf() {
    return std::static_pointer_cast<TVXMRAIDActionMonitor>(shared_from_this());
  }
  tvx::Rect availableArea() const;
  void sendSDKEvent(const std::string& name, const tvx::Dictionary& parameters);
  void sendDirect(const std::string& name, const tvx::Dictionary& parameters);
  void notifyExposureIfChanged();

  struct Exposure {
    double percentage = 0;
    std::optional<tvx::Rect> visibleRectangle;
    bool operator==(const Exposure&) const = default;
  };

  std::weak_ptr<TVXAdContent> ad_;
  std::weak_ptr<TVXWebAdView> webAdView_;
  std::shared_ptr<TVXExpandActionMonitorConfiguration> configuration_;
  bool isMRAIDAdView_ = false;
  std::shared_ptr<TVXObserverCollection> observers_ = std::make_shared<TVXObserverCollection>();
  std::shared_ptr<TVXObserverCollection> SDKReadyObservers_;
  std::shared_ptr<TVXScheduler> updatePositionScheduler_;
  std::optional<tvx::Rect> usableInterfaceFrame_;
  std::optional<tvx::Rect> creativeWebViewFrame_;
  std::optional<tvx::Rect> defaultAdFrame_;
  std::shared_ptr<TVXMRAIDResizePresenter> resizePresenter_;
  std::shared_ptr<TVXObserverCollection> resizeObservers_;
  std::weak_ptr<TVXFullScreenAdViewController> expandablePresenter_;
  std::shared_ptr<TVXObserverCollection> expandableObservers_;
  bool shouldUseCachedSafeAreaInsets_ = false;
  bool readySent_ = false;
  std::optional<Exposure> exposure_;      // the last sampled
  std::optional<Exposure> sentExposure_;  // the last told to the creative
};

// Installs the MRAID action monitor as the monitor recipes' MRAID factory (done at start-up;
// tests that reset the factories call it again). Any thread.
void TVXInstallMRAIDActionMonitorFactory();
