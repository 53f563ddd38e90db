// The presenter of a resized MRAID ad: it lifts the creative's web ad view out of its banner
// and shows it over the app at the requested offset and size (relative to the banner's reference
// view), inside a crop view of the window's available area, with a 50 by 50 close area; the
// rest of the screen stays usable. TVXUnclickableView lets touches on its empty area through.
// Main thread only; its notifications are posted there.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "foundation/TVXAdContent.h"
#include "foundation/TVXObserverCollection.h"
#include "foundation/TVXPresenting.h"
#include "foundation/TVXView.h"
#include "platform/uikit/InterfaceOrientation.h"
#include "web/TVXCloseButton.h"
#include "web/TVXMRAIDResizeProperties.h"

// A view that takes no touches itself; its subviews still do.
class TVXUnclickableView : public TVXView {
 public:
  static std::shared_ptr<TVXUnclickableView> create(const tvx::Rect& frame, TVXEventContextRef context);
  std::shared_ptr<tvx::View> hitTest(tvx::Point point, const tvx::Event* event) override;

 private:
  using TVXView::TVXView;
};

class TVXMRAIDResizePresenter : public tvx::Object, public TVXPresenting, public TVXMonitorOwner {
 public:
  static std::shared_ptr<TVXMRAIDResizePresenter> create(const tvx::ViewRef& contentView,
                                                         const std::shared_ptr<TVXMRAIDResizeProperties>& properties,
                                                         const tvx::ViewRef& referenceView, TVXEventContextRef context);
  ~TVXMRAIDResizePresenter() override;

  // TVXPresenting. canPresent refuses, with presentation error 16 when asked, a request that does
  // not fit the window even when shifted (shifting only without allowOffscreen).
  TVXEventContextRef context() const override { return context_; }
  bool canPresentFromViewController(const tvx::ViewControllerRef& controller, tvx::ErrorRef* error) override;
  bool shouldDismissOnApplicationEnteringForeground() override { return true; }
  void presentFromViewController(const tvx::ViewControllerRef& controller, std::function<void()> completion) override;
  void relinquishScreenWithCompletion(std::function<void()> completion) override;
  std::shared_ptr<tvx::WindowScene> windowScene() override;

  void addMonitor(const tvx::ObjectRef& monitor) override;
  void closeButtonPressed();

  // Lays the content out for the current properties; a request that no longer fits dismisses
  // the presenter (flagging willDismissAfterOrientationChange). Nothing after relinquishing.
  void repositionContentIfNeeded();
  // The request in the crop view's coordinates (shifted inside unless offscreen is allowed).
  tvx::Rect contentFrame() const;
  void handleOrientationChangeEvent();

  const std::shared_ptr<TVXCloseButton>& closeButton() const { return closeButton_; }
  bool willDismissAfterOrientationChange() const { return willDismissAfterOrientationChange_; }
  const std::shared_ptr<TVXMRAIDResizeProperties>& resizeProperties() const { return resizeProperties_; }
  void setResizeProperties(std::shared_ptr<TVXMRAIDResizeProperties> properties) {
    resizeProperties_ = std::move(properties);
  }
  const tvx::ViewRef& pivotView() const { return pivotView_; }
  const tvx::ViewRef& cropView() const { return cropView_; }
  std::string description() const override { return "<TVXMRAIDResizePresenter>"; }

 private:
  TVXMRAIDResizePresenter(tvx::ViewRef contentView, std::shared_ptr<TVXMRAIDResizeProperties> properties,
                          tvx::ViewRef referenceView, TVXEventContextRef context);
  std::shared_ptr<TVXMRAIDResizePresenter> self() {
    return std::static_pointer_cast<TVXMRAIDResizePresenter>(shared_from_this());
  }
  tvx::Rect cropViewFrame() const;
  void composeTransparentInterstitialViewsForPresentation();
  void animateTransparentInterstitialPresentationWithCompletionHandler(std::function<void()> completion);
  void placeCloseButton();
  void didChangeToOrientation(tvx::InterfaceOrientation orientation);
  void dismissSoon();

  tvx::ViewRef contentView_;
  tvx::ViewRef pivotView_;
  tvx::ViewRef cropView_;
  tvx::ViewRef referenceView_;
  bool relinquishCalled_ = false;
  std::shared_ptr<TVXObserverCollection> observers_ = std::make_shared<TVXObserverCollection>();
  std::vector<tvx::ObjectRef> monitors_;
  TVXEventContextRef context_;
  bool willDismissAfterOrientationChange_ = false;
  std::shared_ptr<TVXCloseButton> closeButton_;
  std::shared_ptr<TVXMRAIDResizeProperties> resizeProperties_;
};
