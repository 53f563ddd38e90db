/*
 * Creates mail compose controllers and passes a chosen outcome to their delegate. Whether mail can
 * be sent is one atomic flag for the whole process, shared by all controllers, which a registered
 * reset hook puts back to false.
 */
#include "platform/uikit/MailComposeViewController.h"

#include <atomic>

#include "platform/foundation/ResetHooks.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/MainThreadObject.h"

namespace tvx {

namespace {
std::atomic<bool> gCanSendMail{false};
const bool kResetRegistered = registerResetHook("uikit.mail_compose", [] { gCanSendMail = false; });
}  // namespace

std::shared_ptr<MailComposeViewController> MailComposeViewController::create() {
  TVX_CHECK_MAIN_THREAD();
  (void)kResetRegistered;
  return adoptMainThreadObject(new MailComposeViewController());
}

bool MailComposeViewController::canSendMail() { return gCanSendMail; }
void MailComposeViewController::setCanSendMailForTesting(bool canSend) { gCanSendMail = canSend; }

void MailComposeViewController::finishWithResultForTesting(MailComposeResult result, const ErrorRef& error) {
  TVX_CHECK_MAIN_THREAD();
  // The lock keeps the delegate alive during the call; if it is already gone, the result is
  // dropped.
  if (auto delegate = delegate_.lock()) {
    delegate->mailComposeControllerDidFinishWithResult(std::static_pointer_cast<MailComposeViewController>(shared_from_this()),
                                                       result, error);
  }
}

}  // namespace tvx
