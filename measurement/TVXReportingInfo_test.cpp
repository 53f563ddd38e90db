/*
 * Drives reporting info from the public calls to the answered URLs. The fixture puts a view in a
 * window and routes the ad host to the test server; run starts an update, turns the run loop until
 * the handler answers and checks how the answer was delivered. The tests then compare URLs, error
 * texts, console output and the requests the server received. Answers come through the main queue,
 * so a test has to keep the loop running to see them.
 */
#include "TavrixMobileAds/TVXReportingInfo.h"

#include <gtest/gtest.h>

#include "foundation/TVXURLUtilities.h"
#include "measurement/TVXReportingInfoNativeSignal.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Window.h"
#include "settings/TVXSettings.h"
#include "testing/ScriptPageTest.h"

namespace {

using Strings = std::vector<std::string>;

// URLs on this host are treated as ad URLs and gain signals; those on other.example are passed
// through.
constexpr char kAdHost[] = "ads.tavrix.example";

// What the completion handler received. Counting the calls, rather than only noting that one came,
// lets run detect a second answer.
struct Outcome {
  bool done = false;
  int calls = 0;
  bool onMain = false;
  std::optional<Strings> urls;
  tvx::ErrorRef error;
  std::string description() const { return error ? error->localizedDescription() : std::string(); }
};

class TVXReportingInfoTest : public tvx::testing::ScriptPageTest {
 protected:
  void SetUp() override {
    ScriptPageTest::SetUp();
    routeHostToServer(kAdHost);
    tvx::Application::sharedApplication()->finishLaunchingForTesting();
    window = tvx::Window::create(tvx::Rect(0, 0, 390, 844));
    window->makeKeyAndVisible();
    view = tvx::View::create(tvx::Rect(0, 100, 320, 50));
    window->addSubview(view);
  }
  static std::string adURL(const std::string& pathAndQuery) { return std::string("https://") + kAdHost + pathAndQuery; }

  using Update = void (TVXReportingInfo::*)(const Strings&, TVXReportingInfo::URLsCompletionHandler);
  // Runs the update and checks that its handler runs once, later, on the main thread.
  Outcome run(const std::shared_ptr<TVXReportingInfo>& info, Update update, const Strings& urls) {
    // Shared with the handler because a failed wait does not stop run: an answer arriving after it
    // returned must still have somewhere to write.
    auto outcome = std::make_shared<Outcome>();
    ((*info).*update)(urls, [outcome](const std::optional<Strings>& result, const tvx::ErrorRef& error) {
      outcome->calls++;
      outcome->onMain = tvx::isMainThread();
      outcome->urls = result;
      outcome->error = error;
      outcome->done = true;
    });
    EXPECT_FALSE(outcome->done);  // never before the caller returns
    EXPECT_TRUE(runUntil([&] { return outcome->done; }));
    // Runs whatever is still queued after the first answer, so that a second call would show up in
    // the count.
    runUntilIdle();
    EXPECT_EQ(outcome->calls, 1);
    EXPECT_TRUE(outcome->onMain);
    return *outcome;
  }
  // A missing "ms" gives an empty string, so one emptiness check covers both a missing and an
  // empty signal.
  static std::string signalOf(const std::string& url) {
    return TVXURLParameterValueForKey(TVXURLFromString(url), "ms").value_or("");
  }

  tvx::WindowRef window;
  tvx::ViewRef view;
};

TEST_F(TVXReportingInfoTest, ImpressionURLsOfTheAdServerGainTheViewSignalOnly) {
  auto info = TVXReportingInfo::create(view, std::nullopt);
  // The three URLs take the three paths: an ad URL that gains the signal, a URL of another host,
  // and one that already carries "ms".
  Strings urls = {adURL("/pagead/view?a=1&adurl=https%3A%2F%2Fshop.example%2F"), "https://other.example/imp?a=1",
                  adURL("/imp?ms=done")};
  Outcome outcome = run(info, &TVXReportingInfo::updateImpressionURLs, urls);
  ASSERT_EQ(outcome.error, nullptr);
  ASSERT_TRUE(outcome.urls);
  ASSERT_EQ(outcome.urls->size(), 3u);
  const std::string& updated = (*outcome.urls)[0];
  EXPECT_FALSE(signalOf(updated).empty());
  // rfind from position 0 is a prefix test: the signal must directly follow a=1, ahead of adurl.
  EXPECT_EQ(updated.rfind(adURL("/pagead/view?a=1&ms="), 0), 0u) << updated;
  EXPECT_NE(updated.find("&adurl=https%3A%2F%2Fshop.example%2F"), std::string::npos);
  EXPECT_EQ(updated.substr(updated.find("&adurl=")), "&adurl=https%3A%2F%2Fshop.example%2F");  // still last
  // Passed-through URLs keep their text and their place in the list.
  EXPECT_EQ((*outcome.urls)[1], urls[1]);
  EXPECT_EQ((*outcome.urls)[2], urls[2]);
  std::string console = consoleOutput();
  EXPECT_NE(console.find("<Tavrix> URL is not a Tavrix URL: https://other.example/imp?a=1 in "
                         "-[TVXReportingInfo updateImpressionURLs:completionHandler:]."),
            std::string::npos);
  EXPECT_NE(console.find("<Tavrix> URL has already been updated: " + urls[2] + " in "
                         "-[TVXReportingInfo updateImpressionURLs:completionHandler:]."),
            std::string::npos);

  // No URLs is a success with an empty list for impressions; the click test expects an error for
  // the same input.
  Outcome empty = run(info, &TVXReportingInfo::updateImpressionURLs, {});
  EXPECT_EQ(empty.error, nullptr);
  EXPECT_EQ(empty.urls, Strings{});
}

TEST_F(TVXReportingInfoTest, ClickUpdatesNeedTheClickIdentifier) {
  auto info = TVXReportingInfo::create(view, std::nullopt);
  // The first case mixes an ad URL with one of another host, which needs no "ai". In the second
  // the first URL is valid, yet the missing "ai" in the other fails the whole update. The third
  // shows that an empty "ai" counts as missing.
  struct Case {
    Strings urls;
    std::string error;  // empty: success
  } cases[] = {
      {{adURL("/aclk?ai=CL1&adurl=https%3A%2F%2Fshop.example%2F"), "https://other.example/c"}, ""},
      {{adURL("/aclk?ai=CL1"), adURL("/aclk?x=1")}, "Invalid click URL: " + adURL("/aclk?x=1")},
      {{adURL("/aclk?ai=")}, "Invalid click URL: " + adURL("/aclk?ai=")},
      {{}, "Could not update click URL."},
  };
  for (const auto& c : cases) {
    // In the failing cases that have URLs, the last one is at fault, so it names the case in a
    // failure message.
    SCOPED_TRACE(c.urls.empty() ? std::string("(none)") : c.urls.back());
    Outcome outcome = run(info, &TVXReportingInfo::updateClickURLs, c.urls);
    if (c.error.empty()) {
      ASSERT_EQ(outcome.error, nullptr);
      ASSERT_EQ(outcome.urls->size(), c.urls.size());
      EXPECT_FALSE(signalOf((*outcome.urls)[0]).empty());
      EXPECT_EQ((*outcome.urls)[0].substr((*outcome.urls)[0].find("&adurl=")), "&adurl=https%3A%2F%2Fshop.example%2F");
      EXPECT_EQ((*outcome.urls)[1], c.urls[1]);
    } else {
      // A failed update hands over no URLs at all, not even those that could be updated.
      EXPECT_FALSE(outcome.urls);
      ASSERT_TRUE(outcome.error);
      EXPECT_EQ(outcome.error->code(), 22);
      EXPECT_EQ(outcome.description(), c.error);
    }
  }

  bool done = false;
  // The handler takes one URL instead of a list, so this call cannot go through run.
  info->updateClickURL(adURL("/aclk?ai=CL2"), [&](const std::optional<std::string>& url, const tvx::ErrorRef& error) {
    EXPECT_EQ(error, nullptr);
    // A failed ASSERT leaves only the lambda; done then stays false and the wait below fails the
    // test.
    ASSERT_TRUE(url);
    EXPECT_FALSE(signalOf(*url).empty());
    done = true;
  });
  ASSERT_TRUE(runUntil([&] { return done; }));
}

TEST_F(TVXReportingInfoTest, EndedViewFailsBothUpdates) {
  auto info = TVXReportingInfo::create(view, std::nullopt);
  // Both the window and the fixture hold the view, and reporting info holds it only weakly. Both
  // references must go for it to end.
  view->removeFromSuperview();
  view.reset();
  // Lets queued work finish that might still hold the view.
  runUntilIdle();
  EXPECT_EQ(run(info, &TVXReportingInfo::updateImpressionURLs, {adURL("/imp")}).description(),
            "View was deallocated. Could not update impression URLs.");
  EXPECT_EQ(run(info, &TVXReportingInfo::updateClickURLs, {adURL("/aclk?ai=1")}).description(),
            "View was deallocated. Could not update click URL.");
  // Without any view the signals come from the app alone.
  auto withoutView = TVXReportingInfo::create(nullptr, std::nullopt);
  // With a null view at creation there is nothing that could have ended, so the update goes on and
  // still gets a signal.
  Outcome outcome = run(withoutView, &TVXReportingInfo::updateImpressionURLs, {adURL("/imp")});
  ASSERT_EQ(outcome.error, nullptr);
  EXPECT_FALSE(signalOf((*outcome.urls)[0]).empty());
}

TEST_F(TVXReportingInfoTest, AssetViewsAddTheNativeSignalOrFailOnceWhenTheScriptIsMissing) {
  auto asset = tvx::View::create(tvx::Rect(0, 0, 50, 20));
  view->addSubview(asset);
  std::map<std::string, tvx::ViewRef> assets{{"headline", asset}};

  // The native-ads page cannot load (not https): one error, no hang.
  setSettings({{TVXSettingsKeyNativeAdHTMLURLString, pageURL("/native.html", false)}});
  auto info = TVXReportingInfo::create(view, assets);
  Outcome failed = run(info, &TVXReportingInfo::updateImpressionURLs, {adURL("/imp")});
  EXPECT_EQ(failed.description(), "Could not update impression URLs.");
  EXPECT_EQ(failed.error->code(), 22);
  // The same object is asked again after a failure and must answer again, this time with the click
  // wording.
  EXPECT_EQ(run(info, &TVXReportingInfo::updateClickURLs, {adURL("/aclk?ai=1")}).description(), "Could not update click URL.");

  // A page that loads, but no native-ads module answers for it: the same.
  TVXSetReportingInfoNativeSignalHandler(nullptr);
  setSettings({{TVXSettingsKeyNativeAdHTMLURLString, servePage("/native.html", "<html><body>native</body></html>")}});
  EXPECT_EQ(run(info, &TVXReportingInfo::updateImpressionURLs, {adURL("/imp")}).description(),
            "Could not update impression URLs.");

  std::vector<std::pair<TVXReportingInfoEvent, std::string>> asked;
  // The slash, space and plus sign would not survive a query unescaped, so the comparison below
  // also checks the encoding.
  std::string answer = "n/a s+";
  // Captures by reference, so the later change of answer reaches this handler without installing
  // it again.
  TVXSetReportingInfoNativeSignalHandler([&](const TVXJSContextRef& context, TVXReportingInfoEvent event, const tvx::ViewRef& v,
                                             const TVXReportingInfoAssetViews& assetViews,
                                             TVXReportingInfoNativeSignalCompletion completion) {
    EXPECT_TRUE(context);
    EXPECT_EQ(v, view);
    ASSERT_EQ(assetViews.size(), 1u);
    asked.emplace_back(event, assetViews[0].second);
    // Answering from a background queue makes the update find its own way back to the main thread,
    // which run checks. The text is captured by value, so that queue does not read the test's
    // variable.
    tvx::DispatchQueue::global(tvx::QoS::Default)->async([completion, answer] { completion(answer, nullptr); });
  });
  Outcome outcome = run(info, &TVXReportingInfo::updateImpressionURLs, {adURL("/imp?adurl=x")});
  ASSERT_EQ(outcome.error, nullptr);
  const std::string& url = (*outcome.urls)[0];
  EXPECT_EQ(TVXURLParameterValueForKey(TVXURLFromString(url), "nas"), answer);
  EXPECT_FALSE(signalOf(url).empty());
  // With both "ms" and "nas" added, adurl must still come last.
  EXPECT_EQ(url.substr(url.find("&adurl=")), "&adurl=x");
  EXPECT_EQ(run(info, &TVXReportingInfo::updateClickURLs, {adURL("/aclk?ai=1")}).error, nullptr);
  // The handler was asked once per update, in order, with the matching event and the asset's name
  // from the map.
  EXPECT_EQ(asked, (std::vector<std::pair<TVXReportingInfoEvent, std::string>>{{TVXReportingInfoEvent::Impression, "headline"},
                                                                               {TVXReportingInfoEvent::Click, "headline"}}));

  answer = "";  // no signal from the script
  // The empty text arrives without an error, yet it fails the update instead of giving a URL
  // without "nas".
  EXPECT_EQ(run(info, &TVXReportingInfo::updateImpressionURLs, {adURL("/imp")}).description(),
            "Could not update impression URLs.");
}

TEST_F(TVXReportingInfoTest, RecordingPingsTheUpdatedURLsOrReportsTheError) {
  // Asked and let go at once: the object stays until its update has answered.
  TVXReportingInfo::create(view, std::nullopt)->recordImpressionWithURLs({"http://" + std::string(kAdHost) + "/imp?x=1"});
  // Nothing is returned to wait for, so the arrival of the ping at the server is the sign that the
  // update finished.
  ASSERT_TRUE(runUntil([&] { return server().requestCount("/imp") == 1; }));
  auto ping = server().requests().back();
  // Shows that the updated URL was pinged: it carries the signal as well as its original x=1.
  EXPECT_TRUE(ping.queryValue("ms").has_value());
  EXPECT_EQ(ping.queryValue("x"), "1");

  auto info = TVXReportingInfo::create(view, std::nullopt);
  // An empty click list fails its update, which recording can report only on the console.
  info->recordClickWithURLs({});
  info->updateImpressionURLs({adURL("/imp")}, nullptr);
  runUntilIdle();
  std::string console = consoleOutput();
  // Two full stops are expected: the error text ends with one and the recording message adds its
  // own.
  EXPECT_NE(console.find("<Tavrix> An error occurred while recording a click: Could not update click URL.."), std::string::npos);
  EXPECT_NE(console.find("<Tavrix> Must provide a nonnull completion handler to "
                         "-[TVXReportingInfo updateImpressionURLs:completionHandler:]."),
            std::string::npos);
  // Still the one ping from the start of the test: the call without a handler started no update
  // and sent nothing.
  EXPECT_EQ(server().requestCount("/imp"), 1u);
}

}  // namespace
