/*
 * Exercises the paid event monitor through real notifications on a fake ad. buildValue() and
 * configuration() supply a value builder and a matching configuration, which the tests vary to
 * reach the failure paths. Recorders capture the revenue notifications and error events that the
 * assertions count. The cases cover event order, repeats, other ads, bad configurations and racing
 * threads.
 */
#include "measurement/TVXPaidEventMonitor.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "measurement/TVXMeasurementNotifications.h"
#include "measurement/TVXMeasurementTestSupport.h"
#include "testing/EventRecorder.h"
#include "testing/PlatformTest.h"

namespace {

// Stands in for the formats' ad value: micro-units read into whole units.
struct PaidValue : tvx::Object {
  double amount = 0;
  std::string currency;
};

tvx::ObjectRef buildValue(const tvx::Value& dictionary) {
  // Returning null here is how the tests reach the monitor's path for a missing value.
  if (!dictionary["value"].isNumber() || !dictionary["currency"].isString()) return nullptr;
  auto value = std::make_shared<PaidValue>();
  // The 1500000 from configuration() becomes 1500000 / 1e6 = 1.5, the amount expected below.
  value->amount = dictionary["value"].doubleValue() / 1e6;
  value->currency = dictionary["currency"].stringValue();
  return value;
}

constexpr char kPaidEvent[] = "com.tavrix.ad.impression.did";

tvx::Value configuration(tvx::Value eventName = kPaidEvent) {
  tvx::Value value = tvx::Value::dictionary({{"value", int64_t{1500000}}, {"currency", "EUR"}, {"precision", "PRECISE"}});
  // A null name leaves the key out, while a name of another type, such as the number 5, is stored
  // as given, so both kinds of invalid name can be produced.
  if (!eventName.isNull()) value.set("event_name", eventName);
  return tvx::Value::dictionary({{"ad_event_value", value}});
}

class TVXPaidEventMonitorTest : public tvx::testing::PlatformTest {
 protected:
  std::shared_ptr<tvx::testing::MeasuredAd> ad = std::make_shared<tvx::testing::MeasuredAd>();
};

TEST_F(TVXPaidEventMonitorTest, PostsOnceWhenBothTheEventAndTheAttachHappened) {
  struct Case {
    const char* what;
    std::vector<const char*> posts;
    size_t revenue;
  };
  const Case cases[] = {
      {"event before attach", {kPaidEvent, TVXNotificationAdAttachedToFormat}, 1},
      {"attach, then the event twice", {TVXNotificationAdAttachedToFormat, kPaidEvent, kPaidEvent}, 1},
      {"attach twice, then the event", {TVXNotificationAdAttachedToFormat, TVXNotificationAdAttachedToFormat, kPaidEvent}, 1},
      {"event only", {kPaidEvent, kPaidEvent}, 0},
      {"attach only", {TVXNotificationAdAttachedToFormat}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh ad per case keeps flags and recorded notifications from leaking into the next one.
    auto owner = std::make_shared<tvx::testing::MeasuredAd>();
    tvx::testing::BusRecorder recorder({TVXNotificationAdDidEarnRevenue}, owner);
    TVXPaidEventMonitor::addMonitorToAd(owner, configuration(), buildValue);
    ASSERT_EQ(owner->monitorCount(), 1u);
    for (const char* name : c.posts) {
      TVXPostNotification(name, owner);
      // Posted for the fixture's ad, which has no monitor here. If the monitor ignored the message
      // source, "event only" would still post nothing, but mixed cases could post too early.
      TVXPostNotification(name, ad);  // another ad's events do not count
    }
    auto revenue = recorder.named(TVXNotificationAdDidEarnRevenue);
    ASSERT_EQ(revenue.size(), c.revenue);
    // The value is inspected just in the cases that expect a post, as revenue[0] does not exist in
    // the others.
    if (c.revenue) {
      auto value = revenue[0].userInfo[TVXAdRevenueKeyAdValue].objectAs<PaidValue>();
      ASSERT_NE(value, nullptr);
      EXPECT_DOUBLE_EQ(value->amount, 1.5);
      EXPECT_EQ(value->currency, "EUR");
    }
  }
}

TEST_F(TVXPaidEventMonitorTest, NoMonitorWithoutAValueOrAnEventName) {
  tvx::testing::EventRecorder events;
  // An empty configuration describes no paid event, so create() returns null without an error.
  EXPECT_EQ(TVXPaidEventMonitor::create(tvx::Value::dictionary(), ad, buildValue), nullptr);
  auto noValue = configuration();
  // Replaces the whole inner dictionary with one that has a valid event name but no "value"
  // number, so the null result comes from buildValue() and not from the name check.
  noValue.set("ad_event_value", tvx::Value::dictionary({{"event_name", kPaidEvent}, {"currency", "EUR"}}));
  EXPECT_EQ(TVXPaidEventMonitor::create(noValue, ad, buildValue), nullptr);
  // Error events arrive asynchronously; without settling first, the emptiness check could pass
  // before one was delivered.
  events.settle();
  EXPECT_TRUE(events.errorMessages().empty());

  EXPECT_EQ(TVXPaidEventMonitor::create(configuration(tvx::Value()), ad, buildValue), nullptr);
  EXPECT_EQ(TVXPaidEventMonitor::create(configuration(int64_t{5}), ad, buildValue), nullptr);
  events.settle();
  auto errors = events.errorMessages();
  ASSERT_EQ(errors.size(), 2u);
  // After sorting, the message with "(null)" comes first, since '(' orders before '5'.
  std::sort(errors.begin(), errors.end());  // delivered from a concurrent queue
  // rfind with position 0 can match at the start alone, so this is a prefix check that leaves the
  // rest of the printed configuration open.
  EXPECT_EQ(errors[0].rfind("Missing or invalid paid event name.\nEvent name: (null)\nAd configuration: {ad_event_value", 0), 0u);
  EXPECT_EQ(errors[1].rfind("Missing or invalid paid event name.\nEvent name: 5\n", 0), 0u);
}

TEST_F(TVXPaidEventMonitorTest, RacingEventsPostOnce) {
  tvx::testing::BusRecorder recorder({TVXNotificationAdDidEarnRevenue}, ad);
  // The local variable keeps the monitor alive; its handlers hold it weakly and would do nothing
  // once it was gone.
  auto monitor = TVXPaidEventMonitor::create(configuration(), ad, buildValue);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      // Odd threads post the paid event and even ones the attachment: 4 threads with 50 posts each
      // give 200 notifications, from which one revenue post must result.
      for (int n = 0; n < 50; ++n) TVXPostNotification(i % 2 ? kPaidEvent : TVXNotificationAdAttachedToFormat, ad);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(recorder.count(TVXNotificationAdDidEarnRevenue), 1u);

}

}  // namespace
