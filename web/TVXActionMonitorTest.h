// Fixture of the action monitor tests: an active app scene with a key window and root view
// controller, and a web ad view in it that shows the event-recorder creative from the local ad
// server. The creative sends actions with send() and records what the SDK sends back. Test
// thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/TVXAdContent.h"
#include "core/TVXApplication.h"
#include "formats/TVXRootViewControllerProvider.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "platform/uikit/WindowScene.h"
#include "testing/Creatives.h"
#include "testing/ScriptPageTest.h"
#include "web/TVXJavascriptEvaluating.h"
#include "web/TVXWebAdView.h"

namespace tvx::testing {

class ActionMonitorTest : public ScriptPageTest {
 protected:
  void SetUp() override {
    ScriptPageTest::SetUp();
    serveCreatives(server());
    TVXApplication::sharedInstance();
    app = Application::sharedApplication();
    scene = app->connectSceneForTesting();
    app->activateSceneForTesting(scene);
    window = Window::createWithWindowScene(scene);
    root = ViewController::create();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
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
    evaluate("sendVMSG(" + jsString(url) + "); true");
    runUntilIdle();
  }
  // The creative navigates to the URL, as after a tap.
  void navigate(const std::string& url) {
    evaluate("go(" + jsString(url) + "); true");
    runUntilIdle();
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
};

}  // namespace tvx::testing
