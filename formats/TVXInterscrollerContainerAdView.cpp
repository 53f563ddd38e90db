/*
 * Builds the container and its labels, places one ad view behind them and ties that ad view to the
 * window instead of the container. The two window callbacks form a pair: leaving a window removes
 * the constraints that tie the ad view to it, and entering one creates new ones. Setting the ad
 * view does not centre it; that happens on entering a window.
 */
#include "formats/TVXInterscrollerContainerAdView.h"

#include "foundation/TVXCollections.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXViewLayout.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/MainThreadObject.h"
#include "platform/uikit/Window.h"

std::shared_ptr<TVXInterscrollerContainerAdView> TVXInterscrollerContainerAdView::create(const tvx::Rect& frame,
                                                                                         TVXEventContextRef context,
                                                                                         const tvx::Value& configuration) {
  TVX_CHECK_MAIN_THREAD();
  auto view = tvx::adoptMainThreadObject(new TVXInterscrollerContainerAdView(frame, std::move(context)));
  // The ad view is positioned by the window and may reach beyond the container, so clipping is
  // what limits it to the visible part.
  view->setClipsToBounds(true);
  view->headerView_ = view->makeLabel(TVXObjectForKeyIfIsKindOfClass(configuration, "header", TVXClass::Dictionary));
  view->footerView_ = view->makeLabel(TVXObjectForKeyIfIsKindOfClass(configuration, "footer", TVXClass::Dictionary));
  if (view->footerView_) view->addSubview(view->footerView_);
  if (view->headerView_) view->addSubview(view->headerView_);
  TVXPositionViewInView(view->footerView_, view, TVXViewPositionBottomCenter);
  TVXPositionViewInView(view->headerView_, view, TVXViewPositionTopCenter);
  return view;
}

std::shared_ptr<tvx::Label> TVXInterscrollerContainerAdView::makeLabel(const tvx::Value& configuration) const {
  double height = TVXDoubleForKeyWithDefaultValue(configuration, "height", -1);
  // A missing height reads as -1 and gives no label. The negated comparison also turns away NaN,
  // which a plain "height < 0" would let through.
  if (!(height >= 0)) return nullptr;
  double textSize = TVXDoubleForKeyWithDefaultValue(configuration, "text_size", -1);
  tvx::Value text = TVXObjectForKeyIfIsKindOfClass(configuration, "text", TVXClass::String);
  auto label = tvx::Label::create(text.stringValue());
  label->setFrame(tvx::Rect(0, 0, bounds().size.width, height));
  label->setBackgroundColor(tvx::Color::black());
  if (textSize > 0) label->setFontSize(textSize);
  label->setTextColor(tvx::Color::whiteColor());
  label->setClipsToBounds(true);
  label->setTextAlignment(tvx::Label::TextAlignment::Center);
  label->setNumberOfLines(1);
  // Fixes the size at the container's width at creation: a 320 wide container and a height of 40
  // give a 320 by 40 label.
  TVXConstrainViewToSize(label, label->frame().size);
  return label;
}

void TVXInterscrollerContainerAdView::setAdView(const tvx::ViewRef& adView) {
  TVX_CHECK_MAIN_THREAD();
  if (!adView) return;
  // Setting the same view again counts as a second time too; the first view stays.
  if (adView_) {
    TVXPostErrorEvent(context(), "Interscroller ad view was set multiple times.");
    return;
  }
  adView_ = adView;
  addSubview(adView);
  // The labels were added in create, so a newly added view would cover them.
  sendSubviewToBack(adView);
}

void TVXInterscrollerContainerAdView::willMoveToWindow(const std::shared_ptr<tvx::Window>& newWindow) {
  TVXView::willMoveToWindow(newWindow);
  auto window = adView_ ? adView_->window() : nullptr;
  if (!window) return;
  std::vector<std::shared_ptr<tvx::LayoutConstraint>> tied;
  // The constraints belong to the window, not to this view. They are collected first because
  // deactivating them changes the list being walked.
  for (const auto& constraint : window->constraints()) {
    if (constraint->firstItem() == adView_ || constraint->secondItem() == adView_) tied.push_back(constraint);
  }
  tvx::LayoutConstraint::deactivateConstraints(tied);
}

void TVXInterscrollerContainerAdView::didMoveToWindow() {
  TVXView::didMoveToWindow();
  if (!adView_) return;
  // Also called on leaving a window; the ad view then has none and nothing is tied.
  if (auto window = adView_->window()) TVXPositionViewInView(adView_, window, TVXViewPositionCenter);
}

tvx::Size TVXInterscrollerContainerAdView::intrinsicContentSize() const {
  tvx::Size ad = adView_ ? adView_->intrinsicContentSize() : tvx::Size{tvx::kViewNoIntrinsicMetric, tvx::kViewNoIntrinsicMetric};
  double header = headerView_ ? headerView_->frame().size.height : 0;
  double footer = footerView_ ? footerView_->frame().size.height : 0;
  // A 300 by 250 ad with a header of 40 and a footer of 20 gives 300 by 310.
  return {ad.width, ad.height + header + footer};
}
