/*
 * Shows a banner ad to the app through an outer view that wraps an internal view, which loads and
 * holds the ad. App calls go inwards to the internal view, while its callbacks come back through a
 * relay that holds the outer view weakly. The outer view keeps its own ad size and the last
 * request, and a size change reloads that request when the internal view's size differs. Code that
 * takes on an ad's own size therefore updates the internal view first. The publisher-console
 * variant swaps in its own internal view, and the ad loader wraps loaded banners in it.
 */
#include "TavrixMobileAds/TVXBannerView.h"

#include <cmath>

#include "TavrixMobileAds/TVPBannerView.h"
#include "core/TVXAdLoaderPublicAds.h"
#include "formats/TVPInternalBannerView.h"
#include "formats/TVXBannerAd.h"
#include "formats/TVXInternalBannerView.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXGeometry.h"
#include "foundation/TVXReporting.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/ResetHooks.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/MainThreadObject.h"
#include "signals/TVXAdLoaderOptionsParameters.h"

namespace tvx {

// The internal view's delegate: passes each call on to the public view, which passes itself to
// the app's delegates. Held by the public view; the internal view holds it weakly.
class BannerViewRelay : public TVXInternalBannerViewDelegate {
 public:
  explicit BannerViewRelay(std::weak_ptr<TVXBannerView> view) : view_(std::move(view)) {}

  void bannerViewDidReceiveAd(TVXInternalBannerView&) override {
    // Goes through the view rather than straight to the app's delegate, because the view must
    // unhide itself and take the ad's size before the app is told.
    if (auto view = view_.lock()) view->bannerViewDidReceiveAd();
  }
  void bannerViewDidFailToReceiveAdWithError(TVXInternalBannerView&, const ErrorRef& error) override {
    auto view = view_.lock();
    // The locked pointer keeps the view alive through the call, even if the app drops its last
    // reference inside the delegate method. Once the view is gone the error is dropped.
    auto delegate = view ? view->delegate() : nullptr;
    if (delegate && delegate->respondsToSelector("bannerView:didFailToReceiveAdWithError:")) {
      delegate->bannerViewDidFailToReceiveAdWithError(view, error);
    }
  }
  void bannerViewDidRecordImpression(TVXInternalBannerView&) override {
    relay("bannerViewDidRecordImpression:", &TVXBannerViewDelegate::bannerViewDidRecordImpression);
  }
  void bannerViewDidRecordClick(TVXInternalBannerView&) override {
    relay("bannerViewDidRecordClick:", &TVXBannerViewDelegate::bannerViewDidRecordClick);
  }
  void bannerViewWillPresentScreen(TVXInternalBannerView&) override {
    relay("bannerViewWillPresentScreen:", &TVXBannerViewDelegate::bannerViewWillPresentScreen);
  }
  void bannerViewWillDismissScreen(TVXInternalBannerView&) override {
    relay("bannerViewWillDismissScreen:", &TVXBannerViewDelegate::bannerViewWillDismissScreen);
  }
  void bannerViewDidDismissScreen(TVXInternalBannerView&) override {
    relay("bannerViewDidDismissScreen:", &TVXBannerViewDelegate::bannerViewDidDismissScreen);
  }
  void adViewDidReceiveAppEvent(TVXInternalBannerView&, const std::optional<std::string>& name,
                                const std::optional<std::string>& info) override {
    if (auto view = view_.lock()) view->adViewDidReceiveAppEvent(name, info);
  }
  void adViewIntrinsicContentSizeDidChange(TVXInternalBannerView&) override {
    if (auto view = view_.lock()) view->adViewIntrinsicContentSizeDidChange();
  }

 private:
  // Only a method the delegate answers for is logged and called.
  void relay(const char* selector, void (TVXBannerViewDelegate::*method)(const std::shared_ptr<TVXBannerView>&)) {
    auto view = view_.lock();
    auto delegate = view ? view->delegate() : nullptr;
    if (!delegate || !delegate->respondsToSelector(selector)) return;
    // Builds the name from the selector, for example "-[TVXBannerView bannerViewDidRecordClick:]".
    // The temporary string lives until the end of this statement, so the pointer is valid only
    // during the call.
    view->logUsage((std::string("-[TVXBannerView ") + selector + "]").c_str());
    ((*delegate).*method)(view);
  }

  std::weak_ptr<TVXBannerView> view_;
};

}  // namespace tvx

namespace {

constexpr char kResizeRequestOrigin[] = "resize";

// The origin is kept and the extent comes from the ad size: a 320 by 50 size at (0, 100) gives the
// frame (0, 100, 320, 50).
tvx::Rect frameForAdSize(TVXAdSize adSize, tvx::Point origin) {
  tvx::Size size = CGSizeFromTVXAdSize(adSize);
  return tvx::Rect(origin.x, origin.y, size.width, size.height);
}

bool sameSize(tvx::Size a, tvx::Size b) { return a.width == b.width && a.height == b.height; }

// The ad loader hands each loaded banner to its delegate as a publisher-console banner view.
void registerAdLoaderBannerKind() {
  TVXAdLoaderPublicAdKind kind;
  kind.name = "banner";
  kind.makePublicAd = [](const TVXAdContentRef& internalAd, const TVXResponseInfoRef& responseInfo,
                         TVXAdLoader& loader) -> tvx::ObjectRef {
    // An ad of another type gives null, so no view is made for it.
    auto ad = std::dynamic_pointer_cast<TVXBannerAd>(internalAd);
    if (!ad) return nullptr;
    // The ad's laid-out frame sets the size of the new view, with zero by zero when the ad has no
    // view. A fluid ad must stay marked as fluid, since a plain size of the same dimensions is
    // handled differently in setAdSize.
    tvx::Size size = ad->adView() ? ad->adView()->frame().size : tvx::Size{};
    TVXAdSize adSize = ad->isFluid() ? TVXFluidAdSizeFromCGSize(size) : TVXAdSizeFromCGSize(size);
    auto view = TVPBannerView::createWithAd(adSize, ad, responseInfo);
    view->setRootViewController(loader.rootViewController());
    view->setValidAdSizes(loader.validAdSizes());
    return view;
  };
  kind.deliver = [](const std::shared_ptr<TVXAdLoader>& loader, const std::shared_ptr<TVXAdLoaderDelegate>& delegate,
                    const tvx::ObjectRef& publicAd) {
    // A delegate that does not implement the banner interface is passed over silently, as is a
    // public ad of another type.
    auto banner = std::dynamic_pointer_cast<TVPBannerAdLoaderDelegate>(delegate);
    auto view = std::dynamic_pointer_cast<TVPBannerView>(publicAd);
    if (banner && view) banner->adLoaderDidReceiveTVPBannerView(loader, view);
  };
  TVXRegisterAdLoaderPublicAdKind(std::move(kind));
}

// The initialiser registers the kind during static initialisation and gives the same registration
// to a reset hook, so that it can be made again after a reset.
const bool kAdLoaderBannerKindRegistered = [] {
  registerAdLoaderBannerKind();
  return tvx::registerResetHook("formats.ad-loader-banner-kind", [] { registerAdLoaderBannerKind(); });
}();

}  // namespace

// Creation.

TVXBannerView::TVXBannerView(const tvx::Rect& frame, TVXAdSize adSize) : tvx::View(frame), adSize_(adSize) {}

TVXBannerView::~TVXBannerView() = default;

std::shared_ptr<TVXBannerView> TVXBannerView::create(TVXAdSize adSize, tvx::Point origin) {
  TVX_CHECK_MAIN_THREAD();
  TVXLogPublicAPIUsage("-[TVXBannerView initWithAdSize:origin:]", nullptr);
  // Set-up is a second step because it calls self(), which needs the owning pointer to exist, and
  // the virtual makeInternalBannerView, which would not reach a subclass from the base
  // constructor.
  auto view = tvx::adoptMainThreadObject(new TVXBannerView(frameForAdSize(adSize, origin), adSize));
  view->commonSetUp();
  return view;
}

std::shared_ptr<TVXBannerView> TVXBannerView::createWithFrame(const tvx::Rect& frame) {
  // Standardizing turns a negative width or height into a positive one and moves the origin to
  // match, so the ad size is made from real dimensions.
  tvx::Rect standard = frame.standardized();
  return create(TVXAdSizeFromCGSize(standard.size), standard.origin);
}

std::shared_ptr<TVXBannerView> TVXBannerView::createWithAd(TVXAdSize adSize, const std::shared_ptr<TVXBannerAd>& ad,
                                                           const TVXResponseInfoRef& responseInfo) {
  auto view = create(adSize);
  view->showLoadedAd(ad, responseInfo);
  return view;
}

void TVXBannerView::commonSetUp() {
  // The relay comes before the internal view, which takes it as its delegate. relay_ must keep the
  // owning reference, or the callbacks would stop.
  relay_ = std::make_shared<tvx::BannerViewRelay>(self());
  bannerView_ = makeInternalBannerView(adSize_, relay_);
  bannerView_->setAutoresizingMask(tvx::ViewAutoresizingFlexibleWidth | tvx::ViewAutoresizingFlexibleHeight);
  addSubview(bannerView_);
  setBackgroundColor(std::nullopt);
  setClipsToBounds(true);
  // Set last: until then setAdSize and updateReceivedAdSize return at once, so calls made while
  // the internal view is being built change nothing.
  hasInitialized_ = true;
}

std::shared_ptr<TVXInternalBannerView> TVXBannerView::makeInternalBannerView(
    TVXAdSize adSize, const std::weak_ptr<TVXInternalBannerViewDelegate>& delegate) {
  return TVXInternalBannerView::create(adSize, {0, 0}, delegate);
}

void TVXBannerView::showLoadedAd(const std::shared_ptr<TVXBannerAd>& ad, const TVXResponseInfoRef& responseInfo) {
  bannerView_->loadAd(ad, responseInfo, nullptr, nullptr);
}

void TVXBannerView::logUsage(const char* name) const {
  // Adds the shown ad's context to the log entry. Without an internal view or an ad, the context
  // is null.
  auto ad = bannerView_ ? bannerView_->bannerAd() : nullptr;
  TVXLogPublicAPIUsage(name, ad ? ad->context() : nullptr);
}

// Loading.

void TVXBannerView::loadRequest(const std::shared_ptr<TVXRequest>& request) {
  TVX_CHECK_MAIN_THREAD();
  // Keeps a private copy, so later changes to the app's request do not reach a reload. The
  // argument may be lastRequest_ itself, as in reloadForNewSize; the copy is made before the
  // assignment replaces it. Null means a default request.
  lastRequest_ = request ? request->copy() : TVXRequest::request();
  bannerView_->setAdSize(adSize_);
  bannerView_->loadRequest(lastRequest_);
}

void TVXBannerView::loadWithAdResponseString(const std::string& adResponseString) {
  bannerView_->loadWithAdResponseString(adResponseString);
}

void TVXBannerView::setAutoloadEnabled(bool enabled) {
  TVX_CHECK_MAIN_THREAD();
  logUsage("-[TVXBannerView setAutoloadEnabled:]");
  // Setting the same value again posts no second load.
  if (enabled == autoloadEnabled_) return;
  autoloadEnabled_ = enabled;
  if (!enabled) return;
  // The load runs in a later turn of the main queue, so properties set right after this call are
  // in place by then. The weak pointer lets the view be destroyed before that.
  std::weak_ptr<TVXBannerView> weak = self();
  tvx::DispatchQueue::main()->async([weak] {
    if (auto self = weak.lock()) self->loadRequest(nullptr);
  });
}

// Forwarded properties.

std::optional<std::string> TVXBannerView::adUnitID() const { return bannerView_->adUnitID(); }
void TVXBannerView::setAdUnitID(std::optional<std::string> adUnitID) { bannerView_->setAdUnitID(std::move(adUnitID)); }
tvx::ViewControllerRef TVXBannerView::rootViewController() const { return bannerView_->rootViewController(); }
void TVXBannerView::setRootViewController(const tvx::ViewControllerRef& controller) { bannerView_->setRootViewController(controller); }

void TVXBannerView::setPaidEventHandler(PaidEventHandler handler) {
  logUsage("-[TVXBannerView setPaidEventHandler:]");
  // The copy is stored before the handler is moved on; in the other order an emptied handler would
  // be kept.
  paidEventHandler_ = handler;
  bannerView_->setPaidEventHandler(std::move(handler));
}

TVXResponseInfoRef TVXBannerView::responseInfo() const {
  logUsage("-[TVXBannerView responseInfo]");
  return bannerView_->responseInfo();
}

bool TVXBannerView::isCollapsible() const {
  logUsage("-[TVXBannerView isCollapsible]");
  auto ad = bannerView_->bannerAd();
  return ad && ad->isCollapsible();
}

tvx::Size TVXBannerView::effectiveContentSize() const { return bannerView_->intrinsicContentSize(); }

// Size.

void TVXBannerView::setAdSize(TVXAdSize adSize) {
  TVX_CHECK_MAIN_THREAD();
  // The equality test also ends the calls that setBounds makes for an unchanged size.
  if (!hasInitialized_ || TVXAdSizeEqualToSize(adSize, adSize_)) return;
  tvx::ErrorRef error;
  // A refused size is reported on the console and leaves the size, the frame and the shown ad as
  // they were.
  if (!TVXAdSizeIsValid(adSize, &error)) {
    tvx::consoleLog("<Tavrix> Unable to set adSize property. " + (error ? error->localizedDescription() : std::string()));
    return;
  }
  // The fluid constant carries no dimensions to lay out, so it takes the current bounds: in a 300
  // by 250 view it becomes a fluid size of 300 by 250.
  if (TVXAdSizeEqualToSize(adSize, TVXAdSizeFluid)) adSize = TVXFluidAdSizeFromCGSize(bounds().size);
  adSize_ = adSize;
  tvx::Rect frame = this->frame();
  frame.size = sizeForAdSize(adSize);
  // Calls the base method on purpose. The override in this class would work out an ad size from
  // the frame and enter setAdSize again.
  tvx::View::setFrame(frame);
  invalidateIntrinsicContentSize();
  layoutIfNeeded();

  // Compares with the internal view, not with the old adSize_. Where updateReceivedAdSize or
  // resize has already given it this size, nothing differs and no request is sent. Rounding keeps
  // fractions that round away from causing a reload.
  TVXAdSize current = bannerView_->adSize();
  double width = TVXRoundToNearestOrTowardZero(adSize.size.width);
  double height = TVXRoundToNearestOrTowardZero(adSize.size.height);
  bool dimensionsDiffer = width != TVXRoundToNearestOrTowardZero(current.size.width) ||
                          height != TVXRoundToNearestOrTowardZero(current.size.height);
  // With both dimensions set, a difference counts unless the size is fluid: 320 by 50 to 320 by
  // 100 reloads, a fluid size with a new height does not. With a zero dimension the flags must be
  // compared too, since the numbers alone may not tell two sizes apart.
  bool fluid = TVXAdSizeIsFluid(adSize);
  bool change = (width != 0 && height != 0) ? dimensionsDiffer && !fluid
                                            : adSize.flags != current.flags || (dimensionsDiffer && !fluid);
  if (!change) return;
  bannerView_->setAdSize(adSize);
  reloadForNewSize();
}

void TVXBannerView::reloadForNewSize() {
  // Returns before hiding, so the shown ad stays when there is no request to repeat or when the
  // request carries an ad string.
  if (!lastRequest_ || lastRequest_->adString()) return;
  // Hidden until the next ad arrives.
  bannerView_->setHidden(true);
  // Marks the stored copy, not the app's own request. The next loadRequest from the app replaces
  // it, and the mark goes with it.
  lastRequest_->setRequestOrigin(std::string(kResizeRequestOrigin));
  loadRequest(lastRequest_);
}

void TVXBannerView::resize(TVXAdSize adSize) {
  TVX_CHECK_MAIN_THREAD();
  // The internal view gets the size before setAdSize runs. Resizing from 320 by 50 to 300 by 250
  // then changes the frame, finds no difference inside and sends no request.
  bannerView_->setAdSize(adSize);
  bannerView_->resize(adSize);
  setAdSize(adSize);
}

tvx::Size TVXBannerView::sizeForAdSize(TVXAdSize adSize) const {
  if (TVXAdSizeEqualToSize(adSize, TVXAdSizeFluid)) return bounds().size;
  // An inline adaptive size gives a height of 0 here, whatever height it carries, so it takes up
  // no height until an ad brings its own.
  if (TVXAdSizeIsInlineAdaptive(adSize)) return tvx::Size{adSize.size.width, 0};
  return CGSizeFromTVXAdSize(adSize);
}

TVXAdSize TVXBannerView::adSizeForSize(tvx::Size size) const {
  // A fluid banner stays fluid whatever its frame. Otherwise the dimensions choose the size, and
  // when they roughly match the present ones the adaptive flags are carried over, so that layout
  // does not turn an adaptive banner into a plain one.
  if (TVXAdSizeIsFluid(adSize_)) return TVXFluidAdSizeFromCGSize(size);
  TVXAdSize adSize = TVXAdSizeFromCGSize(size);
  if (TVXCGSizeApproximatelyEqualToSize(adSize.size, adSize_.size)) adSize = TVXAdSizeWithSizeAndAdaptiveFlags(adSize, adSize_.flags);
  return adSize;
}

void TVXBannerView::setFrame(const tvx::Rect& frame) {
  tvx::View::setFrame(frame);
  tvx::Size size = frame.standardized().size;
  // A frame that only moves the view leaves the ad size alone.
  if (sameSize(size, CGSizeFromTVXAdSize(adSize_))) return;
  setAdSize(adSizeForSize(size));
}

void TVXBannerView::setBounds(const tvx::Rect& bounds) {
  tvx::View::setBounds(bounds);
  setAdSize(adSizeForSize(bounds.standardized().size));
}

tvx::Size TVXBannerView::intrinsicContentSize() const {
  tvx::Size size = CGSizeFromTVXAdSize(adSize_);
  size.width = TVXRoundToNearestOrTowardZero(size.width);
  size.height = TVXRoundToNearestOrTowardZero(size.height);
  // Leaves the width of a fluid banner to the surrounding layout and fixes just the height.
  if (TVXAdSizeIsFluid(adSize_)) size.width = tvx::kViewNoIntrinsicMetric;
  return size;
}

// Takes the size of the ad in the internal view. With publicUpdate false only the internal view
// learns it, and the outer frame waits for a later call. With true, the size delegate hears of it
// before the frame changes.
void TVXBannerView::updateReceivedAdSize(bool publicUpdate) {
  if (!hasInitialized_) return;  // the internal view's own set-up
  tvx::Size size = effectiveContentSize();
  bool fluidAd = size.width == tvx::kViewNoIntrinsicMetric;
  // Neither dimension is known yet, so there is nothing to take.
  if (fluidAd && size.height == tvx::kViewNoIntrinsicMetric) return;
  if (fluidAd) size.width = bounds().size.width;
  // Equal dimensions are not enough: a fluid ad in a plain banner of the same size still has to
  // change the kind of size.
  if (TVXCGSizeApproximatelyEqualToSize(sizeForAdSize(adSize_), size) && fluidAd == TVXAdSizeIsFluid(adSize_)) return;
  TVXAdSize adSize = fluidAd ? TVXFluidAdSizeFromCGSize(size) : TVXAdSizeFromCGSize(size);
  // Must precede setAdSize below. For a 300 by 250 ad in a 320 by 50 banner, setAdSize then finds
  // 300 by 250 on both sides and resizes without a new request.
  bannerView_->setAdSize(adSize);
  if (!publicUpdate) return;
  if (auto delegate = adSizeDelegate()) {
    logUsage("-[TVXBannerView adView:willChangeAdSizeTo:]");
    delegate->adViewWillChangeAdSizeTo(self(), adSize);
  }
  setAdSize(adSize);
}

// From the internal view.

void TVXBannerView::bannerViewDidReceiveAd() {
  // Undoes the hiding of reloadForNewSize. The size update comes next, so the app reads the final
  // frame in its callback.
  bannerView_->setHidden(false);
  updateReceivedAdSize(true);
  auto delegate = this->delegate();
  if (delegate && delegate->respondsToSelector("bannerViewDidReceiveAd:")) delegate->bannerViewDidReceiveAd(self());
}

// A fluid banner follows its content at once. For other sizes the outer view changes when the ad
// is received.
void TVXBannerView::adViewIntrinsicContentSizeDidChange() { updateReceivedAdSize(TVXAdSizeIsFluid(adSize_)); }

void TVXBannerView::adViewWillChangeAdSizeTo(const std::shared_ptr<TVXBannerView>&, TVXAdSize) {}

// The publisher-console banner.

std::optional<tvx::Dictionary> TVPBannerViewOptions::requestParameters() const {
  return TVXEnableManualImpressionsRequestParameters(enableManualImpressions_);
}

std::shared_ptr<TVXAdLoaderOptions> TVPBannerViewOptions::copy() const {
  auto other = std::make_shared<TVPBannerViewOptions>();
  // A field added to this class needs a line here, or copies lose its value.
  other->enableManualImpressions_ = enableManualImpressions_;
  return other;
}

std::shared_ptr<TVPBannerView> TVPBannerView::create(TVXAdSize adSize, tvx::Point origin) {
  TVX_CHECK_MAIN_THREAD();
  TVXLogPublicAPIUsage("-[TVXBannerView initWithAdSize:origin:]", nullptr);
  // Repeats the base steps because a static method cannot build the subclass; commonSetUp then
  // reaches the override of makeInternalBannerView.
  auto view = tvx::adoptMainThreadObject(new TVPBannerView(frameForAdSize(adSize, origin), adSize));
  view->commonSetUp();
  return view;
}

std::shared_ptr<TVPBannerView> TVPBannerView::createWithFrame(const tvx::Rect& frame) {
  tvx::Rect standard = frame.standardized();
  return create(TVXAdSizeFromCGSize(standard.size), standard.origin);
}

std::shared_ptr<TVPBannerView> TVPBannerView::createWithAd(TVXAdSize adSize, const std::shared_ptr<TVXBannerAd>& ad,
                                                           const TVXResponseInfoRef& responseInfo) {
  auto view = create(adSize);
  view->showLoadedAd(ad, responseInfo);
  return view;
}

std::shared_ptr<TVXInternalBannerView> TVPBannerView::makeInternalBannerView(
    TVXAdSize adSize, const std::weak_ptr<TVXInternalBannerViewDelegate>& delegate) {
  return TVPInternalBannerView::create(adSize, {0, 0}, delegate);
}

std::shared_ptr<TVPInternalBannerView> TVPBannerView::publisherBannerView() const {
  // The unchecked cast relies on makeInternalBannerView above, which creates the internal view
  // with this type.
  return std::static_pointer_cast<TVPInternalBannerView>(bannerView());
}

tvx::Array TVPBannerView::validAdSizes() const { return bannerView()->validAdSizes(); }
void TVPBannerView::setValidAdSizes(tvx::Array sizes) { bannerView()->setValidAdSizes(std::move(sizes)); }
bool TVPBannerView::enableManualImpressions() const { return bannerView()->enableManualImpressions(); }
void TVPBannerView::setEnableManualImpressions(bool enable) { bannerView()->setEnableManualImpressions(enable); }
void TVPBannerView::setAdOptions(const TVXAdLoaderOptionsArray& options) { publisherBannerView()->setAdOptions(options); }
void TVPBannerView::recordImpression() { publisherBannerView()->recordImpression(); }
std::shared_ptr<TVXVideoController> TVPBannerView::videoController() const { return bannerView()->videoController(); }

void TVPBannerView::resize(TVXAdSize adSize) {
  logUsage("-[TVPBannerView resize:]");
  TVXBannerView::resize(adSize);
}

// One fluid entry among the valid sizes opens the width, so updateReceivedAdSize treats the ad as
// fluid and uses the width of the bounds. With 320 by 50 alone the width stays 320.
tvx::Size TVPBannerView::effectiveContentSize() const {
  tvx::Size size = TVXBannerView::effectiveContentSize();
  for (const tvx::Value& value : validAdSizes()) {
    if (TVXAdSizeIsFluid(TVXAdSizeFromNSValue(value))) {
      size.width = tvx::kViewNoIntrinsicMetric;
      break;
    }
  }
  return size;
}

void TVPBannerView::adViewDidReceiveAppEvent(const std::optional<std::string>& name, const std::optional<std::string>& info) {
  // App events go to a delegate of their own, with this view as the sender, and are dropped when
  // none is set or it does not answer for the method.
  auto delegate = appEventDelegate();
  if (delegate && delegate->respondsToSelector("adView:didReceiveAppEvent:withInfo:")) {
    delegate->adViewDidReceiveAppEventWithInfo(self(), name, info);
  }
}
