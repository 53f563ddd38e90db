/*
 * Builds the close control of full-screen ads, places it, and ties it to the creative through
 * notifications. A new preferred position is posted with the button as its object, and the
 * button's monitor answers by placing it again. The two action monitors listen to a message source
 * on the main queue and change the button or the controller's presentation. Observer blocks hold
 * their monitor weakly, so whoever creates a monitor must keep it for as long as it should react.
 */
#include "web/TVXCloseButton.h"

#include <map>
#include <mutex>

#include "foundation/TVXActionNames.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXIntrinsicImages.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXViewLayout.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/MainThreadObject.h"
#include "web/TVXActionURLHandler.h"
#include "web/TVXFullScreenAdViewController.h"

namespace {

// The drawn close image for a colour, drawn once: each full-screen ad makes a close button, and
// drawing the image (a PNG encoded and read back) was the largest part of making one. Images do
// not change, so buttons share them; a new colour setting draws its own.
tvx::ImageRef closeImageWithColor(long color) {
  static std::mutex mutex;
  // Allocated once and never freed, so no destructor runs at exit while another thread may still
  // be using the map.
  static auto* images = new std::map<long, tvx::ImageRef>();
  // Held during the drawing as well, so two callers that ask for the same new colour draw it once.
  std::lock_guard lock(mutex);
  auto found = images->find(color);
  if (found != images->end()) return found->second;
  auto image = TVXIntrinsicImageCloseButtonWithColor(color);
  // A failed drawing is not stored, so the next button with this colour tries again.
  if (!image) return image;
  // Bounds the cache by emptying it: with 8 colours stored, a ninth clears the map and is then its
  // only entry.
  if (images->size() >= 8) images->clear();  // colours come from a setting: a handful at most
  images->emplace(color, image);
  return image;
}

}  // namespace

// Starts at the top left corner and moves only the axes a position needs, so 2 and unknown values
// fall through to the default. For a 50 by 50 size in a 320 by 480 container at the origin,
// position 4 gives (270, 430) and position 3 gives (135, 215). Nothing is clamped: a size larger
// than the container yields an origin outside it.
tvx::Rect TVXCloseButtonRectForPosition(long position, const tvx::Rect& container, tvx::Size size) {
  double x = container.minX(), y = container.minY();
  switch (position) {
    case 0: x = container.maxX() - size.width; break;
    case 1: x = container.midX() - size.width / 2; break;
    case 3:
      x = container.midX() - size.width / 2;
      y = container.midY() - size.height / 2;
      break;
    case 4:
      x = container.maxX() - size.width;
      y = container.maxY() - size.height;
      break;
    case 5:
      x = container.midX() - size.width / 2;
      y = container.maxY() - size.height;
      break;
    case 6: y = container.maxY() - size.height; break;
    default: break;
  }
  return tvx::Rect(tvx::Point{x, y}, size);
}

// The margins facing away from the pinned edges are the flexible ones, and a centred axis has both
// of its margins flexible. Position 1 is centred across and pinned to the top, so it gives L | R |
// B, 1 + 4 + 32 = 37. The cases must stay in step with TVXCloseButtonRectForPosition, or a resize
// would move the control away from its corner.
unsigned long TVXAutoresizingMaskForClosePosition(long position) {
  constexpr unsigned long L = TVXAutoresizingFlexibleLeftMargin, R = TVXAutoresizingFlexibleRightMargin,
                          T = TVXAutoresizingFlexibleTopMargin, B = TVXAutoresizingFlexibleBottomMargin;
  switch (position) {
    case 0: return L | B;
    case 1: return L | R | B;
    case 2: return R | B;
    case 3: return L | R | T | B;
    case 4: return L | T;
    case 5: return L | R | T;
    case 6: return R | T;
    default: return 0;
  }
}

// ---- TVXCloseButton ----------------------------------------------------------------------------

std::shared_ptr<TVXCloseButton> TVXCloseButton::create(TVXEventContextRef context) {
  double paddingWidth = tvx::setting(tvx::settings::CloseButtonPaddingWidth);
  double paddingHeight = tvx::setting(tvx::settings::CloseButtonPaddingHeight);
  tvx::Rect frame(0, 0, tvx::setting(tvx::settings::CloseButtonTapSizeWidth) + paddingWidth,
                  tvx::setting(tvx::settings::CloseButtonTapSizeHeight) + paddingHeight);
  auto button = createWithFrame(frame, std::move(context));
  // The constructor leaves the padding at zero, though the frame above already includes it; from
  // here on intrinsicContentSize agrees with the frame.
  button->paddingWidth_ = paddingWidth;
  button->paddingHeight_ = paddingHeight;
  // The padding changes the intrinsic size, so a size that layout asked for earlier must be
  // dropped.
  button->invalidateIntrinsicContentSize();
  return button;
}

std::shared_ptr<TVXCloseButton> TVXCloseButton::createWithFrame(const tvx::Rect& frame, TVXEventContextRef context) {
  return tvx::adoptMainThreadObject(new TVXCloseButton(frame, std::move(context)));
}

TVXCloseButton::TVXCloseButton(const tvx::Rect& frame, TVXEventContextRef context)
    : Button(frame), context_(std::move(context)) {
  setAccessibilityLabel("Close Advertisement");
  closeButtonImage_ = closeImageWithColor(tvx::setting(tvx::settings::CloseButtonColor));
  setImage(closeButtonImage_);
  preferredTapSize_ = {tvx::setting(tvx::settings::CloseButtonTapSizeWidth),
                       tvx::setting(tvx::settings::CloseButtonTapSizeHeight)};
  // Set directly and not through setPreferredPosition, which posts the button itself as the
  // notification's object; no shared pointer owns the button yet during construction.
  preferredPosition_ = tvx::setting(tvx::settings::CloseButtonPosition);
}

tvx::Size TVXCloseButton::intrinsicContentSize() const {
  return {preferredTapSize_.width + paddingWidth_, preferredTapSize_.height + paddingHeight_};
}

void TVXCloseButton::setPreferredTapSize(tvx::Size size) {
  preferredTapSize_ = size;
  invalidateIntrinsicContentSize();
}

void TVXCloseButton::setPreferredPosition(long position) {
  preferredPosition_ = position;
  // Posted even when the position is unchanged, so setting the same value again still makes the
  // monitor place the button.
  TVXPostNotification(TVXNotificationCloseButtonConfigurationDidUpdate, tvx::sharedFrom(this));
}

void TVXCloseButton::setUseCustomCloseImage(bool use) {
  if (use == useCustomCloseImage_) return;
  useCustomCloseImage_ = use;
  updateImageAndEnabled();
}

void TVXCloseButton::setEnabledOnCustomClose(bool enabled) {
  if (enabled == enabledOnCustomClose_) return;
  enabledOnCustomClose_ = enabled;
  updateImageAndEnabled();
}

// Derives the image and the enabled state from both flags together, so the two setters may be
// called in either order. With the drawn image the button is enabled whatever
// enabledOnCustomClose_ says; with a custom image it needs that flag and the setting. The setting
// is read on each call, so a later change to it shows only when one of the flags next changes.
void TVXCloseButton::updateImageAndEnabled() {
  setImage(useCustomCloseImage_ ? nullptr : closeButtonImage_);
  setEnabled(!useCustomCloseImage_ ||
             (enabledOnCustomClose_ && tvx::setting(tvx::settings::CloseButtonEnabledWhileInvisible)));
}

// ---- TVXCloseButtonMonitor ---------------------------------------------------------------------

std::shared_ptr<TVXCloseButtonMonitor> TVXCloseButtonMonitor::create(const std::shared_ptr<TVXCloseButton>& button,
                                                                     const tvx::ViewRef& container) {
  TVX_CHECK_MAIN_THREAD();
  std::shared_ptr<TVXCloseButtonMonitor> monitor(new TVXCloseButtonMonitor());
  monitor->closeButton_ = button;
  monitor->closeButtonContainerView_ = container;
  monitor->observers_ = std::make_shared<TVXObserverCollection>();
  // Without a button the monitor is still returned, but it observes nothing and
  // positionCloseButton returns at once.
  if (!button) return monitor;
  // The button keeps its own action block, so a strong capture would form a cycle and the button
  // would never be freed.
  std::weak_ptr<TVXCloseButton> weakButton = button;
  button->addAction(tvx::kControlEventTouchUpInside, [weakButton](tvx::Control&) {
    if (auto b = weakButton.lock()) TVXPostNotification(TVXNotificationCloseButtonDidPress, b);
  });
  if (container) container->addSubview(button);
  // The first placement is made by hand, because the observer below reports only later changes.
  monitor->positionCloseButton();
  std::weak_ptr<TVXCloseButtonMonitor> weakMonitor = monitor;
  monitor->observers_->addObserverForName(TVXNotificationCloseButtonConfigurationDidUpdate, button, nullptr,
                                          [weakMonitor](const tvx::Notification&) {
                                            if (auto m = weakMonitor.lock()) m->positionCloseButton();
                                          });
  return monitor;
}

void TVXCloseButtonMonitor::positionCloseButton() {
  auto container = closeButtonContainerView_.lock();
  // The container is held weakly and may be gone before the monitor, which owns the button; then
  // there is nothing to place it in.
  if (!container || !closeButton_) return;
  TVXPositionViewInView(closeButton_, container, closeButton_->preferredPosition());
}

// ---- TVXCustomCloseActionMonitor ---------------------------------------------------------------

std::shared_ptr<TVXCustomCloseActionMonitor> TVXCustomCloseActionMonitor::create(
    const std::shared_ptr<TVXCloseButton>& button, const tvx::ObjectRef& messageSource, bool customCloseBlocked) {
  std::shared_ptr<TVXCustomCloseActionMonitor> monitor(new TVXCustomCloseActionMonitor());
  monitor->closeButton_ = button;
  monitor->customCloseBlocked_ = customCloseBlocked;
  // Kept only to name the sender of the blocked notification, and weakly, so the monitor does not
  // prolong the source's life.
  monitor->messageSource_ = messageSource;
  monitor->observers_ = std::make_shared<TVXObserverCollection>();
  std::weak_ptr<TVXCustomCloseActionMonitor> weakMonitor = monitor;
  monitor->observers_->addObserverForName(TVXNotificationReceivedActionUpdateCustomClose, messageSource,
                                          tvx::OperationQueue::mainQueue(), [weakMonitor](const tvx::Notification& n) {
                                            if (auto m = weakMonitor.lock()) m->handleUpdateCustomCloseAction(n);
                                          });
  return monitor;
}

void TVXCustomCloseActionMonitor::handleUpdateCustomCloseAction(const tvx::Notification& notification) {
  tvx::Value parameters = TVXObjectForKeyIfIsKindOfClass(notification.userInfo, TVXActionUserInfoKeyParameters,
                                                         TVXClass::Dictionary);
  // A message without the key leaves the button as it is, instead of counting as a request for the
  // drawn image.
  if (!parameters.contains("custom_close")) return;
  bool customClose = TVXBoolForKey(parameters, "custom_close");
  // Only switching to the custom image can be refused. When blocked, a true value posts the
  // notification and leaves the button alone, while a false value still goes on to restore the
  // drawn image.
  if (customClose && customCloseBlocked_) {
    if (auto source = messageSource_.lock()) TVXPostNotification(TVXNotificationCustomCloseBlocked, source);
    return;
  }
  if (auto button = closeButton_.lock()) button->setUseCustomCloseImage(customClose);
}

// ---- TVXFullScreenPropertiesActionMonitor ------------------------------------------------------

std::shared_ptr<TVXFullScreenPropertiesActionMonitor> TVXFullScreenPropertiesActionMonitor::create(
    const std::shared_ptr<TVXFullScreenAdViewController>& controller, const tvx::ObjectRef& messageSource) {
  std::shared_ptr<TVXFullScreenPropertiesActionMonitor> monitor(new TVXFullScreenPropertiesActionMonitor());
  monitor->viewController_ = controller;
  monitor->observers_ = std::make_shared<TVXObserverCollection>();
  std::weak_ptr<TVXFullScreenPropertiesActionMonitor> weakMonitor = monitor;
  monitor->observers_->addObserverForName(TVXNotificationReceivedActionSetFullScreenProperties, messageSource,
                                          tvx::OperationQueue::mainQueue(), [weakMonitor](const tvx::Notification& n) {
                                            if (auto m = weakMonitor.lock()) m->handleSetFullScreenPropertiesAction(n);
                                          });
  return monitor;
}

void TVXFullScreenPropertiesActionMonitor::handleSetFullScreenPropertiesAction(const tvx::Notification& notification) {
  auto controller = viewController_.lock();
  if (!controller || controller->view()->window()) return;  // only before it is on screen
  tvx::Value parameters = TVXObjectForKeyIfIsKindOfClass(notification.userInfo, TVXActionUserInfoKeyParameters,
                                                         TVXClass::Dictionary);
  bool transparent = TVXBoolForKey(parameters, "transparentBackground");
  // Over-full-screen presentation keeps the views underneath in place, which a clear background
  // needs to show the app; plain full screen removes them once the ad is presented.
  controller->setModalPresentationStyle(transparent ? tvx::ModalPresentationStyle::OverFullScreen
                                                    : tvx::ModalPresentationStyle::FullScreen);
  // Set in both cases, so a later message without transparency undoes an earlier one that asked
  // for it.
  controller->view()->setBackgroundColor(transparent ? tvx::Color::clear() : tvx::Color::black());
}
