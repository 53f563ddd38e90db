// Test fixture of the presentation tests: an app with one foreground-active scene, a key window
// with a root view controller, and a recorder of the SDK bus's presentation and intermission
// notifications. Test thread only.
#pragma once

#include <string>
#include <vector>

#include "core/TVXApplication.h"
#include "formats/TVXIntermission.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXPresenting.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Window.h"
#include "platform/uikit/WindowScene.h"
#include "testing/KeyWindow.h"
#include "testing/PlatformTest.h"

namespace tvx::testing {

class ScreenTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    // The application object, the sender of app-wide notifications, exists from the start.
    TVXApplication::sharedInstance();
    auto keyWindow = makeKeyWindow();
    app = keyWindow.app;
    scene = keyWindow.scene;
    window = keyWindow.window;
    root = keyWindow.root;
    auto bus = TVXNotificationCenter::sharedInstance();
    for (const char* name : {TVXNotificationAdWillPresent, TVXNotificationPresenterWillPresent,
                             TVXNotificationPresenterDidPresent, TVXNotificationPresenterWillDismiss,
                             TVXNotificationPresenterDidDismiss, TVXNotificationIntermissionWillBegin,
                             TVXNotificationIntermissionWillEnd, TVXNotificationIntermissionDidEnd}) {
      tokens.push_back(bus->addObserverForName(name, nullptr, nullptr, [this](const Notification& n) {
        posted.push_back(n);
      }));
    }
  }
  void TearDown() override {
    auto bus = TVXNotificationCenter::sharedInstance();
    for (auto& token : tokens) bus->removeEventObserver(token);
    PlatformTest::TearDown();
  }

  // The names posted with `object` as sender (any sender when null), in order.
  std::vector<std::string> names(const ObjectRef& object = nullptr) const {
    std::vector<std::string> out;
    for (const auto& n : posted) {
      if (!object || n.object == object) out.push_back(n.name);
    }
    return out;
  }
  size_t count(const std::string& name, const ObjectRef& object = nullptr) const {
    size_t c = 0;
    for (const auto& n : posted) c += n.name == name && (!object || n.object == object);
    return c;
  }

  std::shared_ptr<Application> app;
  std::shared_ptr<WindowScene> scene;
  WindowRef window;
  ViewControllerRef root;
  std::vector<Notification> posted;
  std::vector<NotificationObserverTokenRef> tokens;
};

}  // namespace tvx::testing
