// Application-state events: the app's and its scenes' background and foreground notifications
// turned into two SDK notifications, each transition posted once; and per-view observers of the
// view's own scene becoming active or about to stop being active. Main thread (the system posts
// these notifications there, and the handlers run on the posting thread).
#pragma once

#include <memory>

#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXObserverCollection.h"
#include "platform/uikit/View.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/WindowScene.h"

inline constexpr char TVXNotificationApplicationDidEnterBackground[] = "com.tavrix.app.background.did";
inline constexpr char TVXNotificationApplicationWillEnterForeground[] = "com.tavrix.app.foreground.will";

class TVXApplicationStateEvents : public tvx::Object {
 public:
  // Made once, on first use, and kept for the process.
  static std::shared_ptr<TVXApplicationStateEvents> sharedInstance();

  bool applicationInBackground() const { return applicationInBackground_; }
  // Posts the foreground notification when the background flag is set, and clears it.
  void handleWillEnterForeground();
  // Posts the background notification once the app's state is background, and sets the flag.
  void handleDidEnterBackground();

  TVXApplicationStateEvents() = default;

 private:
  void registerObservers();

  std::shared_ptr<TVXObserverCollection> observers_;
  bool applicationInBackground_ = false;
};

// Calls the block when the view's window scene is about to deactivate (or, in an app with one
// scene, the app will resign active; whichever of the two arrives first is used from then on).
// The calls last as long as the caller keeps the returned collection and the view exists.
std::shared_ptr<TVXObserverCollection> TVXSceneWillDeactivateObserversForView(const tvx::ViewRef& view,
                                                                              TVXNotificationBlock block);
// The same for the view's scene having activated and the app having become active.
std::shared_ptr<TVXObserverCollection> TVXSceneDidActivateObserversForView(const tvx::ViewRef& view,
                                                                           TVXNotificationBlock block);
// The window scene of the window that TVXWindowForViewController finds; nil without one.
std::shared_ptr<tvx::WindowScene> TVXWindowSceneForViewController(const tvx::ViewControllerRef& controller);
// True for foreground-active and foreground-inactive scenes.
bool TVXSceneInForeground(const std::shared_ptr<tvx::Scene>& scene);
