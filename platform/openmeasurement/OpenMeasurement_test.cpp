/*
 * Exercises the measurement calls through their return values, their errors and the journal. The
 * fixture supplies a web view and a ready session, and the tests cover refused arguments, the
 * session lifecycle with its events, the deferred service teardown, and the reset of process-wide
 * state. Exact journal comparisons show both that accepted calls are recorded in order and that
 * refused or ignored ones leave no entry.
 */
#include "platform/openmeasurement/OpenMeasurement.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/PlatformTest.h"

namespace tvx::om {
namespace {

using ::testing::ElementsAre;

class OpenMeasurementTest : public testing::PlatformTest {
 protected:
  std::shared_ptr<WebView> webView() {
    return WebView::create(Rect(0, 0, 10, 10));
  }
  // Activates the service first, since AdSession::create refuses otherwise. The session is left in
  // Created, so a test starts it itself.
  AdSessionRef session() {
    SDK::shared().activate();
    auto context = AdSessionContext::create(Partner::create("P", "1"), web, false, std::nullopt, std::nullopt, nullptr);
    auto configuration = AdSessionConfiguration::create(CreativeType::HtmlDisplay, ImpressionType::OnePixel,
                                                        Owner::JavaScript, Owner::None, true, nullptr);
    return AdSession::create(configuration, context, nullptr);
  }
  // Holds the strong reference; the context has only a weak one, so a temporary web view would be
  // gone after the call.
  std::shared_ptr<WebView> web = webView();
};

TEST_F(OpenMeasurementTest, RefusedArguments) {
  ErrorRef error;
  EXPECT_FALSE(Partner::create("", "1"));
  EXPECT_FALSE(Partner::create("P", ""));
  EXPECT_FALSE(AdSessionContext::create(nullptr, web, false, std::nullopt, std::nullopt, &error));
  EXPECT_TRUE(error);
  EXPECT_FALSE(AdSessionContext::create(Partner::create("P", "1"), nullptr, false, std::nullopt, std::nullopt, nullptr));
  EXPECT_FALSE(AdSessionConfiguration::create(CreativeType::HtmlDisplay, ImpressionType::OnePixel, Owner::None,
                                              Owner::None, true, nullptr));
  EXPECT_FALSE(JavaScriptSessionService::create(nullptr, web, true, nullptr));

  // A session needs the service activated.
  auto context = AdSessionContext::create(Partner::create("P", "1"), web, false, std::nullopt, std::nullopt, nullptr);
  auto configuration = AdSessionConfiguration::create(CreativeType::HtmlDisplay, ImpressionType::OnePixel,
                                                      Owner::JavaScript, Owner::None, true, nullptr);
  // Drops the error left by the refused context, so the check below can only see one set by
  // AdSession::create.
  error.reset();
  EXPECT_FALSE(AdSession::create(configuration, context, &error));
  EXPECT_TRUE(error);
}

TEST_F(OpenMeasurementTest, SessionLifecycleAndObstructionsAreJournaled) {
  auto s = session();
  ASSERT_TRUE(s);
  auto events = AdEvents::create(s, nullptr);
  EXPECT_FALSE(events->loaded(nullptr)) << "not started";
  auto view = View::create(Rect(0, 0, 1, 1));
  s->start();
  // Ignored, as the session is already Started; the journal below has a single start entry.
  s->start();
  s->setMainAdView(web);
  EXPECT_TRUE(s->addFriendlyObstruction(view, FriendlyObstructionPurpose::CloseAd, "Close button", nullptr));
  EXPECT_FALSE(s->addFriendlyObstruction(view, FriendlyObstructionPurpose::Other, "again", nullptr));
  EXPECT_FALSE(s->addFriendlyObstruction(nullptr, FriendlyObstructionPurpose::Other, "none", nullptr));
  EXPECT_TRUE(events->loaded(nullptr));
  EXPECT_TRUE(events->impressionOccurred(nullptr));
  EXPECT_FALSE(events->impressionOccurred(nullptr)) << "once";
  s->finish();
  // After finish both this call and the start that follows must change nothing, so "finish" stays
  // the last entry.
  s->setMainAdView(nullptr);
  s->start();
  EXPECT_EQ(s->state(), AdSession::State::Finished);
  EXPECT_THAT(SDK::journalForTesting(),
              ElementsAre("activate", "session#1 create", "session#1 start", "session#1 mainAdView",
                          "session#1 obstruction 1 Close button", "session#1 loaded", "session#1 impression",
                          "session#1 finish"));
}

TEST_F(OpenMeasurementTest, ServiceTearsDownOnceAndLater) {
  auto service = JavaScriptSessionService::create(Partner::create("P", "1"), web, false, nullptr);
  ASSERT_TRUE(service);
  EXPECT_TRUE(service->setAdView(web, nullptr));
  std::vector<bool> results;
  service->tearDownWithCompletion([&](bool ok, const ErrorRef&) { results.push_back(ok); });
  // The second teardown is refused, so ok is false and false is pushed whatever the error holds.
  service->tearDownWithCompletion([&](bool ok, const ErrorRef& error) { results.push_back(ok && !error); });
  EXPECT_TRUE(results.empty()) << "the completion comes later";
  // Runs the queued completions. They capture `results` by reference, so this must happen before
  // the test returns.
  drainMainQueue();
  EXPECT_THAT(results, ElementsAre(true, false));
  EXPECT_FALSE(service->setAdView(web, nullptr));
  EXPECT_THAT(SDK::journalForTesting(), ElementsAre("service#1 create", "service#1 setAdView", "service#1 tearDown"));
}

// The empty-state checks exercise the reset only when another test ran earlier in the same
// process.
TEST_F(OpenMeasurementTest, TestHooksAreResetBetweenTests) {
  // The previous tests left a journal, sessions and the service active behind.
  EXPECT_TRUE(SDK::journalForTesting().empty());
  EXPECT_FALSE(SDK::shared().isActive());
  EXPECT_TRUE(AdSession::sessionsForTesting().empty());
  EXPECT_EQ(SDK::shared().versionString(), kVersionString);
  // Left changed on purpose at the end: the reset has to undo the version and the failing step for
  // whichever test follows.
  SDK::setVersionStringForTesting(std::nullopt);
  SDK::failForTesting(SDK::Step::Context);
  EXPECT_FALSE(SDK::shared().versionString());
}

}  // namespace
}  // namespace tvx::om
