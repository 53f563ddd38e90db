// View animations asked for by a real creative in a web ad view.
#include "web/TVXAnimateViewActionMonitor.h"

#include <gtest/gtest.h>

#include "testing/EventRecorder.h"
#include "web/TVXActionMonitorTest.h"

namespace {

using tvx::testing::EventRecorder;
using tvx::testing::SentNotifications;

// The JSON holds quotes, brackets and commas, so it is percent-encoded before it goes into the
// action URL's query.
std::string encoded(const std::string& text) { return tvx::percentEncode(text, tvx::CharacterSet::unreserved()); }

// Of these two entries only the "video" one becomes a configuration, so the tests expect one
// configuration from an array of two.
constexpr const char* kVideoAnimation =
    R"([{"type":"video","initial_video_box":{"x":1,"y":2,"w":30,"h":40},"final_video_box":{"x":5,"y":6,"w":70,"h":80}},)"
    R"({"type":"banner","initial_video_box":{},"final_video_box":{}}])";

using AnimateViewActionMonitorTest = tvx::testing::ActionMonitorTest;

TEST_F(AnimateViewActionMonitorTest, AnimatesAndReportsTheEnd) {
  // The view is both the animated view and the message source, so actions sent by its creative
  // reach the monitor.
  auto monitor = TVXAnimateViewActionMonitor::create(view, view);
  SentNotifications sent(view);
  std::vector<std::string> order;
  auto observers = std::make_shared<TVXObserverCollection>();
  for (const char* name : {TVXMainThreadNotificationAnimateViewPrepareAnimation, TVXMainThreadNotificationAnimateViewPerformAnimation}) {
    // With no queue given, the names are recorded as the notifications are posted, which makes the
    // order of the vector the order of posting.
    observers->addObserverForName(name, view, nullptr, [&order](const tvx::Notification& n) { order.push_back(n.name); });
  }
  // Switched on before the action is sent, so that the animation's 0.25 seconds run on the clock
  // that advance moves.
  useMockTime();
  send("vmsg://tvx/animateViews?animation_duration_ms=250&request_id=r1&animations=" + encoded(kVideoAnimation));
  // Both notifications are expected before any time is advanced: "perform" comes at the start of
  // the animation, not at its end.
  EXPECT_EQ(order, (std::vector<std::string>{TVXMainThreadNotificationAnimateViewPrepareAnimation,
                                             TVXMainThreadNotificationAnimateViewPerformAnimation}));
  const auto perform = sent.named(TVXMainThreadNotificationAnimateViewPerformAnimation);
  ASSERT_EQ(perform.size(), 1u);
  const tvx::Value& configs = perform[0].userInfo["parameters"]["animations"];
  ASSERT_EQ(configs.size(), 1u);
  auto config = configs[0].objectAs<TVXVideoAnimationConfig>();
  ASSERT_TRUE(config);
  // The box's x, y, w and h map to the rectangle's arguments in that order.
  EXPECT_EQ(config->initialFrame(), tvx::Rect(1, 2, 30, 40));
  EXPECT_EQ(config->finalFrame(), tvx::Rect(5, 6, 70, 80));

  // These two steps straddle the end of the animation: at 0.24 s the 0.25 s have not passed, at
  // 0.26 s they have.
  advance(0.24);
  EXPECT_TRUE(received("animation").empty());
  advance(0.02);
  auto events = received("animation");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["action"], tvx::Value("completed"));
  EXPECT_EQ(events[0]["request_id"], tvx::Value("r1"));
  EXPECT_EQ(events[0]["animation_enabled"], tvx::Value(true));

  // Without a duration the end comes at once; the event says when the system allows no
  // animations.
  tvx::View::setAnimationsEnabled(false);
  // The missing duration falls back to 0 ms, so advancing by nothing is enough to bring the
  // completion event.
  send("vmsg://tvx/animateViews?request_id=r2&animations=" + encoded(kVideoAnimation));
  advance(0);
  events = received("animation");
  // The received events accumulate: index 0 is still the one for r1, and r2's is at index 1.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1]["request_id"], tvx::Value("r2"));
  EXPECT_EQ(events[1]["animation_enabled"], tvx::Value(false));
}

// Covers each early return of handleAnimationNotification; every case expects one error event and
// no "prepare".
TEST_F(AnimateViewActionMonitorTest, BadRequestsAnimateNothing) {
  auto monitor = TVXAnimateViewActionMonitor::create(view, view);
  SentNotifications sent(view);
  struct Case {
    const char* name;
    std::string query;
    std::string error;
  };
  // The text %7B%7D decodes to {}, which is valid JSON but an object, not an array. The third case
  // leaves the animations out, which is why its message shows (null).
  const std::vector<Case> cases = {
      {"no request_id", "animation_duration_ms=250&animations=" + encoded(kVideoAnimation), "Invalid animation parameters. "},
      {"animations that are no JSON array", "request_id=r&animations=%7B%7D", "Failed to decode animations JSON {} with error "},
      {"no animations", "request_id=r", "Failed to decode animations JSON (null) with error "},
      {"no video animation", "request_id=r&animations=" + encoded(R"([{"type":"banner"}])"),
       "Animation VMSG must never run with empty animations."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new recorder for each case keeps the error count at one per request, while the recorder of
    // sent notifications spans them all.
    EventRecorder events;
    send("vmsg://tvx/animateViews?" + c.query);
    events.settle();
    ASSERT_EQ(events.errorMessages().size(), 1u);
    // Searching from position 0 matches just a prefix, because the rest of the message holds
    // parameters or error text that the test does not fix.
    EXPECT_EQ(events.errorMessages()[0].rfind(c.error, 0), 0u) << events.errorMessages()[0];
    EXPECT_EQ(sent.count(TVXMainThreadNotificationAnimateViewPrepareAnimation), 0u);
  }
}

}  // namespace
