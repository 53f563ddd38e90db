/*
 * Runs the framework against an SDK core page that the test process serves itself. SetUp creates
 * the page and routes the framework's hosts to it; a test then sets a configuration or signing,
 * loads a context, and reads or changes the running page through script. Loads, calls and
 * evaluations end in completions, so each helper hands its completion a shared flag and waits with
 * runUntil until the flag is set.
 */
#include "testing/SDKCoreTest.h"

#include "foundation/TVXJSON.h"
#include "platform/foundation/Clock.h"
#include "settings/TVXSettings.h"
#include "testing/SDKCoreTestKey.h"

namespace tvx::testing {

void SDKCoreTest::SetUp() {
  AdServerTest::SetUp();
  page_ = std::make_unique<adserver::SDKCorePage>(server());
  page_->routeFrameworkHosts();
  TVXSettings::sharedInstance()->addEntriesFromDictionary({{TVXSettingsKeyAllowNetworkTrafficBeforeSDKInitialized, true}});
}

void SDKCoreTest::TearDown() {
  // Queued work runs first, while the page still exists. The page was built on the base class's
  // server, so it is destroyed only after the base teardown.
  runUntilIdle();
  AdServerTest::TearDown();
  page_.reset();
}

void SDKCoreTest::configurePage(const tvx::Value& configuration) {
  page_->setConfiguration(tvx::writeJSON(configuration).value_or("{}"));
}

void SDKCoreTest::configureLoadedPage(const std::shared_ptr<TVXSDKCoreContext>& context, const tvx::Value& configuration) {
  configurePage(configuration);
  // A null context ends the function here, with only the served configuration changed.
  ASSERT_TRUE(context);
  // The comma expression gives true, so the evaluation returns a small value instead of the whole
  // configuration.
  pageValue(context, "(config = " + tvx::writeJSON(configuration).value_or("{}") + ", true)");
}

void SDKCoreTest::signPages(double offsetSeconds) {
  const auto& key = SDKCoreTestKey::shared();
  setInfoPlistValue(TVXSDKCorePublicKeyInfoPlistKey, key.publicKeyBase64());
  // Capturing the key by reference is sound because shared() never destroys it. The clock is read
  // at each timestamp call, in milliseconds: an offset of -60 gives a value 60000 lower.
  page_->setSigner([&key](const std::string& body) { return key.signWebSafe(body); },
                   [offsetSeconds] {
                     return static_cast<long long>((tvx::Clock::shared().secondsSince1970() + offsetSeconds) * 1000);
                   });
}

SDKCoreTest::Loaded SDKCoreTest::load(bool signedPage) {
  // Shared with the completion, so one that arrives after a timed-out wait still writes to live
  // memory.
  auto loaded = std::make_shared<Loaded>();
  auto done = std::make_shared<bool>(false);
  auto completion = [loaded, done](const std::shared_ptr<TVXSDKCoreContext>& context, const tvx::ErrorRef& error) {
    loaded->context = context;
    loaded->error = error;
    *done = true;
  };
  auto eventContext = TVXEventContext::createWithParent(TVXEventContext::rootContext(), std::string("sdk_core"));
  if (signedPage) {
    TVXSDKCoreContext::loadWithSSLVerification(eventContext, completion);
  } else {
    TVXSDKCoreContext::loadWithEventContext(eventContext, completion);
  }
  EXPECT_TRUE(runUntil([done] { return *done; }));
  return *loaded;
}

TVXSDKCoreContext::Completion SDKCoreTest::recordInto(std::shared_ptr<Answer> answer) {
  return [answer](const tvx::Value& result, const tvx::ErrorRef& error) {
    answer->result = result;
    answer->error = error;
    answer->done = true;
  };
}

std::shared_ptr<SDKCoreTest::Answer> SDKCoreTest::waitFor(std::shared_ptr<Answer> answer) {
  EXPECT_TRUE(runUntil([answer] { return answer->done; }));
  return answer;
}

tvx::Value SDKCoreTest::pageValue(const std::shared_ptr<TVXSDKCoreContext>& context, const std::string& expression) {
  auto value = std::make_shared<tvx::Value>();
  auto done = std::make_shared<bool>(false);
  const auto& controller = context->JSContext()->webViewController();
  if (!controller) return tvx::Value();
  controller->webView()->evaluateJavaScript("JSON.stringify(" + expression + ")",
                                            [value, done](const tvx::Value& result, const tvx::ErrorRef&) {
                                              *value = result;
                                              *done = true;
                                            });
  EXPECT_TRUE(runUntil([done] { return *done; }));
  // An expression such as 1 + 1 arrives as the text "2" and parses to the number 2. An undefined
  // expression gives no text and is returned as it came.
  if (!value->isString()) return *value;
  return tvx::parseJSON(value->stringValue()).value_or(tvx::Value());
}

}  // namespace tvx::testing
