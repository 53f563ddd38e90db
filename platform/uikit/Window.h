// A window: the root of a view hierarchy, shown on a screen, optionally in a window scene, with
// a root view controller. Windows start hidden; a visible window is kept alive by the
// application. Notifications go to NotificationCenter::defaultCenter() with the window as
// object. Main thread only.
#pragma once

#include <memory>

#include "platform/foundation/SystemNotifications.h"
#include "platform/uikit/View.h"

namespace tvx {

class Screen;
class ViewController;
class WindowScene;

inline constexpr const char* kWindowDidBecomeVisibleNotification = "UIWindowDidBecomeVisibleNotification";
inline constexpr const char* kWindowDidBecomeHiddenNotification = "UIWindowDidBecomeHiddenNotification";
inline constexpr const char* kWindowDidResignKeyNotification = "UIWindowDidResignKeyNotification";

class TVX_EXPORT Window : public View {
 public:
  // A window of the given frame (screen coordinates), in no scene.
  static std::shared_ptr<Window> create(const Rect& frame);
  // A window in the scene, filling the scene's bounds.
  static std::shared_ptr<Window> createWithWindowScene(const std::shared_ptr<WindowScene>& scene);
  ~Window() override;

  std::shared_ptr<ViewController> rootViewController() const { return rootViewController_; }
  // Puts the controller's view into the window, filling its bounds.
  void setRootViewController(const std::shared_ptr<ViewController>& controller);

  bool isKeyWindow() const;
  void makeKeyWindow();
  void makeKeyAndVisible();

  std::shared_ptr<WindowScene> windowScene() const { return windowScene_.lock(); }
  void setWindowScene(const std::shared_ptr<WindowScene>& scene);
  std::shared_ptr<Screen> screen() const;

  // Between the window's and the screen's coordinates.
  Point convertPointFromScreen(Point point) const { return pointFromSuperview(point); }
  Point convertPointToScreen(Point point) const { return pointToSuperview(point); }

  double windowLevel() const { return windowLevel_; }
  void setWindowLevel(double level) { windowLevel_ = level; }

  void setHidden(bool hidden) override;
  void setFrame(const Rect& frame) override;
  void setBounds(const Rect& bounds) override;

  // The window's safe-area insets are the system's (notch, home indicator): tests set them. A
  // change is announced to value observers of kSafeAreaInsetsKey.
  static constexpr const char* kSafeAreaInsetsKey = "safeAreaInsets";
  EdgeInsets safeAreaInsets() const override { return safeAreaInsets_; }
  void setSafeAreaInsetsForTesting(const EdgeInsets& insets);

  // The system's style for the window (light by default).
  UserInterfaceStyle systemUserInterfaceStyle() const { return systemStyle_; }
  void setUserInterfaceStyleForTesting(UserInterfaceStyle style) { systemStyle_ = style; }

  std::string description() const override;

 protected:
  explicit Window(const Rect& frame = Rect());
  bool isWindowView() const override { return true; }

 private:
  friend class View;
  friend class Application;
  void resizeRootView();

  std::shared_ptr<ViewController> rootViewController_;
  std::weak_ptr<WindowScene> windowScene_;
  double windowLevel_ = 0;
  EdgeInsets safeAreaInsets_;
  bool layoutPassScheduled_ = false;
  UserInterfaceStyle systemStyle_ = UserInterfaceStyle::Light;
};

using WindowRef = std::shared_ptr<Window>;

}  // namespace tvx
