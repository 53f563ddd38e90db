// What can take the screen over the app (full-screen ads, expanded and resized ads, the in-app
// browser, any view controller through a view-controller presenter), the sources that list the
// presenters holding the screen, and the notifications that announce every presentation and
// dismissal. Main thread only; the notifications are delivered on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "foundation/TVXEventContext.h"
#include "platform/foundation/Error.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/WindowScene.h"

// Object: the ad (the application object when there is none); user info {"presenter": …}.
inline constexpr char TVXNotificationAdWillPresent[] = "com.tavrix.mt.ad.present.will";
// Object: the presenter. Did-present carries {"latency": milliseconds since the start}.
inline constexpr char TVXNotificationPresenterWillPresent[] = "com.tavrix.mt.presenter.present.will";
inline constexpr char TVXNotificationPresenterDidPresent[] = "com.tavrix.mt.presenter.present.did";
inline constexpr char TVXNotificationPresenterWillDismiss[] = "com.tavrix.mt.presenter.dismiss.will";
inline constexpr char TVXNotificationPresenterDidDismiss[] = "com.tavrix.mt.presenter.dismiss.did";
// Object: the application object; posted when a presenter the shared intermission saw ended.
inline constexpr char TVXNotificationPresenterDidDeallocate[] = "com.tavrix.mt.presenter.deallocate.did";
inline constexpr char TVXPresenterUserInfoKeyPresenter[] = "presenter";
inline constexpr char TVXPresenterUserInfoKeyLatency[] = "latency";

// Implementations are tvx::Objects (the notifications carry them as their object).
class TVXPresenting : public TVXEventContextSource {
 public:
  virtual bool canPresentFromViewController(const tvx::ViewControllerRef& controller, tvx::ErrorRef* error) = 0;
  virtual bool shouldDismissOnApplicationEnteringForeground() = 0;
  // `completion` (may be empty) runs on the main thread once the screen is shown (or the
  // attempt ended).
  virtual void presentFromViewController(const tvx::ViewControllerRef& controller, std::function<void()> completion) = 0;
  // Takes the screen away; `completion` (may be empty) runs once it is gone.
  virtual void relinquishScreenWithCompletion(std::function<void()> completion) = 0;
  virtual std::shared_ptr<tvx::WindowScene> windowScene() = 0;
};

using TVXPresentingRef = std::shared_ptr<TVXPresenting>;

class TVXPresenterSource {
 public:
  virtual ~TVXPresenterSource() = default;
  virtual std::vector<TVXPresentingRef> activePresenters() = 0;
};

// The presenter as the object the notifications carry (nil when it is no tvx::Object).
inline tvx::ObjectRef TVXPresenterObject(const TVXPresentingRef& presenter) {
  return std::dynamic_pointer_cast<tvx::Object>(presenter);
}
