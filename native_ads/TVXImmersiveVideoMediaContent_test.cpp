/*
 * Loads immersive video content against pages from a test server and checks how the load ends.
 * Each page is built to behave in one way: answer once, answer twice, answer without a source,
 * stay silent or fail to load. The tests count completions and let the loop go idle or the clock
 * run on, so that a second completion would show up. They also check when the web view is kept and
 * when it is released.
 */
#include "native_ads/TVXImmersiveVideoMediaContent.h"

#include <gtest/gtest.h>

#include "native_ads/TVXMediaContentTest.h"

namespace {

using tvx::Value;

// The page answers each configuration with the source it names, `times` times.
std::string answeringPage(int times = 1) {
  // Later answers carry a fragment so that they differ from the first: with two answers the page
  // sends the plain URL, then the URL followed by #1. Encoding keeps characters such as # and &
  // inside the src parameter.
  return tvx::testing::nativeVideoPage(
      "", "for (var i = 0; i < " + std::to_string(times) +
              "; i++) send('video?action=src&src=' + encodeURIComponent(c.url + (i ? '#' + i : '')));");
}

class ImmersiveVideoMediaContentTest : public tvx::testing::MediaContentTest {
 protected:
  struct Result {
    int calls = 0;
    std::optional<std::string> source;
    tvx::ErrorRef error;
  };
  std::shared_ptr<TVXImmersiveVideoMediaContent> make(Value adConfiguration = Value()) {
    // A null value selects the default video. An empty dictionary is not null and passes through
    // unchanged, which is how a test asks for a missing video configuration.
    if (adConfiguration.isNull()) {
      adConfiguration = Value::dictionary({{"video", Value::dictionary({{"url", "https://v.example/immersive.mp4"}})}});
    }
    return TVXImmersiveVideoMediaContent::create(adConfiguration, TVXEventContext::rootContext());
  }
  void load(const std::shared_ptr<TVXImmersiveVideoMediaContent>& content, Result& result) {
    // The result is captured by reference, so it must outlive any load that can still complete.
    content->loadNativeVideoJS([&result](const std::optional<std::string>& source, const tvx::ErrorRef& error) {
      result.calls++;
      result.source = source;
      result.error = error;
    });
  }
};

TEST_F(ImmersiveVideoMediaContentTest, TheFirstSourceOfThePageCompletesTheLoad) {
  serveVideoPage(answeringPage(2));
  auto content = make();
  Result result;
  load(content, result);
  ASSERT_TRUE(runUntil([&] { return result.calls > 0; }));
  // The second answer gets time to arrive before the count is checked.
  runUntilIdle();
  EXPECT_EQ(result.calls, 1);
  // The plain URL without the fragment proves that the first answer was the one used.
  EXPECT_EQ(result.source, "https://v.example/immersive.mp4");
  EXPECT_EQ(result.error, nullptr);
  EXPECT_EQ(content->mediaView(), nullptr);
  EXPECT_EQ(content->aspectRatio(), 0);
  EXPECT_EQ(content->intrinsicContentSize(), tvx::Size{});

  // The page stays for the app's events.
  ASSERT_TRUE(content->nativeVideoJSAdView());
  content->recordEvent({{"event", "play"}});
  // The page keeps the calls it was sent in window.received, so one entry means that the event was
  // delivered once.
  Value received = evaluate(content->nativeVideoJSAdView(), "window.received");
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0]["name"], Value("onVideoEvent"));
  EXPECT_EQ(received[0]["parameters"]["event"], Value("play"));
}

TEST_F(ImmersiveVideoMediaContentTest, UnusableInputsFail) {
  struct Case {
    const char* name;
    std::string page;
    Value adConfiguration;
    std::string description;
  };
  // The first case fails when the configuration is handed to the page. The second passes a null
  // value, so it renders the default video and fails on an answer that has no src.
  const std::vector<Case> cases = {
      {"no video configuration", answeringPage(), Value::dictionary({}), "Video configuration must not be nil."},
      {"source not a string", tvx::testing::nativeVideoPage("", "send('video?action=src');"), Value(),
       "Nil video source URL string."},
  };
  for (const auto& c : cases) {
    serveVideoPage(c.page);
    Result result;
    auto content = make(c.adConfiguration);
    load(content, result);
    ASSERT_TRUE(runUntil([&] { return result.calls > 0; })) << c.name;
    runUntilIdle();
    EXPECT_EQ(result.calls, 1) << c.name;
    EXPECT_FALSE(result.source) << c.name;
    ASSERT_TRUE(result.error) << c.name;
    EXPECT_EQ(result.error->code(), 22) << c.name;
    EXPECT_EQ(result.error->localizedDescription(), c.description) << c.name;
  }
}

TEST_F(ImmersiveVideoMediaContentTest, APageThatNeverAnswersTimesOutAndReleasesItsWebView) {
  useMockTime();
  serveVideoPage(tvx::testing::nativeVideoPage());  // records the configuration, sends no source
  auto content = make();
  Result result;
  load(content, result);
  // Called on the main thread, the load runs at once, so the view exists as soon as the call
  // returns.
  ASSERT_TRUE(content->nativeVideoJSAdView());
  std::weak_ptr<TVXWebAdView> view = content->nativeVideoJSAdView();
  // One rendered entry shows that the page received its configuration, so the time-out that
  // follows is due to the missing answer and not to a page still loading.
  ASSERT_TRUE(runUntil([&] { return evaluate(content->nativeVideoJSAdView(), "window.rendered.length") == Value(1); }));
  // The two steps bracket the limit: nothing at 9.9 seconds, the error at 10.
  advance(9.9);
  EXPECT_EQ(result.calls, 0);
  advance(0.1);
  ASSERT_EQ(result.calls, 1);
  EXPECT_EQ(result.error->code(), 17);
  EXPECT_EQ(result.error->localizedDescription(), "Media content load timed out.");
  EXPECT_EQ(content->nativeVideoJSAdView(), nullptr);
  // Work still queued may hold the view for a moment, so the loop goes idle before the weak
  // pointer is checked.
  runUntilIdle();
  EXPECT_TRUE(view.expired());
  advance(30);
  EXPECT_EQ(result.calls, 1);
}

TEST_F(ImmersiveVideoMediaContentTest, AnAnsweredLoadKeepsItsPageAfterTheTimeOut) {
  useMockTime();
  serveVideoPage(answeringPage());
  auto content = make();
  Result result;
  load(content, result);
  ASSERT_TRUE(runUntil([&] { return result.calls > 0; }));
  // This goes well past the 10-second limit. The pending time-out block must find the load
  // finished and leave the view alone.
  advance(30);
  EXPECT_EQ(result.calls, 1);
  EXPECT_EQ(result.error, nullptr);
  EXPECT_TRUE(content->nativeVideoJSAdView());
}

TEST_F(ImmersiveVideoMediaContentTest, AFailedPageLoadFails) {
  useMockTime();
  // The connection is reset, so the page load itself reports the failure.
  server().respond("/missing.html", tvx::adserver::Response::reset());
  setSettings({{std::string(tvx::settings::MediaContentVideoSupportURL.name), pageURL("/missing.html")}});
  auto content = make();
  Result result;
  load(content, result);
  ASSERT_TRUE(runUntil([&] { return result.calls > 0; }));
  EXPECT_FALSE(result.source);
  ASSERT_TRUE(result.error);
  // Code 17 is the time-out; any other code shows that the error came from the failed page load.
  EXPECT_NE(result.error->code(), 17);
}

}  // namespace
