/*
 * Simulates an application: its state, scenes, windows, background tasks, URL opening, rotation
 * and touches, all held by one shared object. Without scenes, state_ is the app's state; once
 * scenes are connected, the state is derived from theirs and state_ is a copy refreshed after each
 * scene step. State changes walk through neighbouring states and post the matching notifications,
 * "will" ones before the new state can be read and "did" ones after. Launching is triggered by the
 * main run loop's first run, and a reset hook returns the object to its state before launch.
 */
#include "platform/uikit/Application.h"

#include <algorithm>
#include <cfloat>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ResetHooks.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/foundation/UTF8.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TouchDispatcher.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "platform/uikit/WindowScene.h"

namespace tvx {

namespace {
Value infoValue(const char* key) { return Bundle::main()->objectForInfoDictionaryKey(key); }

// Unattached counts as not in the foreground, just like Background.
bool isForeground(SceneActivationState s) {
  return s == SceneActivationState::ForegroundActive || s == SceneActivationState::ForegroundInactive;
}
}  // namespace

// Shared ownership lets a touch outlive its entry in touches_ while its final event is being
// delivered.
struct Application::TouchState {
  long id = 0;
  std::unique_ptr<TouchDispatcher> dispatcher;
};

std::shared_ptr<Application> Application::sharedApplication() {
  static auto app = std::shared_ptr<Application>(new Application());
  return app;
}

namespace {
// The app finishes launching when its main run loop first runs, as a real one does.
const bool kLaunchAtFirstRunRegistered = [] {
  // The token is heap allocated and not freed, so static destruction at exit doesn't run its
  // destructor. finishLaunching() ignores repeated run loop notifications until a reset clears its
  // flag.
  static auto* token = new NotificationObserverTokenRef(NotificationCenter::defaultCenter()->addObserver(
      kMainRunLoopWillRunNotification, nullptr, nullptr,
      [](const Notification&) { Application::sharedApplication()->finishLaunching(); }));
  (void)token;
  return true;
}();
// Each test starts with an app that has just launched: no windows, scenes, tasks or records.
const bool kApplicationResetRegistered =
    registerResetHook("uikit.application", [] { Application::sharedApplication()->resetForTesting(); });
}  // namespace

void Application::resetForTesting() {
  // What goes is released after the fields are reset, as its destructors may call back.
  auto windows = std::move(visibleWindows_);
  auto scenes = std::move(scenes_);
  auto tasks = std::move(tasks_);
  auto touches = std::move(touches_);
  // With the launch flag cleared as well, the next run of the main loop launches the app again and
  // takes it from Inactive to Active.
  state_ = ApplicationState::Inactive;
  finishedLaunching_ = false;
  delegate_.reset();
  visibleWindows_.clear();
  keyWindow_.reset();
  scenes_.clear();
  // A negative value means no override, so the bundle's setting applies again.
  supportsMultipleScenesOverride_ = -1;
  appSwitched_.store(false);
  supportedOverride_ = 0;
  statusBarHidden_ = false;
  idleTimerDisabled_ = false;
  orientation_ = kInterfaceOrientationPortrait;
  tasks_.clear();
  nextTask_ = 1;
  backgroundTimeExpired_ = false;
  installedSchemes_.clear();
  universalLinkHosts_.clear();
  openedURLs_.clear();
  canOpenQueries_.clear();
  touches_.clear();
  // Touch ids start at 1 because touchDownForTesting() returns 0 when no touch began.
  nextTouch_ = 1;
}

Application::Application() = default;
Application::~Application() = default;

void Application::post(const char* name) { NotificationCenter::defaultCenter()->post(name, sharedFrom(this)); }

void Application::postScene(const char* name, const std::shared_ptr<Scene>& scene) {
  NotificationCenter::defaultCenter()->post(name, scene);
}

// The most active scene wins: with one scene in the background and another ForegroundInactive, the
// app is Inactive. Unattached scenes contribute nothing, so if there are no others the stored
// state_ stands.
ApplicationState Application::stateFromScenes() const {
  bool active = false, inactive = false, background = false;
  for (auto& s : scenes_) {
    active |= s->state_ == SceneActivationState::ForegroundActive;
    inactive |= s->state_ == SceneActivationState::ForegroundInactive;
    background |= s->state_ == SceneActivationState::Background;
  }
  if (active) return ApplicationState::Active;
  if (inactive) return ApplicationState::Inactive;
  if (background) return ApplicationState::Background;
  return state_;
}

ApplicationState Application::applicationState() const { return scenes_.empty() ? state_ : stateFromScenes(); }

// A key window whose scene has left the foreground is hidden from callers but not forgotten:
// keyWindow_ stays set, so the window is reported again when the scene returns. A window without a
// scene is returned whatever the app's state.
std::shared_ptr<Window> Application::keyWindow() const {
  auto window = keyWindow_.lock();
  if (!window) return nullptr;
  if (auto scene = window->windowScene(); scene && !isForeground(scene->activationState())) return nullptr;
  return window;
}

std::vector<std::shared_ptr<Window>> Application::windows() const { return visibleWindows_; }

std::vector<std::shared_ptr<Scene>> Application::connectedScenes() const { return scenes_; }

bool Application::supportsMultipleScenes() const {
  if (supportsMultipleScenesOverride_ >= 0) return supportsMultipleScenesOverride_ == 1;
  return infoValue("UIApplicationSceneManifest")["UIApplicationSupportsMultipleScenes"].boolValue();
}

// The window plays no part in the answer. A nonzero override wins; otherwise the names listed in
// the bundle are combined bit by bit. A missing list, or one with no known name, gives a mask of
// 0, which is replaced by everything but upside down.
InterfaceOrientationMask Application::supportedInterfaceOrientationsForWindow(const std::shared_ptr<Window>&) const {
  if (supportedOverride_ != 0) return supportedOverride_;
  Value list = infoValue("UISupportedInterfaceOrientations");
  InterfaceOrientationMask mask = 0;
  for (const Value& v : list.arrayValue()) {
    const std::string& name = v.stringValue();
    if (name == "UIInterfaceOrientationPortrait") mask |= kInterfaceOrientationMaskPortrait;
    if (name == "UIInterfaceOrientationPortraitUpsideDown") mask |= kInterfaceOrientationMaskPortraitUpsideDown;
    if (name == "UIInterfaceOrientationLandscapeLeft") mask |= kInterfaceOrientationMaskLandscapeLeft;
    if (name == "UIInterfaceOrientationLandscapeRight") mask |= kInterfaceOrientationMaskLandscapeRight;
  }
  return mask ? mask : kInterfaceOrientationMaskAllButUpsideDown;
}

InterfaceOrientation Application::statusBarOrientation() const {
  // The first window scene in connection order speaks for the app; orientation_ answers when there
  // is none.
  for (auto& s : scenes_) {
    if (auto ws = std::dynamic_pointer_cast<WindowScene>(s)) return ws->interfaceOrientation();
  }
  return orientation_;
}

// Windows.

void Application::windowBecameVisible(const std::shared_ptr<Window>& window) {
  // The list keeps the order in which windows became visible, and showing a window again neither
  // repeats nor moves it.
  if (std::find(visibleWindows_.begin(), visibleWindows_.end(), window) == visibleWindows_.end()) {
    visibleWindows_.push_back(window);
  }
}

void Application::windowBecameHidden(const Window* window) {
  visibleWindows_.erase(std::remove_if(visibleWindows_.begin(), visibleWindows_.end(),
                                       [&](const auto& w) { return w.get() == window; }),
                        visibleWindows_.end());
}

// Key status is held per scene, with keyWindow_ naming the latest across the app. If a1 is key in
// scene A and b1 becomes key in scene B, a1 gets no resign notification and stays A's key window.
// If a2 then becomes key in A, a1 resigns and keyWindow_ moves from b1 to a2.
void Application::windowBecameKey(const std::shared_ptr<Window>& window) {
  auto scene = window->windowScene();
  std::shared_ptr<Window> previous = scene ? scene->keyWindow() : keyWindow_.lock();
  if (previous == window) return;
  if (previous) {
    // The old window is cleared before its resign notification, and the new one is stored before
    // its own, so observers don't find the outgoing window still in place.
    if (scene) scene->keyWindow_.reset();
    if (keyWindow_.lock() == previous) keyWindow_.reset();
    NotificationCenter::defaultCenter()->post(kWindowDidResignKeyNotification, previous);
  }
  if (scene) scene->keyWindow_ = window;
  keyWindow_ = window;
  NotificationCenter::defaultCenter()->post(kWindowDidBecomeKeyNotification, window);
}

void Application::windowResignedKey(const Window* window) {
  // Keeps the window alive for the notification and also tells whether it was key at all. A window
  // that was key both in its scene and in the app still posts once.
  std::shared_ptr<Window> held;
  if (auto scene = window->windowScene(); scene && scene->keyWindow().get() == window) {
    held = scene->keyWindow();
    scene->keyWindow_.reset();
  }
  if (keyWindow_.lock().get() == window) {
    held = keyWindow_.lock();
    keyWindow_.reset();
  }
  if (held) NotificationCenter::defaultCenter()->post(kWindowDidResignKeyNotification, held);
}

// Background tasks.

BackgroundTaskIdentifier Application::beginBackgroundTaskWithName(const std::string& name,
                                                                  std::function<void()> expirationHandler) {
  BackgroundTaskIdentifier id = nextTask_++;
  tasks_.push_back(Task{id, name, std::move(expirationHandler)});
  return id;
}

void Application::endBackgroundTask(BackgroundTaskIdentifier identifier) {
  tasks_.erase(std::remove_if(tasks_.begin(), tasks_.end(), [&](const Task& t) { return t.id == identifier; }),
               tasks_.end());
}

// Outside the background there is no limit. In the background the value is a fixed 30 that doesn't
// count down, and it becomes 0 once expireBackgroundTasksForTesting() has run.
double Application::backgroundTimeRemaining() const {
  if (applicationState() != ApplicationState::Background) return DBL_MAX;
  return backgroundTimeExpired_ ? 0 : 30;
}

void Application::expireBackgroundTasksForTesting() {
  backgroundTimeExpired_ = true;
  for (auto& task : tasks_) {
    // Handlers are queued rather than called here because one that calls endBackgroundTask() would
    // erase from tasks_ during this loop. The tasks stay listed until they are ended.
    if (task.expiration) DispatchQueue::main()->async(task.expiration);
  }
}

// URLs.

void Application::openURL(const URL& url, const Value& options, std::function<void(bool)> completion) {
  TVX_CHECK_MAIN_THREAD();
  std::string scheme = lowercased(url.scheme());
  bool web = scheme == "http" || scheme == "https";
  bool opened = false;
  // With universal links only, a web URL opens just when its host is registered. Otherwise web
  // URLs open without further checks, and another scheme needs an app installed for it.
  if (options[kApplicationOpenURLOptionUniversalLinksOnly].boolValue()) {
    std::string host = lowercased(url.host().value_or(""));
    opened = web && !host.empty() &&
             std::find(universalLinkHosts_.begin(), universalLinkHosts_.end(), host) != universalLinkHosts_.end();
  } else {
    opened = web || (!scheme.empty() &&
                     std::find(installedSchemes_.begin(), installedSchemes_.end(), scheme) != installedSchemes_.end());
  }
  // Refused URLs are recorded too, with the outcome that the completion will get later from the
  // main queue.
  openedURLs_.push_back(OpenURLRecord{url.absoluteString(), options, opened});
  if (completion) DispatchQueue::main()->async([completion = std::move(completion), opened] { completion(opened); });
}

bool Application::canOpenURL(const URL& url) const {
  // Logged before the checks, so queries that end in false, even for a URL without a scheme, are
  // on record.
  canOpenQueries_.push_back(url.absoluteString());
  std::string scheme = lowercased(url.scheme());
  if (scheme.empty()) return false;
  if (scheme == "http" || scheme == "https") return true;
  bool declared = false;
  for (const Value& v : infoValue("LSApplicationQueriesSchemes").arrayValue()) {
    if (lowercased(v.stringValue()) == scheme) declared = true;
  }
  // A custom scheme must be both declared in the bundle and installed. openURL() doesn't look at
  // the declaration, so an installed but undeclared scheme gets false here and still opens there.
  return declared && std::find(installedSchemes_.begin(), installedSchemes_.end(), scheme) != installedSchemes_.end();
}

// Stored in lower case because lookups lower the URL's scheme first: "MyApp" is kept as "myapp"
// and matches any spelling.
void Application::installAppForSchemeForTesting(const std::string& scheme) { installedSchemes_.push_back(lowercased(scheme)); }

void Application::registerUniversalLinkHostForTesting(const std::string& host) {
  universalLinkHosts_.push_back(lowercased(host));
}

// States.

void Application::setAppStatePosting(ApplicationState from, ApplicationState to) {
  // Ranks order the states Active 0, Inactive 1, Background 2, and each turn of the loop moves one
  // rank. Active to Background posts "will resign active", then "did enter background"; the way
  // back posts "will enter foreground", then "did become active". Equal states post nothing. Only
  // the local `from` moves here: writing state_ is left to the callers, who choose whether
  // observers see the old or the new state.
  auto rank = [](ApplicationState s) { return s == ApplicationState::Active ? 0 : s == ApplicationState::Inactive ? 1 : 2; };
  while (from != to) {
    if (rank(from) < rank(to)) {
      if (from == ApplicationState::Active) {
        post(kApplicationWillResignActiveNotification);
        from = ApplicationState::Inactive;
      } else {
        from = ApplicationState::Background;
        post(kApplicationDidEnterBackgroundNotification);
      }
    } else {
      if (from == ApplicationState::Background) {
        appSwitched_.store(true);
        post(kApplicationWillEnterForegroundNotification);
        from = ApplicationState::Inactive;
        // Expiry covers one stay in the background, so the next stay starts with 30 again.
        backgroundTimeExpired_ = false;
      } else {
        from = ApplicationState::Active;
        post(kApplicationDidBecomeActiveNotification);
      }
    }
  }
}

void Application::finishLaunching() {
  TVX_CHECK_MAIN_THREAD();
  if (finishedLaunching_) return;
  // Set before posting, so an observer that calls back into finishLaunching() returns at once.
  finishedLaunching_ = true;
  post(kApplicationDidFinishLaunchingNotification);
  // Connected scenes determine the app's state themselves, so activation is forced only without
  // them.
  if (scenes_.empty()) moveToStateForTesting(ApplicationState::Active);
}

void Application::finishLaunchingForTesting() {
  // Clearing the flag makes the launch notification go out again even if the app has already
  // launched.
  finishedLaunching_ = false;
  finishLaunching();
}

void Application::moveToStateForTesting(ApplicationState state) {
  TVX_CHECK_MAIN_THREAD();
  auto self = sharedFrom(this);
  if (!scenes_.empty()) {
    SceneActivationState target = state == ApplicationState::Active     ? SceneActivationState::ForegroundActive
                                  : state == ApplicationState::Inactive ? SceneActivationState::ForegroundInactive
                                                                        : SceneActivationState::Background;
    // Iterates over a copy because observers may connect or disconnect scenes during the moves. A
    // scene that has gone meanwhile is ignored by moveSceneToStateForTesting().
    for (auto& scene : std::vector<std::shared_ptr<Scene>>(scenes_)) moveSceneToStateForTesting(scene, target);
    return;
  }
  auto rank = [](ApplicationState s) { return s == ApplicationState::Active ? 0 : s == ApplicationState::Inactive ? 1 : 2; };
  while (state_ != state) {
    ApplicationState next = rank(state_) < rank(state) ? (state_ == ApplicationState::Active ? ApplicationState::Inactive
                                                                                            : ApplicationState::Background)
                                                       : (state_ == ApplicationState::Background ? ApplicationState::Inactive
                                                                                                : ApplicationState::Active);
    // Leaving Active or Background leads to Inactive and is announced by a "will" notification, so
    // state_ changes after the post. Leaving Inactive is announced by a "did" notification, so
    // state_ changes first. From Active to Background, observers read Active at the first
    // notification and Background at the second.
    bool willStep = (state_ == ApplicationState::Active) || (state_ == ApplicationState::Background);
    if (willStep) {
      setAppStatePosting(state_, next);
      state_ = next;
    } else {
      ApplicationState from = state_;
      state_ = next;
      setAppStatePosting(from, next);
    }
  }
}

std::shared_ptr<WindowScene> Application::connectSceneForTesting() {
  auto scene = std::shared_ptr<WindowScene>(new WindowScene());
  scene->orientation_ = orientation_;
  postScene(kSceneWillConnectNotification, scene);
  // Observers of the connect notification don't yet find the scene in connectedScenes(). It must
  // be listed before the next call, which ignores unlisted scenes.
  scenes_.push_back(scene);
  moveSceneToStateForTesting(scene, SceneActivationState::ForegroundInactive);
  return scene;
}

void Application::disconnectSceneForTesting(const std::shared_ptr<Scene>& scene) {
  if (!scene || std::find(scenes_.begin(), scenes_.end(), scene) == scenes_.end()) return;
  // Passing through Background first gives observers the usual deactivation steps before the
  // disconnect.
  moveSceneToStateForTesting(scene, SceneActivationState::Background);
  ApplicationState before = applicationState();
  scene->state_ = SceneActivationState::Unattached;
  scenes_.erase(std::find(scenes_.begin(), scenes_.end(), scene));
  // Without scenes applicationState() reads state_, so the state seen just before removal is
  // carried over.
  if (scenes_.empty()) state_ = before;
  postScene(kSceneDidDisconnectNotification, scene);
}

void Application::stepSceneState(const std::shared_ptr<Scene>& scene, SceneActivationState to) {
  using S = SceneActivationState;
  ApplicationState before = applicationState();
  S from = scene->state_;
  // Background and ForegroundActive each have one notification. ForegroundInactive is reached from
  // both sides, so the old state picks between deactivating and entering the foreground.
  const char* name = to == S::Background         ? kSceneDidEnterBackgroundNotification
                     : to == S::ForegroundActive ? kSceneDidActivateNotification
                     : from == S::ForegroundActive ? kSceneWillDeactivateNotification
                                                   : kSceneWillEnterForegroundNotification;
  // Set early so that applicationState() can work out the app's state after the step; the branch
  // for "will" steps puts the old value back before posting.
  scene->state_ = to;
  ApplicationState after = applicationState();
  if (to == S::ForegroundInactive) {
    // "Will" steps are announced while the old state still holds.
    scene->state_ = from;
    postScene(name, scene);
    setAppStatePosting(before, after);
    scene->state_ = to;
  } else {
    postScene(name, scene);
    // The app's notifications follow the scene's, and only if the combined state changed. If one
    // of two active scenes deactivates, the app stays Active and posts nothing of its own.
    setAppStatePosting(before, after);
  }
  state_ = after;
}

void Application::moveSceneToStateForTesting(const std::shared_ptr<Scene>& scene, SceneActivationState state) {
  using S = SceneActivationState;
  if (!scene || std::find(scenes_.begin(), scenes_.end(), scene) == scenes_.end()) return;
  // The steps below never lead to Unattached; disconnecting does, and it also removes the scene
  // from the list.
  if (state == S::Unattached) return disconnectSceneForTesting(scene);
  auto rank = [](S s) { return s == S::ForegroundActive ? 0 : s == S::ForegroundInactive ? 1 : 2; };
  while (scene->state_ != state) {
    S from = scene->state_;
    S next;
    // Unattached shares rank 2 with Background, so without this case the last branch would send
    // the scene straight to ForegroundActive. Even a scene bound for Background passes through
    // ForegroundInactive first.
    if (from == S::Unattached) {
      next = S::ForegroundInactive;
    } else if (rank(from) < rank(state)) {
      next = from == S::ForegroundActive ? S::ForegroundInactive : S::Background;
    } else {
      next = from == S::Background ? S::ForegroundInactive : S::ForegroundActive;
    }
    stepSceneState(scene, next);
  }
}

// Orientation.

void Application::setInterfaceOrientationForTesting(InterfaceOrientation orientation) {
  // Values outside the range are ignored. Supported orientations aren't consulted here, unlike in
  // rotateToOrientationForTesting().
  if (orientation < kInterfaceOrientationPortrait || orientation > kInterfaceOrientationLandscapeLeft) return;
  applyInterfaceOrientation(orientation);
}

InterfaceOrientation Application::rotateToOrientationForTesting(InterfaceOrientation orientation) {
  if (orientation < kInterfaceOrientationPortrait || orientation > kInterfaceOrientationLandscapeLeft) {
    return statusBarOrientation();
  }
  auto window = keyWindow();
  InterfaceOrientationMask allowed = supportedInterfaceOrientationsForWindow(window);
  if (auto d = delegate(); d && d->respondsToSelector("application:supportedInterfaceOrientationsForWindow:")) {
    // A nonzero answer from the delegate replaces the app's mask; zero leaves it in place.
    if (auto answer = d->applicationSupportedInterfaceOrientationsForWindow(*this, window)) allowed = answer;
  }
  if (window) {
    auto top = window->rootViewController();
    while (top && top->presentedViewController()) top = top->presentedViewController();
    if (top) {
      // The topmost presented controller can only narrow the mask, and one that refuses to
      // autorotate empties it, which blocks the turn.
      if (!top->shouldAutorotate()) allowed = 0;
      allowed &= top->supportedInterfaceOrientations();
    }
  }
  // The device has turned even if the interface may not follow, so this is posted before the mask
  // is checked.
  NotificationCenter::defaultCenter()->post(kDeviceOrientationDidChangeNotification, nullptr);
  // The orientation's value is the bit's position: value 3 needs the bit worth 8. If it is
  // missing, the orientation in effect is returned unchanged.
  if (allowed & (1ul << orientation)) applyInterfaceOrientation(orientation);
  return statusBarOrientation();
}

void Application::applyInterfaceOrientation(InterfaceOrientation orientation) {
  InterfaceOrientation old = statusBarOrientation();
  orientation_ = orientation;
  // Every window scene is updated before the early return, since `old` reflects only the first one
  // and others may differ.
  for (auto& s : scenes_) {
    if (auto ws = std::dynamic_pointer_cast<WindowScene>(s)) ws->orientation_ = orientation;
  }
  if (old == orientation) return;
  auto screen = Screen::mainScreen();
  Rect oldBounds = screen->bounds();
  screen->setLandscape(interfaceOrientationIsLandscape(orientation));
  Rect newBounds = screen->bounds();
  // A separate list, extended with scene windows that aren't visible, so controllers may show or
  // hide windows during the loop below without disturbing it.
  std::vector<std::shared_ptr<Window>> all = visibleWindows_;
  for (auto& s : scenes_) {
    if (auto ws = std::dynamic_pointer_cast<WindowScene>(s)) {
      for (auto& w : ws->windows()) {
        if (std::find(all.begin(), all.end(), w) == all.end()) all.push_back(w);
      }
    }
  }
  for (auto& w : all) {
    // Only windows that filled the old screen follow the turn. If the bounds go from 400 by 800 to
    // 800 by 400, a 400 by 800 window is resized and a 400 by 100 banner keeps its frame. A turn
    // that leaves the bounds alone resizes nothing.
    if (w->frame() != oldBounds || oldBounds == newBounds) continue;
    // The root controller and every controller presented above it hear of the new size.
    for (auto c = w->rootViewController(); c; c = c->presentedViewController()) c->viewWillTransitionToSize(newBounds.size);
    w->setFrame(newBounds);
  }
  // Posted last, so observers read the new orientation along with the resized windows.
  post(kApplicationDidChangeStatusBarOrientationNotification);
}

// Touches.

long Application::touchDownForTesting(Point screenPoint) {
  TVX_CHECK_MAIN_THREAD();
  auto dispatcher = TouchDispatcher::begin(screenPoint);
  // If no dispatcher begins at this point, nothing is stored and the caller gets 0.
  if (!dispatcher) return 0;
  auto state = std::make_shared<TouchState>();
  state->id = nextTouch_++;
  state->dispatcher = std::move(dispatcher);
  touches_.push_back(state);
  return state->id;
}

void Application::touchMoveForTesting(long touch, Point screenPoint) {
  for (auto& t : touches_) {
    if (t->id == touch) t->dispatcher->move(screenPoint);
  }
}

void Application::touchUpForTesting(long touch, Point screenPoint) {
  for (auto it = touches_.begin(); it != touches_.end(); ++it) {
    if ((*it)->id != touch) continue;
    auto state = *it;
    // Removed before the end is delivered, since handlers may start or finish other touches and
    // change the list. The local reference keeps the dispatcher alive meanwhile, and an unknown id
    // does nothing.
    touches_.erase(it);
    state->dispatcher->end(screenPoint);
    return;
  }
}

void Application::touchCancelForTesting(long touch) {
  for (auto it = touches_.begin(); it != touches_.end(); ++it) {
    if ((*it)->id != touch) continue;
    auto state = *it;
    touches_.erase(it);
    state->dispatcher->cancel();
    return;
  }
}

void Application::tap(Point screenPoint) {
  long touch = touchDownForTesting(screenPoint);
  if (touch) touchUpForTesting(touch, screenPoint);
}

}  // namespace tvx
