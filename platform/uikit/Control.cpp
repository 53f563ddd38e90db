/*
 * Turns a touch sequence into highlight changes and control events, then passes each event to the
 * registered actions whose mask contains it. A touch down on an enabled control starts tracking;
 * moves, release and cancel are ignored without it, and release or cancel ends it. The highlight
 * is updated before the event goes out, so an action that reads state() sees the new value.
 */
#include "platform/uikit/Control.h"

#include <algorithm>

#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/TapGestureRecognizer.h"

namespace tvx {

size_t Control::addAction(ControlEvents events, Action action) {
  // Identifiers start at 1, so the 0 returned for an empty callable or mask matches no entry.
  if (!action || events == 0) return 0;
  size_t id = nextAction_++;
  actions_.push_back(Entry{id, events, std::move(action)});
  return id;
}

void Control::removeAction(size_t identifier) {
  actions_.erase(std::remove_if(actions_.begin(), actions_.end(), [&](const Entry& e) { return e.id == identifier; }),
                 actions_.end());
}

void Control::sendActionsForControlEvents(ControlEvents events) {
  // An action may drop the last reference to the control or change the action list; self and the
  // copied list keep this loop valid. An action removed midway still runs in this round.
  auto self = sharedFrom(this);
  auto actions = actions_;
  for (auto& e : actions) {
    if (e.events & events) e.action(*this);
  }
}

ControlEvents Control::allControlEvents() const {
  ControlEvents all = 0;
  for (auto& e : actions_) all |= e.events;
  return all;
}

ControlState Control::state() const {
  ControlState s = kControlStateNormal;
  if (highlighted_) s |= kControlStateHighlighted;
  if (!enabled_) s |= kControlStateDisabled;
  if (selected_) s |= kControlStateSelected;
  return s;
}

bool Control::touchInside(const TouchSet& touches) {
  if (touches.empty()) return false;
  return bounds().containsPoint(touches.front()->locationInView(sharedView()));
}

void Control::touchesBegan(const TouchSet&, const Event*) {
  if (!enabled_) return;
  tracking_ = true;
  setHighlighted(true);
  sendActionsForControlEvents(kControlEventTouchDown);
}

void Control::touchesMoved(const TouchSet& touches, const Event*) {
  if (!tracking_) return;
  bool inside = touchInside(touches);
  setHighlighted(inside);
  sendActionsForControlEvents(inside ? kControlEventTouchDragInside : kControlEventTouchDragOutside);
}

void Control::touchesEnded(const TouchSet& touches, const Event*) {
  if (!tracking_) return;
  tracking_ = false;
  setHighlighted(false);
  sendActionsForControlEvents(touchInside(touches) ? touchUpInsideEvents() : kControlEventTouchUpOutside);
}

void Control::touchesCancelled(const TouchSet&, const Event*) {
  if (!tracking_) return;
  tracking_ = false;
  setHighlighted(false);
  sendActionsForControlEvents(kControlEventTouchCancel);
}

bool Control::gestureRecognizerShouldBegin(GestureRecognizer& recognizer) {
  // A single tap belongs to the control, not to the tap recognisers of its ancestors.
  auto tap = dynamic_cast<TapGestureRecognizer*>(&recognizer);
  // GestureRecognizer::setState() asks this of the hit view. An ancestor's one-finger single tap
  // is refused, while a double tap may begin.
  if (!tap || recognizer.view().get() == this) return true;
  return !(tap->numberOfTapsRequired() == 1 && tap->numberOfTouchesRequired() == 1);
}

}  // namespace tvx
