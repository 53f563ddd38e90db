// The shared delegate of the text-message and mail compose sheets that creatives open: whatever
// the user chose, it dismisses the sheet. Also what the sheets are filled with, read from the
// `sms:` and `mailto:` URLs. Callbacks on the main thread; the dismissal runs on the main queue.
// The field functions: any thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/URL.h"
#include "platform/uikit/MailComposeViewController.h"
#include "platform/uikit/MessageComposeViewController.h"

// `sms:<numbers>?body=…&subject=…`: the numbers are the text after the first "sms:" (any case)
// up to a "?", split at ","; body and subject come from the query (names in any case).
struct TVXSMSComposeFields {
  std::vector<std::string> recipients;
  std::string subject;
  std::string body;
};
TVXSMSComposeFields TVXSMSComposeFieldsFromURL(const tvx::URL& url);

// `mailto:<addresses>?cc=…&bcc=…&subject=…&body=…`: the text after "mailto:" up to a "?" is one
// To entry (not split); cc and bcc are split at ","; the body is plain text.
struct TVXMailComposeFields {
  std::vector<std::string> to;
  std::vector<std::string> cc;
  std::vector<std::string> bcc;
  std::string subject;
  std::string body;
};
TVXMailComposeFields TVXMailComposeFieldsFromURL(const tvx::URL& url);

class TVXComposeViewControllerDelegate : public tvx::Object,
                                         public tvx::MessageComposeViewControllerDelegate,
                                         public tvx::MailComposeViewControllerDelegate {
 public:
  static std::shared_ptr<TVXComposeViewControllerDelegate> sharedInstance();

  void messageComposeViewControllerDidFinishWithResult(const std::shared_ptr<tvx::MessageComposeViewController>& controller,
                                                       tvx::MessageComposeResult result) override;
  void mailComposeControllerDidFinishWithResult(const std::shared_ptr<tvx::MailComposeViewController>& controller,
                                                tvx::MailComposeResult result, const tvx::ErrorRef& error) override;
};
