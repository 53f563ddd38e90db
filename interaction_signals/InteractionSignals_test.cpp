/*
 * Drives the signal entry points against the simulated platform and decodes the appended text back
 * into numbered fields, so each test checks what a receiver would read. The fixture clears the
 * process-wide touch state before a test and resets the module after it, since the module keeps
 * its state in globals. Tests call start with the option flags they need, build a window if view
 * facts matter, record touches or identifiers, and then decode a signal. Others cover failure off
 * the main thread, restarts, persistence and the kept string.
 */
#include "interaction_signals/InteractionSignals.h"

#include <gtest/gtest.h>

#include "platform/network/ProxySettings.h"

#include <cstdlib>
#include <thread>
#include <vector>

#include "interaction_signals/SignalDeviceFacts.h"
#include "interaction_signals/SignalTouchTracking.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/View.h"
#include "platform/uikit/Window.h"
#include "testing/PlatformTest.h"
#include "testing/SignalPayloadDecoder.h"

namespace {

using tvx::Value;
using tvx::testing::decodeSignal;
using tvx::testing::RawMessage;

constexpr const char* kVersion = "zeph-sdk-i-v11.8.0";

class InteractionSignalsTest : public tvx::testing::PlatformTest {
 protected:
  // Touches, phase totals and interaction stamps outlive a test, so leftovers would show up as
  // extra fields or as times other than -2.
  void SetUp() override {
    PlatformTest::SetUp();
    tvxts_rti();
    tvxts_grtc();
    tvxts_tsr();
  }
  // The module is reset and gd_wpo has returned before the platform is torn down, so store work
  // does not run on into the next test.
  void TearDown() override {
    ggi_r();
    gd_wpo(10);
    PlatformTest::TearDown();
  }

  // Waits on gd_wpo so that a test can look at the counter store right after this call. A failed
  // assertion here leaves only this helper, not the calling test.
  void start(Value flags = Value::dictionary()) {
    tvx_gcig(kVersion, flags);
    ASSERT_TRUE(gd_wpo(10));
  }

  // A window with an ad view at (20, 300), 300 by 250.
  void makeWindow() {
    window_ = tvx::Window::create(tvx::Rect(0, 0, 390, 844));
    view_ = tvx::View::create(tvx::Rect(20, 300, 300, 250));
    window_->addSubview(view_);
    window_->makeKeyAndVisible();
  }

  static std::string signal(bool (*make)(std::string*)) {
    std::string s;
    EXPECT_TRUE(make(&s));
    return s;
  }

  // The alphabet is that of URL-safe Base64 without "=" padding, which lets the text sit in a
  // query string without escaping.
  static void expectShape(const std::string& s) {
    ASSERT_EQ(s.rfind("ms=", 0), 0u) << s;
    std::string text = s.substr(3);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos)
        << s;
  }

  tvx::WindowRef window_;
  tvx::ViewRef view_;
};

TEST_F(InteractionSignalsTest, ViewSignalDecodesToItsFacts) {
  useMockTime();
  start();
  makeWindow();
  // The activation is recorded at this moment of mock time; the 12 seconds that follow become
  // fields 2 and 3 of the usage message.
  tvx::Application::sharedApplication()->moveToStateForTesting(tvx::ApplicationState::Active);
  advance(12);
  // Two touches give two field 17 entries, oldest first: entry 0 has x 5 and entry 1 has y 8.
  // Field 18 describes only the latest touch, hence the duration 90.
  tvx_htg(5, 6, 70);
  tvx_htg(7, 8, 90);

  // The text already in the string must survive: signals are appended to a URL under construction.
  std::string s = "https://ads.example/imp?x=1&";
  ASSERT_TRUE(tvx_gmvs2(&s, view_));
  ASSERT_EQ(s.rfind("https://ads.example/imp?x=1&ms=", 0), 0u);
  std::string appended = s.substr(s.find("ms="));
  expectShape(appended);
  RawMessage m = decodeSignal(appended);

  EXPECT_EQ(m.string(1), kVersion);
  EXPECT_EQ(m.string(2), "1.0");
  EXPECT_EQ(m.string(3), tvx::Device::model() + " " + tvx::Device::systemVersion());
  const RawMessage& usage = m.message(5);
  EXPECT_GT(usage.integer(1), 0);
  EXPECT_EQ(usage.integer(2), 12);
  EXPECT_EQ(usage.integer(3), 12);
  EXPECT_EQ(usage.integer(4), 1);
  EXPECT_GT(m.integer(6), 0);
  EXPECT_EQ(m.integer(12), 1);  // Wi-Fi: reachable, not over cellular
  ASSERT_EQ(m.count(17), 2u);
  EXPECT_EQ(m.message(17, 0).integer(1), 5);
  EXPECT_EQ(m.message(17, 1).integer(2), 8);
  EXPECT_EQ(m.message(18).integer(3), 90);
  const RawMessage& view = m.message(23);
  EXPECT_EQ(view.integer(1), 20);
  EXPECT_EQ(view.integer(2), 300);
  EXPECT_EQ(view.integer(3), 300);
  EXPECT_EQ(view.integer(4), 250);
  EXPECT_EQ(view.integer(5), 100);
  EXPECT_EQ(view.integer(6), 0);
  EXPECT_FALSE(view.has(7));  // options off
  EXPECT_FALSE(view.has(8));
  EXPECT_NEAR(static_cast<double>(m.integer(26)), tvx::Clock::shared().secondsSince1970() * 1000, 1);
  EXPECT_EQ(m.integer(27), 3);
  // With the options off, the view mask alone decides. None of these fields has its bit there, and
  // field 20 belongs to the fallback message.
  for (uint32_t absent : {4u, 7u, 8u, 9u, 10u, 11u, 13u, 14u, 15u, 16u, 19u, 20u, 21u, 22u, 24u, 25u, 28u}) {
    EXPECT_FALSE(m.has(absent)) << absent;
  }

  // The view signal leaves the touches for the next click.
  std::string again;
  // The call without a view drops field 23 but still finds both touches, because view signals do
  // not pass the consume flag.
  tvx_gmvs(&again);
  RawMessage withoutView = decodeSignal(again);
  EXPECT_EQ(withoutView.count(17), 2u);
  EXPECT_FALSE(withoutView.has(23));
}

TEST_F(InteractionSignalsTest, OptionsAddFactsToTheViewSignal) {
  // "key_7" has a string value, which ggs_ggs drops; the last check of this test relies on it.
  start(Value::dictionary({{"key_2", true}, {"key_3", true}, {"key_4", true}, {"key_5", true},
                           {"key_6", true}, {"key_7", "yes"}}));
  makeWindow();
  auto cover = tvx::View::create(tvx::Rect(20, 300, 150, 250));  // covers the left half
  window_->addSubview(cover);
  window_->setClipsToBounds(true);
  // The window is 844 high, so 844 - 694 = 150 of the view's 250 rows stay inside it: 150 / 250
  // gives the 60 expected below.
  view_->setFrame(tvx::Rect(20, 694, 300, 250));  // half below the window's bottom edge
  // The cover follows the view and is 150 of its 300 points wide, which gives the covered share of
  // 50.
  cover->setFrame(tvx::Rect(20, 694, 150, 250));

  std::string s;
  tvx_gmvs2(&s, view_);
  RawMessage m = decodeSignal(s);
  const RawMessage& view = m.message(23);
  EXPECT_EQ(view.integer(7), 60);  // on-screen share: 150 of 250 rows
  EXPECT_EQ(view.integer(8), 50);  // covered share
  // The scale travels multiplied by 100, so 300 stands for a scale of 3.
  EXPECT_EQ(m.integer(24), 300);   // screen scale
  EXPECT_EQ(m.message(25).integer(1), 390);
  EXPECT_EQ(m.message(25).integer(2), 844);
  EXPECT_EQ(m.integer(9), static_cast<int64_t>(tvxcs_gnop()));
  EXPECT_TRUE(m.has(14));
  // The stamp is made after the signal is built, so this first signal still reports -2 for both
  // times, while the direct reads below already see the stamp.
  EXPECT_EQ(m.integer(21), -2);  // interaction timing: nothing stamped before this signal
  EXPECT_EQ(m.integer(22), -2);
  // "key_6" stamps the interaction time after the view signal.
  EXPECT_GE(tvxts_idm(), 0);
  EXPECT_GE(tvxts_haidm(view_), 0);
  EXPECT_FALSE(ggi_options().contains("key_7"));  // not a boolean
}

TEST_F(InteractionSignalsTest, RequestSignalCarriesDeviceFactsAndCounters) {
  start(Value::dictionary({{"key_1", true}}));
  std::string a = "id-1", b = "id-2";
  // The first value of a kind only sets it; a different one after it counts as a change. Kind 7
  // sees "id-1" and then "id-2", so its count is 1; kind 8 sees a single value and stays at 0.
  tvx_hi(&a, 7);
  tvx_hi(&b, 7);
  tvx_hi(&a, 8);
  tvx_hi(&b, 5);  // not a counted kind

  // The proxy entry drives field 10, and the scoped "ppp0" interface drives field 11.
  tvx::ProxySettings::setSystemForTesting(tvx::Value::dictionary(
      {{"HTTPProxy", "proxy.example"}, {"__SCOPED__", tvx::Value::dictionary({{"ppp0", tvx::Value::dictionary()}})}}));
  RawMessage m = decodeSignal(signal(tvx_gmrs));
  EXPECT_EQ(m.string(1), kVersion);
  EXPECT_EQ(m.string(4), tvx::testing::kTestBundleIdentifier);
  EXPECT_GE(m.integer(7), 0);
  int64_t marker = m.integer(8);
  EXPECT_TRUE(marker >= 0 && marker <= 80);
  EXPECT_EQ(m.integer(10), 1);  // a proxy is set
  EXPECT_EQ(m.integer(11), 1);  // a VPN-like interface is up
  EXPECT_EQ(m.integer(13), 1);  // portrait
  EXPECT_EQ(m.message(15).integer(1), 1);
  EXPECT_EQ(m.message(15).integer(2), 0);
  EXPECT_EQ(m.integer(24), 300);
  EXPECT_EQ(m.integer(27), 1);
  // The touch fields are not in the request mask, the interaction times would need "key_6", and a
  // request has neither a view nor a click string. The screen fields 24 and 25 are there without
  // "key_4", since the mask selects them itself.
  for (uint32_t absent : {16u, 17u, 18u, 19u, 21u, 22u, 23u, 28u}) EXPECT_FALSE(m.has(absent)) << absent;

  // The mode flag of the other request entry changes nothing.
  std::string s;
  ASSERT_TRUE(tvx_gmrsmwi(&s, true));
  EXPECT_EQ(decodeSignal(s).integer(27), 1);
  EXPECT_FALSE(tvx_gmrsmwi(nullptr, false));
}

TEST_F(InteractionSignalsTest, RequestSignalTakenOnMainIsFinishedOnAnyThreadWithTheMainThreadFacts) {
  start(Value::dictionary({{"key_4", true}, {"key_6", true}}));
  makeWindow();
  // Made in one step as the reference. Only the presence of fields is compared with it further
  // down, since values such as the time and the random marker can differ between two signals.
  RawMessage whole = decodeSignal(signal(tvx_gmrs));
  auto taken = tvx_gmrs_take();
  std::string finished, takenElsewhere;
  std::thread([&] {
    EXPECT_TRUE(tvx_gmrs_finish(taken, &finished));
    // A take off the main thread is marked unreadable, so finishing it still returns true but
    // appends the fallback.
    EXPECT_TRUE(tvx_gmrs_finish(tvx_gmrs_take(), &takenElsewhere));
    EXPECT_FALSE(tvx_gmrs_finish(taken, nullptr));
    // A null take returns false and appends nothing, which is why the string is still exactly
    // "ms=5" at the end.
    EXPECT_FALSE(tvx_gmrs_finish(nullptr, &takenElsewhere));
  }).join();
  RawMessage m = decodeSignal(finished);
  EXPECT_EQ(m.string(1), kVersion);
  EXPECT_EQ(m.integer(13), 1);  // read on the main thread: -1 elsewhere
  EXPECT_EQ(m.integer(21), -2);
  // -3 rather than -2 because a request signal passes no view to ask about.
  EXPECT_EQ(m.integer(22), -3);
  EXPECT_EQ(m.integer(24), 300);
  EXPECT_EQ(m.message(25).integer(1), 390);
  EXPECT_EQ(m.message(25).integer(2), 844);
  EXPECT_EQ(m.integer(27), 1);
  for (uint32_t field = 1; field <= 28; ++field) EXPECT_EQ(m.has(field), whole.has(field)) << field;
  // The main-thread facts cannot be read off the main thread: the signal is the fallback.
  EXPECT_EQ(takenElsewhere, "ms=5");
}

TEST_F(InteractionSignalsTest, ClickSignalReportsAndConsumesTheTouches) {
  start();
  makeWindow();
  tvx_htg(10, 20, 80);
  // The four arguments are the phase totals in field order, so the 3 comes back as field 2 of
  // message 19.
  tvxts_htc(1, 3, 1, 0);
  int32_t record[tvxts_record_slots];
  tvxts_iti(record);
  // Slot 6 of the record is read back as field 8 of the touch info.
  record[6] = 80;
  tvxts_slti(record);

  std::string click = "CLICK_AI_123";
  std::string s;
  ASSERT_TRUE(tvx_gmcs2(&click, &s, view_));
  RawMessage m = decodeSignal(s);
  EXPECT_EQ(m.string(28), click);
  EXPECT_EQ(m.integer(27), 2);
  EXPECT_EQ(m.message(16).integer(8), 80);
  EXPECT_EQ(m.count(17), 1u);
  EXPECT_EQ(m.message(18).integer(1), 10);
  EXPECT_EQ(m.message(19).integer(2), 3);
  EXPECT_EQ(m.message(23).integer(3), 300);

  // The next click finds the ring empty and the totals and last touch reset.
  std::string next;
  // The first click consumed the touches, so this one shows the reset state: no touch points, a
  // last duration of -1 and totals of 0. Field 16 is still written, but with nothing in it. The
  // null click string and the missing view leave out fields 28 and 23.
  ASSERT_TRUE(tvx_gmcs(nullptr, &next));
  RawMessage n = decodeSignal(next);
  EXPECT_FALSE(n.has(17));
  EXPECT_FALSE(n.has(28));
  EXPECT_FALSE(n.has(23));
  EXPECT_EQ(n.message(18).integer(3), -1);
  EXPECT_EQ(n.message(19).integer(2), 0);
  EXPECT_EQ(n.string(16), "");  // an empty touch-info message
  EXPECT_FALSE(tvx_gmcs2(&click, nullptr, view_));
}

TEST_F(InteractionSignalsTest, FailingAssemblerAppendsMs5AndStillStamps) {
  start(Value::dictionary({{"key_6", true}}));
  makeWindow();
  // Off the main thread the view and touch facts cannot be read: the assembler fails.
  std::string s = "a=b&";
  bool result = false;
  // The view mask holds main-thread bits, so on this thread the build is refused. The call still
  // returns true, because "ms=5" was appended.
  std::thread worker([&] { result = tvx_gmvs2(&s, view_); });
  worker.join();
  EXPECT_TRUE(result);
  EXPECT_EQ(s, "a=b&ms=5");
  // The worker has only queued the stamp, so until the main queue is drained no interaction is
  // recorded.
  EXPECT_EQ(tvxts_idm(), -2);
  drainMainQueue();  // the stamp is made on the main thread
  EXPECT_GE(tvxts_idm(), 0);

  std::string r, c;
  // Request and click signals need the main thread as well: the request mask holds the orientation
  // bit, and the click mask the orientation and touch bits.
  std::thread([&] {
    tvx_gmrs(&r);
    tvx_gmcs(nullptr, &c);
  }).join();
  EXPECT_EQ(r, "ms=5");
  EXPECT_EQ(c, "ms=5");
}

TEST_F(InteractionSignalsTest, NullOutputStringReturnsFalseWithoutStamping) {
  start(Value::dictionary({{"key_6", true}}));
  makeWindow();
  EXPECT_FALSE(tvx_gmvs2(nullptr, view_));
  EXPECT_FALSE(tvx_gmvs(nullptr));
  EXPECT_FALSE(tvx_gmrs(nullptr));
  // Running the queue shows that no stamp was left pending: tvx_gmvs2 returns before the stamping
  // step when out is null.
  drainMainQueue();
  EXPECT_EQ(tvxts_idm(), -2);
}

TEST_F(InteractionSignalsTest, StartOnceResetAndObservers) {
  start(Value::dictionary({{"key_1", true}}));
  EXPECT_TRUE(ggi_started());
  EXPECT_NE(ggi_dh().db, nullptr);
  EXPECT_EQ(ggi_observer_count(), 3u);

  // A second start while started replaces only the options.
  tvx_gcig("other-version", Value::dictionary({{"key_1", false}, {"key_6", true}}));
  EXPECT_TRUE(tvxjs_bfk(ggi_options(), "key_6"));
  EXPECT_NE(ggi_dh().db, nullptr);
  EXPECT_TRUE(gd_de());
  EXPECT_EQ(decodeSignal(signal(tvx_gmrs)).string(1), kVersion);

  ggi_r();
  EXPECT_FALSE(ggi_started());
  EXPECT_EQ(ggi_dh().db, nullptr);
  EXPECT_TRUE(tvxjs_bfk(ggi_options(), "key_6"));  // options stay

  // Starting again without "key_1" deletes the store; the observers are not added again.
  start(Value::dictionary({{"key_1", false}}));
  EXPECT_FALSE(gd_de());
  EXPECT_EQ(ggi_dh().db, nullptr);
  EXPECT_EQ(ggi_observer_count(), 3u);
  ggi_r();
  start(Value::dictionary({{"key_1", true}}));
  EXPECT_EQ(ggi_observer_count(), 3u);
  EXPECT_NE(ggi_dh().db, nullptr);
}

TEST_F(InteractionSignalsTest, CountersSurviveARelaunch) {
  start(Value::dictionary({{"key_1", true}}));
  std::string a = "vendor-a", b = "vendor-b";
  tvx_hi(&a, 8);
  tvx_hi(&b, 8);
  // One change, from "vendor-a" to "vendor-b". The count reads -1 while the store is closed after
  // the reset, and 1 again once the next start has opened it.
  EXPECT_EQ(tvxis_grc(8), 1);
  ggi_r();
  EXPECT_EQ(tvxis_grc(8), -1);
  start(Value::dictionary({{"key_1", true}}));
  EXPECT_EQ(tvxis_grc(8), 1);
  tvx_hi(&b, 8);  // the value kept in the file: no change
  // Forgetting the value does not touch the count, so the signal still reports 1 for kind 8.
  tvx_hi(nullptr, 8);
  EXPECT_EQ(decodeSignal(signal(tvx_gmrs)).message(15).integer(2), 1);
}

TEST_F(InteractionSignalsTest, LifecycleNotificationsDriveAppUsage) {
  useMockTime();
  auto app = tvx::Application::sharedApplication();
  app->moveToStateForTesting(tvx::ApplicationState::Active);
  // No activation notification arrives after this start, so the usage can only come from the
  // start-up check of the application state.
  start();  // the app is active already at start
  EXPECT_TRUE(tvxaus_aia());
  app->moveToStateForTesting(tvx::ApplicationState::Background);
  EXPECT_FALSE(tvxaus_aia());
  advance(5);
  app->moveToStateForTesting(tvx::ApplicationState::Active);
  EXPECT_TRUE(tvxaus_aia());
  int64_t first, sinceFirst, sinceLast;
  tvxaus_gaut(&first, &sinceFirst, &sinceLast);
  // Measured from the first activation, before the 5 second advance; the second activation has
  // just happened, so the time since the last one is 0.
  EXPECT_EQ(sinceFirst, 5);
  EXPECT_EQ(sinceLast, 0);
  ggi_r();
  tvxaus_gaut(&first, &sinceFirst, &sinceLast);
  EXPECT_EQ(first, -1);
}

// With the same seed, rand gives the same five numbers. If the start or one of the 20 signals
// called rand or srand, the host's sequence would shift and the second five would differ.
TEST_F(InteractionSignalsTest, HostRandomGeneratorIsNeverReseeded) {
  srand(1234);
  std::vector<int> expected;
  for (int k = 0; k < 5; ++k) expected.push_back(rand());
  srand(1234);
  start();
  for (int k = 0; k < 20; ++k) {
    std::string s;
    tvx_gmrs(&s);
    ggi_obv(k % 2 == 0);
  }
  std::vector<int> actual;
  for (int k = 0; k < 5; ++k) actual.push_back(rand());
  EXPECT_EQ(actual, expected);
}

TEST_F(InteractionSignalsTest, KeptStringIsHandedOutAsACopy) {
  EXPECT_FALSE(tvx_grt());
  std::string text = "kept";
  tvx_srt(&text);
  // The returned optional owns its text, so neither a later tvx_srt nor clearing the kept string
  // with null changes it.
  std::optional<std::string> first = tvx_grt();
  text = "changed";
  tvx_srt(&text);
  EXPECT_EQ(first, std::optional<std::string>("kept"));  // still valid after the replacement
  EXPECT_EQ(tvx_grt(), std::optional<std::string>("changed"));
  tvx_srt(nullptr);
  EXPECT_FALSE(tvx_grt());
  EXPECT_EQ(first, std::optional<std::string>("kept"));
}

}  // namespace
