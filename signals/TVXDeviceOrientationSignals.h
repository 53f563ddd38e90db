// The screen and window geometry and orientation as request signals (source "do"): an
// immutable snapshot of one window, taken on the main thread; and a process-wide cache of the
// main window's snapshot, refreshed on status-bar orientation changes and scene activations.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "foundation/TVXObserverCollection.h"
#include "platform/uikit/Geometry.h"
#include "platform/uikit/InterfaceOrientation.h"
#include "platform/uikit/Window.h"
#include "signals/TVXSignalSource.h"

class TVXDeviceOrientationSignals : public TVXSignalProtocol {
 public:
  // Main thread: a snapshot of the main window (none: zero sizes) or of the given window.
  TVXDeviceOrientationSignals();
  explicit TVXDeviceOrientationSignals(const tvx::WindowRef& window);
  // Main queue: a new main-window snapshot at every collection.
  static TVXSignalSourceRef signalSource();

  // "u_so", "ios_key_window_w", "ios_key_window_h", "u_sso" (when known), "u_w", "u_h".
  void addSignalEntriesToMutableDictionary(tvx::Dictionary& dictionary) override;

  bool orientationLandscape() const { return orientationLandscape_; }
  tvx::InterfaceOrientation interfaceOrientation() const { return interfaceOrientation_; }
  tvx::Size standardizedOrientedWindowSize() const { return standardizedOrientedWindowSize_; }
  tvx::Rect standardizedOrientedScreenBounds() const;
  tvx::Size standardizedPortraitWindowSize() const;

 private:
  // Named in the entries, off the main thread.
  tvx::InterfaceOrientationMask supportedInterfaceOrientationsForKeyWindow_ = 0;
  tvx::Rect standardizedMainScreenPortraitBounds_;
  bool orientationLandscape_ = false;
  tvx::InterfaceOrientation interfaceOrientation_ = 0;
  tvx::Size standardizedOrientedWindowSize_;
};

class TVXDeviceOrientationSignalCache : public tvx::Object {
 public:
  static std::shared_ptr<TVXDeviceOrientationSignalCache> sharedInstance();
  static std::shared_ptr<TVXDeviceOrientationSignalCache> create();

  // Any thread: refreshes every snapshot on the main queue (at once when already there).
  void updateSignals();
  // Any thread: the main window's snapshot (null until the first refresh has run).
  std::shared_ptr<TVXDeviceOrientationSignals> cachedSignals() const;
  // Main thread: the window's snapshot, made and kept on first request.
  std::shared_ptr<TVXDeviceOrientationSignals> signalsForWindow(const tvx::WindowRef& window);

  TVXDeviceOrientationSignalCache();

 private:
  tvx::DispatchQueueRef lockQueue_;
  std::shared_ptr<TVXDeviceOrientationSignals> cachedSignals_;  // lock queue
  std::shared_ptr<TVXObserverCollection> orientationChangeObservers_;
  // Main thread only: window (weak) to its snapshot.
  std::map<std::weak_ptr<tvx::Window>, std::shared_ptr<TVXDeviceOrientationSignals>, std::owner_less<>> cachedSignalsMapTable_;
};
