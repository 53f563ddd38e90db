/*
 * Checks that user-interface objects are destroyed on the main thread wherever their last
 * reference drops, and that main-thread entry points abort when a worker calls them. A probe
 * attached to each object records the destroying thread in a flag, which the test reads before and
 * after draining the main run loop.
 */
#include "platform/uikit/MainThreadObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/ScrollView.h"
#include "platform/uikit/TapGestureRecognizer.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "testing/PlatformTest.h"

namespace tvx {
namespace {

using MainThreadObjectTest = testing::PlatformTest;

// Attached to an object, it notes on which thread the object released its attachments.
struct DestructionProbe {
  explicit DestructionProbe(std::atomic<int>* flag) : destroyedOnMain(flag) {}
  // A copy would write the flag a second time when it was destroyed.
  DestructionProbe(const DestructionProbe&) = delete;
  ~DestructionProbe() { *destroyedOnMain = isMainThread() ? 1 : 0; }
  std::atomic<int>* destroyedOnMain;
};
const char kProbeKey = 0;

TEST_F(MainThreadObjectTest, AnObjectReleasedOnAWorkerIsDestroyedOnTheMainThread) {
  const std::pair<const char*, std::function<ObjectRef()>> factories[] = {
      {"view", [] { return View::create(Rect(0, 0, 10, 10)); }},
      {"window", [] { return Window::create(Rect(0, 0, 10, 10)); }},
      {"controller", [] { return ViewController::create(); }},
      {"label", [] { return Label::create("text"); }},
      {"scroll view", [] { return ScrollView::create(); }},
      {"button", [] { return Button::create(); }},
      {"recognizer", [] { return TapGestureRecognizer::create(); }},
  };
  for (const auto& [name, make] : factories) {
    // -1 means not yet destroyed; the probe writes 1 for the main thread and 0 for another one.
    std::atomic<int> destroyedOnMain{-1};
    ObjectRef object = make();
    object->setAttachment(&kProbeKey, std::make_shared<DestructionProbe>(&destroyedOnMain));
    std::weak_ptr<Object> weak = object;
    // Moving the reference into the thread makes the worker's reset drop the last one, and join
    // makes sure this has happened before the checks.
    std::thread([held = std::move(object)]() mutable { held.reset(); }).join();
    // The weak reference expires as soon as the strong count reaches zero, although the object
    // itself still exists: its deleter has only posted a block, which the drain below runs.
    EXPECT_TRUE(weak.expired()) << name;
    EXPECT_EQ(destroyedOnMain.load(), -1) << name << ": destroyed on the worker";
    RunLoop::main().drain();
    EXPECT_EQ(destroyedOnMain.load(), 1) << name;

    // Released on the main thread, it goes at once.
    destroyedOnMain = -1;
    object = make();
    object->setAttachment(&kProbeKey, std::make_shared<DestructionProbe>(&destroyedOnMain));
    object.reset();
    EXPECT_EQ(destroyedOnMain.load(), 1) << name;
  }
}

TEST_F(MainThreadObjectTest, AMainThreadEntryCalledFromAWorkerFailsInDebugBuilds) {
  if (!kThreadChecksEnabled) GTEST_SKIP() << "thread checks are compiled out of this build";
  // This style runs the death test in a freshly started process instead of continuing from a plain
  // fork, which matters because the statements start threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto window = Window::create(Rect(0, 0, 100, 100));
  auto view = View::create(Rect(0, 0, 10, 10));
  EXPECT_DEATH(std::thread([&] { window->addSubview(view); }).join(), "must run on the main thread");
  EXPECT_DEATH(std::thread([&] { window->makeKeyAndVisible(); }).join(), "must run on the main thread");
  window->addSubview(view);  // fine on the main thread
  EXPECT_EQ(view->superview(), window);
}

}  // namespace
}  // namespace tvx
