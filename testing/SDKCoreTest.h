// Fixture of tests that run the framework against the local SDK core page: the ad server's
// hosts reach the local server, the networking gate is open, and the page's configuration can
// be set per test. Helpers load a context and wait for calls and page state. Test thread only.
#pragma once

#include <memory>
#include <string>

#include "core/TVXSDKCoreContext.h"
#include "testing/AdServerTest.h"
#include "testing/adserver/SDKCorePage.h"

namespace tvx::testing {

class SDKCoreTest : public AdServerTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  adserver::SDKCorePage& page() { return *page_; }
  // Sets the page's configuration object.
  void configurePage(const tvx::Value& configuration);
  // The same for the next loads and for the page already loaded in the context.
  void configureLoadedPage(const std::shared_ptr<TVXSDKCoreContext>& context, const tvx::Value& configuration);
  // Signs the signed page with the test key (timestamps from the platform clock, shifted by
  // `offsetSeconds`) and puts the key's public half into the Info.plist.
  void signPages(double offsetSeconds = 0);

  struct Loaded {
    std::shared_ptr<TVXSDKCoreContext> context;
    tvx::ErrorRef error;
  };
  // Loads through loadWithEventContext (or the signed load) and waits for the completion.
  Loaded load(bool signedPage = false);

  struct Answer {
    tvx::Value result;
    tvx::ErrorRef error;
    bool done = false;
  };
  // A completion that records into the answer.
  static TVXSDKCoreContext::Completion recordInto(std::shared_ptr<Answer> answer);
  std::shared_ptr<Answer> waitFor(std::shared_ptr<Answer> answer);

  // The value of a script expression in the context's page (JSON-decoded when it gives text).
  tvx::Value pageValue(const std::shared_ptr<TVXSDKCoreContext>& context, const std::string& expression);

 private:
  std::unique_ptr<adserver::SDKCorePage> page_;
};

}  // namespace tvx::testing
