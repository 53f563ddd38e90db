// Touches and touch events that the touch-injection test hooks deliver through hit testing.
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/uikit/Geometry.h"

namespace tvx {

class View;
class Window;
class GestureRecognizer;

enum class TouchPhase { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Cancelled = 4 };

class TVX_EXPORT Touch : public Object {
 public:
  TouchPhase phase() const { return phase_; }
  // Since-boot seconds of the last change.
  double timestamp() const { return timestamp_; }
  long tapCount() const { return tapCount_; }
  // The view the touch began in (the hit-test result) and its window.
  std::shared_ptr<View> view() const { return view_.lock(); }
  std::shared_ptr<Window> window() const { return window_.lock(); }
  // Location in `view`'s coordinates; an empty view means the touch's window.
  Point locationInView(const std::shared_ptr<View>& view) const;
  Point previousLocationInView(const std::shared_ptr<View>& view) const;
  // The gesture recognisers that receive this touch.
  std::vector<std::shared_ptr<GestureRecognizer>> gestureRecognizers() const;
  // The contact: its major radius in points, its force and the largest force the screen
  // reports (0 on screens that do not sense pressure).
  double majorRadius() const { return majorRadius_; }
  double force() const { return force_; }
  double maximumPossibleForce() const { return maximumPossibleForce_; }

  // Test hook: the contact measures of touches made from now on.
  static void setContactForTesting(double majorRadius, double force, double maximumPossibleForce) {
    contact_ = {majorRadius, force, maximumPossibleForce};
  }

 private:
  friend class TouchDispatcher;
  struct Contact {
    double majorRadius, force, maximumPossibleForce;
  };
  static inline Contact contact_{20, 0, 0};
  double majorRadius_ = contact_.majorRadius;
  double force_ = contact_.force;
  double maximumPossibleForce_ = contact_.maximumPossibleForce;
  TouchPhase phase_ = TouchPhase::Began;
  double timestamp_ = 0;
  long tapCount_ = 1;
  std::weak_ptr<View> view_;
  std::weak_ptr<Window> window_;
  Point location_, previousLocation_;  // window coordinates
  std::vector<std::weak_ptr<GestureRecognizer>> recognizers_;
};

using TouchRef = std::shared_ptr<Touch>;
using TouchSet = std::vector<TouchRef>;

class TVX_EXPORT Event : public Object {
 public:
  enum class Type { Touches = 0 };
  Type type() const { return Type::Touches; }
  double timestamp() const { return timestamp_; }
  const TouchSet& allTouches() const { return touches_; }

 private:
  friend class TouchDispatcher;
  double timestamp_ = 0;
  TouchSet touches_;
};

}  // namespace tvx
