/*
 * Records window size, screen size and interface orientation as request signals, and keeps
 * ready-made snapshots of them. A snapshot is taken on the main thread and not changed by its own
 * methods afterwards. The cache rebuilds its snapshots on the main queue when the status bar
 * orientation changes or a scene activates. It keeps per-window snapshots on the main thread and
 * the main window's behind a lock queue, so that one can be read from other threads.
 */
#include "signals/TVXDeviceOrientationSignals.h"

#include <utility>

#include "foundation/TVXDispatch.h"
#include "foundation/TVXOrientation.h"
#include "foundation/TVXWindowHelpers.h"
#include "platform/foundation/SystemNotifications.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/WindowScene.h"
#include "signals/TVXOSSignals.h"

namespace {

tvx::Size swapped(tvx::Size size) { return tvx::Size{size.height, size.width}; }

}  // namespace

TVXDeviceOrientationSignals::TVXDeviceOrientationSignals() : TVXDeviceOrientationSignals(TVXMainWindow()) {}

// Without a window the size stays at its default, and without a scene the orientation comes from
// the status bar. The supported orientations and screen bounds describe the main window and main
// screen even when another window is passed.
TVXDeviceOrientationSignals::TVXDeviceOrientationSignals(const tvx::WindowRef& window) {
  TVX_CHECK_MAIN_THREAD();
  if (window) standardizedOrientedWindowSize_ = window->frame().standardized().size;
  auto scene = window ? window->windowScene() : nullptr;
  interfaceOrientation_ =
      scene ? scene->interfaceOrientation() : tvx::Application::sharedApplication()->statusBarOrientation();
  orientationLandscape_ = tvx::interfaceOrientationIsLandscape(interfaceOrientation_);
  supportedInterfaceOrientationsForKeyWindow_ = TVXMainWindowSupportedInterfaceOrientations();
  standardizedMainScreenPortraitBounds_ = TVXStandardizedMainScreenPortraitBounds();
}

TVXSignalSourceRef TVXDeviceOrientationSignals::signalSource() {
  // Takes a new snapshot each time it is asked and does not go through the cache.
  return std::make_shared<TVXBlockSignalSource>(tvx::DispatchQueue::main(),
                                                [] { return std::make_shared<TVXDeviceOrientationSignals>(); });
}

tvx::Rect TVXDeviceOrientationSignals::standardizedOrientedScreenBounds() const {
  tvx::Rect bounds = standardizedMainScreenPortraitBounds_;
  // The stored bounds are portrait, so 390 x 844 turns into 844 x 390 in landscape.
  if (orientationLandscape_) bounds.size = swapped(bounds.size);
  return bounds;
}

// The opposite conversion: the window was measured as it is shown, so a landscape 844 x 390 is
// turned back to 390 x 844 and can be compared with u_w and u_h.
tvx::Size TVXDeviceOrientationSignals::standardizedPortraitWindowSize() const {
  return orientationLandscape_ ? swapped(standardizedOrientedWindowSize_) : standardizedOrientedWindowSize_;
}

void TVXDeviceOrientationSignals::addSignalEntriesToMutableDictionary(tvx::Dictionary& d) {
  tvx::Size window = standardizedPortraitWindowSize();
  d["u_so"] = orientationLandscape_ ? "l" : "p";
  d["ios_key_window_w"] = window.width;
  d["ios_key_window_h"] = window.height;
  if (auto supported = TVXOrientationStringFromInterfaceOrientationMask(supportedInterfaceOrientationsForKeyWindow_)) {
    d["u_sso"] = *supported;
  }
  d["u_w"] = standardizedMainScreenPortraitBounds_.size.width;
  d["u_h"] = standardizedMainScreenPortraitBounds_.size.height;
}

std::shared_ptr<TVXDeviceOrientationSignalCache> TVXDeviceOrientationSignalCache::sharedInstance() {
  static std::shared_ptr<TVXDeviceOrientationSignalCache> shared = create();
  return shared;
}

std::shared_ptr<TVXDeviceOrientationSignalCache> TVXDeviceOrientationSignalCache::create() {
  auto cache = std::make_shared<TVXDeviceOrientationSignalCache>();
  std::weak_ptr<TVXDeviceOrientationSignalCache> weak = cache;
  // The cache owns these observers, so capturing it strongly would make it keep itself alive.
  auto update = [weak](const tvx::Notification&) {
    if (auto self = weak.lock()) self->updateSignals();
  };
  cache->orientationChangeObservers_->addObserverForName(tvx::kApplicationDidChangeStatusBarOrientationNotification,
                                                         TVXObserverCollection::allObjects(), nullptr, update);
  cache->orientationChangeObservers_->addObserverForName(tvx::kSceneDidActivateNotification,
                                                         TVXObserverCollection::allObjects(), nullptr, update);
  // Fills the cache once at the start; otherwise it would stay empty until the first notification.
  cache->updateSignals();
  return cache;
}

TVXDeviceOrientationSignalCache::TVXDeviceOrientationSignalCache()
    : lockQueue_(TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.orientation-signal-cache",
                                                tvx::DispatchQueue::Type::Serial, tvx::QoS::Default)),
      orientationChangeObservers_(std::make_shared<TVXObserverCollection>()) {}

void TVXDeviceOrientationSignalCache::updateSignals() {
  auto weakSelf = tvx::weakFrom(this);
  TVXDispatchAsyncSafeMainQueue([weakSelf] {
    auto self = weakSelf.lock();
    if (!self) return;
    for (auto it = self->cachedSignalsMapTable_.begin(); it != self->cachedSignalsMapTable_.end();) {
      if (auto window = it->first.lock()) {
        it->second = std::make_shared<TVXDeviceOrientationSignals>(window);
        ++it;
      } else {
        // The map refers to windows weakly, so entries of destroyed windows linger until this pass
        // removes them; erase returns the next entry to visit.
        it = self->cachedSignalsMapTable_.erase(it);
      }
    }
    auto main = std::make_shared<TVXDeviceOrientationSignals>();
    // The snapshot is built here because its constructor needs the main thread; only the finished
    // pointer moves to the lock queue, so a reader gets the old snapshot or the new one.
    self->lockQueue_->async([self, main] { self->cachedSignals_ = main; });
  });
}

// Null until the first update has reached the lock queue. Calling this from that queue would
// deadlock.
std::shared_ptr<TVXDeviceOrientationSignals> TVXDeviceOrientationSignalCache::cachedSignals() const {
  return lockQueue_->sync([&] { return cachedSignals_; });
}

std::shared_ptr<TVXDeviceOrientationSignals> TVXDeviceOrientationSignalCache::signalsForWindow(
    const tvx::WindowRef& window) {
  TVX_CHECK_MAIN_THREAD();
  if (!window) return nullptr;
  // Indexing adds an empty slot for a window not seen before, which the next line fills. Later
  // calls return the same snapshot until updateSignals replaces it.
  auto& slot = cachedSignalsMapTable_[window];
  if (!slot) slot = std::make_shared<TVXDeviceOrientationSignals>(window);
  return slot;
}
