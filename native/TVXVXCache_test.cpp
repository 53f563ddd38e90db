/*
 * Tests the media-cache URL parsing, the failures before the script is asked, the filtering of the
 * script's file URL and the hand-over of live buffers. The fixture sets the answer of a loaded SDK
 * core page, resolves a URL through the shared cache and runs the loop until the completion has
 * filled a Resolution. The tests then compare that record with what they expect. Files and folders
 * are made under the sandbox or the cache directory.
 */
#include "native/TVXVXCache.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/TVXCacheDirectory.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXNotificationCenter.h"
#include "platform/foundation/FileManager.h"
#include "testing/EventRecorder.h"
#include "testing/SDKCoreTest.h"

namespace {

using tvx::URL;
using tvx::Value;

// Starts with a length of -1, which differs from the 0 that error completions pass, so an unfilled
// record can be told apart.
struct Resolution {
  bool done = false;
  bool onMain = false;
  std::optional<URL> fileURL;
  std::optional<std::string> contentType;
  int64_t contentLength = -1;
  TVXResourceBufferRef buffer;
  bool hit = false;
  tvx::ErrorRef error;
};

class TVXVXCacheTest : public tvx::testing::SDKCoreTest {
 protected:
  // The callback shares ownership of the record, so a completion that comes after the wait has
  // given up still writes to live memory. The done flag is set last, once the other fields are in
  // place.
  TVXVXCache::Completion recordInto(std::shared_ptr<Resolution> r) {
    return [r](const URL&, const std::optional<URL>& fileURL, const std::optional<std::string>& type, int64_t length,
               const TVXResourceBufferRef& buffer, bool hit, const tvx::ErrorRef& error) {
      r->onMain = tvx::isMainThread();
      r->fileURL = fileURL;
      r->contentType = type;
      r->contentLength = length;
      r->buffer = buffer;
      r->hit = hit;
      r->error = error;
      r->done = true;
    };
  }
  std::shared_ptr<Resolution> resolve(const std::shared_ptr<TVXSDKCoreContext>& context, const std::string& url) {
    auto r = std::make_shared<Resolution>();
    // The null context makes the request carry an empty query ID and a report interval of 0.
    TVXVXCache::sharedInstance()->loadVXCacheURLWithSDKCoreContext(*URL::parse(url), context, nullptr, recordInto(r));
    EXPECT_TRUE(runUntil([r] { return r->done; }));
    return r;
  }
  // The SDK core script answers `fileurl` (with fixed type, length and hit flag).
  std::shared_ptr<Resolution> resolveAnswering(const std::shared_ptr<TVXSDKCoreContext>& context, const std::string& fileurl) {
    configureLoadedPage(context, Value::dictionary({{"cache", Value::dictionary({{"fileurl", fileurl},
                                                                                 {"content-type", "video/mp4"},
                                                                                 {"content-length", 66209},
                                                                                 {"is_hit", true}})}}));
    return resolve(context, "vxcache://v?url=https%3A%2F%2Fcdn.example%2Fa.mp4");
  }
  std::string cacheRoot() { return TVXCacheDirectoryURL(std::nullopt)->path(); }
};

TEST_F(TVXVXCacheTest, TheMediaURLIsTheHTTPURLInTheURLParameter) {
  struct Case {
    const char* url;
    const char* expected;  // null: none
  };
  // Covers mixed-case schemes, a "url" parameter that is not the first, a missing parameter, three
  // schemes other than http and https, and an https URL whose "url" parameter must be ignored
  // because its own scheme is not vxcache.
  const Case cases[] = {
      {"vxcache://v?url=https%3A%2F%2Fcdn.example%2Fa.mp4", "https://cdn.example/a.mp4"},
      {"VXCache://v?x=1&url=http%3A%2F%2Fcdn.example%2Fb.mp4", "http://cdn.example/b.mp4"},
      {"vxcache://v", nullptr},
      {"vxcache://v?url=file%3A%2F%2F%2Fetc%2Fpasswd", nullptr},
      {"vxcache://v?url=javascript%3Aalert(1)", nullptr},
      {"vxcache://v?url=ftp%3A%2F%2Fcdn.example%2Fa.mp4", nullptr},
      {"https://cdn.example/a.mp4?url=https%3A%2F%2Fcdn.example%2Fa.mp4", nullptr},
  };
  for (const Case& c : cases) {
    auto http = TVXHTTPURLFromVXCacheURL(URL::parse(c.url));
    if (c.expected) {
      ASSERT_TRUE(http) << c.url;
      EXPECT_EQ(http->absoluteString(), c.expected);
    } else {
      EXPECT_FALSE(http) << c.url;
    }
  }
  EXPECT_FALSE(TVXHTTPURLFromVXCacheURL(std::nullopt));
}

TEST_F(TVXVXCacheTest, AWrongSchemeOrNoSDKCoreScriptFailsOnTheGivenQueue) {
  tvx::testing::EventRecorder events;
  auto queue = tvx::DispatchQueue::create("test.vxcache");
  // Atomic because the completions write on the test queue while the main thread polls. The
  // callbacks capture these locals by reference, so the test has to wait for both before it
  // returns.
  std::atomic<int> done{0};
  std::atomic<long> codes[2] = {0, 0};
  auto record = [&](int index) {
    return [&, index](const URL&, const std::optional<URL>& fileURL, const std::optional<std::string>&, int64_t,
                      const TVXResourceBufferRef&, bool, const tvx::ErrorRef& error) {
      EXPECT_FALSE(fileURL);
      EXPECT_EQ(tvx::DispatchQueue::current(), queue);
      codes[index] = error ? error->code() : 0;
      ++done;
    };
  };
  // Fails on its scheme before any lookup, giving code 8 and no missing-context event. The next
  // call has the right scheme but no script has been loaded, giving code 5.
  TVXVXCache::sharedInstance()->loadVXCacheURL(*URL::parse("https://cdn.example/a.mp4"), queue, nullptr, record(0));
  TVXVXCache::sharedInstance()->loadVXCacheURL(*URL::parse("vxcache://v?url=https%3A%2F%2Fcdn.example%2Fa.mp4"), queue,
                                               nullptr, record(1));
  // The null queue falls back to the main queue and the null completion to an empty function.
  // Nothing counts this call in done, but it still posts the missing-context error.
  TVXVXCache::sharedInstance()->loadVXCacheURL(*URL::parse("vxcache://v"), nullptr, nullptr, nullptr);  // no completion
  ASSERT_TRUE(runUntil([&] { return done == 2; }));
  EXPECT_EQ(codes[0], 8);
  EXPECT_EQ(codes[1], 5);
  events.settle();
  auto messages = events.errorMessages();
  // Two of the three calls get as far as the context lookup: the one expecting code 5 and the one
  // without a completion. The https call stopped earlier, so the count is 2.
  EXPECT_EQ(std::count(messages.begin(), messages.end(),
                       "SDKCoreContext returned from JSContextController for VXCache processing must not be nil."),
            2);
}

// Only file URLs whose resolved path lies inside the SDK's cache directory are handed out;
// the script's other answers pass through either way.
TEST_F(TVXVXCacheTest, TheScriptsFileURLIsUsedOnlyInsideTheCacheDirectory) {
  auto context = load().context;
  ASSERT_TRUE(context);
  std::string root = cacheRoot();  // ends with "/"
  std::filesystem::create_directories(root + "CacheMonitor");
  std::filesystem::create_directories(sandboxPath() + "/outside");
  // The link's own path is within the cache directory but its target is not, so a comparison of
  // path text alone would accept the file beneath it.
  std::filesystem::create_directory_symlink(sandboxPath() + "/outside", root + "CacheMonitor/link");
  std::filesystem::create_directories(sandboxPath() + "/Library/Caches/MorvikEvil");
  std::string base = "file://" + root;
  struct Case {
    std::string fileurl;
    bool used;
  };
  // Neither accepted file exists, so existence is not a condition. The "./" case is expected to be
  // refused although it names a place within the folder. The https, relative and empty answers are
  // not usable file URLs at all.
  const Case cases[] = {
      {base + "CacheMonitor/a.cache", true},
      {base + "CacheMonitor/not-yet-there/b.cache", true},
      {base + "CacheMonitor/link/c.cache", false},  // a symlink out of the folder
      {base + "CacheMonitor/../../../outside/d.cache", false},
      {base + "CacheMonitor/./e.cache", false},
      {base, false},  // the folder itself
      {"file://" + sandboxPath() + "/Library/Caches/MorvikEvil/f.cache", false},
      {"file://" + sandboxPath() + "/outside/g.cache", false},
      {base + "CacheMonitor/h%00.cache", false},
      {"https://cdn.example/a.mp4", false},
      {"CacheMonitor/a.cache", false},
      {"", false},
  };
  for (const Case& c : cases) {
    auto r = resolveAnswering(context, c.fileurl);
    // The type, length and hit flag are checked before the branch because a refused file URL must
    // not blank them.
    EXPECT_TRUE(r->onMain);
    EXPECT_EQ(r->contentType, std::optional<std::string>("video/mp4"));
    EXPECT_EQ(r->contentLength, 66209);
    EXPECT_TRUE(r->hit);
    if (c.used) {
      ASSERT_TRUE(r->fileURL) << c.fileurl;
      // An accepted URL must come back with the same text the script gave, not in a rewritten
      // form.
      EXPECT_EQ(r->fileURL->absoluteString(), c.fileurl);
      EXPECT_EQ(r->error, nullptr);
    } else {
      EXPECT_FALSE(r->fileURL) << c.fileurl;
      ASSERT_NE(r->error, nullptr) << c.fileurl;
      EXPECT_EQ(r->error->code(), 8);
      EXPECT_EQ(r->error->domain(), TVXErrorDomainInternal);
    }
  }
}

TEST_F(TVXVXCacheTest, AFileStillBeingCachedComesWithItsLiveBufferAndAScriptErrorPassesThrough) {
  auto context = load().context;
  ASSERT_TRUE(context);
  std::string file = cacheRoot() + "CacheMonitor/live.cache";
  std::filesystem::create_directories(cacheRoot() + "CacheMonitor");
  ASSERT_TRUE(tvx::FileManager::defaultManager()->writeData(tvx::Data(), file));
  auto buffer = TVXResourceBuffer::create(tvx::URLRequest(*URL::parse("https://cdn.example/a.mp4")), URL::fileURL(file), false);
  auto sender = std::make_shared<tvx::Object>();
  // Must come before the first post: a notification sent before the cache exists would find no
  // observer, and the buffer would not be registered.
  TVXVXCache::sharedInstance();  // observes from its creation on
  // Running until idle lets the main-queue observer handle the notification and queue its map
  // change. The later lookup waits on the same serial queue, so it sees that change.
  auto post = [&](const char* name) {
    TVXNotificationCenter::sharedInstance()->postNotificationName(name, sender, Value::dictionary({{"resourceBuffer", Value(buffer)}}));
    runUntilIdle();
  };

  post("com.tavrix.cache-monitor.action.caching-started");
  auto during = resolveAnswering(context, "file://" + file);
  EXPECT_EQ(during->buffer, buffer);
  post("com.tavrix.cache-monitor.action.caching-completed");
  auto after = resolveAnswering(context, "file://" + file);
  // Completion removes just the buffer: the file URL is still answered, so a reader goes to the
  // finished file.
  ASSERT_TRUE(after->fileURL);
  EXPECT_EQ(after->buffer, nullptr);

  // Makes the script call itself fail. Its error is passed on before any answer is parsed, so no
  // file URL results.
  configureLoadedPage(context, Value::dictionary({{"failures", Value::dictionary({{"cache", "no disk"}})}}));
  auto failed = resolve(context, "vxcache://v?url=https%3A%2F%2Fcdn.example%2Fa.mp4");
  EXPECT_NE(failed->error, nullptr);
  EXPECT_FALSE(failed->fileURL);
}

}  // namespace
