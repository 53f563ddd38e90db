/*
 * Tests the precache monitor from action to event, with a served page in the role of the creative.
 * A test posts actions as notifications; the monitor calls the page's function, the page sends the
 * call back through its message handler, and the fixture decodes it into the events list. The
 * tests compare that list with the monitor map and the files on disk. Events arrive
 * asynchronously, so each check first waits for a condition or for idle.
 */
#include "native/TVXPrecacheMonitor.h"

#include <gtest/gtest.h>

#include "foundation/TVXActionNames.h"
#include "foundation/TVXCacheDirectory.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXJSON.h"
#include "foundation/TVXNotificationCenter.h"
#include "platform/foundation/FileManager.h"
#include "testing/EventRecorder.h"
#include "testing/ScriptPageTest.h"
#include "web/TVXJSContext.h"

namespace {

using tvx::Value;
using tvx::adserver::Response;

// The creative hands every precache event straight back through the bridge.
constexpr const char* kCreativePage = R"~(<!DOCTYPE html><html><head><script>
function ZEPH_ReceiveMessage(name, params) {
  window.webkit.messageHandlers.tvxVMSGHandler.postMessage(
      'vmsg://tvx/precacheEvent?event=' + encodeURIComponent(JSON.stringify([name, params])));
}
</script></head><body></body></html>)~";

// Only its identity matters: it is the sender that ties posted actions to the monitor under test.
struct MessageSource : tvx::Object {};

std::string body(size_t length) { return std::string(length, 'v'); }

// The page is loaded in SetUp because its context is the sender that the observer filters on. The
// monitor is not made there: each test calls makeMonitor() itself, so it can first plant files or
// switch to mock time.
class PrecacheMonitorTest : public tvx::testing::ScriptPageTest {
 protected:
  void SetUp() override {
    ScriptPageTest::SetUp();
    const std::string url = servePage("/creative.html", kCreativePage);
    creative = loadedScriptContext(url);
    token = TVXNotificationCenter::sharedInstance()->addObserverForName(
        "com.tavrix.ad.action.received.precacheEvent", creative, nullptr, [this](const tvx::Notification& n) {
          // The call travels as a JSON pair of function name and parameter; only the parameter, a
          // dictionary with "event" and the byte counts, is kept.
          Value pair = TVXJSONDeserializeArray(n.userInfo["parameters"]["event"].stringValue());
          EXPECT_EQ(pair[0], Value(TVXPrecacheEventFunctionName));
          events.push_back(pair[1]);
        });
  }
  void TearDown() override {
    // The observer block captures this, so it is removed before the fixture's members go away.
    TVXNotificationCenter::sharedInstance()->removeEventObserver(token);
    monitor.reset();
    creative.reset();
    ScriptPageTest::TearDown();
  }
  // The monitor holds the creative weakly, so the fixture's own pointer is what keeps events
  // flowing.
  void makeMonitor() { monitor = TVXPrecacheMonitor::create(creative, source); }
  void precache(tvx::Dictionary parameters) {
    TVXPostNotification(TVXNotificationReceivedActionPrecache, source, Value::dictionary({{"parameters", Value(std::move(parameters))}}));
  }
  // Returns once at least this many events are in; a test that needs an exact number must check
  // the size afterwards.
  bool waitForEvents(size_t count) {
    return runUntil([&] { return events.size() >= count; });
  }
  static std::string name(const Value& event) { return event["event"].stringValue(); }

  TVXJSContextRef creative;
  std::shared_ptr<MessageSource> source = std::make_shared<MessageSource>();
  std::shared_ptr<TVXPrecacheMonitor> monitor;
  std::vector<Value> events;
  tvx::NotificationObserverTokenRef token;
};

TEST_F(PrecacheMonitorTest, ByteThresholdGivesOneProgressThenCompletionIntoAFreshDirectory) {
  // What an earlier launch left goes at the first use, so the first file is number 0 again.
  auto manager = tvx::FileManager::defaultManager();
  auto directory = *TVXPrecacheCacheDirectory();
  // precache_0 has the name that the first new file will take, while precache_7 is a name this
  // test never reaches, so its absence shows that the cleanup ran.
  ASSERT_TRUE(manager->writeData(tvx::Data::fromString("old"), directory.appendingPathComponent("precache_0.cache").path()));
  ASSERT_TRUE(manager->writeData(tvx::Data::fromString("old"), directory.appendingPathComponent("precache_7.cache").path()));
  makeMonitor();
  EXPECT_FALSE(manager->fileExistsAtPath(directory.appendingPathComponent("precache_7.cache").path()));

  server().respond("/clip.mp4", Response::paced(body(5000), 500, 0.01));
  const std::string src = server().urlFor("/clip.mp4");
  // The threshold of 1000 lies well inside the 5000-byte body, so one progress event comes before
  // completion.
  precache({{"src", src}, {"notifyBytes", 1000}});
  ASSERT_TRUE(waitForEvents(2));
  // Idle comes before the exact count, so a surplus event would have had time to arrive.
  ASSERT_TRUE(runUntilIdle());
  ASSERT_EQ(events.size(), 2u);
  const std::string cached = directory.appendingPathComponent("precache_0.cache").absoluteString();
  EXPECT_EQ(name(events[0]), "precacheProgress");
  // At least 1000 and not exactly 1000: the count is read when the main queue handles the
  // notification, and more bytes may be in by then.
  EXPECT_GE(events[0]["bytesLoaded"].integerValue(), 1000);
  EXPECT_EQ(events[1], Value::dictionary({{"event", "precacheComplete"},
                                          {"bytesLoaded", 5000},
                                          {"totalBytes", 5000},
                                          {"src", src},
                                          {"cachedSrc", cached}}));
  auto buffer = monitor->resourceBufferForFileSource(*tvx::URL::parse(cached));
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->dataWithRange(0, 5000)->toString(), body(5000));
  // The lookup goes by the cached file's URL, so the remote source finds nothing.
  EXPECT_EQ(monitor->resourceBufferForFileSource(*tvx::URL::parse(src)), nullptr);

  // The file goes with the last holder of its buffer (the finished session lets go of it soon).
  buffer.reset();
  monitor.reset();
  EXPECT_TRUE(runUntil([&] { return !manager->fileExistsAtPath(tvx::URL::parse(cached)->path()); }));
}

TEST_F(PrecacheMonitorTest, TimerModeReportsOnlyNewByteCounts) {
  // Switched on before the precache schedules its timer, so that advance() decides when it fires.
  useMockTime();
  makeMonitor();
  server().respond("/clip.mp4", Response::paced(body(3000), 1000, 0.3));
  precache({{"src", server().urlFor("/clip.mp4")}, {"precacheUpdateCheckMs", 0}});  // not positive: 100 ms
  // Looks the buffer up afresh each time: it is null until the action has made the entry and the
  // lock queue has stored the buffer.
  auto resource = [&]() -> TVXResourceBufferRef {
    const auto& monitors = monitor->precacheResourceMonitors();
    return monitors.empty() ? nullptr : monitors.begin()->second->resourceBuffer();
  };
  ASSERT_TRUE(runUntil([&] { return resource() && resource()->bufferedContentSize() > 0; }));
  EXPECT_TRUE(events.empty());  // the immediate firing saw no bytes
  advance(0.1);
  ASSERT_TRUE(waitForEvents(1));
  EXPECT_EQ(name(events[0]), "precacheProgress");
  const int64_t reported = events[0]["bytesLoaded"].integerValue();
  EXPECT_GT(reported, 0);
  // Silence can be expected only if no bytes came in since the report; otherwise the next firing
  // has a new count to send.
  if (resource()->bufferedContentSize() == static_cast<uint64_t>(reported)) {
    advance(0.1);  // the same count again: nothing
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(events.size(), 1u);
  }
  ASSERT_TRUE(runUntil([&] { return !events.empty() && name(events.back()) == "precacheComplete"; }));
  // Leaves out the last event, since completion may repeat the last progress count. With progress
  // at 1000 and 2000 and then completion, only 2000 > 1000 is checked.
  for (size_t i = 1; i + 1 < events.size(); ++i) EXPECT_GT(events[i]["bytesLoaded"].integerValue(), events[i - 1]["bytesLoaded"].integerValue());
  const size_t count = events.size();
  advance(1.0);  // the timer ended with the download
  ASSERT_TRUE(runUntilIdle());
  EXPECT_EQ(events.size(), count);
}

// Covers two ways to the same event: an abort during a download and a source the server does not
// have.
TEST_F(PrecacheMonitorTest, CanceledPrecachesReportAndLeaveTheMonitor) {
  makeMonitor();
  server().respond("/slow.mp4", Response::paced(body(4000), 100, 0.05));
  server().respond("/missing.mp4", Response::notFound());
  const std::string slow = server().urlFor("/slow.mp4");
  precache({{"src", slow}, {"notifyBytes", 100}});
  // The first progress proves that the buffer exists, so the abort meets a running download.
  ASSERT_TRUE(waitForEvents(1));
  precache({{"src", slow}, {"abort", true}});
  precache({{"src", server().urlFor("/missing.mp4")}});
  std::vector<Value> canceled;
  // The list is rebuilt on each poll. The empty map is part of the condition because removal
  // follows the event in a separate notification.
  ASSERT_TRUE(runUntil([&] {
    canceled.clear();
    for (const auto& e : events) {
      if (name(e) == "precacheCanceled") canceled.push_back(e);
    }
    return canceled.size() == 2 && monitor->precacheResourceMonitors().empty();
  }));
  // Here the buffers were already made, so even a canceled event names its cache file.
  for (const auto& e : canceled) EXPECT_TRUE(e["cachedSrc"].stringValue().find("/Precache/precache_") != std::string::npos);
  EXPECT_FALSE(std::any_of(events.begin(), events.end(), [](const Value& e) { return name(e) == "precacheComplete"; }));
}

TEST_F(PrecacheMonitorTest, SourcesItCannotUseAndActionsWithoutATarget) {
  tvx::testing::EventRecorder recorder;
  makeMonitor();
  // An abort for an unknown source and sources that are not http(s) are canceled with nothing
  // fetched or written; their monitors stay, as no buffer names them.
  precache({{"src", "https://cdn.example/unknown.mp4"}, {"abort", 1}});
  precache({{"src", "file:///etc/passwd"}});
  precache({{"src", "not a url"}});
  ASSERT_TRUE(waitForEvents(3));
  for (const auto& e : events) {
    EXPECT_EQ(e, Value::dictionary({{"event", "precacheCanceled"}, {"bytesLoaded", 0}, {"totalBytes", 0}, {"src", ""}, {"cachedSrc", ""}}));
  }
  // Each source got its entry before it was refused, so the later action without a source finds
  // three candidates and no single fallback.
  EXPECT_EQ(monitor->precacheResourceMonitors().size(), 3u);
  auto files = tvx::FileManager::defaultManager()->contentsOfDirectoryAtPath(TVXPrecacheCacheDirectory()->path());
  // A failed listing would fail this too: the directory has to exist and be empty.
  EXPECT_TRUE(files && files->empty());

  precache({{"notifyBytes", 10}});
  ASSERT_TRUE(runUntilIdle());
  recorder.settle();
  const auto messages = recorder.errorMessages();
  EXPECT_NE(std::find(messages.begin(), messages.end(),
                      "No resourceSource target was given and does not contain exactly one video to fallback to. Count: 3"),
            messages.end());
  // The action without a target produced an error report but no event for the creative.
  EXPECT_EQ(events.size(), 3u);
}

}  // namespace
