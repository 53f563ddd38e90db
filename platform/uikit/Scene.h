// A scene of the app (one instance of its user interface) with its activation state. Scenes
// are connected, activated and sent to the background by the application (test hooks in
// Application); their notifications are posted on NotificationCenter::defaultCenter() with the
// scene as object. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Object.h"
#include "platform/foundation/SystemNotifications.h"

namespace tvx {

class SceneDelegate;

enum class SceneActivationState : long {
  Unattached = -1,
  ForegroundActive = 0,
  ForegroundInactive = 1,
  Background = 2,
};

inline constexpr const char* kSceneWillConnectNotification = "UISceneWillConnectNotification";
inline constexpr const char* kSceneDidDisconnectNotification = "UISceneDidDisconnectNotification";

class Scene : public Object {
 public:
  SceneActivationState activationState() const { return state_; }
  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  // "UIWindowSceneSessionRoleApplication" for app scenes.
  const std::string& sessionRole() const { return role_; }
  // The app's delegate of this scene (held strongly, as the system does); may be null.
  std::shared_ptr<SceneDelegate> delegate() const { return delegate_; }
  void setDelegate(std::shared_ptr<SceneDelegate> delegate) { delegate_ = std::move(delegate); }

  std::string description() const override;

 protected:
  Scene() = default;

 private:
  friend class Application;
  SceneActivationState state_ = SceneActivationState::Unattached;
  std::string title_;
  std::string role_ = "UIWindowSceneSessionRoleApplication";
  std::shared_ptr<SceneDelegate> delegate_;
};

}  // namespace tvx
