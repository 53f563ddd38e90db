/*
 * Runs consent updates and form loads against a local server and turns their callbacks into return
 * values: each helper starts the operation, then runs the main loop until the callback has set a
 * flag. A test chooses the endpoint's reply before it calls update(), since the request goes out
 * inside that call. Log notifications are gathered on the side for the whole test. Tear-down takes
 * down the window and the shared consent state first, while the server still runs.
 */
#include "testing/ConsentTest.h"

#include "consent/CNSConsentViewController.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Screen.h"

namespace tvx::testing {

void ConsentTest::SetUp() {
  PlatformTest::SetUp();
  // A failed start leaves SetUp here with endpoint and logToken_ still null. TearDown runs even
  // then, which is why it checks the token before using it.
  ASSERT_TRUE(server.start());
  endpoint = std::make_unique<adserver::ConsentEndpoint>(server, kCNSConsentServerHost);
  logToken_ = NotificationCenter::defaultCenter()->addObserver(
      "com.cns.post.log", nullptr, nullptr, [this](const Notification& n) { logRecords.push_back(n.userInfo); });
}

void ConsentTest::TearDown() {
  // Web views must not outlive the test: take down a shown form (breaking its tie to the
  // form) and the cached one.
  if (window_) {
    auto root = window_->rootViewController();
    // The cast gives null when nothing, or some other controller, is presented; the dismissal
    // below runs in either case.
    if (auto shown = std::dynamic_pointer_cast<CNSConsentViewController>(root->presentedViewController())) {
      shown->consentView()->setDismissCompletion(nullptr);
    }
    root->dismissViewControllerAnimated(false);
    // Lets work that the dismissal put on the main queue run while the window and its root still
    // exist.
    drainMainQueue();
    window_->setHidden(true);
    window_.reset();
  }
  info()->reset();
  drainMainQueue();
  // The observer's lambda holds a plain pointer to this fixture, so it has to go before the
  // fixture does.
  if (logToken_) logToken_->remove();
  endpoint.reset();
  server.stop();
  PlatformTest::TearDown();
}

ErrorRef ConsentTest::update(const std::shared_ptr<CNSRequestParameters>& parameters) {
  bool done = false;
  ErrorRef result;
  info()->requestConsentInfoUpdateWithParameters(parameters, [&](const ErrorRef& error) {
    result = error;
    done = true;
  });
  // If the wait ends without an answer, the test is marked failed but goes on with the empty
  // result.
  EXPECT_TRUE(runUntil([&] { return done; }));
  return result;
}

Value ConsentTest::lastRequestBody() const {
  auto requests = server.requestsForPath(adserver::ConsentEndpoint::kPath);
  // No request so far and a body that is not JSON both come back as a default Value, so a caller
  // cannot tell them apart.
  if (requests.empty()) return Value();
  return parseJSON(requests.back().body).value_or(Value());
}

std::pair<std::shared_ptr<CNSConsentForm>, ErrorRef> ConsentTest::loadForm() {
  bool done = false;
  std::pair<std::shared_ptr<CNSConsentForm>, ErrorRef> result;
  CNSConsentForm::loadWithCompletionHandler([&](const std::shared_ptr<CNSConsentForm>& form, const ErrorRef& error) {
    result = {form, error};
    done = true;
  });
  EXPECT_TRUE(runUntil([&] { return done; }));
  return result;
}

ViewControllerRef ConsentTest::showRootViewController() {
  Application::sharedApplication()->finishLaunchingForTesting();
  window_ = Window::create(Screen::mainScreen()->bounds());
  auto root = ViewController::create();
  window_->setRootViewController(root);
  window_->makeKeyAndVisible();
  return root;
}

Value ConsentTest::evaluate(const std::shared_ptr<WebView>& webView, const std::string& script) {
  bool done = false;
  Value result;
  webView->evaluateJavaScript(script, [&](const Value& value, const ErrorRef& error) {
    EXPECT_FALSE(error) << (error ? error->description() : "");
    result = value;
    done = true;
  });
  // Waits at most 5 seconds; without an answer by then the default Value is returned.
  RunLoop::main().runUntil([&] { return done; }, 5.0);
  return result;
}

void ConsentTest::replyWithForm(const std::string& signal, const std::string& privacyOptions,
                                const std::optional<std::string>& loadStatus) {
  endpoint->setReplyJSON(adserver::ConsentEndpoint::replyJSON(signal, privacyOptions,
                                                              adserver::ConsentEndpoint::formPage(loadStatus),
                                                              endpoint->formBaseURL()));
}

size_t ConsentTest::logRecordCount(const std::string& description) const {
  return static_cast<size_t>(std::count_if(logRecords.begin(), logRecords.end(),
                                           [&](const Value& r) { return r["description"] == Value(description); }));
}

}  // namespace tvx::testing
