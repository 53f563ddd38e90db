/*
 * Creates text-message compose controllers and forwards a chosen outcome to their delegate. The
 * ability to send texts is a single atomic flag, not a property of one controller, so setting it
 * affects the whole process until the registered reset hook clears it.
 */
#include "platform/uikit/MessageComposeViewController.h"

#include <atomic>

#include "platform/foundation/ResetHooks.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/MainThreadObject.h"

namespace tvx {

namespace {
std::atomic<bool> gCanSendText{false};
const bool kResetRegistered = registerResetHook("uikit.message_compose", [] { gCanSendText = false; });
}  // namespace

std::shared_ptr<MessageComposeViewController> MessageComposeViewController::create() {
  TVX_CHECK_MAIN_THREAD();
  (void)kResetRegistered;
  return adoptMainThreadObject(new MessageComposeViewController());
}

bool MessageComposeViewController::canSendText() { return gCanSendText; }
void MessageComposeViewController::setCanSendTextForTesting(bool canSend) { gCanSendText = canSend; }

void MessageComposeViewController::finishWithResultForTesting(MessageComposeResult result) {
  TVX_CHECK_MAIN_THREAD();
  // The delegate is held weakly, so it may be gone by now; then nobody is told.
  if (auto delegate = delegate_.lock()) {
    delegate->messageComposeViewControllerDidFinishWithResult(
        std::static_pointer_cast<MessageComposeViewController>(shared_from_this()), result);
  }
}

}  // namespace tvx
