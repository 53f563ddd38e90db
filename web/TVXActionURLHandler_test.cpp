/*
 * Checks how action URLs turn into notifications: the name each URL gets, the URLs refused, the
 * limit on actions that leave the ad, and the replay of held actions. The tests feed requests to a
 * handler made for a source object, and a listener on the same source collects what is posted. The
 * listener names no queue, so it runs on the posting thread and can be read as soon as the handler
 * returns. Replayed actions and error events come later, so the tests wait for them.
 */
#include "web/TVXActionURLHandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXURLUtilities.h"
#include "settings/TVXSettings.h"
#include "testing/EventRecorder.h"
#include "testing/PlatformTest.h"

namespace {

using tvx::testing::EventRecorder;

struct Source : tvx::Object, TVXEventContextSource {
  TVXEventContextRef context() const override { return TVXEventContext::rootContext(); }
};

// Every notification sent from `source`, in order.
struct Listener {
  explicit Listener(const tvx::ObjectRef& source) {
    // The block captures this, so the observer has to be removed in the destructor, before the
    // mutex and the list are destroyed.
    token = TVXNotificationCenter::sharedInstance()->addObserverForName("", source, nullptr, [this](const tvx::Notification& n) {
      std::lock_guard<std::mutex> lock(mutex);
      received.push_back(n);
    });
  }
  ~Listener() { TVXNotificationCenter::sharedInstance()->removeEventObserver(token); }
  std::vector<tvx::Notification> all() {
    std::lock_guard<std::mutex> lock(mutex);
    return received;
  }
  // Locks only through all(), since taking the same std::mutex twice on one thread would hang.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& n : all()) out.push_back(n.name);
    return out;
  }
  std::mutex mutex;
  std::vector<tvx::Notification> received;
  tvx::NotificationObserverTokenRef token;
};

class ActionURLHandlerTest : public tvx::testing::PlatformTest {
 protected:
  // Stays above the handler, because members are initialised in order and the handler is built
  // from it. Both exist before a test body runs, so this handler has read the settings as they
  // were before the test changed them.
  std::shared_ptr<Source> source = std::make_shared<Source>();
  std::shared_ptr<TVXActionURLHandler> handler = std::make_shared<TVXActionURLHandler>(source);
};

TEST_F(ActionURLHandlerTest, NamesOfURLs) {
  struct Case {
    const char* url;
    const char* name;  // nullptr: refused
  };
  // The scheme matches in either case, but parameter keys do not: "A=browser" adds no suffix. The
  // key that gives the suffix depends on the action, "a" for open and "action" for video, and an
  // empty value adds none. Of the two plain schemes, sms is on the default list and gets its own
  // name, while tel falls back to the generic one. The fifth-last row decodes to x');alert(1) and
  // is refused whole, not posted without its suffix.
  const Case cases[] = {
      {"vmsg://tvx/open?a=browser", "com.tavrix.ad.action.received.open.browser"},
      {"VMSG://tvx/open?A=browser", "com.tavrix.ad.action.received.open"},
      {"vmsg://tvx/video?action=play", "com.tavrix.ad.action.received.video.play"},
      {"vmsg://tvx/video?a=play", "com.tavrix.ad.action.received.video"},
      {"vmsg://tvx/mraid?a=", "com.tavrix.ad.action.received.mraid"},
      {"vmsg://tvx/click?a=x&b=2", "com.tavrix.ad.action.received.click"},
      {"sms:+15551234?body=hi", "com.tavrix.ad-view.action-url.received.sms"},
      {"tel:+15551234", "com.tavrix.ad-view.action-url.received.generic-scheme"},
      {"vmsg://tvx", nullptr},
      {"vmsg://tvx/open?a=x%27%29%3Balert(1)", nullptr},
      {"vmsg://tvx/sp%20ace", nullptr},
      {"vmsg://tvx/custom-close-blocked", nullptr},
      {"vmsg://tvx/mraid-expand-blocked", nullptr},
      {"vmsg://tvx/open?a=webapp", "com.tavrix.ad.action.received.open.webapp"},
  };
  useMockTime();
  Listener listener(source);
  tvx::testing::EventRecorder recorder;
  size_t refused = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    advance(TVXActionURLHandler::kLeaveAdActionWindowSeconds);  // no case meets the rate limit
    // The listener is shared by the whole table, so a refusal shows as an unchanged count and a
    // post as exactly one more.
    size_t before = listener.all().size();
    handler->handleActionURLRequest(tvx::WebRequest(c.url));
    auto received = listener.all();
    if (!c.name) {
      refused++;
      EXPECT_EQ(received.size(), before);
      continue;
    }
    ASSERT_EQ(received.size(), before + 1);
    EXPECT_EQ(received.back().name, c.name);
    EXPECT_EQ(received.back().userInfo["url"].stringValue(), TVXURLFromString(c.url)->absoluteString());
    EXPECT_TRUE(received.back().userInfo["parameters"].isDictionary());
  }
  recorder.settle();
  size_t invalid = 0;
  // rfind at position 0 tests for a prefix, and the bool adds 0 or 1. The five refused rows must
  // give five such events.
  for (const auto& m : recorder.errorMessages()) invalid += m.rfind("Invalid action URL", 0) == 0;
  EXPECT_EQ(invalid, refused);
}

// A handler made after the allowlist changed names URLs by the new list (and one that is not an
// array, after its error event, by none); a handler made before keeps the list it read.
TEST_F(ActionURLHandlerTest, TheSchemeAllowlistIsReadAsEachHandlerIsMade) {
  Listener listener(source);
  EventRecorder recorder;
  // Gives the last name posted so far, so it speaks for this URL only as long as the URL is posted
  // at all.
  auto nameOf = [&](TVXActionURLHandler& h, const char* url) {
    h.handleActionURLRequest(tvx::WebRequest(url));
    auto names = listener.names();
    return names.empty() ? std::string() : names.back();
  };
  const std::string generic = "com.tavrix.ad-view.action-url.received.generic-scheme";
  auto settings = TVXSettings::sharedInstance();
  settings->addEntriesFromDictionary({{TVXSettingsKeyAllowlistedURLSchemes, R"(["tel"])"}});
  auto telHandler = std::make_shared<TVXActionURLHandler>(source);
  EXPECT_EQ(nameOf(*telHandler, "tel:1"), "com.tavrix.ad-view.action-url.received.tel");
  EXPECT_EQ(nameOf(*telHandler, "sms:1"), generic);
  EXPECT_EQ(nameOf(*handler, "sms:2"), "com.tavrix.ad-view.action-url.received.sms");  // made before

  settings->addEntriesFromDictionary({{TVXSettingsKeyAllowlistedURLSchemes, "not json"}});
  auto none = std::make_shared<TVXActionURLHandler>(source);
  EXPECT_EQ(nameOf(*none, "tel:2"), generic);
  recorder.settle();
  auto errors = recorder.errorMessages();
  EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                          [](const std::string& m) { return m.rfind("Error deserializing JSON object.", 0) == 0; }),
            1);

  // A good list after a bad one is picked up by the next handler, so a failed read leaves nothing
  // behind.
  settings->addEntriesFromDictionary({{TVXSettingsKeyAllowlistedURLSchemes, R"(["tel"])"}});
  EXPECT_EQ(nameOf(*std::make_shared<TVXActionURLHandler>(source), "tel:3"), "com.tavrix.ad-view.action-url.received.tel");
}

TEST_F(ActionURLHandlerTest, ActionsThatLeaveTheAdAreRateLimited) {
  for (const char* name : {"com.tavrix.ad.action.received.open", "com.tavrix.ad.action.received.open.browser",
                           "com.tavrix.ad.action.received.open.in_app_store", "com.tavrix.ad.action.received.click",
                           "com.tavrix.ad.action.received.presentStoreOverlay",
                           "com.tavrix.ad-view.action-url.received.generic-scheme", "com.tavrix.ad-view.action-url.received.sms"}) {
    EXPECT_TRUE(TVXActionLeavesAd(name)) << name;
  }
  // The match is not a plain prefix test: "openMeasurement" and "clickRecorded" begin like "open"
  // and "click" but stay in the ad, while "open.browser" leaves it.
  for (const char* name : {"com.tavrix.ad.action.received.log", "com.tavrix.ad.action.received.appEvent",
                           "com.tavrix.ad.action.received.openMeasurement", "com.tavrix.ad.action.received.clickRecorded"}) {
    EXPECT_FALSE(TVXActionLeavesAd(name)) << name;
  }

  useMockTime();
  Listener listener(source);
  EventRecorder recorder;
  auto leaving = [&] {
    auto names = listener.names();
    return std::count_if(names.begin(), names.end(), [](const std::string& n) { return TVXActionLeavesAd(n); });
  };
  // Signed, to compare with the difference type that count_if returns.
  const long limit = static_cast<long>(TVXActionURLHandler::kLeaveAdActionLimit);
  const double window = TVXActionURLHandler::kLeaveAdActionWindowSeconds;
  handler->handleActionURLRequest(tvx::WebRequest("vmsg://tvx/open?a=browser"));
  handler->handleActionURLRequest(tvx::WebRequest("vmsg://tvx/click"));
  advance(window / 2);
  // Third and fourth after the two at time 0, which fills the limit. The sms and the last open are
  // dropped and the log passes, so the listener holds the limit plus one.
  handler->handleActionURLRequest(tvx::WebRequest("tel:+15551234"));
  handler->handleActionURLRequest(tvx::WebRequest("myapp://x"));
  handler->handleActionURLRequest(tvx::WebRequest("sms:1"));  // the fifth within the window
  handler->handleActionURLRequest(tvx::WebRequest("vmsg://tvx/log"));  // not limited
  handler->handleActionURLRequest(tvx::WebRequest("vmsg://tvx/open?a=app"));
  EXPECT_EQ(leaving(), limit);
  EXPECT_EQ(listener.names().size(), TVXActionURLHandler::kLeaveAdActionLimit + 1);
  // Just short of a window after the first two, nothing more goes; at the window, two more.
  advance(window / 2 - 0.001);
  // The clock is 0.001 s short of a full window, so the first two actions still count.
  handler->handleActionURLRequest(tvx::WebRequest("vmsg://tvx/click?n=late"));
  EXPECT_EQ(leaving(), limit);
  advance(0.001);
  // The two from time 0 have now expired, and the two from half a window ago still count, so
  // clicks 1 and 2 go and 3 is dropped. Dropped actions take no place in the window, or none of
  // these would pass.
  for (const char* n : {"1", "2", "3"}) handler->handleActionURLRequest(tvx::WebRequest(std::string("vmsg://tvx/click?n=") + n));
  EXPECT_EQ(leaving(), limit + 2);
  EXPECT_EQ(listener.all().back().userInfo["parameters"]["n"].stringValue(), "2");
  // One error event for each run of drops.
  recorder.settle();
  // The first run is sms, open and the late click; the log posted in between does not end it.
  // Clicks 1 and 2 do, so the drop of click 3 starts the second run.
  auto messages = recorder.errorMessages();
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const std::string& m) { return m.rfind("Too many actions that leave the ad", 0) == 0; }),
            2);
}

TEST_F(ActionURLHandlerTest, SourceURLPrefersAValidReferer) {
  Listener listener(source);
  tvx::WebRequest fromPage("vmsg://tvx/log?A=1");
  fromPage.mainDocumentURL = "https://creative.tavrix.example/ad.html";
  handler->handleActionURLRequest(fromPage);
  tvx::WebRequest withReferer = fromPage;
  withReferer.setValueForHTTPHeaderField("https://referrer.tavrix.example/", "Referer");
  handler->handleActionURLRequest(withReferer);
  tvx::WebRequest badReferer = fromPage;
  badReferer.setValueForHTTPHeaderField("::not a url", "Referer");
  handler->handleActionURLRequest(badReferer);
  auto received = listener.all();
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[0].userInfo["src_url"].stringValue(), "https://creative.tavrix.example/ad.html");
  EXPECT_EQ(received[0].userInfo["parameters"]["A"].stringValue(), "1");
  EXPECT_EQ(received[1].userInfo["src_url"].stringValue(), "https://referrer.tavrix.example/");
  // A Referer that does not parse gives no source URL at all; the page's own URL is not used in
  // its place.
  EXPECT_TRUE(received[2].userInfo["src_url"].isNull());
}

TEST_F(ActionURLHandlerTest, HoldsAndReplaysBufferedActions) {
  Listener listener(source);
  handler->pauseBufferedActions();
  handler->handleActionURLRequest(tvx::WebRequest("vmsg://tvx/open?a=browser&n=1"));
  handler->handleActionURLRequest(tvx::WebRequest("vmsg://tvx/click"));
  handler->handleActionURLRequest(tvx::WebRequest("vmsg://tvx/open?a=browser&n=2"));
  // Only the opens are held; the click goes out at once and so overtakes the first open.
  EXPECT_EQ(listener.names(), std::vector<std::string>{"com.tavrix.ad.action.received.click"});
  handler->resumeBufferedActions();
  // The replay need not be finished when resume returns, so the test runs the loop until both
  // opens have arrived.
  ASSERT_TRUE(runUntil([&] { return listener.all().size() == 3; }));
  auto received = listener.all();
  EXPECT_EQ(received[1].userInfo["parameters"]["n"].stringValue(), "1");
  EXPECT_EQ(received[2].userInfo["parameters"]["n"].stringValue(), "2");
  // Posted exactly once; a handler released while holding drops what it held.
  ASSERT_TRUE(runUntilIdle());
  EXPECT_EQ(listener.all().size(), 3u);
  handler->pauseBufferedActions();
  handler->handleActionURLRequest(tvx::WebRequest("vmsg://tvx/open?a=browser&n=3"));
  handler->resumeBufferedActions();
  handler.reset();
  ASSERT_TRUE(runUntilIdle());
  // The handler is released after the resume, so the replay of n=3 may or may not have been posted
  // by then. Three or four notifications are both accepted; a second copy is not.
  EXPECT_LE(listener.all().size(), 4u);
}

}  // namespace
