#include "diagnostics/TVXEventPosting.h"

#include <gtest/gtest.h>

#include "core/TVXEventContext.h"
#include "diagnostics/TVXEventLogger.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXSettingsSeam.h"
#include "testing/EventRecorder.h"
#include "testing/PlatformTest.h"

namespace {

using tvx::testing::EventRecorder;

class TVXEventPostingTest : public tvx::testing::PlatformTest {};

TEST_F(TVXEventPostingTest, ErrorAndGeneralEventsReachTheBusWhenLoggedOnly) {
  EventRecorder recorder;
  auto context = TVXEventContext::createWithParent(TVXEventContext::rootContext(), "ad");
  TVXPostErrorEvent(nullptr, "Failed %d times for %@", 3, std::string("unit"));
  TVXPostGeneralEvent(context, "General %s", "news");
  recorder.settle();

  auto events = recorder.events();
  ASSERT_EQ(events.size(), 2u);
  for (const auto& note : events) {
    EXPECT_TRUE(note.userInfo["timestamp"].isNumber());
    if (note.name == TVXNotificationApplicationDidEncounterError) {
      EXPECT_EQ(note.object, TVXEventContext::rootContext());
      auto error = note.userInfo["error"].objectAs<tvx::Error>();
      ASSERT_TRUE(error);
      EXPECT_EQ(error->domain(), TVXErrorDomainInternal);
      EXPECT_EQ(error->code(), 22);
      EXPECT_EQ(error->localizedDescription(), "Failed 3 times for unit");
    } else {
      EXPECT_EQ(note.name, TVXNotificationApplicationDidEncounterGeneralEvent);
      EXPECT_EQ(note.object, context);
      EXPECT_EQ(note.userInfo["description"], tvx::Value("General news"));
    }
  }

  // Outside text in an argument is never read as a template.
  TVXPostErrorEvent(nullptr, "Name: %@", std::string("%s%n%@%d"));
  recorder.settle();
  EXPECT_EQ(recorder.errorMessages().back(), "Name: %s%n%@%d");

  // Not allow-listed, or logger off: nothing, whatever else holds.
  tvx::setSettingValueForKey("logger_whitelisted_events", tvx::Value::array({"other"}));
  TVXPostErrorEvent(nullptr, "dropped");
  recorder.settle();  // checked before the allow-list changes back
  tvx::setSettingValueForKey("logger_whitelisted_events",
                             tvx::Value::array({TVXNotificationApplicationDidEncounterError}));
  TVXEventLogger::sharedInstance()->setEnabled(false);
  TVXPostErrorEvent(nullptr, "dropped too");
  EXPECT_FALSE(TVXEventLogger::sharedInstance()->isNotificationLogged(TVXNotificationApplicationDidEncounterError));
  recorder.settle();
  EXPECT_EQ(recorder.events().size(), 3u);
}

TEST_F(TVXEventPostingTest, PostingNeverWaitsForObservers) {
  EventRecorder recorder;
  tvx::DispatchSemaphore release;
  std::atomic<bool> observed{false};
  auto token = TVXNotificationCenter::sharedInstance()->addObserverForName(
      TVXNotificationApplicationDidEncounterError, nullptr, nullptr, [&](const tvx::Notification&) {
        release.wait();
        observed = true;
      });
  TVXPostErrorEvent(nullptr, "slow observer");  // returns while the observer is blocked
  EXPECT_FALSE(observed);
  release.signal();
  recorder.settle();
  EXPECT_TRUE(observed);
  TVXNotificationCenter::sharedInstance()->removeEventObserver(token);
}

TEST_F(TVXEventPostingTest, PublicAPIUsageFollowsTheRatioNotTheAllowList) {
  EventRecorder recorder({TVXNotificationApplicationDidCallPublicAPI});
  tvx::setSettingValueForKey("logger_whitelisted_events", tvx::Value::array());
  struct Case {
    double ratio;
    size_t posted;
  };
  // Fractions reach the sampling as fractions (0.9999995 skips a call once in a million), and
  // ratios beyond the threshold's range saturate.
  const Case cases[] = {{0, 0},          {-0.5, 0},         {1.0, 20},   {7.0, 20},   {1e300, 20},
                        {0.9999995, 20}, {2147.483648, 20}, {-1e300, 0}, {1e-7, 0}};
  size_t expected = 0;
  for (const auto& c : cases) {
    tvx::setSettingValueForKey("api_logging_ratio", c.ratio);
    for (int i = 0; i < 20; ++i) TVXLogPublicAPIUsage("-[TVXMobileAds startWithCompletionHandler:]", nullptr);
    recorder.settle();
    expected += c.posted;
    EXPECT_EQ(recorder.events().size(), expected) << c.ratio;
  }
  const auto events = recorder.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].object, TVXEventContext::rootContext());
  EXPECT_EQ(recorder.descriptions()[0], "-[TVXMobileAds startWithCompletionHandler:]");

  TVXEventLogger::sharedInstance()->setEnabled(false);
  TVXLogPublicAPIUsage("-[TVXBannerView loadRequest:]", nullptr);
  recorder.settle();
  EXPECT_EQ(recorder.events().size(), expected);
  tvx::setSettingValueForKey("api_logging_ratio", tvx::Value());
}

}  // namespace
