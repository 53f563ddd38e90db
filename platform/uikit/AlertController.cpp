/*
 * Builds alerts and their actions, and plays a user's tap by dismissing the alert before the
 * chosen handler runs.
 */
#include "platform/uikit/AlertController.h"

#include "platform/uikit/MainThreadObject.h"

namespace tvx {

std::shared_ptr<AlertAction> AlertAction::create(std::string title, Style style, Handler handler) {
  return std::shared_ptr<AlertAction>(new AlertAction(std::move(title), style, std::move(handler)));
}

std::shared_ptr<AlertController> AlertController::create(std::string title, std::string message, Style style) {
  return adoptMainThreadObject(new AlertController(std::move(title), std::move(message), style));
}

AlertController::AlertController(std::string title, std::string message, Style style)
    : message_(std::move(message)), style_(style) {
  setTitle(std::move(title));
  setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
}

void AlertController::addAction(const std::shared_ptr<AlertAction>& action) {
  // Null is dropped here because tapActionForTesting() dereferences the entries unchecked.
  if (action) actions_.push_back(action);
}

bool AlertController::tapActionForTesting(size_t index) {
  if (index >= actions_.size() || !actions_[index]->isEnabled()) return false;
  auto action = actions_[index];
  // The closure holds the action itself, not its index, so later changes to the list or the
  // alert's release can't alter which handler runs.
  dismissViewControllerAnimated(true, [action] {
    if (action->handler_) action->handler_(action);
  });
  return true;
}

}  // namespace tvx
