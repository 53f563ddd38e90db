// Gesture recognisers: attached to a view, they receive the touches that begin in that view or
// its descendants, move through the platform's states and call their actions when they begin,
// change, end or are cancelled. A recogniser that begins or ends makes the other recognisers of
// the same touches fail unless one of the two delegates allows simultaneous recognition.
// Subclasses override the touch methods and call setState(). Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/uikit/Geometry.h"
#include "platform/uikit/Touch.h"

namespace tvx {

class GestureRecognizer;
class View;

enum class GestureRecognizerState : long {
  Possible = 0,
  Began = 1,
  Changed = 2,
  Ended = 3,  // also "recognized" for discrete gestures
  Cancelled = 4,
  Failed = 5,
};

// The delegate's answers default to the platform's: receive every touch, begin, and recognise
// alone.
class GestureRecognizerDelegate {
 public:
  virtual ~GestureRecognizerDelegate() = default;
  virtual bool gestureRecognizerShouldReceiveTouch(GestureRecognizer& /*recognizer*/, const Touch& /*touch*/) {
    return true;
  }
  virtual bool gestureRecognizerShouldBegin(GestureRecognizer& /*recognizer*/) { return true; }
  virtual bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(GestureRecognizer& /*recognizer*/,
                                                                                    GestureRecognizer& /*other*/) {
    return false;
  }
};

class GestureRecognizer : public Object {
 public:
  using Action = std::function<void(GestureRecognizer&)>;

  ~GestureRecognizer() override;

  // The platform's target-action pair as a callable; returns an identifier for removeAction().
  size_t addAction(Action action);
  void removeAction(size_t identifier);

  GestureRecognizerState state() const { return state_; }
  // For subclasses and the touch dispatcher (the platform's subclass interface).
  void setState(GestureRecognizerState state);

  std::shared_ptr<View> view() const { return view_.lock(); }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
  void setCancelsTouchesInView(bool cancels) { cancelsTouchesInView_ = cancels; }
  std::shared_ptr<GestureRecognizerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<GestureRecognizerDelegate>& delegate) { delegate_ = delegate; }
  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }

  // The centroid of the current touches (or of the last ones) in the view's coordinates; an
  // empty view means the window.
  virtual Point locationInView(const std::shared_ptr<View>& view) const;
  size_t numberOfTouches() const { return activeTouches_.size(); }

  virtual void touchesBegan(const TouchSet& /*touches*/, const Event* /*event*/) {}
  virtual void touchesMoved(const TouchSet& /*touches*/, const Event* /*event*/) {}
  virtual void touchesEnded(const TouchSet& /*touches*/, const Event* /*event*/) {}
  virtual void touchesCancelled(const TouchSet& /*touches*/, const Event* /*event*/) {}
  // Called when the recogniser returns to Possible after a gesture.
  virtual void reset() {}

  // Recognisers taking part in the same touches (set by the touch dispatcher).
  struct Sequence {
    std::vector<std::weak_ptr<GestureRecognizer>> recognizers;
    std::function<void()> cancelViewTouches;
    std::weak_ptr<View> hitView;
  };

 protected:
  // Subclasses only: a recogniser is shared from birth (each kind's create()).
  GestureRecognizer() = default;
  explicit GestureRecognizer(Action action) { addAction(std::move(action)); }
  // Last known locations of the touches, in window coordinates.
  const std::vector<Point>& touchLocations() const { return lastLocations_; }

 private:
  friend class View;
  friend class TouchDispatcher;
  void setView(const std::shared_ptr<View>& view) { view_ = view; }
  bool canRecognizeSimultaneouslyWith(GestureRecognizer& other);
  void fireActions();

  GestureRecognizerState state_ = GestureRecognizerState::Possible;
  std::weak_ptr<View> view_;
  bool enabled_ = true;
  bool cancelsTouchesInView_ = true;
  std::weak_ptr<GestureRecognizerDelegate> delegate_;
  std::string name_;
  std::vector<std::pair<size_t, Action>> actions_;
  size_t nextAction_ = 1;
  std::weak_ptr<Sequence> sequence_;
  std::vector<std::weak_ptr<Touch>> activeTouches_;
  std::vector<Point> lastLocations_;
  std::weak_ptr<Window> lastWindow_;
};

using GestureRecognizerRef = std::shared_ptr<GestureRecognizer>;

}  // namespace tvx
