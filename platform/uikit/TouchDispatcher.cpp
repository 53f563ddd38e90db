/*
 * Runs one touch from start to finish. begin() picks the window and view, collects the recognisers
 * and delivers the first phase; move() and end() then go through update(), which refreshes the
 * touch before deliver() passes it on. Recognisers get each phase before the view does, so that
 * one of them can cancel the view's touches first. end() and cancel() both close with finish(),
 * after which further calls do nothing.
 */
#include "platform/uikit/TouchDispatcher.h"

#include <algorithm>

#include "platform/foundation/Clock.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Window.h"

namespace tvx {

Point Touch::locationInView(const std::shared_ptr<View>& view) const {
  auto win = window();
  // location_ is already in window coordinates, so it is returned as it is when there is no view
  // to convert to or the window is gone.
  if (!view || !win) return location_;
  return view->convertPointFromView(location_, win);
}

Point Touch::previousLocationInView(const std::shared_ptr<View>& view) const {
  auto win = window();
  if (!view || !win) return previousLocation_;
  return view->convertPointFromView(previousLocation_, win);
}

std::vector<std::shared_ptr<GestureRecognizer>> Touch::gestureRecognizers() const {
  std::vector<std::shared_ptr<GestureRecognizer>> out;
  for (auto& w : recognizers_) {
    if (auto r = w.lock()) out.push_back(r);
  }
  return out;
}

namespace {
// The visible windows front to back: higher levels first, later shown first within a level.
std::vector<std::shared_ptr<Window>> windowsFrontToBack() {
  auto windows = Application::sharedApplication()->windows();
  // Reversing first lets the stable sort keep later windows ahead within a level: A at level 1
  // followed by B and C at level 0 becomes C, B, A and then A, C, B.
  std::reverse(windows.begin(), windows.end());
  std::stable_sort(windows.begin(), windows.end(),
                   [](const auto& a, const auto& b) { return a->windowLevel() > b->windowLevel(); });
  return windows;
}

Point windowPoint(const std::shared_ptr<Window>& window, Point screenPoint) {
  return window->convertPointFromScreen(screenPoint);
}
}  // namespace

std::unique_ptr<TouchDispatcher> TouchDispatcher::begin(Point screenPoint) {
  for (auto& window : windowsFrontToBack()) {
    if (window->isHidden()) continue;
    Point p = windowPoint(window, screenPoint);
    auto event = std::make_shared<Event>();
    auto hit = window->hitTest(p, event.get());
    // A window that declines the point lets the next one behind it try.
    if (!hit) continue;
    std::unique_ptr<TouchDispatcher> d(new TouchDispatcher());
    d->window_ = window;
    d->view_ = hit;
    d->event_ = event;
    d->touch_ = std::make_shared<Touch>();
    d->touch_->view_ = hit;
    d->touch_->window_ = window;
    d->touch_->location_ = d->touch_->previousLocation_ = p;
    d->touch_->timestamp_ = Clock::shared().secondsSinceBoot();
    d->touch_->phase_ = TouchPhase::Began;
    event->timestamp_ = d->touch_->timestamp_;
    event->touches_ = {d->touch_};

    d->sequence_ = std::make_shared<GestureRecognizer::Sequence>();
    d->sequence_->hitView = hit;
    // Climbing from the hit view puts its own recognisers ahead of those of its ancestors, and
    // deliver() keeps that order.
    for (auto v = hit; v; v = v->superview()) {
      for (auto& r : v->gestureRecognizers()) {
        if (!r->isEnabled() || r->state() == GestureRecognizerState::Failed) continue;
        if (auto delegate = r->delegate(); delegate && !delegate->gestureRecognizerShouldReceiveTouch(*r, *d->touch_)) {
          continue;
        }
        d->recognizers_.push_back(r);
        d->sequence_->recognizers.push_back(r);
        d->touch_->recognizers_.push_back(r);
      }
    }
    TouchDispatcher* raw = d.get();
    // The callback holds a plain pointer to the dispatcher, while recognisers share the sequence
    // and could keep it longer. finish() therefore clears the callback. The flags make a repeated
    // call harmless, so the view is told of the cancellation once.
    d->sequence_->cancelViewTouches = [raw] {
      if (raw->viewCancelled_ || raw->finished_) return;
      raw->viewCancelled_ = true;
      raw->view_->touchesCancelled({raw->touch_}, raw->event_.get());
    };
    // Recognisers need their sequence, touches and locations in place before the first delivery,
    // because a handler may already change state there.
    for (auto& r : d->recognizers_) {
      r->sequence_ = d->sequence_;
      r->activeTouches_ = {d->touch_};
      r->lastLocations_ = {p};
      r->lastWindow_ = window;
    }
    d->deliver(TouchPhase::Began);
    return d;
  }
  return nullptr;
}

TouchDispatcher::~TouchDispatcher() {
  // A dispatcher dropped in mid-touch still sends a cancellation, so recognisers and the view do
  // not stay in a half-finished touch.
  if (!finished_) cancel();
}

void TouchDispatcher::move(Point screenPoint) { update(screenPoint, TouchPhase::Moved); }

void TouchDispatcher::end(Point screenPoint) {
  update(screenPoint, TouchPhase::Ended);
  finish();
}

void TouchDispatcher::cancel() {
  if (finished_) return;
  touch_->phase_ = TouchPhase::Cancelled;
  touch_->timestamp_ = Clock::shared().secondsSinceBoot();
  deliver(TouchPhase::Cancelled);
  finish();
}

void TouchDispatcher::update(Point screenPoint, TouchPhase phase) {
  if (finished_) return;
  Point p = windowPoint(window_, screenPoint);
  // The old location has to be saved before the new one overwrites it.
  touch_->previousLocation_ = touch_->location_;
  touch_->location_ = p;
  touch_->phase_ = phase;
  touch_->timestamp_ = Clock::shared().secondsSinceBoot();
  event_->timestamp_ = touch_->timestamp_;
  for (auto& r : recognizers_) r->lastLocations_ = {p};
  deliver(phase);
}

void TouchDispatcher::deliver(TouchPhase phase) {
  TouchSet touches{touch_};
  const Event* event = event_.get();
  // Walks a copy so that handlers cannot disturb the loop. The state is read just before each
  // delivery, so a recogniser that an earlier handler caused to fail is skipped.
  for (auto& r : std::vector<GestureRecognizerRef>(recognizers_)) {
    auto s = r->state();
    if (s == GestureRecognizerState::Failed || s == GestureRecognizerState::Ended ||
        s == GestureRecognizerState::Cancelled || !r->isEnabled()) {
      continue;
    }
    switch (phase) {
      case TouchPhase::Began: r->touchesBegan(touches, event); break;
      case TouchPhase::Moved: case TouchPhase::Stationary: r->touchesMoved(touches, event); break;
      case TouchPhase::Ended: r->touchesEnded(touches, event); break;
      case TouchPhase::Cancelled: r->touchesCancelled(touches, event); break;
    }
  }
  // Checked after the recognisers have run, since one of them may have cancelled the view's
  // touches during this same phase.
  if (viewCancelled_) return;
  switch (phase) {
    case TouchPhase::Began: view_->touchesBegan(touches, event); break;
    case TouchPhase::Moved: case TouchPhase::Stationary: view_->touchesMoved(touches, event); break;
    case TouchPhase::Ended: view_->touchesEnded(touches, event); break;
    case TouchPhase::Cancelled: view_->touchesCancelled(touches, event); break;
  }
}

void TouchDispatcher::finish() {
  if (finished_) return;
  finished_ = true;
  for (auto& r : recognizers_) {
    r->activeTouches_.clear();
    r->sequence_.reset();
    auto s = r->state();
    // A recogniser that is still Possible keeps its progress, such as the first tap of a double
    // tap. The others return to Possible and are reset for the next touch.
    if (s != GestureRecognizerState::Possible) {
      r->state_ = GestureRecognizerState::Possible;
      r->reset();
    }
  }
  sequence_->cancelViewTouches = nullptr;
}

}  // namespace tvx
