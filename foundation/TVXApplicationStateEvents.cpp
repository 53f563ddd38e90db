/*
 * Turns four system notifications into two SDK ones, and builds observers tied to the scene of one
 * view. App and scene reports feed the same two handlers, which share one background flag: the
 * first report that passes the checks flips the flag and posts, and a later report of the same
 * transition finds it flipped and returns. The per-view observers do without the flag and settle
 * instead on whichever notification name reaches them first.
 */
#include "foundation/TVXApplicationStateEvents.h"

#include <optional>
#include <string>

#include "foundation/TVXApplicationSeam.h"
#include "foundation/TVXResettableCache.h"
#include "foundation/TVXWindowHelpers.h"
#include "platform/foundation/SystemNotifications.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Window.h"
#include "foundation/TVXApplicationObject.h"

std::shared_ptr<TVXApplicationStateEvents> TVXApplicationStateEvents::sharedInstance() {
  TVX_CHECK_MAIN_THREAD();
  static auto* instance = new tvx::ResettableCache<std::shared_ptr<TVXApplicationStateEvents>>(
      "foundation.application-state-events", [] {
        auto events = std::make_shared<TVXApplicationStateEvents>();
        // Registration waits until make_shared has returned, because it takes a weak pointer to
        // the object, which a constructor could not hand out yet.
        events->registerObservers();
        return events;
      });
  return instance->get();
}

void TVXApplicationStateEvents::registerObservers() {
  observers_ = std::make_shared<TVXObserverCollection>();
  // The object owns the collection, so blocks holding a strong pointer back to it would keep both
  // alive in a cycle.
  std::weak_ptr<TVXApplicationStateEvents> weak = tvx::weakFrom(this);
  auto foreground = [weak](const tvx::Notification&) {
    if (auto self = weak.lock()) self->handleWillEnterForeground();
  };
  auto background = [weak](const tvx::Notification&) {
    if (auto self = weak.lock()) self->handleDidEnterBackground();
  };
  auto any = TVXObserverCollection::allObjects();
  observers_->addObserverForName(tvx::kApplicationWillEnterForegroundNotification, any, nullptr, foreground);
  observers_->addObserverForName(tvx::kApplicationDidEnterBackgroundNotification, any, nullptr, background);
  observers_->addObserverForName(tvx::kSceneWillEnterForegroundNotification, any, nullptr, foreground);
  observers_->addObserverForName(tvx::kSceneDidEnterBackgroundNotification, any, nullptr, background);
}

void TVXApplicationStateEvents::handleDidEnterBackground() {
  TVX_CHECK_MAIN_THREAD();
  // A scene can go to the background while the app stays in front. With two active scenes, the
  // first to leave stops here and the last one gets through.
  if (tvx::Application::sharedApplication()->applicationState() != tvx::ApplicationState::Background) return;
  if (applicationInBackground_) return;
  // The flag changes before the post, so an observer that reads applicationInBackground() during
  // the post already sees the new state.
  applicationInBackground_ = true;
  TVXPostNotification(TVXNotificationApplicationDidEnterBackground, tvx::applicationObject());
}

void TVXApplicationStateEvents::handleWillEnterForeground() {
  TVX_CHECK_MAIN_THREAD();
  // The flag starts false, so the foreground report at launch posts nothing. After a real return,
  // the first of the scene and app reports clears it and the second stops here.
  if (!applicationInBackground_) return;
  applicationInBackground_ = false;
  TVXPostNotification(TVXNotificationApplicationWillEnterForeground, tvx::applicationObject());
}

namespace {

std::shared_ptr<TVXObserverCollection> sceneObservers(const tvx::ViewRef& view, TVXNotificationBlock block,
                                                      const char* appName, const char* sceneName) {
  auto collection = std::make_shared<TVXObserverCollection>();
  // The first name to arrive is the only one passed on from then on.
  auto firstName = std::make_shared<std::optional<std::string>>();
  // Both registrations get a copy of this filter, so the chosen name sits behind a shared pointer.
  // With a plain captured value each copy would pick its own name, and one change would call the
  // block twice.
  auto filter = [firstName, block = std::move(block)](const tvx::Notification& note) {
    if (!*firstName) *firstName = note.name;
    if (**firstName != note.name || !block) return;
    block(note);
  };
  auto any = TVXObserverCollection::allObjects();
  std::weak_ptr<tvx::View> weakView = view;
  collection->addObserverForName(sceneName, any, nullptr, [weakView, filter](const tvx::Notification& note) {
    auto view = weakView.lock();
    if (!view) return;
    // The window and scene are looked up at each notification, so a view that has moved is matched
    // against its present scene, and a view outside a window gets no call.
    auto window = view->window();
    auto scene = window ? window->windowScene() : nullptr;
    if (!scene || note.object != std::static_pointer_cast<tvx::Object>(scene)) return;
    filter(note);
  });
  // With several scenes, an app-wide notification says nothing about this view's scene, so only
  // the scene registration is kept.
  if (tvx::applicationSupportsMultipleScenes()) return collection;
  collection->addObserverForName(appName, any, nullptr, filter);
  return collection;
}

}  // namespace

std::shared_ptr<TVXObserverCollection> TVXSceneWillDeactivateObserversForView(const tvx::ViewRef& view,
                                                                              TVXNotificationBlock block) {
  TVX_CHECK_MAIN_THREAD();
  return sceneObservers(view, std::move(block), tvx::kApplicationWillResignActiveNotification,
                        tvx::kSceneWillDeactivateNotification);
}

std::shared_ptr<TVXObserverCollection> TVXSceneDidActivateObserversForView(const tvx::ViewRef& view,
                                                                           TVXNotificationBlock block) {
  TVX_CHECK_MAIN_THREAD();
  return sceneObservers(view, std::move(block), tvx::kApplicationDidBecomeActiveNotification,
                        tvx::kSceneDidActivateNotification);
}

std::shared_ptr<tvx::WindowScene> TVXWindowSceneForViewController(const tvx::ViewControllerRef& controller) {
  TVX_CHECK_MAIN_THREAD();
  auto window = TVXWindowForViewController(controller);
  return window ? window->windowScene() : nullptr;
}

bool TVXSceneInForeground(const std::shared_ptr<tvx::Scene>& scene) {
  if (!scene) return false;
  auto state = scene->activationState();
  return state == tvx::SceneActivationState::ForegroundActive || state == tvx::SceneActivationState::ForegroundInactive;
}
