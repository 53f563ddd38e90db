/*
 * Stacks three views to show a resized ad: a square pivot view in the window, a crop view the size
 * of the available area inside it, and the ad content with its close button inside that. A caller
 * asks canPresentFromViewController, then presents; composing lays the views out from the outside
 * in, and an animation slides the pivot up. Orientation changes and the end of the slide both lead
 * to repositionContentIfNeeded, which recomputes the content frame and queues a dismissal when it
 * no longer fits. Dismissals go through TVXDismissPresenter, and relinquishing sets a flag that
 * turns later layout work into a no-op.
 */
#include "web/TVXMRAIDResizePresenter.h"

#include <algorithm>

#include "foundation/TVXDispatch.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXWindowHelpers.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/SystemNotifications.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/MainThreadObject.h"
#include "platform/uikit/Window.h"
#include "settings/TVXSettings.h"
#include "signals/TVXOSSignals.h"
#include "web/TVXFullScreenAdViewController.h"
#include "web/TVXMRAIDActionMonitor.h"
#include "web/TVXPresentation.h"

namespace {
// Built from the same side that isContentFrameValid uses, so the area tested for fit has the size
// of the button that is placed. Change both together.
constexpr tvx::Size kCloseAreaSize{TVXMRAIDResizeCloseAreaSide, TVXMRAIDResizeCloseAreaSide};

// Keeps the size and moves only the origin: a 390 by 763 size centred in an 844 by 844 rectangle
// at the origin starts at (227, 40.5).
tvx::Rect centred(tvx::Size size, const tvx::Rect& in) {
  return tvx::Rect(in.midX() - size.width / 2, in.midY() - size.height / 2, size.width, size.height);
}
}  // namespace

std::shared_ptr<TVXUnclickableView> TVXUnclickableView::create(const tvx::Rect& frame, TVXEventContextRef context) {
  TVX_CHECK_MAIN_THREAD();
  return tvx::adoptMainThreadObject(new TVXUnclickableView(frame, std::move(context)));
}

// A nil result sends the search on to the views behind, so the app under the ad still gets the
// touch. The pivot and crop views are both of this type, because a plain view in either place
// would swallow touches around the ad.
std::shared_ptr<tvx::View> TVXUnclickableView::hitTest(tvx::Point point, const tvx::Event* event) {
  auto hit = TVXView::hitTest(point, event);
  return hit.get() == this ? nullptr : hit;
}

TVXMRAIDResizePresenter::TVXMRAIDResizePresenter(tvx::ViewRef contentView,
                                                 std::shared_ptr<TVXMRAIDResizeProperties> properties,
                                                 tvx::ViewRef referenceView, TVXEventContextRef context)
    : contentView_(std::move(contentView)),
      referenceView_(std::move(referenceView)),
      context_(std::move(context)),
      resizeProperties_(std::move(properties)) {}

std::shared_ptr<TVXMRAIDResizePresenter> TVXMRAIDResizePresenter::create(
    const tvx::ViewRef& contentView, const std::shared_ptr<TVXMRAIDResizeProperties>& properties,
    const tvx::ViewRef& referenceView, TVXEventContextRef context) {
  TVX_CHECK_MAIN_THREAD();
  auto presenter = tvx::adoptMainThreadObject(new TVXMRAIDResizePresenter(contentView, properties, referenceView, context));
  presenter->closeButton_ = TVXCloseButton::create(presenter->context_);
  presenter->closeButton_->setEnabledOnCustomClose(true);
  // The presenter owns the button and the button owns this action, so a strong capture would form
  // a cycle and neither would be freed.
  std::weak_ptr<TVXMRAIDResizePresenter> weak = presenter;
  presenter->closeButton_->addAction(tvx::kControlEventTouchUpInside, [weak](tvx::Control&) {
    if (auto self = weak.lock()) self->closeButtonPressed();
  });
  // The pivot is a square on the longer screen side, so the same bounds cover the screen in
  // portrait and landscape. A 390 by 844 screen gives 844 by 844, and a rotation needs no new
  // pivot size.
  double side = std::max(TVXStandardizedMainScreenPortraitBounds().size.width, TVXStandardizedMainScreenPortraitBounds().size.height);
  auto pivot = TVXUnclickableView::create(tvx::Rect(0, 0, side, side), presenter->context_);
  pivot->setBackgroundColor(tvx::Color::clear());
  presenter->pivotView_ = pivot;
  presenter->cropView_ = TVXUnclickableView::create(tvx::Rect(), presenter->context_);
  presenter->pivotView_->addSubview(presenter->cropView_);
  return presenter;
}

TVXMRAIDResizePresenter::~TVXMRAIDResizePresenter() = default;

bool TVXMRAIDResizePresenter::canPresentFromViewController(const tvx::ViewControllerRef& controller, tvx::ErrorRef* error) {
  TVX_CHECK_MAIN_THREAD();
  auto window = controller ? controller->view()->window() : nullptr;
  const auto& p = *resizeProperties_;
  tvx::Rect content(p.offset(), p.size());
  // The window's frame is converted into the reference view's coordinates, because the requested
  // offset is relative to that view. With no window or no reference view the bounds stay empty and
  // the request is refused.
  tvx::Rect bounds = window && referenceView_ ? referenceView_->convertRectFromView(window->frame(), nullptr) : tvx::Rect();
  const long position = static_cast<long>(p.customClosePosition());
  if (TVXMRAIDResizeProperties::isContentFrameValid(content, bounds, p.allowOffscreen(), position)) return true;
  // Shifting keeps the size, so this second test fails only for an ad wider or taller than the
  // window. With offscreen allowed contentFrame does not shift, so a shifted fit must not count
  // here either.
  if (!p.allowOffscreen() &&
      TVXMRAIDResizeProperties::isContentFrameValid(TVXMRAIDResizeProperties::shiftedIntoBounds(content, bounds), bounds,
                                                    false, position)) {
    return true;
  }
  if (error) {
    *error = TVXErrorWithPresentationCodeAndDescription(
        16, tvx::formatString("Ad too large for window. Ad size: %@, window size %@.", tvx::toString(p.size()),
                              tvx::toString(bounds.size)));
  }
  return false;
}

void TVXMRAIDResizePresenter::presentFromViewController(const tvx::ViewControllerRef& controller,
                                                        std::function<void()> completion) {
  TVX_CHECK_MAIN_THREAD();
  auto window = controller ? controller->view()->window() : nullptr;
  if (!window) {
    TVXPostErrorEvent(nullptr, "Cannot present resized view from a view controller with no window. View controller: %@",
                      controller ? controller->description() : std::string("(null)"));
    std::weak_ptr<TVXMRAIDResizePresenter> weak = self();
    // The completion runs before the dismissal is even queued, so the caller sees the presentation
    // finish first and the dismissal second. The weak pointer lets the presenter go away in
    // between.
    TVXDispatchAsyncSafeMainQueue([weak, completion = std::move(completion)] {
      if (completion) completion();
      TVXDispatchAsyncSafeMainQueue([weak] {
        if (auto presenter = weak.lock()) TVXDismissPresenter(presenter);
      });
    });
    return;
  }
  window->addSubview(pivotView_);
  std::weak_ptr<TVXMRAIDResizePresenter> weak = self();
  // Registered after addSubview, so the pivot's own move into the window is not taken for a reason
  // to dismiss. A later move, such as the window dropping the view, is.
  observers_->addObserverForName(TVXMainThreadNotificationAdViewDidMoveToWindow, pivotView_, nullptr,
                                 [weak](const tvx::Notification&) {
                                   if (auto presenter = weak.lock()) TVXDismissPresenter(presenter);
                                 });
  // The pivot must already be in the window here, since composing and animating both read the
  // available area from pivotView_->window().
  composeTransparentInterstitialViewsForPresentation();
  animateTransparentInterstitialPresentationWithCompletionHandler(std::move(completion));
}

// The result is in the pivot's coordinates. Because the pivot is itself centred on the available
// area, a crop view centred in the pivot lands exactly on that area.
tvx::Rect TVXMRAIDResizePresenter::cropViewFrame() const {
  tvx::Rect area = TVXMRAIDAvailableArea(pivotView_->window());
  return centred(area.size, pivotView_->bounds());
}

tvx::Rect TVXMRAIDResizePresenter::contentFrame() const {
  const auto& p = *resizeProperties_;
  // Converts from the reference view through the current view positions, so the crop view must
  // have its final frame before this is called.
  tvx::Rect frame = cropView_->convertRectFromView(tvx::Rect(p.offset(), p.size()), referenceView_);
  if (!p.allowOffscreen()) frame = TVXMRAIDResizeProperties::shiftedIntoBounds(frame, cropView_->bounds());
  return frame;
}

void TVXMRAIDResizePresenter::placeCloseButton() {
  long position = static_cast<long>(resizeProperties_->customClosePosition());
  // Positions the button within the content view's bounds, so it has to run after the content
  // frame is set; the mask then keeps it at its corner or edge if the content is resized.
  closeButton_->setFrame(TVXCloseButtonRectForPosition(position, contentView_->bounds(), kCloseAreaSize));
  closeButton_->setAutoresizingMask(TVXAutoresizingMaskForClosePosition(position));
}

void TVXMRAIDResizePresenter::composeTransparentInterstitialViewsForPresentation() {
  tvx::Rect area = TVXMRAIDAvailableArea(pivotView_->window());
  // Only the centre moves and the square size is kept. For an area of 390 by 763 starting at y 47,
  // an 844 square gets the origin (-227, 6.5), and the crop view then falls at (0, 47) in the
  // window.
  pivotView_->setFrame(centred(pivotView_->frame().size, area));
  auto orientation = TVXApplicationInterfaceOrientation(pivotView_);
  // The order matters: the crop frame is computed from the pivot's bounds, the content frame from
  // the crop view's position, and the button from the content's bounds.
  cropView_->setFrame(cropViewFrame());
  contentView_->setFrame(contentFrame());
  // No autoresizing, so a change of the crop view's size leaves the content alone until
  // repositionContentIfNeeded computes a new frame.
  contentView_->setAutoresizingMask(0);
  cropView_->addSubview(contentView_);
  placeCloseButton();
  contentView_->addSubview(closeButton_);
  pivotView_->setTransform(tvx::AffineTransform::identity());
  didChangeToOrientation(orientation);
  std::weak_ptr<TVXMRAIDResizePresenter> weak = self();
  observers_->addObserverForName(tvx::kApplicationDidChangeStatusBarOrientationNotification,
                                 TVXObserverCollection::allObjects(), tvx::OperationQueue::mainQueue(),
                                 [weak](const tvx::Notification&) {
                                   if (auto presenter = weak.lock()) presenter->handleOrientationChangeEvent();
                                 });
}

void TVXMRAIDResizePresenter::animateTransparentInterstitialPresentationWithCompletionHandler(
    std::function<void()> completion) {
  double height = TVXMRAIDAvailableArea(pivotView_->window()).size.height;
  tvx::Point centre = pivotView_->center();
  // Starts the pivot one available height below its place and animates it back to the saved
  // centre. With a height of 763 and a centre at y 428.5 it starts at y 1191.5.
  pivotView_->setCenter({centre.x, centre.y + height});
  double duration = TVXSettings::sharedInstance()->doubleForKey(TVXSettingsKeyMRAIDResizeOverlayAnimationDuration);
  std::weak_ptr<TVXMRAIDResizePresenter> weak = self();
  std::weak_ptr<tvx::View> pivot = pivotView_;
  tvx::View::animateWithDuration(
      duration,
      [pivot, centre] {
        if (auto view = pivot.lock()) view->setCenter(centre);
      },
      [weak, completion = std::move(completion)](bool) {
        // The completion comes first because repositioning may queue a dismissal, and it is called
        // even if the presenter is gone. The second layout picks up properties or a reference view
        // that changed during the slide.
        if (completion) completion();
        if (auto presenter = weak.lock()) presenter->repositionContentIfNeeded();
      });
}

void TVXMRAIDResizePresenter::repositionContentIfNeeded() {
  TVX_CHECK_MAIN_THREAD();
  if (relinquishCalled_) return;
  tvx::Rect frame = contentFrame();
  contentView_->setFrame(frame);
  placeCloseButton();
  // Without offscreen the frame has already been shifted inside, so this fails only when the ad is
  // larger than the crop view. With offscreen it fails when the close area falls outside.
  if (!TVXMRAIDResizeProperties::isContentFrameValid(frame, cropView_->bounds(), resizeProperties_->allowOffscreen(),
                                                     static_cast<long>(resizeProperties_->customClosePosition()))) {
    // Set before the dismissal is queued, so code run by the dismissal can already read the
    // reason.
    willDismissAfterOrientationChange_ = true;
    dismissSoon();
  }
}

void TVXMRAIDResizePresenter::dismissSoon() {
  std::weak_ptr<TVXMRAIDResizePresenter> weak = self();
  // Queued instead of run inline, so the caller finishes first: after a rotation,
  // didChangeToOrientation is still posted before the presenter is dismissed.
  tvx::OperationQueue::mainQueue()->addOperation([weak] {
    if (auto presenter = weak.lock()) TVXDismissPresenter(presenter);
  });
}

void TVXMRAIDResizePresenter::handleOrientationChangeEvent() {
  TVX_CHECK_MAIN_THREAD();
  if (relinquishCalled_) return;
  // The target geometry is read once, before the animation, and captured by value, so both
  // animated views head for the same area.
  tvx::Rect area = TVXMRAIDAvailableArea(pivotView_->window());
  auto orientation = TVXApplicationInterfaceOrientation(pivotView_);
  tvx::Rect crop = cropViewFrame();
  double duration = TVXSettings::sharedInstance()->doubleForKey(TVXSettingsKeyMRAIDResizeOrientationChangeAnimationDuration);
  std::weak_ptr<TVXMRAIDResizePresenter> weak = self();
  tvx::View::animateWithDuration(
      duration,
      [weak, crop, area] {
        auto presenter = weak.lock();
        if (!presenter) return;
        presenter->cropView_->setFrame(crop);
        presenter->pivotView_->setCenter({area.midX(), area.midY()});
        presenter->pivotView_->setTransform(tvx::AffineTransform::identity());
      },
      [weak, orientation](bool) {
        auto presenter = weak.lock();
        if (!presenter) return;
        // Waits for the end of the animation because the content frame is converted through the
        // crop view, which has its new frame by then. Relinquishing in the meantime makes this
        // call return at once.
        presenter->repositionContentIfNeeded();
        presenter->didChangeToOrientation(orientation);
      });
}

void TVXMRAIDResizePresenter::didChangeToOrientation(tvx::InterfaceOrientation orientation) {
  TVXNotificationCenter::sharedInstance()->postNotificationName(
      TVXNotificationPresenterOrientationDidChange, self(),
      tvx::Value::dictionary({{"orientation", tvx::Value(static_cast<int64_t>(orientation))}}));
}

void TVXMRAIDResizePresenter::relinquishScreenWithCompletion(std::function<void()> completion) {
  TVX_CHECK_MAIN_THREAD();
  // Set first, so animation completions still in flight skip their layout and do not queue another
  // dismissal.
  relinquishCalled_ = true;
  // The pivot view now leaves on purpose: its window moves are no reason to dismiss any more.
  observers_ = std::make_shared<TVXObserverCollection>();
  // The views are held by the completion, so they leave the window even when the presenter is
  // released first.
  tvx::ViewRef pivot = pivotView_;
  tvx::ViewRef button = closeButton_;
  tvx::View::animateWithDuration(
      0.2, [pivot] { pivot->setAlpha(0); },
      [pivot, button, completion = std::move(completion)](bool) {
        pivot->removeFromSuperview();
        // The button sits in the content view, which was handed in from outside and can outlive
        // the presenter, so removing the pivot alone would leave the button on the ad.
        button->removeFromSuperview();
        if (completion) completion();
      });
}

std::shared_ptr<tvx::WindowScene> TVXMRAIDResizePresenter::windowScene() {
  auto window = pivotView_->window();
  return window ? window->windowScene() : nullptr;
}

void TVXMRAIDResizePresenter::addMonitor(const tvx::ObjectRef& monitor) {
  // Only held, never called: the list keeps the monitors alive for as long as the presenter lives.
  // Null is ignored.
  if (monitor) monitors_.push_back(monitor);
}

void TVXMRAIDResizePresenter::closeButtonPressed() { TVXDismissPresenter(self()); }
