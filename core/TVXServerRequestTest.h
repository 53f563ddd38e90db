// The fixture of the server request and transaction tests: the stand-in SDK core page, the ad
// endpoint, and helpers that run a request's stages and a transaction and wait for them. Test
// thread only.
#pragma once

#include <gtest/gtest.h>

#include <mutex>

#include "core/TVXNetworkServerTransactionSource.h"
#include "core/TVXSDKCoreContext.h"
#include "core/TVXServerRequest.h"
#include "foundation/TVXNotificationCenter.h"
#include "settings/TVXSettings.h"
#include "testing/SDKCoreTest.h"
#include "testing/adserver/AdEndpoint.h"

namespace tvx::testing {

using tvx::Value;
using tvx::adserver::AdEndpoint;

inline constexpr char kServerRequestTestAdURL[] = "https://mads.tavrix-ads.example/mads/gma";

inline void expectError(const tvx::ErrorRef& error, const char* domain, long code, const std::string& description) {
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), domain);
  EXPECT_EQ(error->code(), code);
  EXPECT_EQ(error->localizedDescription(), description);
}

// Records the names of the notifications posted with one object, in order.
class NotificationLog {
 public:
  explicit NotificationLog(const tvx::ObjectRef& object) {
    token_ = TVXNotificationCenter::sharedInstance()->addObserverForName("", object, nullptr, [this](const tvx::Notification& n) {
      std::lock_guard lock(mutex_);
      names_.push_back(n.name);
    });
  }
  ~NotificationLog() { TVXNotificationCenter::sharedInstance()->removeEventObserver(token_); }
  std::vector<std::string> names() const {
    std::lock_guard lock(mutex_);
    return names_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> names_;
  tvx::NotificationObserverTokenRef token_;
};

class ServerRequestTest : public SDKCoreTest {
 protected:
  void SetUp() override {
    SDKCoreTest::SetUp();
    endpoint_ = std::make_unique<AdEndpoint>(server());
    TVXSettings::sharedInstance()->addEntriesFromDictionary({{TVXSettingsKeyURLSessionUserAgent, "TestAgent/1.0"}});
  }
  void TearDown() override {
    SDKCoreTest::TearDown();
    endpoint_.reset();
  }

  AdEndpoint& endpoint() { return *endpoint_; }
  // Sets the page's configuration, also in the page that the controller holds.
  void configure(const Value& configuration) { configureLoadedPage(controllerContext(), configuration); }

  static TVXServerRequestRef makeRequest(std::optional<std::vector<std::string>> adTypes = std::vector<std::string>{"banner"}) {
    auto request = TVXRequest::request();
    request->setAdTypes(std::move(adTypes));
    return TVXServerRequest::create(TVXTargeting::createWithRequest(request, std::string("/123/unit")));
  }

  // The completion run on the main queue (where the test reads what it records), with copies
  // of its arguments.
  template <class... Args>
  static std::function<void(const Args&...)> onMain(std::function<void(const Args&...)> completion) {
    return [completion](const Args&... args) { tvx::DispatchQueue::main()->async([completion, args...] { completion(args...); }); };
  }
  template <class F>
  static auto onMain(F completion) {
    return onMain(std::function(completion));
  }

  // Collects the signals and has the page build the ad request; the completion's error.
  tvx::ErrorRef prepare(const TVXServerRequestRef& request) {
    auto done = std::make_shared<bool>(false);
    auto error = std::make_shared<tvx::ErrorRef>();
    request->updateSignalsWithCompletionHandler([request, done, error] {
      request->updateAdReferencesWithCompletionHandler(onMain([done, error](const tvx::ErrorRef& e) {
        *error = e;
        *done = true;
      }));
    });
    EXPECT_TRUE(runUntil([done] { return *done; }));
    return *error;
  }

  struct Result {
    TVXServerTransactionRef transaction;
    Value actions;
    tvx::ErrorRef error;
    int calls = 0;
  };
  // A completion that records into the result.
  static TVXServerTransactionCompletion recordInto(std::shared_ptr<Result> result) {
    return [result](const TVXServerTransactionRef& transaction, const Value& actions, const tvx::ErrorRef& error) {
      result->transaction = transaction;
      result->actions = actions;
      result->error = error;
      ++result->calls;
    };
  }
  std::shared_ptr<Result> transact(const TVXServerRequestRef& request) {
    auto result = std::make_shared<Result>();
    auto source = std::make_shared<TVXNetworkServerTransactionSource>();
    source->createServerTransactionForServerRequest(
        request, onMain(recordInto(result)));
    EXPECT_TRUE(runUntil([result] { return result->calls > 0; }));
    runUntilIdle();
    EXPECT_EQ(result->calls, 1);
    return result;
  }

  // Under mock time: moves the clock a millisecond at a time (the page's script calls run on
  // its timers) until the predicate holds; false after 10 s of real time.
  bool advanceUntil(const std::function<bool()>& predicate) {
    for (int i = 0; i < 10000; ++i) {
      if (runUntil(predicate, 0.001)) return true;
      advance(0.001);
    }
    return false;
  }

  // The SDK core context of the controller, loaded on demand.
  std::shared_ptr<TVXSDKCoreContext> controllerContext() {
    auto context = std::make_shared<TVXSDKCoreContextRef>();
    auto done = std::make_shared<bool>(false);
    TVXJSContextController::sharedInstance()->asyncSDKCoreContext(
        onMain([context, done](const TVXSDKCoreContextRef& c, const tvx::ErrorRef&) {
          *context = c;
          *done = true;
        }));
    EXPECT_TRUE(runUntil([done] { return *done; }));
    return std::dynamic_pointer_cast<TVXSDKCoreContext>(*context);
  }

  // The argument of the page's last normalize call.
  Value lastNormalizeArgument() {
    return pageValue(controllerContext(), "window.calls.filter(function (c) { return c.name === 'normalize'; }).pop().args");
  }

 private:
  std::unique_ptr<AdEndpoint> endpoint_;
};

}  // namespace tvx::testing
