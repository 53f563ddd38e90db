// The system's mail compose sheet, as a stand-in: it keeps the To, Cc and Bcc lists, subject
// and body it was given and shows nothing of its own; whether the device can send mail is set
// by the host or a test. The user's choice is a test hook that calls the delegate. Main thread
// only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/uikit/ViewController.h"

namespace tvx {

enum class MailComposeResult : long { Cancelled = 0, Saved = 1, Sent = 2, Failed = 3 };

class MailComposeViewController;

class MailComposeViewControllerDelegate {
 public:
  virtual ~MailComposeViewControllerDelegate() = default;
  virtual void mailComposeControllerDidFinishWithResult(const std::shared_ptr<MailComposeViewController>& controller,
                                                        MailComposeResult result, const ErrorRef& error) = 0;
};

class MailComposeViewController : public ViewController {
 public:
  static std::shared_ptr<MailComposeViewController> create();
  // False until the host or a test says the device can send mail.
  static bool canSendMail();
  static void setCanSendMailForTesting(bool canSend);

  const std::vector<std::string>& toRecipients() const { return to_; }
  void setToRecipients(std::vector<std::string> recipients) { to_ = std::move(recipients); }
  const std::vector<std::string>& ccRecipients() const { return cc_; }
  void setCcRecipients(std::vector<std::string> recipients) { cc_ = std::move(recipients); }
  const std::vector<std::string>& bccRecipients() const { return bcc_; }
  void setBccRecipients(std::vector<std::string> recipients) { bcc_ = std::move(recipients); }
  const std::string& subject() const { return subject_; }
  void setSubject(std::string subject) { subject_ = std::move(subject); }
  const std::string& messageBody() const { return body_; }
  bool isBodyHTML() const { return bodyIsHTML_; }
  void setMessageBody(std::string body, bool isHTML) {
    body_ = std::move(body);
    bodyIsHTML_ = isHTML;
  }
  // Held weakly.
  std::shared_ptr<MailComposeViewControllerDelegate> mailComposeDelegate() const { return delegate_.lock(); }
  void setMailComposeDelegate(const std::shared_ptr<MailComposeViewControllerDelegate>& delegate) { delegate_ = delegate; }

  // The user finished: the delegate hears the result.
  void finishWithResultForTesting(MailComposeResult result, const ErrorRef& error = nullptr);

 private:
  MailComposeViewController() = default;

  std::vector<std::string> to_, cc_, bcc_;
  std::string subject_;
  std::string body_;
  bool bodyIsHTML_ = false;
  std::weak_ptr<MailComposeViewControllerDelegate> delegate_;
};

}  // namespace tvx
