// A rectangle of the user interface: geometry (frame, bounds, centre, transform), appearance,
// the view hierarchy (a superview holds its subviews strongly, a subview its superview weakly),
// layout with constraints, hit testing, coordinate conversion, safe-area insets, touches and
// gesture recognisers. Views are made with create() (subclasses with their own create over
// adoptMainThreadObject) and used on the main thread only; their callbacks run there, and they
// are destroyed there wherever their last reference drops.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/Color.h"
#include "platform/uikit/Geometry.h"
#include "platform/uikit/LayoutConstraint.h"
#include "platform/uikit/Touch.h"

namespace tvx {

class Window;
class GestureRecognizer;
class ViewController;

enum class UserInterfaceStyle : long { Unspecified = 0, Light = 1, Dark = 2 };

// The value of an intrinsic size component that the view does not define.
constexpr double kViewNoIntrinsicMetric = -1;

// How a view that translates its autoresizing mask follows a change of its superview's bounds
// size: the flexible parts of each axis share the change in proportion to their sizes.
enum ViewAutoresizing : unsigned long {
  ViewAutoresizingNone = 0,
  ViewAutoresizingFlexibleLeftMargin = 1 << 0,
  ViewAutoresizingFlexibleWidth = 1 << 1,
  ViewAutoresizingFlexibleRightMargin = 1 << 2,
  ViewAutoresizingFlexibleTopMargin = 1 << 3,
  ViewAutoresizingFlexibleHeight = 1 << 4,
  ViewAutoresizingFlexibleBottomMargin = 1 << 5,
};

class TVX_EXPORT View : public LayoutItem {
 public:
  static std::shared_ptr<View> create(const Rect& frame = Rect());
  ~View() override;

  // Geometry. The frame is in the superview's coordinates and derives from centre, bounds size
  // and transform; setting it (with an identity transform) sets the centre and bounds size.
  Rect frame() const;
  virtual void setFrame(const Rect& frame);
  Rect bounds() const { return bounds_; }
  virtual void setBounds(const Rect& bounds);
  Point center() const { return center_; }
  void setCenter(Point center);
  AffineTransform transform() const { return transform_; }
  void setTransform(const AffineTransform& transform);

  // Appearance.
  bool isHidden() const { return hidden_; }
  virtual void setHidden(bool hidden);
  double alpha() const { return alpha_; }
  void setAlpha(double alpha);
  bool clipsToBounds() const { return clipsToBounds_; }
  void setClipsToBounds(bool clips) { clipsToBounds_ = clips; }
  std::optional<Color> backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(std::optional<Color> color) { backgroundColor_ = color; }
  bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
  void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
  long tag() const { return tag_; }
  void setTag(long tag) { tag_ = tag; }
  const std::string& accessibilityLabel() const { return accessibilityLabel_; }
  void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }
  const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
  void setAccessibilityIdentifier(std::string identifier) { accessibilityIdentifier_ = std::move(identifier); }

  // The user-interface style of the view's traits: the nearest override up the hierarchy, else
  // the window's system style (light unless a test changes it); unspecified outside a window.
  UserInterfaceStyle userInterfaceStyle() const;
  UserInterfaceStyle overrideUserInterfaceStyle() const { return overrideStyle_; }
  void setOverrideUserInterfaceStyle(UserInterfaceStyle style) { overrideStyle_ = style; }

  // Hierarchy. Subviews are ordered back to front.
  std::shared_ptr<View> superview() const { return superview_.lock(); }
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  // The window at the top of the superview chain, or empty.
  std::shared_ptr<Window> window() const;
  void addSubview(const std::shared_ptr<View>& view);
  void insertSubviewAtIndex(const std::shared_ptr<View>& view, size_t index);
  void insertSubviewAboveSubview(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
  void insertSubviewBelowSubview(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
  void bringSubviewToFront(const std::shared_ptr<View>& view);
  void sendSubviewToBack(const std::shared_ptr<View>& view);
  void removeFromSuperview();
  // True for the view itself and its descendants.
  bool isDescendantOfView(const View* view) const;
  std::shared_ptr<View> viewWithTag(long tag);

  virtual void willMoveToSuperview(const std::shared_ptr<View>& /*newSuperview*/) {}
  virtual void didMoveToSuperview() {}
  virtual void willMoveToWindow(const std::shared_ptr<Window>& /*newWindow*/) {}
  virtual void didMoveToWindow() {}
  virtual void didAddSubview(const std::shared_ptr<View>& /*subview*/) {}
  virtual void willRemoveSubview(const std::shared_ptr<View>& /*subview*/) {}

  // Layout. setNeedsLayout() marks the view; the next layout pass (scheduled on the main queue
  // for views in a window, or layoutIfNeeded()) solves the constraints that place its subviews
  // and calls layoutSubviews().
  void setNeedsLayout();
  bool needsLayout() const { return needsLayout_; }
  void layoutIfNeeded();
  virtual void layoutSubviews() {}
  // kViewNoIntrinsicMetric in a component that the view does not define.
  virtual Size intrinsicContentSize() const { return {kViewNoIntrinsicMetric, kViewNoIntrinsicMetric}; }
  void invalidateIntrinsicContentSize();
  virtual Size sizeThatFits(Size size) const;
  void sizeToFit();
  bool translatesAutoresizingMaskIntoConstraints() const { return translatesAutoresizingMask_; }
  void setTranslatesAutoresizingMaskIntoConstraints(bool translates);
  unsigned long autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(unsigned long mask) { autoresizingMask_ = mask; }

  // Constraints installed on this view (active ones whose nearest common ancestor it is).
  const std::vector<std::shared_ptr<LayoutConstraint>>& constraints() const { return constraints_; }
  void addConstraint(const std::shared_ptr<LayoutConstraint>& constraint);
  void addConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
  void removeConstraint(const std::shared_ptr<LayoutConstraint>& constraint);
  void removeConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);

  // Safe area: the part of the view that the window's safe area does not cover, as insets.
  virtual EdgeInsets safeAreaInsets() const;
  std::shared_ptr<LayoutGuide> safeAreaLayoutGuide();
  // Called on every view of a window when the window's safe-area insets change.
  virtual void safeAreaInsetsDidChange() {}

  // Hit testing: the deepest visible, interaction-enabled descendant containing the point (in
  // this view's coordinates), front to back; empty when none.
  virtual std::shared_ptr<View> hitTest(Point point, const Event* event);
  virtual bool pointInside(Point point, const Event* event) const;

  // Coordinate conversion; an empty view means this view's window (or the top of its chain).
  Point convertPointToView(Point point, const std::shared_ptr<View>& view) const;
  Point convertPointFromView(Point point, const std::shared_ptr<View>& view) const;
  Rect convertRectToView(const Rect& rect, const std::shared_ptr<View>& view) const;
  Rect convertRectFromView(const Rect& rect, const std::shared_ptr<View>& view) const;

  // Touches that reach the view as the hit-test result.
  virtual void touchesBegan(const TouchSet& /*touches*/, const Event* /*event*/) {}
  virtual void touchesMoved(const TouchSet& /*touches*/, const Event* /*event*/) {}
  virtual void touchesEnded(const TouchSet& /*touches*/, const Event* /*event*/) {}
  virtual void touchesCancelled(const TouchSet& /*touches*/, const Event* /*event*/) {}

  // Asked before a recogniser of an ancestor begins with a touch that hit this view.
  virtual bool gestureRecognizerShouldBegin(GestureRecognizer& /*recognizer*/) { return true; }

  // Gesture recognisers attached to the view (held strongly; each holds the view weakly).
  void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
  void removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
  const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return gestureRecognizers_; }

  // A view that stands for this one's current picture, of its bounds' size, or empty when
  // none can be made.
  virtual std::shared_ptr<View> snapshotViewAfterScreenUpdates(bool afterUpdates);

  // The view controller whose view this is, if any (held weakly).
  std::shared_ptr<ViewController> viewControllerForView() const { return viewController_.lock(); }

  // Animations: the block's changes apply at once; the completion runs on the main loop after
  // `duration` (platform clock) with finished = true.
  static void animateWithDuration(double duration, const std::function<void()>& animations,
                                  std::function<void(bool)> completion = nullptr);
  static void animateWithDurationDelay(double duration, double delay, const std::function<void()>& animations,
                                       std::function<void(bool)> completion = nullptr);
  // Whether the system currently allows view animations (true unless the host turned them off).
  static bool areAnimationsEnabled();
  static void setAnimationsEnabled(bool enabled);

  // LayoutItem.
  std::shared_ptr<View> layoutOwnerView() const override { return superview(); }
  Rect layoutFrameInView(const View& view) const override;

  std::string description() const override;

  // This view as a shared pointer (REQUIRES: held by one).
  std::shared_ptr<View> sharedView() const {
    return std::const_pointer_cast<View>(std::static_pointer_cast<const View>(shared_from_this()));
  }

 protected:
  // Converts a point from this view's bounds to its superview's coordinates, and back.
  Point pointToSuperview(Point p) const;
  Point pointFromSuperview(Point p) const;
  // For window subclasses: the window in which this view's hierarchy is, without the walk.
  virtual bool isWindowView() const { return false; }
  // Runs the layout pass of this view now (constraints, then layoutSubviews()).
  void performLayout();
  void notifySafeAreaInsetsDidChange();

 protected:
  // Subclasses only: a view is shared from birth (create()).
  explicit View(const Rect& frame = Rect());

 private:
  friend class ViewController;
  friend class Window;
  friend class LayoutConstraint;
  friend class LayoutSolver;

  void insertSubviewAt(const std::shared_ptr<View>& view, size_t index);
  void moveToWindowRecursively(const std::shared_ptr<Window>& newWindow, bool will);
  // Affine map from this view's bounds coordinates to those of its top-most ancestor, and the
  // ancestor itself.
  AffineTransform transformToRoot(const View** root) const;
  // Affine map from this view's bounds coordinates into `view`'s (empty: the window).
  AffineTransform mapToView(const std::shared_ptr<View>& view) const;
  void scheduleLayoutPass();
  void boundsSizeMayHaveChanged(Size oldSize);

  Point center_;
  Rect bounds_;
  AffineTransform transform_;
  bool hidden_ = false;
  double alpha_ = 1;
  bool clipsToBounds_ = false;
  std::optional<Color> backgroundColor_;
  bool userInteractionEnabled_ = true;
  long tag_ = 0;
  std::string accessibilityLabel_, accessibilityIdentifier_;
  bool needsLayout_ = true;
  bool translatesAutoresizingMask_ = true;
  unsigned long autoresizingMask_ = ViewAutoresizingNone;
  UserInterfaceStyle overrideStyle_ = UserInterfaceStyle::Unspecified;

  std::weak_ptr<View> superview_;
  std::vector<std::shared_ptr<View>> subviews_;
  std::vector<std::shared_ptr<LayoutConstraint>> constraints_;
  // Active constraints that name this view (wherever installed), for the solver.
  std::vector<std::weak_ptr<LayoutConstraint>> constraintsNamingView_;
  std::shared_ptr<LayoutGuide> safeAreaGuide_;
  std::vector<std::shared_ptr<GestureRecognizer>> gestureRecognizers_;
  std::weak_ptr<ViewController> viewController_;
};

using ViewRef = std::shared_ptr<View>;

}  // namespace tvx
