/*
 * Shows one test ad at a time: a banner is centred at its own size, while a native ad gets a view
 * of its own, measured and pinned under the close button. Both configure calls clear the old
 * content first, and so does disappearing, so the same controller can serve the next ad. The close
 * button is made in viewDidLoad, and its press arrives as a notification whose observer dismisses
 * the controller.
 */
#include "diagnostics/TVXOutOfContextAdViewController.h"

#include <algorithm>

#include "diagnostics/TVXOutOfContextNativeAdView.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXViewLayout.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/LayoutConstraint.h"
#include "platform/uikit/MainThreadObject.h"
#include "settings/TVXSettingsDefaults.h"
#include "web/TVXCloseButton.h"
#include "web/TVXPresentation.h"

std::shared_ptr<TVXOutOfContextAdViewController> TVXOutOfContextAdViewController::create() {
  TVX_CHECK_MAIN_THREAD();
  return tvx::adoptMainThreadObject(new TVXOutOfContextAdViewController());
}

void TVXOutOfContextAdViewController::viewDidLoad() {
  view()->setBackgroundColor(tvx::Color::whiteColor());
  setUpCloseButton();
}

void TVXOutOfContextAdViewController::setUpCloseButton() {
  auto context = TVXEventContext::createWithParent(TVXEventContext::rootContext(), std::string("out_of_context_tester"));
  closeButton_ = TVXCloseButton::create(context);
  closeButton_->setPreferredPosition(0);
  closeButtonMonitor_ = TVXCloseButtonMonitor::create(closeButton_, view());
  observers_ = std::make_shared<TVXObserverCollection>();
  // The controller owns the observer collection, so a block holding a strong pointer would keep
  // the controller alive through its own member.
  std::weak_ptr<TVXOutOfContextAdViewController> weak = tvx::weakFrom(this);
  observers_->addObserverForName(TVXNotificationCloseButtonDidPress, closeButton_, nullptr, [weak](const tvx::Notification&) {
    if (auto self = weak.lock()) self->handleCloseButtonPressed();
  });
}

void TVXOutOfContextAdViewController::handleCloseButtonPressed() { TVXSafeDismissViewController(tvx::sharedFrom(this), nullptr); }

void TVXOutOfContextAdViewController::configureWithBannerView(const std::shared_ptr<TVXBannerView>& bannerView) {
  resetViewController();
  setUpBannerView(bannerView);
}

void TVXOutOfContextAdViewController::configureWithNativeAd(const std::shared_ptr<TVXNativeAd>& nativeAd) {
  resetViewController();
  setUpNativeAd(nativeAd);
}

void TVXOutOfContextAdViewController::viewDidDisappear(bool) { resetViewController(); }

void TVXOutOfContextAdViewController::resetViewController() {
  // Drops only this controller's hold on the content. The tester keeps the loaded ad in its own
  // map, so the same banner can be configured again later.
  if (bannerView_) bannerView_->removeFromSuperview();
  if (nativeAdView_) nativeAdView_->removeFromSuperview();
  bannerView_.reset();
  nativeAdView_.reset();
}

void TVXOutOfContextAdViewController::setUpBannerView(const std::shared_ptr<TVXBannerView>& bannerView) {
  // The reset has already run by now, so a null banner leaves an empty screen with just the close
  // button.
  if (!bannerView) return;
  bannerView_ = bannerView;
  // Centring works against the superview, so the banner has to be added first.
  view()->addSubview(bannerView);
  TVXCenterInSuperview(bannerView);
}

void TVXOutOfContextAdViewController::setUpNativeAd(const std::shared_ptr<TVXNativeAd>& nativeAd) {
  if (!nativeAd) return;
  auto container = view();
  container->layoutIfNeeded();  // places the close button
  nativeAdView_ = TVXOutOfContextNativeAdView::create(nativeAd);
  nativeAdView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  container->addSubview(nativeAdView_);

  const double closeMargin = tvx::setting(tvx::settings::OOCTNativeAdViewToCloseButtonMargin);
  const double edgeMargin = tvx::setting(tvx::settings::OOCTNativeAdViewToScreenEdgeMargin);
  auto safeArea = container->safeAreaLayoutGuide();
  const tvx::Rect safe = safeArea->layoutFrame();
  // With a safe area starting at y 50 and 700 high, a button at y 50 and 40 high, a close margin
  // of 10 and an edge margin of 20, top is 100 and available is 50 + 700 - 20 - 100 = 630. The top
  // constraint is relative to the safe area, so its constant is 100 - 50 = 50. closeButton_ is
  // dereferenced here, so viewDidLoad must have run.
  const double top = closeButton_->frame().origin.y + closeButton_->frame().size.height + closeMargin;
  const double width = std::max(0.0, safe.size.width - 2 * edgeMargin);
  // The view's own height, but never past the safe area's bottom less the margin.
  const double available = std::max(0.0, safe.origin.y + safe.size.height - edgeMargin - top);
  const double height = std::min(nativeAdView_->sizeThatFits(tvx::Size{width, 0}).height, available);
  tvx::LayoutConstraint::activateConstraints({
      // The close button's place is settled by now; the platform's solver has no inequalities, so
      // the native view is pinned below where the button is.
      nativeAdView_->topAnchor().constraintEqualToAnchor(safeArea->topAnchor(), top - safe.origin.y),
      nativeAdView_->rightAnchor().constraintEqualToAnchor(safeArea->rightAnchor(), -edgeMargin),
      nativeAdView_->leftAnchor().constraintEqualToAnchor(safeArea->leftAnchor(), edgeMargin),
      nativeAdView_->heightAnchor().constraintEqualToConstant(height),
  });
  // Applies the new constraints at once, so the native view has its frame before the ad is bound
  // to it.
  container->layoutIfNeeded();
  nativeAdView_->setNativeAd(nativeAd);
}
