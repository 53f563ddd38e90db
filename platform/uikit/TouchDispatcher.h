// Delivers one injected touch sequence: finds the window under a screen point, hit-tests the
// view, hands the touch to the gesture recognisers of that view and its ancestors (those whose
// delegate accepts it) and to the view itself. Used by the application's touch hooks. Main
// thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/Touch.h"
#include "platform/uikit/View.h"

namespace tvx {

class TouchDispatcher {
 public:
  // Empty when no visible window takes touches at the point.
  static std::unique_ptr<TouchDispatcher> begin(Point screenPoint);
  void move(Point screenPoint);
  void end(Point screenPoint);
  void cancel();
  ~TouchDispatcher();

 private:
  TouchDispatcher() = default;
  void update(Point screenPoint, TouchPhase phase);
  void deliver(TouchPhase phase);
  void finish();

  TouchRef touch_;
  std::shared_ptr<Event> event_;
  std::shared_ptr<GestureRecognizer::Sequence> sequence_;
  std::vector<GestureRecognizerRef> recognizers_;
  ViewRef view_;
  std::shared_ptr<Window> window_;
  bool viewCancelled_ = false;
  bool finished_ = false;
};

}  // namespace tvx
