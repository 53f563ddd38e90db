#include "testing/ConsentTest.h"

#include "platform/foundation/RunLoop.h"

namespace tvx::testing {

void ConsentTest::SetUp() {
  PlatformTest::SetUp();
  ASSERT_TRUE(server.start());
  endpoint = std::make_unique<adserver::ConsentEndpoint>(server, kCNSConsentServerHost);
  logToken_ = NotificationCenter::defaultCenter()->addObserver(
      "com.cns.post.log", nullptr, nullptr, [this](const Notification& n) { logRecords.push_back(n.userInfo); });
}

void ConsentTest::TearDown() {
  if (logToken_) logToken_->remove();
  endpoint.reset();
  server.stop();
  PlatformTest::TearDown();
}

ErrorRef ConsentTest::update(const std::shared_ptr<CNSRequestParameters>& parameters) {
  bool done = false;
  ErrorRef result;
  info()->requestConsentInfoUpdateWithParameters(parameters, [&](const ErrorRef& error) {
    result = error;
    done = true;
  });
  EXPECT_TRUE(runUntil([&] { return done; }));
  return result;
}

Value ConsentTest::lastRequestBody() const {
  auto requests = server.requestsForPath(adserver::ConsentEndpoint::kPath);
  if (requests.empty()) return Value();
  return parseJSON(requests.back().body).value_or(Value());
}

std::pair<std::shared_ptr<CNSConsentForm>, ErrorRef> ConsentTest::loadForm() {
  bool done = false;
  std::pair<std::shared_ptr<CNSConsentForm>, ErrorRef> result;
  CNSConsentForm::loadWithCompletionHandler([&](const std::shared_ptr<CNSConsentForm>& form, const ErrorRef& error) {
    result = {form, error};
    done = true;
  });
  EXPECT_TRUE(runUntil([&] { return done; }));
  return result;
}

}  // namespace tvx::testing
