// Fixture of the action monitor tests: an active app scene with a key window and root view
// controller, and a web ad view in it that shows the event-recorder creative from the local ad
// server. The creative sends actions with send() and records what the SDK sends back. Test
// thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/TVXApplication.h"
#include "foundation/TVXAdContent.h"
#include "foundation/TVXJavascriptEvaluating.h"
#include "foundation/TVXObserverCollection.h"
#include "foundation/TVXRootViewControllerProvider.h"
#include "platform/foundation/Clock.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "platform/uikit/WindowScene.h"
#include "testing/Creatives.h"
#include "testing/KeyWindow.h"
#include "testing/ScriptPageTest.h"
#include "web/TVXJSContextController.h"
#include "web/TVXStatelessActionHandler.h"
#include "web/TVXWebAdView.h"

namespace tvx::testing {

// A host routed to the local ad server whose every path answers a ping.
inline constexpr const char* kTrackHost = "track.tavrix.example";

// An SDK core context without a page: refused open actions are reported to nobody, and no
// page is loaded for them.
struct PagelessSDKCoreContext : TVXSDKCoreContextInterface {
  std::shared_ptr<Object> messageSource() const override { return source; }
  void activate() override {}
  std::shared_ptr<Object> source = std::make_shared<Object>();
};

// Every notification a sender posts on the SDK bus, in order (any thread).
class SentNotifications {
 public:
  explicit SentNotifications(const ObjectRef& sender) {
    observers_->addObserverForName("", sender, nullptr, [this](const Notification& n) {
      std::lock_guard lock(mutex_);
      received_.push_back(n);
    });
  }
  std::vector<Notification> named(const std::string& name) const {
    std::lock_guard lock(mutex_);
    std::vector<Notification> out;
    for (const auto& n : received_) {
      if (n.name == name) out.push_back(n);
    }
    return out;
  }
  size_t count(const std::string& name) const { return named(name).size(); }
  void clear() {
    std::lock_guard lock(mutex_);
    received_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Notification> received_;
  std::shared_ptr<TVXObserverCollection> observers_ = std::make_shared<TVXObserverCollection>();
};

class ActionMonitorTest : public ScriptPageTest {
 protected:
  void SetUp() override {
    ScriptPageTest::SetUp();
    serveCreatives(server());
    routeHostToServer(kTrackHost);
    useSDKCoreContext(std::make_shared<PagelessSDKCoreContext>());
    server().handlePrefix("/t/", [](const adserver::RecordedRequest&) { return adserver::Response::text(""); });
    TVXApplication::sharedInstance();
    auto keyWindow = makeKeyWindow();
    app = keyWindow.app;
    scene = keyWindow.scene;
    window = keyWindow.window;
    root = keyWindow.root;
    ad = std::make_shared<TVXAdContent>(TVXEventContext::rootContext());
    ad->rootViewControllerProvider()->updateViewController(root);
    view = TVXWebAdView::create(Rect(0, 0, 320, 50), TVXEventContext::rootContext());
    root->view()->addSubview(view);
    bool done = false;
    view->loadURL(pageURL("/creatives/event_recorder.html"), [&](const ErrorRef& error) {
      EXPECT_FALSE(error);
      done = true;
    });
    ASSERT_TRUE(runUntil([&] { return done; }));
  }

  // The creative sends the action URL (a `vmsg` URL) through its message handler.
  void send(const std::string& url) {
    spaceApart();
    evaluate("sendVMSG(" + jsString(url) + "); true");
    runUntilIdle();
  }
  // The creative navigates to the URL, after a tap on the ad unless `tap` is false.
  void navigate(const std::string& url, bool tap = true) {
    spaceApart();
    if (tap) app->tapForTesting(Point{10, 10});
    evaluate("go(" + jsString(url) + "); true");
    runUntilIdle();
  }
  // Under mock time, each action comes a rate-limit window after the one before, as a user's
  // actions would; the tests of many actions in a row are not tests of the rate limit.
  void spaceApart() {
    if (tvx::Clock::shared().isMockTime()) advance(TVXActionURLHandler::kLeaveAdActionWindowSeconds);
  }
  // Makes `core` the SDK core context in use (held until the test ends).
  void useSDKCoreContext(TVXSDKCoreContextRef core) {
    core_.reset();
    TVXJSContextController::sharedInstance()->setSDKCoreContext(core);
    ASSERT_TRUE(runUntil([&] { return TVXJSContextController::sharedInstance()->SDKCoreContext() == core; }));
    core_ = std::move(core);
  }
  // Everything the creative's actions caused so far has happened: the main queue and the
  // console queue ran, and a ping sent after them has arrived.
  void settle() {
    runUntilIdle();
    TVXStatelessActionHandler::sharedInstance()->operationQueue()->waitUntilAllOperationsAreFinished();
    size_t before = server().requestCount("/t/sentinel");
    send(std::string("vmsg://tvx/httpTrack?u=http://") + kTrackHost + "/t/sentinel");
    EXPECT_TRUE(server().waitForRequests("/t/sentinel", before + 1));
  }
  Value evaluate(const std::string& script) { return evaluateInWebView(view->webViewController()->webView(), script); }
  // The parameters of every event of that name the creative received, in order.
  std::vector<Value> received(const std::string& name) {
    std::vector<Value> out;
    const Value all = evaluate("window.received");
    for (const Value& event : all.arrayValue()) {
      if (event["name"].stringValue() == name) out.push_back(event["parameters"]);
    }
    return out;
  }
  static std::string jsString(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
      if (c == '\'' || c == '\\') out += '\\';
      out += c;
    }
    return out + "'";
  }

  std::shared_ptr<Application> app;
  std::shared_ptr<WindowScene> scene;
  std::shared_ptr<Window> window;
  std::shared_ptr<ViewController> root;
  std::shared_ptr<TVXAdContent> ad;
  std::shared_ptr<TVXWebAdView> view;

 private:
  TVXSDKCoreContextRef core_;
};

}  // namespace tvx::testing
