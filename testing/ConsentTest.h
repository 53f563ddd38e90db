// Shared fixture of the consent tests: the local ad server answers the consent endpoint, and
// helpers run an update or a form load to its end on the main run loop. Test thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "TavrixMobileAds/CNSConsentForm.h"
#include "TavrixMobileAds/CNSConsentInformation.h"
#include "consent/CNSConsentFormInternal.h"
#include "consent/CNSConsentInformationInternal.h"
#include "consent/CNSView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "platform/webkit/WebView.h"
#include "testing/PlatformTest.h"
#include "testing/adserver/ConsentEndpoint.h"

namespace tvx::testing {

class ConsentTest : public PlatformTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::shared_ptr<CNSConsentInformation> info() { return CNSConsentInformation::sharedInstance(); }
  // What the SDK itself sees of the consent information.
  std::shared_ptr<ConsentInformationState> state() { return ConsentInformationState::shared(); }
  // A form's view and whether it was presented.
  static const std::shared_ptr<CNSView>& viewOf(const std::shared_ptr<CNSConsentForm>& form) {
    return ConsentFormAccess::state(*form).view;
  }
  static bool hasPresented(const std::shared_ptr<CNSConsentForm>& form) { return ConsentFormAccess::state(*form).hasPresented; }
  // Runs one update; the error it ended with (none on success).
  ErrorRef update(const std::shared_ptr<CNSRequestParameters>& parameters = nullptr);
  // The JSON body of the last consent request the server received.
  Value lastRequestBody() const;
  // Loads a form; the form or the error.
  std::pair<std::shared_ptr<CNSConsentForm>, ErrorRef> loadForm();

  // A key window with a root view controller (kept by the fixture).
  ViewControllerRef showRootViewController();
  // The page's value of a script expression.
  static Value evaluate(const std::shared_ptr<WebView>& webView, const std::string& script);
  // Replies to the next update with the test form page (base URL on the local server).
  void replyWithForm(const std::string& signal, const std::string& privacyOptions = "",
                     const std::optional<std::string>& loadStatus = std::string("ok"));
  // The log records named `description`.
  size_t logRecordCount(const std::string& description) const;

  // The log records posted since SetUp.
  std::vector<Value> logRecords;

  adserver::LocalAdServer server;
  std::unique_ptr<adserver::ConsentEndpoint> endpoint;

 private:
  NotificationObserverTokenRef logToken_;
  std::shared_ptr<Window> window_;
};

}  // namespace tvx::testing
