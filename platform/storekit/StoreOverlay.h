// The store's product overlay, as a stand-in: an overlay shows in a window scene in a window of
// its own (class StoreOverlayWindow) along the bottom of the screen, and tells its delegate when
// it has been presented, failed to load or been dismissed. It records its configuration; tests
// touch it (its window becomes key), let the user swipe it away or make its load fail. Main
// thread only; delegate calls arrive on the main queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/Window.h"
#include "platform/uikit/WindowScene.h"

namespace tvx {

enum class StoreOverlayPosition : long { Bottom = 0, BottomRaised = 1 };

struct StoreOverlayAppConfiguration {
  std::string appIdentifier;
  StoreOverlayPosition position = StoreOverlayPosition::Bottom;
  std::optional<std::string> customProductPageIdentifier;
  bool userDismissible = true;
  Dictionary additionalValues;
  void setAdditionalValue(const Value& value, const std::string& key) { additionalValues[key] = value; }
};

class StoreOverlay;

class StoreOverlayDelegate {
 public:
  virtual ~StoreOverlayDelegate() = default;
  virtual void storeOverlayDidFailToLoadWithError(const std::shared_ptr<StoreOverlay>& overlay, const ErrorRef& error) = 0;
  virtual void storeOverlayDidFinishPresentation(const std::shared_ptr<StoreOverlay>& overlay) = 0;
  virtual void storeOverlayDidFinishDismissal(const std::shared_ptr<StoreOverlay>& overlay) = 0;
};

// The window the overlay shows in.
class StoreOverlayWindow : public Window {
 public:
  static std::shared_ptr<StoreOverlayWindow> create(const std::shared_ptr<WindowScene>& scene);

 private:
  StoreOverlayWindow() = default;
};

class StoreOverlay : public Object {
 public:
  static std::shared_ptr<StoreOverlay> create(StoreOverlayAppConfiguration configuration);

  const StoreOverlayAppConfiguration& configuration() const { return configuration_; }
  std::shared_ptr<StoreOverlayDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<StoreOverlayDelegate> delegate) { delegate_ = std::move(delegate); }

  // Shows the overlay in the scene, replacing one shown there. The scene keeps the overlay
  // while it is shown.
  void presentInScene(const std::shared_ptr<WindowScene>& scene);
  // Dismisses the overlay shown in the scene, if any.
  static void dismissOverlayInScene(const std::shared_ptr<WindowScene>& scene);

  bool isShown() const { return window_ != nullptr; }
  const std::shared_ptr<StoreOverlayWindow>& window() const { return window_; }

  // ---- Test hooks ----------------------------------------------------------------------------

  // The overlay shown in the scene, or nil.
  static std::shared_ptr<StoreOverlay> shownInSceneForTesting(const std::shared_ptr<WindowScene>& scene);
  // Every overlay presented since the last reset, in order.
  static std::vector<std::shared_ptr<StoreOverlay>> presentedForTesting();
  // The next presentation fails to load with the error instead of showing.
  static void failNextPresentationForTesting(ErrorRef error);
  // The user touches the overlay: its window becomes key.
  void touchForTesting();
  // The user swipes the overlay away.
  void userDismissForTesting();

 private:
  explicit StoreOverlay(StoreOverlayAppConfiguration configuration) : configuration_(std::move(configuration)) {}
  void dismiss();

  StoreOverlayAppConfiguration configuration_;
  std::weak_ptr<StoreOverlayDelegate> delegate_;
  std::weak_ptr<WindowScene> scene_;
  std::shared_ptr<StoreOverlayWindow> window_;
};

}  // namespace tvx
