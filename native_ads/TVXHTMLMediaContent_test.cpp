/*
 * Drives HTML media content from a configuration dictionary to a finished load, then checks the
 * size, the web view, the page inside it and the error. The fixture builds the media dictionary
 * and runs the loop until the completion handler has been counted, so a test can look at the
 * result straight after loading. The failure tests count the completions as well, because a load
 * has several ways to end but may report once. The time-out test works on mock time and moves the
 * clock by hand.
 */
#include "native_ads/TVXHTMLMediaContent.h"

#include <gtest/gtest.h>

#include "foundation/TVXActionNames.h"
#include "measurement/TVXActiveViewMonitor.h"
#include "native_ads/TVXMediaContentTest.h"

namespace {

using tvx::Value;

// The element with id 'ad' holds the text that the size test reads back to show that this markup
// was loaded.
constexpr const char* kCreative =
    "<html><head><script>function ZEPH_ReceiveMessage() {}</script></head><body><div id='ad'>HTML ad</div></body></html>";

class HTMLMediaContentTest : public tvx::testing::MediaContentTest {
 protected:
  // With nullopt the "html" key is left out altogether instead of being stored as an empty string,
  // which is what the missing-HTML test needs.
  Value media(std::optional<std::string> html = kCreative, double width = 300, double height = 250) {
    auto configuration = Value::dictionary({{"width", width}, {"height", height}});
    if (html) configuration.set("html", *html);
    return configuration;
  }
  // The monitors are held by a base type, so the cast picks out the active view ones; each
  // comparison adds 0 or 1.
  static size_t activeViewMonitors(const TVXHTMLMediaContent& content) {
    size_t count = 0;
    for (const auto& monitor : content.adViewMonitors()) count += std::dynamic_pointer_cast<TVXActiveViewMonitor>(monitor) != nullptr;
    return count;
  }
  // Loads and waits for the completion.
  tvx::testing::MediaLoadResult load(const std::shared_ptr<TVXHTMLMediaContent>& content) {
    tvx::testing::MediaLoadResult result;
    content->loadMediaContentWithCompletionHandler(result.handler());
    // EXPECT is used because gtest's ASSERT macros return without a value and so cannot stand in a
    // function that returns one.
    EXPECT_TRUE(runUntil([&] { return result.calls > 0; }));
    return result;
  }
};

// The ratio is width over height: 300 / 250 = 1.2. A height of 0 gives a ratio of 0 instead of a
// division by zero, and a configuration without the keys gives an empty size.
TEST_F(HTMLMediaContentTest, SizeAndAspectRatioComeFromTheMediaConfiguration) {
  auto content = TVXHTMLMediaContent::create(ad, Value::dictionary({}), media());
  EXPECT_EQ(content->intrinsicContentSize(), (tvx::Size{300, 250}));
  EXPECT_DOUBLE_EQ(content->aspectRatio(), 1.2);
  EXPECT_EQ(TVXHTMLMediaContent::create(ad, Value::dictionary({}), media(kCreative, 300, 0))->aspectRatio(), 0);
  EXPECT_EQ(TVXHTMLMediaContent::create(ad, Value::dictionary({}), Value::dictionary({}))->intrinsicContentSize(), tvx::Size{});
}

TEST_F(HTMLMediaContentTest, LoadsTheCreativeAtItsSize) {
  auto content = TVXHTMLMediaContent::create(ad, Value::dictionary({}), media());
  auto result = load(content);
  EXPECT_EQ(result.error, nullptr);
  auto view = content->adView();
  ASSERT_TRUE(view);
  EXPECT_EQ(result.controller, view->webViewController());
  EXPECT_EQ(content->mediaView(), view);
  EXPECT_EQ(view->frame(), tvx::Rect(0, 0, 300, 250));
  EXPECT_EQ(evaluate(view, "document.getElementById('ad').textContent"), Value("HTML ad"));
  EXPECT_TRUE(content->videoController());
  EXPECT_FALSE(content->isVideo());
  EXPECT_EQ(activeViewMonitors(*content), 0u) << "no active view without a video";

  // The presence of a "video" dictionary, even an empty one, makes the content a video and adds
  // one active view monitor.
  auto video = TVXHTMLMediaContent::create(ad, Value::dictionary({{"video", Value::dictionary({})}}), media());
  EXPECT_EQ(load(video).error, nullptr);
  EXPECT_TRUE(video->isVideo());
  EXPECT_EQ(activeViewMonitors(*video), 1u);
}

// The document's own location shows which base was applied: the https address is kept, while the
// file and javascript ones end at about:blank, just like a configuration with no base at all.
TEST_F(HTMLMediaContentTest, TheBaseURLIsUsedOnlyForWebOrigins) {
  struct Case {
    const char* baseURL;
    const char* documentURL;
  };
  const std::vector<Case> cases = {
      {"https://ads.example/creative/", "https://ads.example/creative/"},
      {"file:///etc/hosts", "about:blank"},
      {"javascript:alert(1)", "about:blank"},
      {nullptr, "about:blank"},
  };
  for (const auto& c : cases) {
    Value configuration = media();
    // A null entry leaves the key unset, so the last case covers an absent base URL.
    if (c.baseURL) configuration.set("base_url", c.baseURL);
    auto content = TVXHTMLMediaContent::create(ad, Value::dictionary({}), configuration);
    EXPECT_EQ(load(content).error, nullptr) << c.documentURL;
    EXPECT_EQ(evaluate(content->adView(), "location.href"), Value(c.documentURL)) << (c.baseURL ? c.baseURL : "(none)");
  }
}

TEST_F(HTMLMediaContentTest, FailsOnceWithoutHTMLOrInTime) {
  useMockTime();
  auto noHTML = TVXHTMLMediaContent::create(ad, Value::dictionary({}), media(std::nullopt));
  tvx::testing::MediaLoadResult missing;
  noHTML->loadMediaContentWithCompletionHandler(missing.handler());
  // The missing HTML is reported by draining the queue alone; the clock has not moved.
  drainMainQueue();
  ASSERT_EQ(missing.calls, 1);
  EXPECT_EQ(missing.error->code(), 22);
  EXPECT_EQ(missing.error->localizedDescription(), "Attempted to load HTML media content but an HTML string was not specified.");
  EXPECT_EQ(noHTML->mediaView(), nullptr);

  // A creative that holds back its load.
  auto delayed = TVXHTMLMediaContent::create(
      ad, Value::dictionary({}),
      media("<html><body><script>window.webkit.messageHandlers.tvxVMSGHandler.postMessage("
            "'vmsg://tvx/delayPageLoaded?start=1');</script></body></html>"));
  tvx::testing::MediaLoadResult timedOut;
  // Observed before the load starts: the page may ask during the first drain of the main queue.
  bool held = false;
  observe(TVXNotificationReceivedActionDelayPageLoad, TVXObserverCollection::allObjects(), [&] { held = true; });
  delayed->loadMediaContentWithCompletionHandler(timedOut.handler());
  drainMainQueue();
  // Waiting for the page's request proves the hold is in place before the clock moves. Otherwise
  // the time-out could be tested on a page that was merely slow.
  ASSERT_TRUE(runUntil([&] { return held; }));
  // The page gets every chance to finish here, so the zero count below shows that the delay
  // request is what holds the completion back.
  runUntilIdle();
  EXPECT_EQ(timedOut.calls, 0);
  advance(10);
  ASSERT_EQ(timedOut.calls, 1);
  EXPECT_EQ(timedOut.error->code(), 17);
  EXPECT_EQ(timedOut.error->localizedDescription(), "Media content load timed out.");
  // By now 40 seconds have passed on the mock clock, well beyond the 10 that ended the second
  // load, and neither handler may have run again.
  advance(30);
  EXPECT_EQ(missing.calls, 1) << "the time-out after the missing HTML finds the load finished";
  EXPECT_EQ(timedOut.calls, 1);
}

// The ad content is a temporary that dies at the end of the create statement. The load then fails,
// which shows that the media content does not keep its ad alive.
TEST_F(HTMLMediaContentTest, AGoneAdFailsTheLoad) {
  auto content =
      TVXHTMLMediaContent::create(std::make_shared<TVXAdContent>(TVXEventContext::rootContext()), Value::dictionary({}), media());
  auto result = load(content);
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->code(), 22);
  EXPECT_EQ(result.error->localizedDescription(), "Native ad was deallocated while loading media content.");
}

}  // namespace
