// The close control of full-screen ads (a button with the SDK's drawn cross, a tap size and
// padding from the settings, and a preferred place in its container), the two plain functions
// that give the frame and autoresizing mask of a close control at one of seven positions, and
// the monitors that place it, report its taps and let the creative replace its image or make
// the ad's background transparent. Main thread only; the monitors' notifications arrive there.
#pragma once

#include <memory>

#include "foundation/TVXEventContext.h"
#include "foundation/TVXObserverCollection.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Geometry.h"

class TVXFullScreenAdViewController;

// Object: the button.
inline constexpr char TVXNotificationCloseButtonDidPress[] = "com.tavrix.mt.close-button.press.did";
inline constexpr char TVXNotificationCloseButtonConfigurationDidUpdate[] =
    "com.tavrix.mt.close-button-configuration.update.did";
// Object: the message source.
inline constexpr char TVXNotificationCustomCloseBlocked[] = "com.tavrix.ad.action.received.custom-close-blocked";

// Autoresizing-mask bits.
enum : unsigned long {
  TVXAutoresizingFlexibleLeftMargin = 1,
  TVXAutoresizingFlexibleWidth = 2,
  TVXAutoresizingFlexibleRightMargin = 4,
  TVXAutoresizingFlexibleTopMargin = 8,
  TVXAutoresizingFlexibleHeight = 16,
  TVXAutoresizingFlexibleBottomMargin = 32,
};

// A rectangle of `size` in `container` at the position (0 top right, 1 top centre, 2 top left,
// 3 centre, 4 bottom right, 5 bottom centre, 6 bottom left; anything else top left).
tvx::Rect TVXCloseButtonRectForPosition(long position, const tvx::Rect& container, tvx::Size size);
// The margins that stay flexible at the position (0 for unknown positions).
unsigned long TVXAutoresizingMaskForClosePosition(long position);

class TVXCloseButton : public tvx::Button, public TVXEventContextSource {
 public:
  // Sized to the tap size plus the padding of the settings (52 by 52 by default).
  static std::shared_ptr<TVXCloseButton> create(TVXEventContextRef context);
  static std::shared_ptr<TVXCloseButton> createWithFrame(const tvx::Rect& frame, TVXEventContextRef context);

  TVXEventContextRef context() const override { return context_; }
  // Tap size plus padding.
  tvx::Size intrinsicContentSize() const override;
  tvx::Size preferredTapSize() const { return preferredTapSize_; }
  void setPreferredTapSize(tvx::Size size);
  long preferredPosition() const { return preferredPosition_; }
  // Announces the change, so the button's monitor places it again.
  void setPreferredPosition(long position);
  bool useCustomCloseImage() const { return useCustomCloseImage_; }
  // The creative draws its own close control: no image, and disabled unless enabledOnCustomClose
  // and the setting close_button_invis are both on.
  void setUseCustomCloseImage(bool use);
  bool enabledOnCustomClose() const { return enabledOnCustomClose_; }
  void setEnabledOnCustomClose(bool enabled);
  // An accessibility element exactly when enabled.
  bool isAccessibilityElement() const { return isEnabled(); }

 private:
  TVXCloseButton(const tvx::Rect& frame, TVXEventContextRef context);
  void updateImageAndEnabled();

  TVXEventContextRef context_;
  double paddingWidth_ = 0, paddingHeight_ = 0;
  tvx::ImageRef closeButtonImage_;
  bool useCustomCloseImage_ = false;
  bool enabledOnCustomClose_ = false;
  long preferredPosition_ = 0;
  tvx::Size preferredTapSize_;
};

// Adds the button to the container, keeps it placed at its preferred position (against the
// container's safe area) and posts the press notification for each tap.
class TVXCloseButtonMonitor : public tvx::Object {
 public:
  static std::shared_ptr<TVXCloseButtonMonitor> create(const std::shared_ptr<TVXCloseButton>& button,
                                                       const tvx::ViewRef& container);
  void positionCloseButton();

 private:
  TVXCloseButtonMonitor() = default;
  std::shared_ptr<TVXObserverCollection> observers_;
  std::shared_ptr<TVXCloseButton> closeButton_;
  std::weak_ptr<tvx::View> closeButtonContainerView_;
};

// The creative's "customClose" action: {"custom_close": bool} switches the drawn image off or on;
// switching it off is refused for ads whose custom close is blocked (the blocked notification
// is posted instead).
class TVXCustomCloseActionMonitor : public tvx::Object {
 public:
  static std::shared_ptr<TVXCustomCloseActionMonitor> create(const std::shared_ptr<TVXCloseButton>& button,
                                                             const tvx::ObjectRef& messageSource, bool customCloseBlocked);
  void handleUpdateCustomCloseAction(const tvx::Notification& notification);

 private:
  TVXCustomCloseActionMonitor() = default;
  std::shared_ptr<TVXObserverCollection> observers_;
  std::weak_ptr<TVXCloseButton> closeButton_;
  bool customCloseBlocked_ = false;
  std::weak_ptr<tvx::Object> messageSource_;
};

// The creative's "setInterstitialProperties" action, before the ad is on screen:
// {"transparentBackground": true} shows the ad over the app on a clear background.
class TVXFullScreenPropertiesActionMonitor : public tvx::Object {
 public:
  static std::shared_ptr<TVXFullScreenPropertiesActionMonitor> create(
      const std::shared_ptr<TVXFullScreenAdViewController>& controller, const tvx::ObjectRef& messageSource);
  void handleSetFullScreenPropertiesAction(const tvx::Notification& notification);

 private:
  TVXFullScreenPropertiesActionMonitor() = default;
  std::shared_ptr<TVXObserverCollection> observers_;
  std::weak_ptr<TVXFullScreenAdViewController> viewController_;
};
