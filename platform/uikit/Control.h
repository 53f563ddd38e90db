// A view that turns touches into control events (touch down, touch up inside or outside,
// cancel) and calls the actions registered for them. A single tap on a control is not taken by
// the tap recognisers of its ancestors. Main thread only.
#pragma once

#include <functional>
#include <vector>

#include "platform/uikit/View.h"

namespace tvx {

using ControlEvents = unsigned long;
constexpr ControlEvents kControlEventTouchDown = 1ul << 0;
constexpr ControlEvents kControlEventTouchDragInside = 1ul << 2;
constexpr ControlEvents kControlEventTouchDragOutside = 1ul << 3;
constexpr ControlEvents kControlEventTouchUpInside = 1ul << 6;
constexpr ControlEvents kControlEventTouchUpOutside = 1ul << 7;
constexpr ControlEvents kControlEventTouchCancel = 1ul << 8;
constexpr ControlEvents kControlEventValueChanged = 1ul << 12;
constexpr ControlEvents kControlEventPrimaryActionTriggered = 1ul << 13;

using ControlState = unsigned long;
constexpr ControlState kControlStateNormal = 0;
constexpr ControlState kControlStateHighlighted = 1ul << 0;
constexpr ControlState kControlStateDisabled = 1ul << 1;
constexpr ControlState kControlStateSelected = 1ul << 2;

class Control : public View {
 public:
  using Action = std::function<void(Control& sender)>;

  // The platform's target-action pair as a callable; returns an identifier for removeAction().
  size_t addAction(ControlEvents events, Action action);
  void removeAction(size_t identifier);
  void removeAllActions() { actions_.clear(); }
  // Calls the actions registered for any of the events, in the order added.
  void sendActionsForControlEvents(ControlEvents events);
  // Events that have at least one action.
  ControlEvents allControlEvents() const;

  bool isEnabled() const { return enabled_; }
  virtual void setEnabled(bool enabled) { enabled_ = enabled; }
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected) { selected_ = selected; }
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted) { highlighted_ = highlighted; }
  ControlState state() const;

  void touchesBegan(const TouchSet& touches, const Event* event) override;
  void touchesMoved(const TouchSet& touches, const Event* event) override;
  void touchesEnded(const TouchSet& touches, const Event* event) override;
  void touchesCancelled(const TouchSet& touches, const Event* event) override;
  bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) override;

 protected:
  explicit Control(const Rect& frame = Rect()) : View(frame) {}
  // Events sent with a touch up inside (buttons add the primary action).
  virtual ControlEvents touchUpInsideEvents() const { return kControlEventTouchUpInside; }

 private:
  bool touchInside(const TouchSet& touches);
  struct Entry {
    size_t id;
    ControlEvents events;
    Action action;
  };
  std::vector<Entry> actions_;
  size_t nextAction_ = 1;
  bool enabled_ = true, selected_ = false, highlighted_ = false, tracking_ = false;
};

}  // namespace tvx
