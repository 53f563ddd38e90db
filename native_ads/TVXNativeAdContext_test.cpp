/*
 * Exercises TVXNativeAdContext against a test page that logs what reaches it in window.calls and
 * window.received. A test loads a context, starts a call, runs the main loop until the completion
 * has set a flag, and then reads the page's log back as JSON to compare names, call forms and
 * arguments. The load helpers and the answer recorder turn asynchronous completions into values a
 * test can check in sequence. Settings and the system version are put in place before the load
 * they are meant to affect.
 */
#include "native_ads/TVXNativeAdContext.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/TVXErrors.h"
#include "foundation/TVXNotificationCenter.h"
#include "platform/foundation/Device.h"
#include "settings/TVXSettings.h"
#include "testing/EventRecorder.h"
#include "testing/NativeAdConfigurations.h"
#include "testing/SDKCoreTest.h"
#include "web/TVXJSContextController.h"

namespace {

using tvx::testing::SDKCoreTest;

class NativeAdContextTest : public SDKCoreTest {
 protected:
  static TVXEventContextRef adContext() {
    return TVXEventContext::createWithParent(TVXEventContext::rootContext(), std::string("ad"));
  }

  // Blocks until the load has completed. The checks in here do not stop the test, so a failed load
  // comes back as null and callers assert on the result before using it.
  TVXNativeAdContextRef loadOwn() {
    auto loaded = std::make_shared<std::pair<TVXNativeAdContextRef, tvx::ErrorRef>>();
    bool done = false;
    TVXNativeAdContext::loadWithEventContext(adContext(), [&, loaded](const TVXNativeAdContextRef& context, const tvx::ErrorRef& error) {
      EXPECT_TRUE(tvx::isMainThread());
      *loaded = {context, error};
      done = true;
    });
    EXPECT_TRUE(runUntil([&] { return done; }));
    EXPECT_EQ(loaded->second, nullptr);
    return loaded->first;
  }

  TVXNativeAdContextRef loadShared(const std::string& key) {
    TVXNativeAdContextRef loaded;
    bool done = false;
    TVXNativeAdContext::loadSharedInstanceWithEventContext(adContext(), key,
                                                           [&](const TVXNativeAdContextRef& context, const tvx::ErrorRef& error) {
                                                             EXPECT_EQ(error, nullptr);
                                                             loaded = context;
                                                             done = true;
                                                           });
    EXPECT_TRUE(runUntil([&] { return done; }));
    return loaded;
  }

  // The value of a script expression in the context's page (JSON-decoded).
  tvx::Value pageValue(const TVXNativeAdContextRef& context, const std::string& expression) {
    // Calls such as handleImpression and handleOnePointFiveClick have no completion to wait for,
    // so the loop is drained first; otherwise the expression could be read before they have
    // reached the page.
    runUntilIdle();
    auto value = std::make_shared<tvx::Value>();
    auto done = std::make_shared<bool>(false);
    context->JSContext()->webViewController()->webView()->evaluateJavaScript(
        "JSON.stringify(" + expression + ")", [value, done](const tvx::Value& result, const tvx::ErrorRef&) {
          *value = result;
          *done = true;
        });
    EXPECT_TRUE(runUntil([done] { return *done; }));
    // Text that does not parse becomes a null value, so a bad read fails the caller's comparison
    // instead of dereferencing an empty optional.
    return tvx::parseJSON(value->stringValue()).value_or(tvx::Value());
  }

  struct Answer {
    bool done = false;
    tvx::Value result;
    tvx::ErrorRef error;
  };
  // The closure shares ownership of the answer, so it can be stored for as long as the call needs
  // it. The done flag is set last, after the result and the error are in place.
  static TVXNativeAdContext::ResultCompletion recordInto(const std::shared_ptr<Answer>& answer) {
    return [answer](const tvx::Value& result, const tvx::ErrorRef& error) {
      answer->result = result;
      answer->error = error;
      answer->done = true;
    };
  }
  std::shared_ptr<Answer> waitFor(std::shared_ptr<Answer> answer) {
    EXPECT_TRUE(runUntil([answer] { return answer->done; }));
    return answer;
  }
};

TEST_F(NativeAdContextTest, PreprocessingThroughThePageInEitherForm) {
  // The async form is expected just when the setting is on and the version is new enough: 17.0
  // with the setting off gives classic, 17.0 with it on gives async, and 13.7 gives classic
  // although it is on.
  struct Case {
    const char* systemVersion;
    bool asyncSetting;
    const char* form;
  } cases[] = {
      {"17.0", false, "classic"},
      {"17.0", true, "async"},
      {"13.7", true, "classic"},  // the async form needs 14 or later
  };
  tvx::Value nativeJSON = *tvx::parseJSON(tvx::testing::kNativeAdConfigurationJSON);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.systemVersion) + (c.asyncSetting ? " async" : " classic"));
    tvx::Device::setSystemVersionForTesting(c.systemVersion);
    TVXSettings::sharedInstance()->addEntriesFromDictionary({{"preprocess_native_async_js", c.asyncSetting}});
    // A new context brings a page of its own, so window.calls starts empty in each pass and the
    // count of exactly one below holds for this pass alone.
    auto context = loadOwn();
    ASSERT_TRUE(context);
    auto answer = std::make_shared<Answer>();
    context->preprocessNativeAdDictionary(nativeJSON, recordInto(answer));
    waitFor(answer);
    ASSERT_EQ(answer->error, nullptr);
    tvx::Value json = answer->result["json"];
    EXPECT_EQ(json["headline"].stringValue(), "Morning coffee, delivered");
    EXPECT_EQ(json["preprocessed"]["sdk_version"].stringValue(), "11.8.0");
    // The type is checked apart from the value, so a number or string that merely converts to true
    // does not pass.
    EXPECT_TRUE(json["preprocessed"]["is_pentrel"].isBool());
    EXPECT_TRUE(json["preprocessed"]["is_pentrel"].boolValue());

    tvx::Value calls = pageValue(context, "window.calls");
    ASSERT_EQ(calls.arrayValue().size(), 1u);
    EXPECT_EQ(calls[0]["name"].stringValue(), "preprocess");
    EXPECT_EQ(calls[0]["form"].stringValue(), c.form);
    EXPECT_EQ(calls[0]["args"]["response"]["images"].arrayValue().size(), 3u);
  }
}

TEST_F(NativeAdContextTest, ImpressionsClicksAndCustomRenderedSignalsReachThePage) {
  // Just two of the settings are switched on, so one run covers both forms: the click and the
  // custom impression signals go async, while the impression and the custom click signals stay
  // classic.
  TVXSettings::sharedInstance()->addEntriesFromDictionary({{"native_click_async_js", true}, {"custom_native_imp_async_js", true}});
  auto context = loadOwn();
  ASSERT_TRUE(context);
  context->handleImpression(tvx::Value::dictionary({{"imp", 1}}));
  context->handleClick(tvx::Value::dictionary({{"asset", "3001"}}));
  auto impression = std::make_shared<Answer>();
  auto click = std::make_shared<Answer>();
  context->handleCustomRenderedNativeImpression(tvx::Value::dictionary({{"v", "i"}}), recordInto(impression));
  context->handleCustomRenderedNativeClick(tvx::Value::dictionary({{"v", "c"}}), recordInto(click));
  waitFor(impression);
  waitFor(click);
  // With a start position of 0, rfind can match only at the beginning, which makes this a prefix
  // test: "imp.x" gives 0, "x.imp." gives npos.
  EXPECT_EQ(impression->result["nas"].stringValue().rfind("imp.", 0), 0u);
  EXPECT_EQ(click->result["nas"].stringValue().rfind("clk.", 0), 0u);

  // Classic calls run a turn later than async ones: in name order.
  tvx::Value calls = pageValue(
      context, "window.calls.map(function (c) { return [c.name, c.form, c.args]; }).sort(function (a, b) { return a[0] < b[0] ? -1 : 1; })");
  // Sorted by name, "click" precedes "customClickSignals" because l sorts before u, and that
  // precedes "customImpressionSignals" because C sorts before I.
  tvx::Value expected = *tvx::parseJSON(R"([
    ["click", "async", {"asset": "3001"}],
    ["customClickSignals", "classic", {"v": "c"}],
    ["customImpressionSignals", "async", {"v": "i"}],
    ["impression", "classic", {"imp": 1}]
  ])");
  EXPECT_EQ(calls, expected);
}

TEST_F(NativeAdContextTest, MissingArgumentsReportAndCallNothing) {
  auto context = loadOwn();
  ASSERT_TRUE(context);
  tvx::testing::EventRecorder events;

  std::shared_ptr<Answer> preprocess = std::make_shared<Answer>();
  context->preprocessNativeAdDictionary(std::nullopt, recordInto(preprocess));
  // Checked without running the loop, so the completion has to have run inside the call itself.
  EXPECT_TRUE(preprocess->done);  // at once
  ASSERT_TRUE(preprocess->error);
  EXPECT_EQ(preprocess->error->code(), 22);
  EXPECT_EQ(preprocess->error->localizedDescription(), "Empty native ad JSON.");

  // Nil and empty are spread over the four calls: nil impression and empty click here, then the
  // other way round for the custom-rendered pair.
  context->handleImpression(std::nullopt);
  context->handleClick(tvx::Value::dictionary());
  auto impression = std::make_shared<Answer>();
  auto click = std::make_shared<Answer>();
  context->handleCustomRenderedNativeImpression(tvx::Value::dictionary(), recordInto(impression));
  context->handleCustomRenderedNativeClick(std::nullopt, recordInto(click));
  // Read without waiting, so these completions must also have run before their calls returned.
  EXPECT_EQ(impression->error->localizedDescription(), "Empty impression info.");
  EXPECT_EQ(click->error->localizedDescription(), "Empty click info.");

  EXPECT_EQ(pageValue(context, "window.calls.length").integerValue(), 0);
  events.settle();
  // Events arrive from a concurrent queue: in text order.
  std::vector<std::string> messages = events.errorMessages();
  std::sort(messages.begin(), messages.end());
  // The custom-rendered calls report the same text as the plain ones, so the click and impression
  // messages appear twice each, and the preprocessing message once.
  std::vector<std::string> expected = {
      "Parameters passed for handle click must be non-empty.",
      "Parameters passed for handle click must be non-empty.",
      "Parameters passed for handle impression must be non-empty.",
      "Parameters passed for handle impression must be non-empty.",
      "Parameters passed for preprocessing native ad JSON must not be nil",
  };
  EXPECT_EQ(messages, expected);
}

// Script text that carries JSON keeps U+2028 and U+2029 escaped, so such text from the server
// reaches the page intact in every form of call.
TEST_F(NativeAdContextTest, LineAndParagraphSeparatorsReachThePageIntact) {
  // Both separators are legal inside a JSON string, but older JavaScript engines treat them as
  // line ends within a string literal, which would break a script that carried them raw. The
  // closing tag would likewise end an inline script element early.
  const std::string text = "one\u2028two\u2029three</script>";
  // The one-point-five click's script: the separators only as escapes.
  std::string script = TVXJSScriptForFunctionName(TVXNativeAdsFunctionSendMessageToNativeJs, tvx::Value::dictionary({{"text", text}}));
  EXPECT_EQ(script.find("\u2028"), std::string::npos);
  EXPECT_EQ(script.find("\u2029"), std::string::npos);
  // Looks for the six characters of the escape, a backslash followed by u2028, not for the
  // separator itself.
  EXPECT_NE(script.find("\\u2028"), std::string::npos);
  for (bool async : {false, true}) {
    SCOPED_TRACE(async ? "async" : "classic");
    TVXSettings::sharedInstance()->addEntriesFromDictionary({{"preprocess_native_async_js", async}});
    auto context = loadOwn();
    ASSERT_TRUE(context);
    auto answer = std::make_shared<Answer>();
    context->preprocessNativeAdDictionary(tvx::Value::dictionary({{"headline", text}}), recordInto(answer));
    waitFor(answer);
    EXPECT_EQ(answer->result["json"]["headline"].stringValue(), text);

    context->handleOnePointFiveClick(tvx::Value::dictionary({{"text", text}}));
    tvx::Value received = pageValue(context, "window.received");
    ASSERT_EQ(received.arrayValue().size(), 1u);
    // An entry of window.received is a pair of function name and argument; the argument holds the
    // caller's text next to the message type that the context added.
    EXPECT_EQ(received[0][0].stringValue(), "sendMessageToNativeJs");
    EXPECT_EQ(received[0][1]["text"].stringValue(), text);
    EXPECT_EQ(received[0][1]["messageType"].stringValue(), "onePointFiveClick");
  }
}

TEST_F(NativeAdContextTest, ASharedContextSpeaksForItsKeyUntilItGoes) {
  auto context = loadShared("native-ad-1");
  ASSERT_TRUE(context);
  // Held separately so the shared page can still be driven after the ad's context has been
  // released.
  auto JSContext = context->JSContext();
  EXPECT_EQ(JSContext, TVXJSContextController::sharedInstance()->nativeAdContext());

  // The senders, held weakly so the test does not keep the ad's context alive.
  std::vector<std::weak_ptr<tvx::Object>> senders;
  auto token = TVXNotificationCenter::sharedInstance()->addObserverForName(
      std::string(TVXNotificationReceivedActionPrefix) + "nativeProbe", nullptr, nullptr,
      [&](const tvx::Notification& n) { senders.push_back(n.object); });
  // The ad_mid parameter carries the key given to loadShared, which ties the message to this
  // context.
  const std::string post = "window.webkit.messageHandlers.tvxVMSGHandler.postMessage('vmsg://tvx/nativeProbe?ad_mid=native-ad-1')";
  // The comma expression yields true, so JSON.stringify gets a plain value whatever postMessage
  // returns.
  pageValue(context, "(" + post + ", true)");
  ASSERT_TRUE(runUntil([&] { return senders.size() >= 1; }));
  // Draining the loop after the first arrival lets a duplicate delivery show up in the exact count
  // that follows.
  runUntilIdle();
  ASSERT_EQ(senders.size(), 1u);
  EXPECT_EQ(senders[0].lock(), context);

  // Gone: the key is unregistered, and the page's messages no longer come from the ad.
  std::weak_ptr<TVXNativeAdContext> weak = context;
  context.reset();
  // Unregistering is queued on the main queue by the destructor, so it has to run before the next
  // post. The expired pointer also shows that the registration did not keep the context alive.
  runUntilIdle();
  EXPECT_TRUE(weak.expired());
  JSContext->evaluateScript(post);
  ASSERT_TRUE(runUntil([&] { return senders.size() == 2; }));
  // A null sender would pass the cast check below as well, so it is ruled out first: the message
  // still has a live sender, just not an ad's context.
  EXPECT_NE(senders[1].lock(), nullptr);
  EXPECT_EQ(std::dynamic_pointer_cast<TVXNativeAdContext>(senders[1].lock()), nullptr);
  // The observer writes to the local senders by reference, so it must be removed before they go
  // out of scope.
  TVXNotificationCenter::sharedInstance()->removeEventObserver(token);
}

TEST_F(NativeAdContextTest, APageThatFailsToLoadReachesTheCompletion) {
  // Set before the load so that the page request itself is reset. The load is written out here
  // because loadOwn expects success.
  page().setPlainAnswer([] { return tvx::adserver::Response::reset(); });
  bool done = false;
  TVXNativeAdContextRef loaded;
  tvx::ErrorRef error;
  TVXNativeAdContext::loadWithEventContext(adContext(), [&](const TVXNativeAdContextRef& context, const tvx::ErrorRef& e) {
    loaded = context;
    error = e;
    done = true;
  });
  ASSERT_TRUE(runUntil([&] { return done; }));
  EXPECT_EQ(loaded, nullptr);
  EXPECT_TRUE(error);
}

}  // namespace
