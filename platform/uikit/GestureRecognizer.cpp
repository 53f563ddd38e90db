/*
 * Runs the recogniser state machine and settles which recogniser wins a shared touch sequence.
 * Leaving Possible for Began or Ended must pass the hit view, the delegate and the peers that have
 * already recognised; success then fails the waiting peers, cancels the view's touches if so
 * configured and fires the actions. Other changes are stored directly, and actions fire for the
 * four states from Began to Cancelled.
 */
#include "platform/uikit/GestureRecognizer.h"

#include <algorithm>

#include "platform/uikit/View.h"
#include "platform/uikit/Window.h"

namespace tvx {

GestureRecognizer::~GestureRecognizer() = default;

size_t GestureRecognizer::addAction(Action action) {
  if (!action) return 0;
  size_t id = nextAction_++;
  actions_.emplace_back(id, std::move(action));
  return id;
}

void GestureRecognizer::removeAction(size_t identifier) {
  actions_.erase(std::remove_if(actions_.begin(), actions_.end(), [&](auto& a) { return a.first == identifier; }),
                 actions_.end());
}

void GestureRecognizer::setEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  // A gesture already reported as begun gets a closing Cancelled, so its actions can clean up.
  if (!enabled && (state_ == GestureRecognizerState::Began || state_ == GestureRecognizerState::Changed)) {
    setState(GestureRecognizerState::Cancelled);
  }
}

bool GestureRecognizer::canRecognizeSimultaneouslyWith(GestureRecognizer& other) {
  if (auto d = delegate(); d && d->gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(*this, other)) {
    return true;
  }
  auto d = other.delegate();
  return d && d->gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(other, *this);
}

void GestureRecognizer::setState(GestureRecognizerState state) {
  using S = GestureRecognizerState;
  // Delegates and actions called below may release the recogniser; self keeps it alive until the
  // return.
  auto self = sharedFrom(this);
  // Changed may repeat because each move reports again; repeating another state does nothing.
  if (state == state_ && state != S::Changed) return;
  auto sequence = sequence_.lock();
  if (state_ == S::Possible && (state == S::Began || state == S::Ended)) {
    auto d = delegate();
    auto hit = sequence ? sequence->hitView.lock() : nullptr;
    bool hitViewAllows = !hit || hit == view() || hit->gestureRecognizerShouldBegin(*this);
    if (!hitViewAllows || (d && !d->gestureRecognizerShouldBegin(*this))) {
      state_ = S::Failed;
      return;
    }
    std::vector<std::shared_ptr<GestureRecognizer>> peers;
    if (sequence) {
      for (auto& w : sequence->recognizers) {
        if (auto p = w.lock(); p && p.get() != this) peers.push_back(p);
      }
    }
    for (auto& p : peers) {
      bool recognized = p->state_ == S::Began || p->state_ == S::Changed || p->state_ == S::Ended;
      if (recognized && !canRecognizeSimultaneouslyWith(*p)) {
        state_ = S::Failed;
        return;
      }
    }
    state_ = state;
    for (auto& p : peers) {
      // Written directly instead of through setState(); Failed fires no actions, so nothing is
      // lost.
      if (p->state_ == S::Possible && !canRecognizeSimultaneouslyWith(*p)) p->state_ = S::Failed;
    }
    if (cancelsTouchesInView_ && sequence && sequence->cancelViewTouches) sequence->cancelViewTouches();
  } else {
    state_ = state;
  }
  if (state_ == S::Began || state_ == S::Changed || state_ == S::Ended || state_ == S::Cancelled) fireActions();
}

void GestureRecognizer::fireActions() {
  // The copy lets an action add or remove actions during the loop.
  auto actions = actions_;
  for (auto& a : actions) a.second(*this);
}

Point GestureRecognizer::locationInView(const std::shared_ptr<View>& view) const {
  if (lastLocations_.empty()) return {};
  Point sum;
  for (const Point& p : lastLocations_) {
    sum.x += p.x;
    sum.y += p.y;
  }
  // Averages the points: (10, 20) and (30, 40) give (20, 30).
  Point inWindow{sum.x / static_cast<double>(lastLocations_.size()), sum.y / static_cast<double>(lastLocations_.size())};
  auto window = lastWindow_.lock();
  if (!view || !window) return inWindow;
  return view->convertPointFromView(inWindow, window);
}

}  // namespace tvx
