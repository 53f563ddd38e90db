/*
 * Ties a publisher's view to a native ad: it hands asset views to a tracker, registers itself for
 * the bound ad, and places the ad's own layers (AdChoices content, overlay, watermark) on top.
 * Binding an ad refreshes media, AdChoices, overlay and watermark in turn and then fixes their
 * stacking, which is repeated on layout and on a change of superview. Registration goes through
 * main queue blocks that hold the view weakly. A policy validator can also be shown; it lives in
 * the window, not in this view, so moves, layout and destruction have to carry it along by hand.
 * Free functions at the end compute corner constraints, stacking order and the watermark image.
 */
#include "TavrixMobileAds/TVXNativeAdView.h"

#include <algorithm>
#include <cmath>

#include "foundation/TVXActionNames.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXObserverCollection.h"
#include "foundation/TVXURLUtilities.h"
#include "foundation/TVXViewLayout.h"
#include "measurement/TVXClickProtection.h"
#include "measurement/TVXMeasurementNotifications.h"
#include "native/TVXAdVideoController.h"
#include "native_ads/TVXInternalNativeAd.h"
#include "native_ads/TVXMediaContentDisplaying.h"
#include "native_ads/TVXNativeAdContext.h"
#include "native_ads/TVXNativeAssetViewTracker.h"
#include "native_ads/TVXOverlayView.h"
#include "native_ads/TVXPublicNativeAdNotifications.h"
#include "native_ads/TVXWatermarkView.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/MainThreadObject.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"
#include "web/TVXExpandActionMonitor.h"

using tvx::LayoutAttribute;
using Constraints = std::vector<std::shared_ptr<tvx::LayoutConstraint>>;

std::shared_ptr<TVXWatermarkView> TVXWatermarkView::create(tvx::ImageRef patternImage) {
  return tvx::adoptMainThreadObject(new TVXWatermarkView(std::move(patternImage)));
}

// The watermark fills the ad view and is stacked in front of the rest, so it must not take
// touches, or the assets below could not be tapped.
TVXWatermarkView::TVXWatermarkView(tvx::ImageRef patternImage) : tvx::View(tvx::Rect()), patternImage_(std::move(patternImage)) {
  setUserInteractionEnabled(false);
}

std::shared_ptr<TVXNativeAdView> TVXNativeAdView::create(const tvx::Rect& frame) {
  TVX_CHECK_MAIN_THREAD();
  auto view = tvx::adoptMainThreadObject(new TVXNativeAdView(frame));
  return view;
}

TVXNativeAdView::TVXNativeAdView(const tvx::Rect& frame) : tvx::View(frame) { commonInit(); }

// Runs inside the constructor, before adoptMainThreadObject has taken the object, so nothing here
// may need a shared or weak reference to the view.
void TVXNativeAdView::commonInit() {
  context_ = TVXEventContext::create();
  assetViewTracker_ = std::make_shared<TVXNativeAssetViewTracker>();
  nativeAdViewObservers_ = std::make_shared<TVXObserverCollection>();
}

TVXNativeAdView::~TVXNativeAdView() {
  // The validator is a subview of the window and would stay on screen after this view is gone.
  if (nativeValidatorView_) nativeValidatorView_->removeFromSuperview();
  // The block may run after this object is destroyed, so it captures the ad itself and never
  // touches the view.
  auto ad = nativeAd_;
  TVXDispatchAsyncSafeMainQueue([ad] {
    if (ad && ad->internalNativeAd()) TVXNativeAdViewTracker::sharedInstance()->removeAdViewForNativeAd(ad->internalNativeAd());
  });
}

// Asset views.

void TVXNativeAdView::setAssetView(const tvx::ViewRef& view, const char* assetName, std::weak_ptr<tvx::View>* property) {
  // `property` points into this view, so it may be used only after the weak reference has been
  // locked; the lock then keeps the member alive for the call. `assetName` is captured as a bare
  // pointer and must outlive the block, which the asset name constants do. The tracker is given
  // the slot itself, holding the former view, and updates it.
  std::weak_ptr<TVXNativeAdView> weakSelf = std::static_pointer_cast<TVXNativeAdView>(sharedView());
  TVXDispatchAsyncSafeMainQueue([weakSelf, view, assetName, property] {
    auto self = weakSelf.lock();
    if (!self) return;
    self->assetViewTracker_->setClickableAssetView(view, assetName, *property);
  });
}

void TVXNativeAdView::setHeadlineView(const tvx::ViewRef& view) { setAssetView(view, TVXNativeHeadlineAsset, &headlineView_); }
void TVXNativeAdView::setCallToActionView(const tvx::ViewRef& view) { setAssetView(view, TVXNativeCallToActionAsset, &callToActionView_); }
void TVXNativeAdView::setIconView(const tvx::ViewRef& view) { setAssetView(view, TVXNativeIconAsset, &iconView_); }
void TVXNativeAdView::setBodyView(const tvx::ViewRef& view) { setAssetView(view, TVXNativeBodyAsset, &bodyView_); }
void TVXNativeAdView::setStoreView(const tvx::ViewRef& view) { setAssetView(view, TVXNativeStoreAsset, &storeView_); }
void TVXNativeAdView::setPriceView(const tvx::ViewRef& view) { setAssetView(view, TVXNativePriceAsset, &priceView_); }
void TVXNativeAdView::setImageView(const tvx::ViewRef& view) { setAssetView(view, TVXNativeImageAsset, &imageView_); }
void TVXNativeAdView::setStarRatingView(const tvx::ViewRef& view) { setAssetView(view, TVXNativeStarRatingAsset, &starRatingView_); }
void TVXNativeAdView::setAdvertiserView(const tvx::ViewRef& view) { setAssetView(view, TVXNativeAdvertiserAsset, &advertiserView_); }

void TVXNativeAdView::setMediaView(const std::shared_ptr<TVXMediaView>& view) {
  std::weak_ptr<TVXNativeAdView> weakSelf = std::static_pointer_cast<TVXNativeAdView>(sharedView());
  TVXDispatchAsyncSafeMainQueue([weakSelf, view] {
    auto self = weakSelf.lock();
    if (!self) return;
    // The tracker works on a slot of the base view type, and mediaView_ is a weak pointer to a
    // derived type, so a temporary slot carries the old view in and the new one out.
    std::weak_ptr<tvx::View> slot = self->mediaView_.lock();
    self->assetViewTracker_->setClickableAssetView(view, TVXNativeMediaViewAsset, slot);
    // Read back from the slot, not taken from the argument, so that the member agrees with what
    // the tracker stored.
    self->mediaView_ = std::dynamic_pointer_cast<TVXMediaView>(slot.lock());
    // The media view may arrive after the ad; this hands it the content that setNativeAd had no
    // view for.
    self->updateMediaView();
  });
}

void TVXNativeAdView::setAdChoicesView(const std::shared_ptr<TVXAdChoicesView>& view) {
  std::weak_ptr<TVXNativeAdView> weakSelf = std::static_pointer_cast<TVXNativeAdView>(sharedView());
  TVXDispatchAsyncSafeMainQueue([weakSelf, view] {
    auto self = weakSelf.lock();
    if (!self) return;
    // Same temporary slot as in setMediaView, for the same reason of type.
    std::weak_ptr<tvx::View> slot = self->adChoicesView_.lock();
    self->assetViewTracker_->setClickableAssetView(view, TVXNativeAdChoicesViewAsset, slot);
    self->adChoicesView_ = std::dynamic_pointer_cast<TVXAdChoicesView>(slot.lock());
    // Places the AdChoices content again, since a new publisher view can change which of the two
    // placements applies.
    self->updateAdChoicesView();
  });
}

// Binding an ad.

void TVXNativeAdView::setNativeAd(const std::shared_ptr<TVXNativeAd>& nativeAd) {
  // Kept for the block below: when the ad is cleared, the tracker entry is looked up by the ad
  // that was bound before, and nativeAd_ no longer holds it.
  auto previous = nativeAd_;
  nativeAd_ = nativeAd;
  updateMediaView();
  std::weak_ptr<TVXNativeAdView> weakSelf = std::static_pointer_cast<TVXNativeAdView>(sharedView());
  // The ads are captured by value, so a block that runs late still handles the pair of its own
  // call even if another ad has been bound since.
  TVXDispatchAsyncSafeMainQueue([weakSelf, nativeAd, previous] {
    auto self = weakSelf.lock();
    if (!self) return;
    if (nativeAd) {
      TVXNativeAdViewTracker::sharedInstance()->registerAdView(self, self->assetViewTracker_, nativeAd->internalNativeAd());
      // Comes after registration and works on the asset views collected so far by the setters.
      self->assetViewTracker_->configureUserInteractionForAssetViews();
    } else if (previous && previous->internalNativeAd()) {
      TVXNativeAdViewTracker::sharedInstance()->removeAdViewForNativeAd(previous->internalNativeAd());
    }
  });
  updateAdChoicesView();
  auto internalAd = nativeAd ? nativeAd->internalNativeAd() : nullptr;
  setOverlayView(internalAd ? internalAd->overlayView() : nullptr);
  updateWatermarkView();
  // The three updates above may each add a subview, and a newly added subview lands in front, so
  // the order is settled once they are all done.
  orderViews();
  auto nativeAdContext = internalAd ? internalAd->nativeAdContext() : nullptr;
  if (nativeAdContext) {
    // Both observers are bound to this ad's context as the sender, so requests from other ads'
    // contexts do not reach this view. They hold the view weakly because the view owns the
    // collection.
    nativeValidatorObservers_ = std::make_shared<TVXObserverCollection>();
    nativeValidatorObservers_->addObserverForName(tvx::kNativeAdLoadPolicyViolations, nativeAdContext, tvx::OperationQueue::mainQueue(),
                                                  [weakSelf](const tvx::Notification& n) {
                                                    if (auto self = weakSelf.lock()) self->handleLoadPolicyValidatorWithUserInfo(n.userInfo);
                                                  });
    nativeValidatorObservers_->addObserverForName(tvx::kNativeAdShowValidatorOverlay, nativeAdContext, tvx::OperationQueue::mainQueue(),
                                                  [weakSelf](const tvx::Notification&) {
                                                    if (auto self = weakSelf.lock()) self->handleShowValidator();
                                                  });
  }
}

void TVXNativeAdView::updateMediaView() {
  auto mediaView = mediaView_.lock();
  // Clearing the ad also empties the media view, which would otherwise go on showing the old
  // content.
  if (!nativeAd_) {
    if (mediaView) mediaView->setMediaContent(nullptr);
    return;
  }
  auto internalContent = nativeAd_->internalMediaContent();
  auto video = internalContent ? internalContent->videoController() : nullptr;
  // Reported just for media that has video which has not ended; a missing media view is reported
  // as not rendered.
  if (video && video->hasVideoContent() && video->videoPlaybackState() != TVXVideoPlaybackStateEnded) {
    nativeAd_->reportIsMediaContentRendered(mediaView != nullptr);
  }
  if (mediaView) mediaView->setMediaContent(nativeAd_->mediaContent());
}

void TVXNativeAdView::updateAdChoicesView() {
  auto current = assetViewTracker_->adChoicesContentView();
  // Removed only when it is a direct child. Content placed inside the publisher's AdChoices view
  // has another superview and is left alone here.
  if (current && current->superview().get() == this) current->removeFromSuperview();
  // Cleared before the early returns, so that with no ad or no content the tracker does not keep
  // the old view.
  assetViewTracker_->setAdChoicesContentView(nullptr);
  if (!nativeAd_) return;
  auto content = nativeAd_->adChoicesContentView();
  if (!content) return;
  assetViewTracker_->setAdChoicesContentView(content);
  const auto& features = nativeAd_->internalNativeAd()->nativeAdFeatures();
  auto adChoicesView = adChoicesView_.lock();
  // Two placements: inside the publisher's view when the ad allows it and such a view is set,
  // otherwise in a corner of this view. orderViews tests the same condition, and the two must stay
  // in step.
  if (features->publisherRenderAdChoicesAllowed() && adChoicesView) {
    // Drops the corner constraints of an earlier placement, as the content is about to move into
    // another view.
    setConstraints({});
    adChoicesView->setAdChoicesContentView(content);
    return;
  }
  // Otherwise the constraints made from the autoresizing mask would conflict with the corner
  // constraints.
  content->setTranslatesAutoresizingMaskIntoConstraints(false);
  addSubview(content);
  setConstraints(TVXAdChoicesViewConstraintsFromPosition(sharedView(), content, features->preferredAdChoicesPosition()));
}

void TVXNativeAdView::orderViews() {
  bool inPublisherView = false;
  tvx::ViewRef content;
  if (nativeAd_) {
    inPublisherView = nativeAd_->internalNativeAd()->nativeAdFeatures()->publisherRenderAdChoicesAllowed() && adChoicesView_.lock();
    content = nativeAd_->adChoicesContentView();
  }
  // Passes whether the content sits in the publisher's view, in which case its stacking here is
  // left untouched.
  TVXNativeAdViewOrderSubviews(sharedView(), overlayView_, watermarkView_, content, inPublisherView);
}

void TVXNativeAdView::setConstraints(Constraints constraints) {
  // The old set has to be removed before the member is overwritten, since nothing else remembers
  // which constraints belong to the AdChoices content.
  removeConstraints(constraints_);
  constraints_ = std::move(constraints);
  addConstraints(constraints_);
}

void TVXNativeAdView::updateWatermarkView() {
  // The old watermark comes out first, so binding ads one after another leaves at most one
  // watermark in the view.
  if (watermarkView_) watermarkView_->removeFromSuperview();
  watermarkView_ = nativeAd_ ? nativeAd_->internalNativeAd()->watermarkView() : nullptr;
  if (!watermarkView_) return;
  addSubview(watermarkView_);
  TVXFillSuperview(watermarkView_);
}

// Overlay.

void TVXNativeAdView::setOverlayView(const std::shared_ptr<TVXOverlayView>& overlayView) {
  // Binding the same overlay again, or none after none, keeps its place, constraints and observer.
  if (overlayView == overlayView_) return;
  if (overlayView_) {
    // Must run while overlayView_ still names the old overlay, because the constraints to remove
    // are found by comparing against it.
    removeOverlayConstraints();
    overlayView_->removeFromSuperview();
  }
  overlayView_ = overlayView;
  // A new collection takes the place of the one that observed the previous overlay, also when
  // there is no new overlay.
  nativeAdViewObservers_ = std::make_shared<TVXObserverCollection>();
  if (!overlayView_) return;
  addSubview(overlayView_);
  setOverlayViewFillConstraints();
  std::weak_ptr<TVXNativeAdView> weakSelf = std::static_pointer_cast<TVXNativeAdView>(sharedView());
  // The overlay is pinned to the full size again once it reports that it was hidden.
  nativeAdViewObservers_->addObserverForName(TVXNotificationOverlayViewHidden, overlayView_, tvx::OperationQueue::mainQueue(),
                                             [weakSelf](const tvx::Notification&) {
                                               if (auto self = weakSelf.lock()) self->setOverlayViewFillConstraints();
                                             });
}

void TVXNativeAdView::removeOverlayConstraints() {
  if (!overlayView_) return;
  // Gathered in a list of their own first, so the constraints are not changed while they are being
  // walked. Both items are compared, since the overlay can stand on either side.
  Constraints mine;
  for (const auto& c : constraints()) {
    if (c->firstItem() == overlayView_ || c->secondItem() == overlayView_) mine.push_back(c);
  }
  removeConstraints(mine);
  // Constraints held by the overlay itself, such as a fixed width or height, would fight the fill
  // constraints, so all of them go too.
  Constraints own = overlayView_->constraints();
  overlayView_->removeConstraints(own);
}

void TVXNativeAdView::setOverlayViewFillConstraints() {
  if (!overlayView_) return;
  // Makes repeated calls harmless: without it each call would add another set of fill constraints.
  removeOverlayConstraints();
  overlayView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  TVXFillSuperview(overlayView_);
}

// Lifecycle.

void TVXNativeAdView::layoutSubviews() {
  tvx::View::layoutSubviews();
  TVXPostNotification(TVXMainThreadNotificationAdViewDidLayoutSubviews, sharedView());
  // The validator's offsets are plain numbers worked out from this view's position and width, so
  // they go stale when the layout changes and are computed again. Null parameters mean that no
  // validator was requested with usable ones.
  if (!nativeValidatorParameters_.isNull()) updateNativeValidatorConstraints();
  // Subviews the app has added since the last pass would otherwise cover the overlay and the
  // watermark.
  orderViews();
}

void TVXNativeAdView::didMoveToSuperview() {
  tvx::View::didMoveToSuperview();
  TVXPostNotification(TVXMainThreadNotificationAdViewDidMoveToSuperview, sharedView());
  orderViews();
}

void TVXNativeAdView::didMoveToWindow() {
  tvx::View::didMoveToWindow();
  // The validator follows this view from window to window and leaves the screen with it.
  // Constraints are not set here; updateNativeValidatorConstraints renews them on layout, once
  // both are in the same window.
  if (!nativeValidatorView_) return;
  auto currentWindow = window();
  if (!currentWindow) {
    nativeValidatorView_->removeFromSuperview();
    return;
  }
  currentWindow->addSubview(nativeValidatorView_);
}

// Policy validator.

void TVXNativeAdView::handleLoadPolicyValidatorWithUserInfo(const tvx::Value& userInfo) {
  auto currentWindow = window();
  // Without a window there is nowhere to put the validator, and without an ad there is no context
  // to create it from; the request is then dropped.
  if (!currentWindow || !nativeAd_) return;
  auto internalAd = nativeAd_->internalNativeAd();
  const tvx::Value* parameters = userInfo.find(TVXActionUserInfoKeyParameters);
  // Parameters of another type are stored as null, which layoutSubviews takes as nothing to lay
  // out; the constraint function falls back to its defaults.
  nativeValidatorParameters_ = parameters && parameters->isDictionary() ? *parameters : tvx::Value();
  // A second request replaces the validator: the earlier one leaves the window first.
  if (nativeValidatorView_) {
    // Deactivated while the list is still at hand; the new validator gets constraints of its own.
    if (!validatorConstraints_.empty()) tvx::LayoutConstraint::deactivateConstraints(validatorConstraints_);
    validatorConstraints_.clear();
    nativeValidatorView_->removeFromSuperview();
  }
  nativeValidatorView_ = TVXOverlayView::create(internalAd->context(), internalAd->nativeAdContext(), "validatorHTMLLoaded");
  nativeValidatorView_->setBackgroundColor(tvx::Color::clear());
  nativeValidatorView_->setAccessibilityIdentifier("nativeValidator");
  auto configuration = TVXExpandActionMonitorConfiguration::createWithSwappableView(nullptr, nullptr, false, TVXClickProtection::create(), {});
  internalAd->addMonitor(TVXExpandActionMonitor::create(internalAd, nullptr, nativeValidatorView_, configuration));
  std::weak_ptr<TVXNativeAdView> weakSelf = std::static_pointer_cast<TVXNativeAdView>(sharedView());
  // setNativeAd creates the collection only for an ad with a context, so it may not exist yet. The
  // observer added next listens to this one validator view, not to an earlier one.
  if (!nativeValidatorObservers_) nativeValidatorObservers_ = std::make_shared<TVXObserverCollection>();
  nativeValidatorObservers_->addObserverForName(TVXNotificationReceivedActionOpenTwoPartExpand, nativeValidatorView_,
                                                tvx::OperationQueue::mainQueue(), [weakSelf](const tvx::Notification&) {
                                                  if (auto self = weakSelf.lock()) self->handleHideValidator();
                                                });
  // Must come before the constraints: they link the validator to this view, and such links can be
  // activated only when both share an ancestor, here the window.
  currentWindow->addSubview(nativeValidatorView_);
  updateNativeValidatorConstraints();
  const auto& validatorURL = internalAd->nativeAdFeatures()->nativeAdValidatorURL();
  if (!validatorURL) return;
  tvx::Dictionary query;
  for (const char* key : {"violations", "title", "orientation"}) {
    // Passes on string values alone; a missing key or a number is left out of the query.
    if (const tvx::Value* v = nativeValidatorParameters_.find(key); v && v->isString()) query[key] = *v;
  }
  auto url = TVXURLByAddingQueryParameters(validatorURL, query);
  if (!url) return;
  nativeValidatorView_->loadOverlayWebViewWithRequest(tvx::WebRequest(url->absoluteString()), userInfo);
  // The window may have gained other subviews above the validator.
  currentWindow->bringSubviewToFront(nativeValidatorView_);
}

void TVXNativeAdView::handleShowValidator() {
  if (nativeValidatorView_) nativeValidatorView_->setHidden(false);
}

void TVXNativeAdView::handleHideValidator() {
  // Hidden, not removed, so handleShowValidator can reveal the same view with its page still
  // loaded.
  if (nativeValidatorView_) nativeValidatorView_->setHidden(true);
}

void TVXNativeAdView::updateNativeValidatorConstraints() {
  // The old set is switched off before new constants are made, or two sets with different offsets
  // would be active at once.
  if (!validatorConstraints_.empty()) tvx::LayoutConstraint::deactivateConstraints(validatorConstraints_);
  auto currentWindow = window();
  if (currentWindow && nativeValidatorView_ && nativeValidatorView_->window() == currentWindow) {
    validatorConstraints_ = nativeAdPolicyValidatorConstraintsForParameters(nativeValidatorParameters_);
    tvx::LayoutConstraint::activateConstraints(validatorConstraints_);
  } else {
    // Emptied so that the next call does not deactivate the same constraints again.
    validatorConstraints_.clear();
  }
}

Constraints TVXNativeAdView::nativeAdPolicyValidatorConstraintsForParameters(const tvx::Value& parameters) {
  // The sizes and the orientation are truncated to whole numbers, so an orientation of 1.9 counts
  // as 1.
  const double W = std::trunc(TVXDoubleForKeyWithDefaultValue(parameters, "overlay_width", 305));
  const double H = std::trunc(TVXDoubleForKeyWithDefaultValue(parameters, "overlay_height", 140));
  const double B = std::trunc(TVXDoubleForKeyWithDefaultValue(parameters, "buffer", 15));
  const int64_t O = static_cast<int64_t>(std::trunc(TVXDoubleForKeyWithDefaultValue(parameters, "orientation", 1)));
  const double S = tvx::Screen::mainScreen()->bounds().size.width;
  // A null target converts to window coordinates, so x can be set against the screen width below.
  const double x = convertRectToView(bounds(), nullptr).origin.x;
  const double w = frame().size.width;
  auto validator = nativeValidatorView_;
  Constraints result;
  if (!validator) return result;
  validator->setTranslatesAutoresizingMaskIntoConstraints(false);
  validator->setHidden(false);
  auto self = sharedView();
  // Each constraint reads: validator edge = edge of this view + constant.
  auto make = [&](LayoutAttribute a1, LayoutAttribute a2, double constant) {
    result.push_back(tvx::LayoutConstraint::create(validator, a1, self, a2, 1, constant));
  };
  // Any other orientation gets no position, just the height added at the end.
  if (O >= 0 && O <= 5) {
    const double T = W + 2 * B;
    // L shifts the box left when it would pass the right screen edge. With W 305 and B 15, T is
    // 335; on a 390 wide screen with x 100, L = 390 - 435 = -45, so the box runs from 55 to 390.
    // It is 0 when the box fits.
    const double L = std::min(0.0, S - (x + T));
    // R is the mirror case for a box aligned to the right edge of the view. With x 100, w 200 and
    // T 335, R = 335 - 300 = 35, so the box runs from 0 to 335 and does not start left of the
    // screen.
    const double R = std::max(0.0, T - (x + w));
    switch (O) {
      case 0:
      case 1:
      case 3:
        make(LayoutAttribute::Leading, LayoutAttribute::Leading, L);
        // Trailing is also measured from this view's leading edge, which keeps the width at T: (T
        // + L) - L.
        make(LayoutAttribute::Trailing, LayoutAttribute::Leading, T + L);
        break;
      case 2:
      case 4:
        make(LayoutAttribute::Leading, LayoutAttribute::Trailing, R - T);
        make(LayoutAttribute::Trailing, LayoutAttribute::Trailing, R);
        break;
      case 5:
        make(LayoutAttribute::CenterX, LayoutAttribute::CenterX, 0);
        result.push_back(tvx::LayoutConstraint::create(validator, LayoutAttribute::Width, nullptr, LayoutAttribute::NotAnAttribute, 1, T));
        break;
    }
    // Orientations 0 to 2 hang the box from the bottom edge, overlapping the view by B; 3 and 4
    // stand it on the top edge; 5 centres it. With H 140, B 15 and the view's bottom at 500, the
    // box covers 485 to 640, leaving 140 below the view.
    if (O <= 2) {
      make(LayoutAttribute::Top, LayoutAttribute::Bottom, -B);
    } else if (O <= 4) {
      make(LayoutAttribute::Bottom, LayoutAttribute::Top, 0);
    } else {
      make(LayoutAttribute::CenterY, LayoutAttribute::CenterY, 0);
    }
  }
  result.push_back(tvx::LayoutConstraint::create(validator, LayoutAttribute::Height, nullptr, LayoutAttribute::NotAnAttribute, 1, H + B));
  return result;
}

// Plain functions.

Constraints TVXAdChoicesViewConstraintsFromPosition(const tvx::ViewRef& superview, const tvx::ViewRef& view, int64_t position) {
  // One attribute per axis, used for both views with constant 0, puts the view flush in the
  // corner. Left and Right are used rather than Leading and Trailing, so the corner stays the same
  // in right-to-left layouts.
  LayoutAttribute vertical, horizontal;
  switch (position) {
    case TVXAdChoicesPositionTopRightCorner: vertical = LayoutAttribute::Top, horizontal = LayoutAttribute::Right; break;
    case TVXAdChoicesPositionTopLeftCorner: vertical = LayoutAttribute::Top, horizontal = LayoutAttribute::Left; break;
    case TVXAdChoicesPositionBottomRightCorner: vertical = LayoutAttribute::Bottom, horizontal = LayoutAttribute::Right; break;
    case TVXAdChoicesPositionBottomLeftCorner: vertical = LayoutAttribute::Bottom, horizontal = LayoutAttribute::Left; break;
    // An unknown position yields no constraints; updateAdChoicesView then just clears the earlier
    // ones.
    default: return {};
  }
  if (!superview || !view) return {};
  return {tvx::LayoutConstraint::create(view, vertical, superview, vertical, 1, 0),
          tvx::LayoutConstraint::create(view, horizontal, superview, horizontal, 1, 0)};
}

void TVXNativeAdViewOrderSubviews(const tvx::ViewRef& nativeAdView, const tvx::ViewRef& overlayView, const tvx::ViewRef& watermarkView,
                                  const tvx::ViewRef& adChoicesContentView, bool adChoicesInPublisherView) {
  if (!nativeAdView) return;
  auto bring = [&](const tvx::ViewRef& view) {
    // Views that are missing or sit in another parent are skipped, as they cannot be reordered
    // here.
    if (view && view->superview() == nativeAdView) nativeAdView->bringSubviewToFront(view);
  };
  // The last view brought forward ends on top, so from back to front the order is AdChoices
  // content, overlay, watermark. Changing the order of these calls changes what covers what.
  if (!adChoicesInPublisherView) bring(adChoicesContentView);
  bring(overlayView);
  bring(watermarkView);
}

tvx::ViewRef TVXWatermarkViewFromNSString(const std::optional<std::string_view>& string) {
  if (!string || string->empty()) return nullptr;
  // Characters outside the alphabet are skipped, and the padding made whole again.
  std::string cleaned;
  cleaned.reserve(string->size());
  for (char c : *string) {
    // Padding signs are dropped here as well and rebuilt from the length below: "QQ==" becomes
    // "QQ", and two signs are added again to reach 4.
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/') cleaned.push_back(c);
  }
  // One character left over carries 6 bits, less than a byte, so no padding can make such a string
  // valid.
  if (cleaned.size() % 4 == 1) return nullptr;
  while (cleaned.size() % 4 != 0) cleaned.push_back('=');
  auto data = tvx::base64Decode(cleaned);
  if (!data || data->length() == 0) return nullptr;
  // The screen scale makes one image pixel match one screen pixel: at scale 2, an image 200 pixels
  // wide takes up 100 points.
  auto image = tvx::Image::imageWithData(*data, tvx::Screen::mainScreen()->scale());
  if (!image) return nullptr;
  return TVXWatermarkView::create(std::move(image));
}
