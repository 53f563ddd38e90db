// The application object: its state, delegate, windows and scenes, supported orientations,
// status bar, background tasks and URL opening. Lifecycle notifications are posted on
// NotificationCenter::defaultCenter() with the application as object (scene notifications with
// the scene). The test hooks at the end move the app between states, connect and activate
// scenes, rotate the interface and touch points of the screen. Main thread only; completions
// and expiration handlers run on the main queue.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/Geometry.h"
#include "platform/uikit/InterfaceOrientation.h"
#include "platform/uikit/Scene.h"

namespace tvx {

class Application;
class UserActivity;
class Window;
class WindowScene;

enum class ApplicationState : long { Active = 0, Inactive = 1, Background = 2 };

inline constexpr const char* kApplicationDidReceiveMemoryWarningNotification =
    "UIApplicationDidReceiveMemoryWarningNotification";

// openURL option: open only when the URL is a universal link of an installed app.
inline constexpr const char* kApplicationOpenURLOptionUniversalLinksOnly = "UIApplicationOpenURLOptionUniversalLinksOnly";

using BackgroundTaskIdentifier = unsigned long;
constexpr BackgroundTaskIdentifier kBackgroundTaskInvalid = 0;

// The app's delegate. Its members are optional: respondsToSelector() answers true for "window",
// "application:supportedInterfaceOrientationsForWindow:" and
// "application:continueUserActivity:restorationHandler:" when the delegate has them.
class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;
  virtual bool respondsToSelector(std::string_view /*selector*/) const { return false; }
  virtual std::shared_ptr<Window> window() const { return nullptr; }
  virtual InterfaceOrientationMask applicationSupportedInterfaceOrientationsForWindow(
      Application& /*application*/, const std::shared_ptr<Window>& /*window*/) {
    return 0;
  }
  // True when the app continued the activity.
  virtual bool applicationContinueUserActivityRestorationHandler(
      Application& /*application*/, const std::shared_ptr<UserActivity>& /*activity*/,
      std::function<void(const std::vector<ObjectRef>&)> /*restorationHandler*/) {
    return false;
  }
};

class TVX_EXPORT Application : public Object {
 public:
  static std::shared_ptr<Application> sharedApplication();

  // Without scenes the state is set by launching (inactive at launch, active after
  // finishLaunching()) and the hooks; with connected scenes it follows them: active when one is
  // foreground-active, inactive when one is foreground-inactive, else background.
  ApplicationState applicationState() const;
  std::shared_ptr<ApplicationDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<ApplicationDelegate>& delegate) { delegate_ = delegate; }

  // The window that became key last, unless its scene is in the background.
  std::shared_ptr<Window> keyWindow() const;
  // Visible windows, in the order they were shown.
  std::vector<std::shared_ptr<Window>> windows() const;
  std::vector<std::shared_ptr<Scene>> connectedScenes() const;
  // Info.plist UIApplicationSceneManifest / UIApplicationSupportsMultipleScenes.
  bool supportsMultipleScenes() const;

  // Info.plist UISupportedInterfaceOrientations (all but upside down when absent).
  InterfaceOrientationMask supportedInterfaceOrientationsForWindow(const std::shared_ptr<Window>& window) const;
  // The interface orientation of the app (its first window scene's when it has scenes).
  InterfaceOrientation statusBarOrientation() const;
  bool isStatusBarHidden() const { return statusBarHidden_; }
  // Whether the device may dim and lock while the app is in use (false: it may).
  bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
  void setIdleTimerDisabled(bool disabled) { idleTimerDisabled_ = disabled; }
  // Whether the app has come back from the background in this process: set before the
  // will-enter-foreground notification, and by the host or a test. Any thread.
  bool appSwitched() const { return appSwitched_.load(); }
  void setAppSwitched(bool switched) { appSwitched_.store(switched); }

  // Background tasks: each begun task must be ended; when background time runs out (a test
  // hook) the expiration handlers of the tasks still running are called on the main queue.
  BackgroundTaskIdentifier beginBackgroundTaskWithName(const std::string& name, std::function<void()> expirationHandler);
  BackgroundTaskIdentifier beginBackgroundTaskWithExpirationHandler(std::function<void()> expirationHandler) {
    return beginBackgroundTaskWithName("", std::move(expirationHandler));
  }
  void endBackgroundTask(BackgroundTaskIdentifier identifier);
  double backgroundTimeRemaining() const;

  // http and https URLs always open; other schemes when a test installed an app for them.
  // With kApplicationOpenURLOptionUniversalLinksOnly true in the options, only URLs of hosts
  // that a test registered as universal links open. The completion gets the outcome on the main
  // queue. Every call is recorded.
  void openURL(const URL& url, const Value& options, std::function<void(bool)> completion = nullptr);
  // http and https always; other schemes only when listed in Info.plist
  // LSApplicationQueriesSchemes (main bundle) and an app for them is installed. Every call is
  // recorded.
  bool canOpenURL(const URL& url) const;

  // The end of the app's launch: posts did-finish-launching and makes an app without scenes
  // active. The first run of the main run loop calls it; a host app that wants the launch earlier
  // (its main thread designated and its Info.plist loaded) calls it itself. Once per process;
  // later calls do nothing. Main thread.
  void finishLaunching();
  bool hasFinishedLaunching() const { return finishedLaunching_; }

  // ---- Test hooks ----------------------------------------------------------------------------

  // finishLaunching() again, as each test is a fresh launch.
  void finishLaunchingForTesting();
  // Moves an app without scenes to the state, posting the notifications of every step
  // (active -> inactive -> background and back). With scenes, moves every scene instead.
  void moveToStateForTesting(ApplicationState state);
  // Connects a new window scene (foreground-inactive after connection unless told otherwise).
  std::shared_ptr<WindowScene> connectSceneForTesting();
  void disconnectSceneForTesting(const std::shared_ptr<Scene>& scene);
  // Moves one scene to the state with the scene's notifications, and the app's when the app's
  // state changes with it.
  void moveSceneToStateForTesting(const std::shared_ptr<Scene>& scene, SceneActivationState state);
  void activateSceneForTesting(const std::shared_ptr<Scene>& scene) {
    moveSceneToStateForTesting(scene, SceneActivationState::ForegroundActive);
  }
  void setSupportsMultipleScenesForTesting(bool supports) { supportsMultipleScenesOverride_ = supports ? 1 : 0; }
  void setStatusBarHiddenForTesting(bool hidden) { statusBarHidden_ = hidden; }
  // Overrides Info.plist UISupportedInterfaceOrientations (0 restores it).
  void setSupportedInterfaceOrientationsForTesting(InterfaceOrientationMask mask) { supportedOverride_ = mask; }
  // Turns the device: the interface follows when the app and the top controller allow it.
  // The screen's and windows' bounds change; the notifications are posted. Returns the
  // resulting interface orientation.
  InterfaceOrientation rotateToOrientationForTesting(InterfaceOrientation orientation);
  // Sets the interface orientation whatever the controllers support.
  void setInterfaceOrientationForTesting(InterfaceOrientation orientation);
  // An app installed for a scheme (canOpenURL/openURL), and a universal-link host.
  void installAppForSchemeForTesting(const std::string& scheme);
  void registerUniversalLinkHostForTesting(const std::string& host);
  // Calls the expiration handlers of the running background tasks; remaining time becomes 0.
  void expireBackgroundTasksForTesting();
  size_t runningBackgroundTaskCountForTesting() const { return tasks_.size(); }
  struct OpenURLRecord {
    std::string url;
    Value options;
    bool opened = false;
  };
  const std::vector<OpenURLRecord>& openedURLsForTesting() const { return openedURLs_; }
  const std::vector<std::string>& canOpenURLQueriesForTesting() const { return canOpenQueries_; }

  // Touches at screen points, delivered through hit testing into the window under the point.
  // Returns a touch identifier (0 when no window is under the point).
  long touchDownForTesting(Point screenPoint);
  void touchMoveForTesting(long touch, Point screenPoint);
  void touchUpForTesting(long touch, Point screenPoint);
  void touchCancelForTesting(long touch);
  // A touch down and up at the same point.
  void tapForTesting(Point screenPoint) { tap(screenPoint); }
  // The touch screen's tap: a finger down and up at a screen point, through hit testing into the
  // window under it. The stand-in's user: a host app taps its own views with it.
  void tap(Point screenPoint);
  // Back to a just-launched app (the test fixture's reset hooks call it).
  void resetForTesting();

  ~Application() override;

 private:
  Application();  // one, shared: sharedApplication()
  friend class Window;
  friend class ViewController;
  void post(const char* name);
  void postScene(const char* name, const std::shared_ptr<Scene>& scene);
  void stepSceneState(const std::shared_ptr<Scene>& scene, SceneActivationState to);
  void setAppStatePosting(ApplicationState from, ApplicationState to);
  ApplicationState stateFromScenes() const;
  void windowBecameVisible(const std::shared_ptr<Window>& window);
  void windowBecameHidden(const Window* window);
  void windowBecameKey(const std::shared_ptr<Window>& window);
  void windowResignedKey(const Window* window);
  void applyInterfaceOrientation(InterfaceOrientation orientation);

  struct Task {
    BackgroundTaskIdentifier id;
    std::string name;
    std::function<void()> expiration;
  };

  ApplicationState state_ = ApplicationState::Inactive;
  std::weak_ptr<ApplicationDelegate> delegate_;
  std::vector<std::shared_ptr<Window>> visibleWindows_;
  std::weak_ptr<Window> keyWindow_;
  std::vector<std::shared_ptr<Scene>> scenes_;
  int supportsMultipleScenesOverride_ = -1;
  InterfaceOrientationMask supportedOverride_ = 0;
  bool statusBarHidden_ = false;
  bool idleTimerDisabled_ = false;
  bool finishedLaunching_ = false;
  std::atomic<bool> appSwitched_{false};
  InterfaceOrientation orientation_ = kInterfaceOrientationPortrait;
  std::vector<Task> tasks_;
  BackgroundTaskIdentifier nextTask_ = 1;
  bool backgroundTimeExpired_ = false;
  std::vector<std::string> installedSchemes_;
  std::vector<std::string> universalLinkHosts_;
  std::vector<OpenURLRecord> openedURLs_;
  mutable std::vector<std::string> canOpenQueries_;
  struct TouchState;
  std::vector<std::shared_ptr<TouchState>> touches_;
  long nextTouch_ = 1;
};

using ApplicationRef = std::shared_ptr<Application>;

}  // namespace tvx
