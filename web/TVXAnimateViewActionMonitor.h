// Runs the view animations that a creative asks for ("animateViews"): components that own the
// ad's views hear "prepare" and then, inside a system view animation of the asked duration,
// "perform"; the creative then gets the event "animation" with "action" "completed". Created
// on the main thread; actions arrive on the main queue.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/TVXObserverCollection.h"
#include "native/TVXVideoAnimationConfig.h"
#include "web/TVXWebAdView.h"

// Object: the web ad view; user info {"parameters": {"animations": array of configurations}}.
inline constexpr char TVXMainThreadNotificationAnimateViewPrepareAnimation[] = "com.tavrix.mt.animation.prepare";
inline constexpr char TVXMainThreadNotificationAnimateViewPerformAnimation[] = "com.tavrix.mt.animation.perform";
inline constexpr char TVXAnimateViewNotificationUserInfoKeyAnimations[] = "animations";

class TVXAnimateViewActionMonitor : public tvx::Object {
 public:
  // The web ad view is held weakly; `messageSource` sends the actions.
  static std::shared_ptr<TVXAnimateViewActionMonitor> create(const std::shared_ptr<TVXWebAdView>& webAdView,
                                                             const tvx::ObjectRef& messageSource);

  // Main thread.
  void handleAnimationNotification(const tvx::Notification& notification);
  void handleAnimations(const std::vector<TVXVideoAnimationConfigRef>& animations, double duration,
                        const std::optional<std::string>& requestIdentifier);

 private:
  TVXAnimateViewActionMonitor() = default;

  std::shared_ptr<TVXObserverCollection> observers_ = std::make_shared<TVXObserverCollection>();
  std::weak_ptr<TVXWebAdView> webAdView_;
};
