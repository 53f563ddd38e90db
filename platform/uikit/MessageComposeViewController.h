// The system's text-message compose sheet, as a stand-in: it keeps the recipients, subject and
// body it was given and shows nothing of its own; whether the device can send texts is set by
// the host or a test. The user's choice (send, cancel, failure) is a test hook that calls the
// delegate. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/ViewController.h"

namespace tvx {

enum class MessageComposeResult : long { Cancelled = 0, Sent = 1, Failed = 2 };

class MessageComposeViewController;

class MessageComposeViewControllerDelegate {
 public:
  virtual ~MessageComposeViewControllerDelegate() = default;
  virtual void messageComposeViewControllerDidFinishWithResult(const std::shared_ptr<MessageComposeViewController>& controller,
                                                               MessageComposeResult result) = 0;
};

class MessageComposeViewController : public ViewController {
 public:
  static std::shared_ptr<MessageComposeViewController> create();
  // False until the host or a test says the device can send texts.
  static bool canSendText();
  static void setCanSendTextForTesting(bool canSend);

  const std::vector<std::string>& recipients() const { return recipients_; }
  void setRecipients(std::vector<std::string> recipients) { recipients_ = std::move(recipients); }
  const std::string& subject() const { return subject_; }
  void setSubject(std::string subject) { subject_ = std::move(subject); }
  const std::string& body() const { return body_; }
  void setBody(std::string body) { body_ = std::move(body); }
  // Held weakly.
  std::shared_ptr<MessageComposeViewControllerDelegate> messageComposeDelegate() const { return delegate_.lock(); }
  void setMessageComposeDelegate(const std::shared_ptr<MessageComposeViewControllerDelegate>& delegate) { delegate_ = delegate; }

  // The user finished: the delegate hears the result.
  void finishWithResultForTesting(MessageComposeResult result);

 private:
  MessageComposeViewController() = default;

  std::vector<std::string> recipients_;
  std::string subject_;
  std::string body_;
  std::weak_ptr<MessageComposeViewControllerDelegate> delegate_;
};

}  // namespace tvx
