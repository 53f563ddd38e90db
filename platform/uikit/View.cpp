/*
 * Implements the view tree: geometry, parent and child links, layout, hit testing, coordinate
 * conversion and gesture attachment. A view stores bounds, centre and transform, and its frame is
 * worked out from them. Parents own their children through subviews_, while superview_ is weak, so
 * code that climbs the tree locks each link. Changes of size or structure call setNeedsLayout(),
 * which keeps at most one pass pending per window; that pass later runs layoutIfNeeded() from the
 * window downwards. Conversions multiply one matrix per view up to the root, then go back down
 * through an inverse.
 */
#include "platform/uikit/View.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/ResetHooks.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/MainThreadObject.h"
#include "platform/uikit/Window.h"

namespace tvx {

std::shared_ptr<View> View::create(const Rect& frame) { return adoptMainThreadObject(new View(frame)); }

View::View(const Rect& frame) {
  Rect f = frame.standardized();
  bounds_ = Rect(0, 0, f.size.width, f.size.height);
  center_ = Point{f.midX(), f.midY()};
}

View::~View() = default;

// Geometry.

Rect View::frame() const {
  // The rectangle is built around (0, 0) so that the transform acts about the view's centre, and
  // is then moved to center_. The bounds origin plays no part: a size of 100 by 50 centred on (60,
  // 35) gives a frame at (10, 10) whatever the scroll offset.
  Rect local(-bounds_.size.width / 2, -bounds_.size.height / 2, bounds_.size.width, bounds_.size.height);
  return transform_.apply(local).offsetBy(center_.x, center_.y);
}

void View::setFrame(const Rect& frame) {
  TVX_CHECK_MAIN_THREAD();
  Rect f = frame.standardized();
  Size old = bounds_.size;
  center_ = Point{f.midX(), f.midY()};
  // With a transform set, the frame's size is not the bounds size, so only the centre moves and
  // the bounds stay as they were.
  if (transform_.isIdentity()) bounds_.size = f.size;
  boundsSizeMayHaveChanged(old);
}

void View::setBounds(const Rect& bounds) {
  TVX_CHECK_MAIN_THREAD();
  Size old = bounds_.size;
  bounds_ = bounds.standardized();
  // Compares sizes only, so a new origin, as when a ScrollView scrolls, neither resizes subviews
  // nor asks for layout.
  boundsSizeMayHaveChanged(old);
}

void View::setCenter(Point center) { center_ = center; }

void View::setTransform(const AffineTransform& transform) { transform_ = transform; }

namespace {
// One axis of an autoresizing subview: its leading margin and size after the superview's side
// went from `oldSide` to `newSide`.
void resizeAxis(double oldSide, double newSide, double& min, double& size, bool flexMin, bool flexSize, bool flexMax) {
  double maxMargin = oldSide - min - size;
  // Each flexible part takes a share of the change in proportion to its present length. With a
  // side going from 100 to 200, a margin of 10, a size of 80 and all three parts flexible, the
  // margin becomes 20 and the size 160, which leaves 20 on the far side.
  double parts[3] = {flexMin ? min : 0, flexSize ? size : 0, flexMax ? maxMargin : 0};
  int count = int(flexMin) + int(flexSize) + int(flexMax);
  if (count == 0) return;
  double total = parts[0] + parts[1] + parts[2];
  double delta = newSide - oldSide;
  auto share = [&](int i, bool flexible) {
    if (!flexible) return 0.0;
    // When the flexible parts add up to zero there is no proportion to follow, so they share
    // equally. A view that fills a side of 100 and has two flexible margins gets 25 on each side
    // when that side grows to 150.
    return total > 0 ? delta * parts[i] / total : delta / count;
  };
  min += share(0, flexMin);
  // A shrinking superview can take away more than the view has, so the size stops at zero.
  size = std::max(0.0, size + share(1, flexSize));
}
}  // namespace

void View::boundsSizeMayHaveChanged(Size oldSize) {
  if (oldSize == bounds_.size) return;
  for (auto& sub : std::vector<std::shared_ptr<View>>(subviews_)) {
    unsigned long mask = sub->autoresizingMask_;
    // Subviews placed by constraints, or without a mask, keep their frames here and are left to
    // the layout pass.
    if (!sub->translatesAutoresizingMask_ || mask == ViewAutoresizingNone) continue;
    Rect f = sub->frame();
    resizeAxis(oldSize.width, bounds_.size.width, f.origin.x, f.size.width, mask & ViewAutoresizingFlexibleLeftMargin,
               mask & ViewAutoresizingFlexibleWidth, mask & ViewAutoresizingFlexibleRightMargin);
    resizeAxis(oldSize.height, bounds_.size.height, f.origin.y, f.size.height, mask & ViewAutoresizingFlexibleTopMargin,
               mask & ViewAutoresizingFlexibleHeight, mask & ViewAutoresizingFlexibleBottomMargin);
    // setFrame() comes back into this method for the subview, so a resize travels down the tree
    // one level at a time.
    sub->setFrame(f);
  }
  setNeedsLayout();
  // The superview may place its other children according to this view's size, so it needs layout
  // as well.
  if (auto parent = superview()) parent->setNeedsLayout();
}

void View::setHidden(bool hidden) {
  TVX_CHECK_MAIN_THREAD();
  hidden_ = hidden;
}

void View::setAlpha(double alpha) { alpha_ = std::clamp(alpha, 0.0, 1.0); }

UserInterfaceStyle View::userInterfaceStyle() const {
  // The nearest override wins, starting with this view; the system style counts only when nothing
  // up to the root sets one.
  for (auto v = sharedView(); v; v = v->superview()) {
    if (v->overrideStyle_ != UserInterfaceStyle::Unspecified) return v->overrideStyle_;
  }
  auto win = window();
  return win ? win->systemUserInterfaceStyle() : UserInterfaceStyle::Unspecified;
}

// Hierarchy.

std::shared_ptr<Window> View::window() const {
  std::shared_ptr<View> top;
  // Ends with top as the highest ancestor, or null when this view is itself the root. Only the
  // root is tested for being a window, so a detached tree gives null.
  for (auto parent = superview_.lock(); parent; parent = parent->superview_.lock()) top = parent;
  if (!top) {
    if (!isWindowView()) return nullptr;
    return std::static_pointer_cast<Window>(sharedView());
  }
  return top->isWindowView() ? std::static_pointer_cast<Window>(top) : nullptr;
}

// The oversized index is clamped to the end of the list, which is the front of the stack.
void View::addSubview(const std::shared_ptr<View>& view) { insertSubviewAt(view, SIZE_MAX); }

// For a view that is already a child, the index counts positions after it has been taken out:
// moving A to 1 in A, B, C gives B, A, C.
void View::insertSubviewAtIndex(const std::shared_ptr<View>& view, size_t index) { insertSubviewAt(view, index); }

namespace {
// `index` in the list as it stands once `view` (when it is in the list) is taken out.
size_t indexWithout(const std::vector<std::shared_ptr<View>>& subviews, const std::shared_ptr<View>& view, size_t index) {
  auto own = std::find(subviews.begin(), subviews.end(), view);
  // To put A above C in A, B, C the raw index is 3. A sits before that, so the result is 2, which
  // is the end of the list once A is out.
  return own != subviews.end() && static_cast<size_t>(own - subviews.begin()) < index ? index - 1 : index;
}
}  // namespace

void View::insertSubviewAboveSubview(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling) {
  auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
  // An unknown sibling puts the view at the very front here, and at the very back in
  // insertSubviewBelowSubview().
  if (it == subviews_.end()) return addSubview(view);
  insertSubviewAt(view, indexWithout(subviews_, view, static_cast<size_t>(it - subviews_.begin()) + 1));
}

void View::insertSubviewBelowSubview(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling) {
  auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
  if (it == subviews_.end()) return insertSubviewAt(view, 0);
  insertSubviewAt(view, indexWithout(subviews_, view, static_cast<size_t>(it - subviews_.begin())));
}

void View::insertSubviewAt(const std::shared_ptr<View>& view, size_t index) {
  TVX_CHECK_MAIN_THREAD();
  // Refuses null, the view itself and its ancestors, since adopting an ancestor would close a loop
  // and the climbs to the root would never end.
  if (!view || view.get() == this || isDescendantOfView(view.get())) return;
  auto self = sharedFrom(this);
  if (view->superview() == self) {
    // Reorder only.
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    // A reorder within the same parent sends no move callbacks and asks for no layout. Erasing
    // first is what makes the index refer to the list without the view.
    subviews_.erase(it);
    subviews_.insert(subviews_.begin() + static_cast<long>(std::min(index, subviews_.size())), view);
    return;
  }
  auto newWindow = window();
  bool windowChanges = view->window() != newWindow;
  if (view->superview()) view->removeFromSuperview();
  // The "will" callbacks run before the view is linked to its new parent, so superview() does not
  // yet return that parent.
  view->willMoveToSuperview(self);
  if (windowChanges) view->moveToWindowRecursively(newWindow, true);
  subviews_.insert(subviews_.begin() + static_cast<long>(std::min(index, subviews_.size())), view);
  view->superview_ = self;
  didAddSubview(view);
  view->didMoveToSuperview();
  // didMoveToWindow() takes no window argument, so this pass has to wait until superview_ is set
  // and window() finds the new window.
  if (windowChanges) view->moveToWindowRecursively(newWindow, false);
  // Requests made while the view had no window scheduled nothing, so it asks again now that it is
  // in the tree.
  view->setNeedsLayout();
  setNeedsLayout();
}

void View::bringSubviewToFront(const std::shared_ptr<View>& view) {
  auto it = std::find(subviews_.begin(), subviews_.end(), view);
  if (it == subviews_.end()) return;
  subviews_.erase(it);
  // The last element is the frontmost, which is why hitTest() walks the list backwards.
  subviews_.push_back(view);
}

void View::sendSubviewToBack(const std::shared_ptr<View>& view) {
  auto it = std::find(subviews_.begin(), subviews_.end(), view);
  if (it == subviews_.end()) return;
  subviews_.erase(it);
  subviews_.insert(subviews_.begin(), view);
}

void View::removeFromSuperview() {
  TVX_CHECK_MAIN_THREAD();
  auto parent = superview();
  if (!parent) return;
  auto self = sharedFrom(this);  // keeps the view alive through the callbacks
  bool hadWindow = window() != nullptr;
  // The parent's hook and the "will" callbacks run while the link is intact, so they can still
  // read the old superview and window.
  parent->willRemoveSubview(self);
  willMoveToSuperview(nullptr);
  if (hadWindow) moveToWindowRecursively(nullptr, true);
  auto it = std::find(parent->subviews_.begin(), parent->subviews_.end(), self);
  if (it != parent->subviews_.end()) parent->subviews_.erase(it);
  superview_.reset();
  // Constraints that tie the view to its old hierarchy end with the move.
  for (auto& weak : std::vector<std::weak_ptr<LayoutConstraint>>(constraintsNamingView_)) {
    auto c = weak.lock();
    if (!c) continue;
    auto installed = c->installedView();
    // Constraints installed on a view outside this subtree are switched off, while those held by
    // this view or its descendants move along with it.
    if (installed && !installed->isDescendantOfView(this)) c->setActive(false);
  }
  didMoveToSuperview();
  // With superview_ cleared, window() is null for the whole subtree when these callbacks run.
  if (hadWindow) moveToWindowRecursively(nullptr, false);
  parent->setNeedsLayout();
}

// Tells a view before its subviews. Walking a copy of the list lets a callback add or remove
// subviews without breaking the loop.
void View::moveToWindowRecursively(const std::shared_ptr<Window>& newWindow, bool will) {
  if (will) {
    willMoveToWindow(newWindow);
  } else {
    didMoveToWindow();
  }
  for (auto& sub : std::vector<std::shared_ptr<View>>(subviews_)) sub->moveToWindowRecursively(newWindow, will);
}

bool View::isDescendantOfView(const View* view) const {
  if (!view) return false;
  for (const View* v = this; v;) {
    // The test comes before the climb, so a view counts as a descendant of itself.
    if (v == view) return true;
    auto parent = v->superview_.lock();
    v = parent.get();
  }
  return false;
}

std::shared_ptr<View> View::viewWithTag(long tag) {
  // Searches depth first with this view ahead of its subviews, so the first match in that order
  // wins when tags repeat.
  if (tag_ == tag) return sharedFrom(this);
  for (auto& sub : subviews_) {
    if (auto found = sub->viewWithTag(tag)) return found;
  }
  return nullptr;
}

// Layout.

void View::setNeedsLayout() {
  needsLayout_ = true;
  scheduleLayoutPass();
}

void View::scheduleLayoutPass() {
  auto win = window();
  // A view outside a window only keeps its flag, and joining a tree asks for layout again. Inside
  // a window, the shared flag merges any number of requests into one pending pass.
  if (!win || win->layoutPassScheduled_) return;
  win->layoutPassScheduled_ = true;
  // The weak pointer keeps a queued pass from holding a closed window alive.
  std::weak_ptr<Window> weak = win;
  DispatchQueue::main()->async([weak] {
    if (auto w = weak.lock()) {
      // Cleared before the layout runs, so that a request made during it can queue another pass.
      w->layoutPassScheduled_ = false;
      w->layoutIfNeeded();
    }
  });
}

void View::layoutIfNeeded() {
  TVX_CHECK_MAIN_THREAD();
  auto self = sharedFrom(this);
  if (needsLayout_) {
    // Also cleared first, so that a setNeedsLayout() call inside performLayout() is not lost.
    needsLayout_ = false;
    performLayout();
  }
  // Runs after this view's own layout, when the subviews have their new sizes. It visits them even
  // if this view needed nothing, because a flag may be set only deeper down.
  for (auto& sub : std::vector<std::shared_ptr<View>>(subviews_)) sub->layoutIfNeeded();
}

void View::invalidateIntrinsicContentSize() {
  // The superview is the one that turns a view's content size into a frame, so it gets the
  // request.
  if (auto parent = superview()) parent->setNeedsLayout();
}

Size View::sizeThatFits(Size) const { return bounds_.size; }

void View::sizeToFit() {
  Size s = sizeThatFits(bounds_.size);
  // The frame is read before the resize so that its origin stays put and the centre moves instead.
  Rect f = frame();
  setFrame(Rect(f.origin, s));
}

void View::setTranslatesAutoresizingMaskIntoConstraints(bool translates) {
  if (translates == translatesAutoresizingMask_) return;
  translatesAutoresizingMask_ = translates;
  if (auto parent = superview()) parent->setNeedsLayout();
}

void View::addConstraint(const std::shared_ptr<LayoutConstraint>& constraint) {
  if (!constraint) return;
  // An active constraint is taken off wherever it is installed before it is installed here.
  if (constraint->isActive()) constraint->setActive(false);
  constraint->installOn(sharedFrom(this));
}

void View::addConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
  for (auto& c : constraints) addConstraint(c);
}

void View::removeConstraint(const std::shared_ptr<LayoutConstraint>& constraint) {
  // A constraint installed on another view is left alone.
  if (constraint && constraint->installedView().get() == this) constraint->setActive(false);
}

void View::removeConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
  for (auto& c : constraints) removeConstraint(c);
}

Rect View::layoutFrameInView(const View& view) const {
  auto parent = superview();
  // For the direct superview the frame is already the answer, which avoids building the matrices
  // to the root.
  if (parent.get() == &view) return frame();
  return convertRectToView(bounds_, view.sharedView());
}

// Safe area.

EdgeInsets View::safeAreaInsets() const {
  auto win = window();
  if (!win) return {};
  EdgeInsets windowInsets = win->safeAreaInsets();
  Rect safe = insetRect(win->bounds(), windowInsets);
  Rect mine = convertRectToView(bounds_, win);
  EdgeInsets e;
  // Each inset is how far the unsafe edge reaches into this view, never below zero nor beyond the
  // view's size. With a window inset of 47 at the top, a view from y 20 to 120 gets 27, one that
  // starts at 60 gets 0, and one from 0 to 30 gets 30.
  e.top = std::clamp(safe.minY() - mine.minY(), 0.0, mine.height());
  e.left = std::clamp(safe.minX() - mine.minX(), 0.0, mine.width());
  e.bottom = std::clamp(mine.maxY() - safe.maxY(), 0.0, mine.height());
  e.right = std::clamp(mine.maxX() - safe.maxX(), 0.0, mine.width());
  return e;
}

std::shared_ptr<LayoutGuide> View::safeAreaLayoutGuide() {
  // Made on first use and then kept, so that later calls return the same guide.
  if (!safeAreaGuide_) safeAreaGuide_ = std::make_shared<LayoutGuide>(sharedFrom(this), LayoutGuide::Kind::SafeArea);
  return safeAreaGuide_;
}

void View::notifySafeAreaInsetsDidChange() {
  safeAreaInsetsDidChange();
  setNeedsLayout();
  for (auto& sub : std::vector<std::shared_ptr<View>>(subviews_)) sub->notifySafeAreaInsetsDidChange();
}

// Hit testing and conversion.

std::shared_ptr<View> View::hitTest(Point point, const Event* event) {
  TVX_CHECK_MAIN_THREAD();
  if (hidden_ || !userInteractionEnabled_ || alpha_ < 0.01) return nullptr;
  // Tested before the subviews, so a part of a subview that sticks out of these bounds receives no
  // touches.
  if (!pointInside(point, event)) return nullptr;
  // Goes from front to back, and the deepest hit in the frontmost matching subview wins. If none
  // matches, this view takes the touch itself.
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    auto sub = *it;
    if (auto hit = sub->hitTest(sub->pointFromSuperview(point), event)) return hit;
  }
  return sharedFrom(this);
}

bool View::pointInside(Point point, const Event*) const { return bounds_.containsPoint(point); }

namespace {
// Bounds coordinates of a view to its superview's (or, for a view without one, the screen's).
AffineTransform toSuperview(const Rect& bounds, Point center, const AffineTransform& transform) {
  // Moves the middle of the bounds to (0, 0), applies the transform there, then moves to the
  // centre. With bounds from (0, 100) of size 100 by 100 and a centre of (50, 50), the point (10,
  // 120) becomes (-40, -30) and then (10, 20), so a larger bounds origin shifts content up.
  double bx = bounds.origin.x + bounds.size.width / 2, by = bounds.origin.y + bounds.size.height / 2;
  return AffineTransform::makeTranslation(-bx, -by).concat(transform).concat(
      AffineTransform::makeTranslation(center.x, center.y));
}
}  // namespace

Point View::pointToSuperview(Point p) const { return toSuperview(bounds_, center_, transform_).apply(p); }

Point View::pointFromSuperview(Point p) const {
  return toSuperview(bounds_, center_, transform_).inverted().apply(p);
}

AffineTransform View::transformToRoot(const View** root) const {
  AffineTransform m;
  const View* v = this;
  std::shared_ptr<View> hold;
  while (true) {
    // Appends one step per level. The root's own step is included, so the result is in the space
    // around the root, where views from different windows can meet.
    m = m.concat(toSuperview(v->bounds_, v->center_, v->transform_));
    auto parent = v->superview_.lock();
    if (!parent) break;
    hold = parent;
    v = hold.get();
  }
  if (root) *root = v;
  return m;
}

AffineTransform View::mapToView(const std::shared_ptr<View>& view) const {
  // A null view stands for this view's window; target stays null when there is no window either.
  std::shared_ptr<View> target = view ? view : std::static_pointer_cast<View>(window());
  const View* root = nullptr;
  AffineTransform mine = transformToRoot(&root);
  // Without a window: the coordinates of the top of the chain.
  AffineTransform targetMap = target ? target->transformToRoot(nullptr)
                                     : toSuperview(root->bounds_, root->center_, root->transform_);
  // Goes up to the common space and back down into the target. For untransformed siblings at (10,
  // 20) and (30, 0), the point (5, 5) becomes (15, 25) and then (-15, 25).
  return mine.concat(targetMap.inverted());
}

Point View::convertPointToView(Point point, const std::shared_ptr<View>& view) const {
  return mapToView(view).apply(point);
}

Point View::convertPointFromView(Point point, const std::shared_ptr<View>& view) const {
  // Uses the inverse of this view's map, so a null view means the window here too.
  return mapToView(view).inverted().apply(point);
}

Rect View::convertRectToView(const Rect& rect, const std::shared_ptr<View>& view) const {
  // A null rectangle marks the absence of an area and has to stay recognisable, so it is not
  // transformed.
  return rect.isNull() ? rect : mapToView(view).apply(rect);
}

Rect View::convertRectFromView(const Rect& rect, const std::shared_ptr<View>& view) const {
  return rect.isNull() ? rect : mapToView(view).inverted().apply(rect);
}

// Gestures.

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
  TVX_CHECK_MAIN_THREAD();
  if (!recognizer) return;
  // A recogniser belongs to one view at a time, so it leaves its old view first; adding it again
  // to the same view changes nothing.
  if (auto old = recognizer->view()) {
    if (old.get() == this) return;
    old->removeGestureRecognizer(recognizer);
  }
  gestureRecognizers_.push_back(recognizer);
  recognizer->setView(sharedFrom(this));
}

void View::removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
  auto it = std::find(gestureRecognizers_.begin(), gestureRecognizers_.end(), recognizer);
  if (it == gestureRecognizers_.end()) return;
  gestureRecognizers_.erase(it);
  recognizer->setView(nullptr);
}

std::shared_ptr<View> View::snapshotViewAfterScreenUpdates(bool) {
  TVX_CHECK_MAIN_THREAD();
  return View::create(Rect(Point{}, bounds_.size));
}

// Animations.

namespace {
std::atomic<bool> gAnimationsEnabled{true};
const bool kAnimationsResetRegistered = registerResetHook("uikit.animations_enabled", [] { gAnimationsEnabled = true; });
}  // namespace

bool View::areAnimationsEnabled() {
  (void)kAnimationsResetRegistered;
  return gAnimationsEnabled;
}
void View::setAnimationsEnabled(bool enabled) { gAnimationsEnabled = enabled; }

void View::animateWithDuration(double duration, const std::function<void()>& animations,
                               std::function<void(bool)> completion) {
  animateWithDurationDelay(duration, 0, animations, std::move(completion));
}

void View::animateWithDurationDelay(double duration, double delay, const std::function<void()>& animations,
                                    std::function<void(bool)> completion) {
  // The changes take effect at once, before this method returns; the duration and delay only set
  // when completion runs.
  if (animations) animations();
  if (!completion) return;
  // Negative values count as zero: a duration of 0.25 with a delay of 0.1 gives 0.35 s, and with a
  // delay of -1 it gives 0.25 s.
  double total = std::max(0.0, duration) + std::max(0.0, delay);
  // An infinite time would mean a completion that never comes, so it is treated as no wait.
  if (!std::isfinite(total)) total = 0;
  auto run = [completion = std::move(completion)] { completion(true); };
  if (total == 0) {
    // Even without a wait the completion goes through the main queue, so it does not run inside
    // the caller's own call.
    DispatchQueue::main()->async(run);
  } else {
    DispatchQueue::main()->afterSeconds(total, run);
  }
}

std::string View::description() const {
  return "<View frame = " + toString(frame()) + (hidden_ ? " hidden" : "") + ">";
}

}  // namespace tvx
