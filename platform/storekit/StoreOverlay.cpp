/*
 * Keeps at most one recorded overlay per window scene, in a window along the scene's bottom edge,
 * and reports presentation, failure and dismissal to the delegate later on the main queue.
 * Presenting first dismisses the overlay recorded for the scene, then creates the window and
 * records the new one. The shared state holds overlays strongly, and a reset hook clears it.
 */
#include "platform/storekit/StoreOverlay.h"

#include <map>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/ResetHooks.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/MainThreadObject.h"

namespace tvx {

namespace {

constexpr double kOverlayHeight = 100;

// Main-thread state of the stand-in.
struct Overlays {
  // The key is only an address and does not keep the scene alive.
  std::map<const WindowScene*, std::shared_ptr<StoreOverlay>> shown;
  std::vector<std::shared_ptr<StoreOverlay>> presented;
  ErrorRef nextFailure;
};

Overlays& overlays() {
  static Overlays instance;
  return instance;
}

const bool kResetRegistered = registerResetHook("storekit.overlay", [] { overlays() = Overlays(); });

template <class Call>
void tellDelegateLater(const std::shared_ptr<StoreOverlay>& overlay, Call call) {
  // The overlay and its delegate are looked up when the block runs, so a delegate set after the
  // call still hears of it, and an overlay gone by then reports nothing.
  std::weak_ptr<StoreOverlay> weak = overlay;
  DispatchQueue::main()->async([weak, call] {
    auto strong = weak.lock();
    if (!strong) return;
    if (auto delegate = strong->delegate()) call(*delegate, strong);
  });
}

}  // namespace

std::shared_ptr<StoreOverlayWindow> StoreOverlayWindow::create(const std::shared_ptr<WindowScene>& scene) {
  auto window = adoptMainThreadObject(new StoreOverlayWindow());
  window->setWindowScene(scene);
  Rect bounds = scene->coordinateSpaceBounds();
  // With bounds 400 wide and 800 high, the window starts at y = 700 and is 400 wide and 100 high.
  window->setFrame(Rect(0, bounds.size.height - kOverlayHeight, bounds.size.width, kOverlayHeight));
  return window;
}

std::shared_ptr<StoreOverlay> StoreOverlay::create(StoreOverlayAppConfiguration configuration) {
  return std::shared_ptr<StoreOverlay>(new StoreOverlay(std::move(configuration)));
}

void StoreOverlay::presentInScene(const std::shared_ptr<WindowScene>& scene) {
  TVX_CHECK_MAIN_THREAD();
  if (!scene) return;
  auto self = sharedFrom(this);
  // Recorded before the failure check, so failed presentations are listed too.
  overlays().presented.push_back(self);
  if (auto failure = std::exchange(overlays().nextFailure, nullptr)) {
    tellDelegateLater(self, [failure](StoreOverlayDelegate& d, const std::shared_ptr<StoreOverlay>& o) {
      d.storeOverlayDidFailToLoadWithError(o, failure);
    });
    // Returning here leaves an overlay already shown in the scene in place.
    return;
  }
  // This must come before window_ is assigned: if this same overlay is already shown in the scene,
  // dismissing it hides and resets window_, which would otherwise take down the new window. Its
  // delegate then hears of the dismissal before the presentation.
  dismissOverlayInScene(scene);
  scene_ = scene;
  window_ = StoreOverlayWindow::create(scene);
  window_->setHidden(false);
  overlays().shown[scene.get()] = self;
  tellDelegateLater(self, [](StoreOverlayDelegate& d, const std::shared_ptr<StoreOverlay>& o) {
    d.storeOverlayDidFinishPresentation(o);
  });
}

void StoreOverlay::dismissOverlayInScene(const std::shared_ptr<WindowScene>& scene) {
  TVX_CHECK_MAIN_THREAD();
  if (!scene) return;
  auto it = overlays().shown.find(scene.get());
  if (it == overlays().shown.end()) return;
  // The erase invalidates the iterator, so a local reference is taken first and keeps the overlay
  // alive through dismiss().
  auto overlay = it->second;
  overlays().shown.erase(it);
  overlay->dismiss();
}

void StoreOverlay::dismiss() {
  if (window_) {
    window_->setHidden(true);
    window_.reset();
  }
  tellDelegateLater(sharedFrom(this), [](StoreOverlayDelegate& d, const std::shared_ptr<StoreOverlay>& o) {
    d.storeOverlayDidFinishDismissal(o);
  });
}

std::shared_ptr<StoreOverlay> StoreOverlay::shownInSceneForTesting(const std::shared_ptr<WindowScene>& scene) {
  auto it = overlays().shown.find(scene.get());
  return it == overlays().shown.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<StoreOverlay>> StoreOverlay::presentedForTesting() { return overlays().presented; }

void StoreOverlay::failNextPresentationForTesting(ErrorRef error) { overlays().nextFailure = std::move(error); }

void StoreOverlay::touchForTesting() {
  TVX_CHECK_MAIN_THREAD();
  if (window_) window_->makeKeyWindow();
}

void StoreOverlay::userDismissForTesting() {
  TVX_CHECK_MAIN_THREAD();
  // An overlay that another has replaced in its scene, or whose scene is gone, ignores the call,
  // so the replacement stays up.
  if (auto scene = scene_.lock(); scene && shownInSceneForTesting(scene).get() == this) dismissOverlayInScene(scene);
}

}  // namespace tvx
