/*
 * Tests the cache monitor against a local test server and real files, driving it with the
 * notifications that page actions produce. The monitor's answer runs through the page's script,
 * comes back over the bridge as a cacheAnswer action and is parsed into the fixture's list of
 * answers. That round trip is asynchronous, so tests wait for a total number of answers or for a
 * condition on them before checking. The last test uses a page of the SDK core instead, covering
 * the path from script call to cached file.
 */
#include "native/TVXCacheMonitor.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "foundation/TVXActionNames.h"
#include "foundation/TVXCacheDirectory.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXFormat.h"
#include "foundation/TVXJSON.h"
#include "foundation/TVXNotificationCenter.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Sandbox.h"
#include "testing/EventRecorder.h"
#include "testing/SDKCoreTest.h"
#include "testing/ScriptPageTest.h"

namespace {

using tvx::Value;
using tvx::adserver::Response;

// The page hands every answer straight back through the bridge, so the test can wait for it.
constexpr const char* kReporterPage = R"~(<!DOCTYPE html><html><head><script>
function ZEPH_resourceCache(answer) {
  window.webkit.messageHandlers.tvxVMSGHandler.postMessage(
      'vmsg://tvx/cacheAnswer?answer=' + encodeURIComponent(JSON.stringify(answer)));
}
</script></head><body></body></html>)~";

// Has to end in the action name that kReporterPage puts in its vmsg URL; otherwise the answers
// arrive but nothing records them.
constexpr const char* kAnswerAction = "com.tavrix.ad.action.received.cacheAnswer";

// Repeats a to z, so index 26 is "a" again. The content is predictable, which lets a test compare
// the downloaded file with a second call of the same length.
std::string body(size_t length) {
  std::string s(length, '\0');
  for (size_t i = 0; i < length; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

// Owns a loaded page, a monitor bound to it and the list of answers so far. The list is not
// cleared between steps, so the counts and indexes used in a test run over the whole test.
class CacheMonitorTest : public tvx::testing::ScriptPageTest {
 protected:
  void SetUp() override {
    ScriptPageTest::SetUp();
    const std::string url = servePage("/reporter.html", kReporterPage);
    context = loadedScriptContext(url);
    token = TVXNotificationCenter::sharedInstance()->addObserverForName(
        kAnswerAction, context, nullptr, [this](const tvx::Notification& n) {
          // The page stringified the answer into a query value, so it is text here and needs
          // parsing once more.
          Value parameters = n.userInfo["parameters"];
          answers.push_back(TVXJSONDeserializeDictionary(parameters["answer"].stringValue()));
        });
    // The same context is both the source of the actions and the receiver of the answers, so it
    // has to be loaded first.
    monitor = TVXCacheMonitor::create(context, context);
    directory = *TVXCacheDirectoryURL(std::string_view(TVXCacheMonitorDirectoryName));
  }
  void TearDown() override {
    // The observer's block holds a plain pointer to the fixture, so it is removed before anything
    // else is torn down.
    TVXNotificationCenter::sharedInstance()->removeEventObserver(token);
    monitor.reset();
    context.reset();
    ScriptPageTest::TearDown();
  }

  // Wraps the parameters as the bridge does and posts them with the context as sender; the monitor
  // listens to that sender only. This skips the script side, so malformed parameters can be sent
  // directly.
  void act(const char* action, tvx::Dictionary parameters = {}) {
    TVXPostNotification(action, context, Value::dictionary({{"parameters", Value(std::move(parameters))}}));
  }
  void cache(const std::string& cacheID, const std::string& url, tvx::Dictionary more = {}) {
    // The three standard keys are set last and win over entries of the same name in the extra
    // parameters.
    more["request_id"] = "r-" + cacheID;
    more["cache_id"] = cacheID;
    more["url"] = url;
    act(TVXNotificationReceivedActionCacheResource, std::move(more));
  }
  void check(const std::string& cacheID, const std::string& fileURL) {
    act(TVXNotificationReceivedActionResourceStatusCheck, {{"request_id", "s"}, {"cache_id", cacheID}, {"fileurl", fileURL}});
  }
  // Waits until `count` answers have arrived in all.
  const std::vector<Value>& waitForAnswers(size_t count) {
    // The count is a total since the start of the test, not the number still to come. The returned
    // reference is to the live list, so answers arriving later show up in it too.
    EXPECT_TRUE(runUntil([&] { return answers.size() >= count; })) << answers.size() << " of " << count;
    return answers;
  }
  std::string fileURL(const std::string& name) const { return directory.appendingPathComponent(name).absoluteString(); }
  static bool exists(const std::string& url) {
    return tvx::FileManager::defaultManager()->fileExistsAtPath(tvx::URL::parse(url)->path());
  }
  static std::string status(const Value& answer) { return answer["cache"]["status"].stringValue(); }

  TVXJSContextRef context;
  TVXCacheMonitorRef monitor;
  // Only a starting value; SetUp replaces it with the cache directory.
  tvx::URL directory = tvx::URL::fileURL("/");
  std::vector<Value> answers;
  tvx::NotificationObserverTokenRef token;
  std::vector<tvx::NotificationObserverTokenRef> tokens;
};

TEST_F(CacheMonitorTest, FileNamesComeFromTheScriptOrAStableHash) {
  EXPECT_EQ(TVXCacheMonitorFileName("c1", std::nullopt), "8a27f07b54a6859.cache");  // the same in every launch
  EXPECT_EQ(TVXCacheMonitorFileName("c1", std::string("clip.mp4")), "clip.mp4");
  // Names that aren't one usable path component: empty, the dot names, paths with separators and a
  // byte that isn't valid UTF-8. They all fall back to the hash of "c1", so the rejected text
  // leaves no trace in the name.
  for (const char* fallback : {"", ".", "..", "a/b", "../../x.cache", "\xff.cache"}) {
    EXPECT_EQ(TVXCacheMonitorFileName("c1", std::string(fallback)), "8a27f07b54a6859.cache") << fallback;
  }
  // The explicit length 8 counts "a", NUL and the six characters of ".cache". Without it the
  // string would stop at the NUL and be the valid name "a".
  EXPECT_EQ(TVXCacheMonitorFileName("c1", std::string("a\0.cache", 8)), std::nullopt);
  EXPECT_NE(TVXCacheMonitorFileName("c2", std::nullopt), TVXCacheMonitorFileName("c1", std::nullopt));
}

TEST_F(CacheMonitorTest, DownloadAnswersRunningThenSucceedAndTheFileStaysCached) {
  server().respond("/clip.mp4", Response::text(body(5000), 200, "video/mp4").withHeader("X-Clip", "1"));
  std::vector<tvx::Notification> posts;
  for (const char* name : {TVXNotificationCacheMonitorDidStartCaching, TVXNotificationCacheMonitorDidCompleteCaching}) {
    tokens.push_back(TVXNotificationCenter::sharedInstance()->addObserverForName(
        name, monitor, nullptr, [&posts](const tvx::Notification& n) { posts.push_back(n); }));
  }
  cache("c1", server().urlFor("/clip.mp4"), {{"headers", R"({"X-Req":"yes"})"}});
  // A successful download gives three answers: started, response headers, completed. The first two
  // are both "running", and the headers are checked on the second.
  const auto& got = waitForAnswers(3);
  const std::string file = fileURL("8a27f07b54a6859.cache");
  EXPECT_EQ(status(got[0]), "running");
  EXPECT_EQ(status(got[1]), "running");
  EXPECT_EQ(got[1]["cache"]["headers"]["X-Clip"], Value("1"));
  EXPECT_EQ(status(got[2]), "succeed");
  EXPECT_EQ(got[2]["cache"]["cache_id"], Value("c1"));
  // Comparing the whole dictionary also proves that "file" holds nothing besides URL and size.
  EXPECT_EQ(got[2]["file"], Value::dictionary({{"fileurl", file}, {"size", 5000}}));
  EXPECT_FALSE(got[2].dictionaryValue().count("error"));
  EXPECT_TRUE(got[2]["environment"]["disk_total_bytes"].isNumber());
  EXPECT_EQ(server().requestsForPath("/clip.mp4").at(0).header("X-Req"), "yes");
  // The bytes on disk are compared too, since a matching size alone would not show that the
  // content is right.
  EXPECT_EQ(tvx::FileManager::defaultManager()->readData(tvx::URL::parse(file)->path())->toString(), body(5000));
  EXPECT_EQ(monitor->resourceBufferForCacheID("c1"), nullptr);

  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[0].name, TVXNotificationCacheMonitorDidStartCaching);
  EXPECT_EQ(posts[1].userInfo[TVXCacheMonitorNotificationKeyCacheID], Value("c1"));
  EXPECT_NE(posts[1].userInfo[TVXCacheMonitorNotificationKeyResourceBuffer].objectValue(), nullptr);
  // The blocks refer to the local list of posts, so they have to be removed before this test
  // returns.
  for (auto& t : tokens) TVXNotificationCenter::sharedInstance()->removeEventObserver(t);

  // With the download over and the file on disk, the same cache ID now reads "not_running"; this
  // is the fourth answer, index 3.
  check("c1", file);
  EXPECT_EQ(status(waitForAnswers(4)[3]), "not_running");
  EXPECT_EQ(answers[3]["file"]["size"], Value(5000));
}

TEST_F(CacheMonitorTest, FailedDownloadsAnswerFailedAndLoseTheirFile) {
  server().respond("/missing.mp4", Response::notFound());
  cache("gone", server().urlFor("/missing.mp4"));
  // Two answers and not three: a 404 goes from started straight to failed, with no "running"
  // answer for its headers in between.
  const auto& got = waitForAnswers(2);
  EXPECT_EQ(status(got[0]), "running");
  EXPECT_EQ(status(got[1]), "failed");
  EXPECT_TRUE(got[1]["error"].isString());
  // The monitor creates an empty file before it sends the request, so this shows that the failure
  // removed it again.
  EXPECT_FALSE(exists(fileURL(*TVXCacheMonitorFileName("gone", std::nullopt))));
  EXPECT_EQ(got[1]["file"], Value::dictionary());
}

// Only http(s) is fetched, also after a redirect; what the page asks for is checked first.
TEST_F(CacheMonitorTest, RefusesWhatItMustNotFetchOrWrite) {
  tvx::testing::EventRecorder events;
  server().respond("/to-file", Response::redirect("file:///etc/passwd"));
  struct Case {
    std::string cacheID;
    std::string url;
    tvx::Dictionary more;
    std::string error;  // the start of the answer's error
  };
  const std::vector<Case> cases = {
      {"f", "file:///etc/passwd", {}, "Only http and https resources can be cached."},
      {"d", "data:text/plain,abc", {}, "Only http and https resources can be cached."},
      {"x", "ftp://cdn.example/a.mp4", {}, "Only http and https resources can be cached."},
      {"h", server().urlFor("/a"), {{"headers", "{not json"}}, ""},
      {"v", server().urlFor("/a"), {{"headers", R"({"X-Bad":"a\r\nb"})"}}, "Invalid request header field X-Bad."},
      {"n", server().urlFor("/a"), {{"filename", std::string("a\0.cache", 8)}}, "Invalid file name."},
  };
  // These requests are refused while the action is handled, without waiting for the network. That
  // gives one answer per case in the order sent, so answer i belongs to case i.
  for (const auto& c : cases) cache(c.cacheID, c.url, c.more);
  const auto& got = waitForAnswers(cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].cacheID);
    EXPECT_EQ(got[i]["cache"]["cache_id"], Value(cases[i].cacheID));
    EXPECT_EQ(status(got[i]), "failed");
    // rfind with position 0 can only match at the start, which makes this a prefix test; the rest
    // of the message contains the URL.
    EXPECT_EQ(got[i]["error"].stringValue().rfind(cases[i].error, 0), 0u) << got[i]["error"].stringValue();
    EXPECT_EQ(got[i]["file"], Value::dictionary());
  }
  // Half of the cases name a URL the server could be asked for, so an empty request list shows
  // that the refusal came before the fetch.
  EXPECT_TRUE(server().requestsForPath("/a").empty());

  // The redirect's hop to a file URL fails the download.
  cache("r", server().urlFor("/to-file"), {{"filename", "r.cache"}});
  // The redirect case passes the first checks, so it adds two answers to the six above: "running",
  // then "failed".
  const auto& redirected = waitForAnswers(cases.size() + 2);
  EXPECT_EQ(status(redirected.back()), "failed");
  EXPECT_FALSE(exists(fileURL("r.cache")));

  // Missing identifiers or URL: an error event and no answer.
  act(TVXNotificationReceivedActionCacheResource, {{"cache_id", "c"}, {"url", server().urlFor("/a")}});
  act(TVXNotificationReceivedActionCacheResource, {{"request_id", "r"}, {"cache_id", "c"}});
  act(TVXNotificationReceivedActionResourceStatusCheck, {{"request_id", "r"}, {"cache_id", "c"}});
  // The three actions above must stay unanswered, and silence can't be waited for. This check is
  // sent after them and is answered, so a total of 6 + 2 + 1 = 9 shows that they added nothing.
  check("marker", fileURL("none.cache"));
  EXPECT_EQ(status(waitForAnswers(cases.size() + 3).back()), "failed");
  EXPECT_EQ(answers.size(), cases.size() + 3);
  events.settle();
  const auto messages = events.errorMessages();
  // Exactly one: the action without a request ID. The one without a URL passes that check and
  // fails later with its own message.
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const std::string& m) { return m.rfind("Failed to start request for caching resource", 0) == 0; }),
            1);
  EXPECT_NE(std::find(messages.begin(), messages.end(), "Attempted to cache a resource with a nil URL"), messages.end());
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const std::string& m) { return m.rfind("Failed to check status.", 0) == 0; }),
            1);
}

// A status check looks only at files of the cache directory.
TEST_F(CacheMonitorTest, StatusCheckContainment) {
  auto manager = tvx::FileManager::defaultManager();
  const std::string caches = tvx::Sandbox::cachesPath();
  ASSERT_TRUE(manager->writeData(tvx::Data::fromString("abc"), tvx::URL::parse(fileURL("kept.cache"))->path()));
  ASSERT_TRUE(manager->writeData(tvx::Data::fromString("secret"), caches + "/outside.cache"));
  // The link's own path lies inside the directory while its target doesn't, so a comparison of
  // path text alone would accept it.
  ASSERT_EQ(::symlink((caches + "/outside.cache").c_str(), tvx::URL::parse(fileURL("link.cache"))->path().c_str()), 0);
  struct Case {
    std::string fileURL;
    std::string status;
    bool reportsFile;
  };
  // Only the first case is a real file inside the directory. The "../../" case starts with the
  // directory's path but climbs two levels to the caches directory, and the last case is the
  // directory itself, which doesn't count as a file in it.
  const std::vector<Case> cases = {
      {fileURL("kept.cache"), "not_running", true},
      {fileURL("missing.cache"), "failed", false},
      {fileURL("link.cache"), "failed", false},
      {directory.absoluteString() + "../../outside.cache", "failed", false},
      {tvx::URL::fileURL(caches + "/outside.cache").absoluteString(), "failed", false},
      {"file:///etc/passwd", "failed", false},
      {directory.absoluteString(), "failed", false},
  };
  // The cache ID can be the same throughout because no download runs under it; the status depends
  // on the file URL alone.
  for (const auto& c : cases) check("id", c.fileURL);
  const auto& got = waitForAnswers(cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].fileURL);
    EXPECT_EQ(status(got[i]), cases[i].status);
    // A refused file must not leak its URL or size, so the answer's "file" is checked along with
    // the status.
    EXPECT_EQ(got[i]["file"].dictionaryValue().empty(), !cases[i].reportsFile);
  }
  EXPECT_EQ(got[0]["file"]["size"], Value(3));
}

TEST_F(CacheMonitorTest, RunningDownloadsRefuseASecondOneAndAreCanceledByRemove) {
  // 20 s of body: still running when it is removed, however slow the machine.
  server().respond("/slow.mp4", Response::paced(body(40000), 100, 0.05));
  // 40000 bytes in steps of 100 are 400 steps, and at 0.05 s each they take the 20 s.
  cache("s", server().urlFor("/slow.mp4"), {{"filename", "slow.cache"}});
  ASSERT_EQ(status(waitForAnswers(1)[0]), "running");
  // The two requests are refused for different reasons: this one reuses a running cache ID, the
  // next has a new ID but asks for the file that "s" is writing.
  cache("s", server().urlFor("/slow.mp4"));
  cache("t", server().urlFor("/slow.mp4"), {{"filename", "slow.cache"}});
  check("s", fileURL("slow.cache"));
  // The answer for the response headers can fall anywhere among the others, so the wait looks for
  // two refusals and a "running" answer with a file instead of fixed positions.
  ASSERT_TRUE(runUntil([&] {
    return std::count_if(answers.begin(), answers.end(), [](const Value& a) { return status(a) == "failed"; }) == 2 &&
           std::any_of(answers.begin(), answers.end(),
                       [](const Value& a) { return a["cache"]["cache_id"] == Value("s") && a["file"]["fileurl"].isString() &&
                                                   status(a) == "running"; });
  }));
  std::vector<std::string> errors;
  for (const auto& a : answers) {
    if (status(a) == "failed") errors.push_back(a["error"].stringValue());
  }
  EXPECT_EQ(errors, (std::vector<std::string>{"Resource caching for cache ID s is already in progress.",
                                              "The file slow.cache is already being written for cache ID s."}));
  // The refusals must leave the first download registered and running.
  ASSERT_NE(monitor->resourceBufferForCacheID("s"), nullptr);

  // Two "failed" answers are already in the list, so the search for the cancellation starts behind
  // them.
  const size_t before = answers.size();
  act(TVXNotificationReceivedActionRemoveResource, {{"fileurl", fileURL("slow.cache")}});
  // The canceled download answers with error 12 (other answers of the running download may
  // come before or after it).
  const Value canceled(TVXInternalErrorDescriptionForCode(12));
  ASSERT_TRUE(runUntil([&] {
    return std::any_of(answers.begin() + static_cast<std::ptrdiff_t>(before), answers.end(),
                       [&](const Value& a) { return status(a) == "failed" && a["error"] == canceled; });
  })) << [&] { std::string all; for (const auto& a : answers) all += tvx::describeValue(a) + "\n"; return all; }();
  // The cancellation and the removal both delete this file; whichever comes second finds it gone,
  // which is no error.
  EXPECT_FALSE(exists(fileURL("slow.cache")));
  EXPECT_EQ(monitor->resourceBufferForCacheID("s"), nullptr);
}

TEST_F(CacheMonitorTest, RemoveDeletesOnlyCacheFilesOfTheDirectory) {
  auto manager = tvx::FileManager::defaultManager();
  const std::string outside = tvx::Sandbox::cachesPath() + "/outside.cache";
  for (const std::string& path : {tvx::URL::parse(fileURL("a.cache"))->path(), tvx::URL::parse(fileURL("clip.mp4"))->path(), outside}) {
    ASSERT_TRUE(manager->writeData(tvx::Data::fromString("x"), path));
  }
  // Only the first URL satisfies both rules. clip.mp4 lies inside but lacks the suffix, and the
  // other two have the suffix but lead outside.
  for (const std::string& url : {fileURL("a.cache"), fileURL("clip.mp4"), tvx::URL::fileURL(outside).absoluteString(),
                                 directory.absoluteString() + "../../outside.cache"}) {
    act(TVXNotificationReceivedActionRemoveResource, {{"fileurl", url}});
  }
  // Removing a file that isn't being downloaded sends no answer, so there is nothing to count; the
  // test lets pending work finish instead.
  ASSERT_TRUE(runUntilIdle());
  EXPECT_FALSE(exists(fileURL("a.cache")));
  EXPECT_TRUE(exists(fileURL("clip.mp4")));  // not a cache file: only the cleanup removes it
  EXPECT_TRUE(manager->fileExistsAtPath(outside));
  EXPECT_TRUE(answers.empty());
}

TEST_F(CacheMonitorTest, CleanupCancelsRunningDownloadsWithoutAnswersAndEmptiesTheDirectory) {
  // 20 s of body: still running when it is removed, however slow the machine.
  server().respond("/slow.mp4", Response::paced(body(40000), 100, 0.05));
  // This name is one that the remove action refuses, so its disappearance shows that cleanup takes
  // the whole directory and not just files ending in "cache".
  ASSERT_TRUE(tvx::FileManager::defaultManager()->writeData(tvx::Data::fromString("x"), tvx::URL::parse(fileURL("clip.mp4"))->path()));
  // Both downloads fetch the same URL. They can run side by side because the file names come from
  // the cache IDs and therefore differ.
  cache("a", server().urlFor("/slow.mp4"));
  cache("b", server().urlFor("/slow.mp4"));
  ASSERT_TRUE(runUntil([&] { return answers.size() >= 2; }));
  act(TVXNotificationReceivedActionCleanupCacheDirectory);
  ASSERT_TRUE(runUntil([&] { return !tvx::FileManager::defaultManager()->fileExistsAtPath(directory.path()); }));
  EXPECT_EQ(monitor->resourceBufferForCacheID("a"), nullptr);
  EXPECT_EQ(monitor->resourceBufferForCacheID("b"), nullptr);

  // A later download makes the directory again.
  server().respond("/clip.mp4", Response::text(body(10)));
  cache("c", server().urlFor("/clip.mp4"));
  // Late "running" answers of "a" and "b" may still arrive, so the wait looks at the newest answer
  // and not at a count.
  ASSERT_TRUE(runUntil([&] { return !answers.empty() && status(answers.back()) == "succeed"; }));
  // The canceled downloads were never answered as ended.
  for (const auto& a : answers) {
    // "c" alone may have ended; a "failed" for "a" or "b" would mean that the cancellation reached
    // the page.
    if (a["cache"]["cache_id"] != Value("c")) {
      EXPECT_EQ(status(a), "running");
    }
  }
  EXPECT_TRUE(exists(fileURL(*TVXCacheMonitorFileName("c", std::nullopt))));
}

// Every SDK core context gets a cache monitor that its page's actions reach.
class CacheMonitorSDKCoreTest : public tvx::testing::SDKCoreTest {};

TEST_F(CacheMonitorSDKCoreTest, TheSDKCorePageCachesThroughItsOwnContext) {
  server().respond("/clip.mp4", Response::text(body(100), 200, "video/mp4"));
  auto context = load().context;
  ASSERT_TRUE(context);
  // The script replaces the answer function before it posts the action, so no answer is lost. The
  // resource URL is a value inside another URL's query and is percent-encoded to keep its own ":",
  // "/" and similar characters from being read as part of the outer one.
  context->JSContext()->evaluateScript(
      "window.cacheAnswers = []; window.ZEPH_resourceCache = function (a) { window.cacheAnswers.push(a); };"
      "post('vmsg://tvx/cacheResource?request_id=1&cache_id=k&url=" +
      tvx::percentEncode(server().urlFor("/clip.mp4"), tvx::CharacterSet::unreserved()) + "')");
  // Three answers again: started, headers, completed. The final one is therefore at index 2.
  ASSERT_TRUE(runUntil([&] { return pageValue(context, "window.cacheAnswers.length") == Value(3); }));
  EXPECT_EQ(pageValue(context, "window.cacheAnswers[2].cache.status"), Value("succeed"));
  EXPECT_EQ(pageValue(context, "window.cacheAnswers[2].file.size"), Value(100));
}

}  // namespace
