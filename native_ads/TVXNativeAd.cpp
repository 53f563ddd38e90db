/*
 * Acts as the app's handle on a native ad, in front of an internal ad that holds the assets and
 * features. Asset getters read through to the internal ad, while its notifications are relayed to
 * the delegates and the paid event handler. Clicks, impressions and gestures reported by the app
 * pass a feature check and are then posted on that same internal ad. A mutex guards the delegates
 * and flags, and a serial queue guards the paid event handler. Instances should come from create,
 * which also starts the observers.
 */
#include "TavrixMobileAds/TVXNativeAd.h"

#include <cmath>
#include <cstdlib>

#include "TavrixMobileAds/TVXAdChoicesView.h"
#include "TavrixMobileAds/TVXMediaView.h"
#include "TavrixMobileAds/TVXNativeAdView.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXIntermissionNotifications.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXObserverCollection.h"
#include "foundation/TVXPinger.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXRootViewControllerProvider.h"
#include "interaction_signals/SignalTouchTracking.h"
#include "measurement/TVXMeasurementNotifications.h"
#include "native_ads/TVXImmersiveVideoMediaContent.h"
#include "native_ads/TVXInternalNativeAd.h"
#include "native_ads/TVXMediaContentDisplaying.h"
#include "native_ads/TVXNativeAdAttributionView.h"
#include "native_ads/TVXNativeAdKeys.h"
#include "native_ads/TVXPublicNativeAdNotifications.h"
#include "native_ads/TVXPublisherAdViewRegistration.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/OperationQueue.h"
#include "signals/TVXNativeAdSettings.h"

namespace {

constexpr char kFeatureNotAllowed[] =
    "<Tavrix> This feature has not been enabled for your account and is a no-op. If you are interested in using this "
    "feature, reach out to your account manager.";
constexpr char kAccountMustBeEnabled[] =
    "<Tavrix> Your account must be enabled to use this feature. Talk to your account manager to request this feature "
    "for your account. In the meantime, this method is a no-op.";

// A number, or text that reads as one.
std::optional<double> floatValue(const tvx::Dictionary& data, std::string_view key) {
  auto it = data.find(key);
  if (it == data.end()) return std::nullopt;
  if (it->second.isNumber()) return it->second.doubleValue();
  // strtod reads a leading number and gives 0 when there is none: "12.5" becomes 12.5 and "abc"
  // becomes 0. Only a missing key or a value of another kind gives nullopt.
  if (it->second.isString()) return std::strtod(it->second.stringValue().c_str(), nullptr);
  return std::nullopt;
}

// Nests the app's data one level down: {"x": 1} becomes {"provided_signals": {"x": 1}}.
tvx::Value providedSignalsEnvironment(const tvx::Dictionary& data) {
  return tvx::Value::dictionary({{"provided_signals", tvx::Value(data)}});
}

}  // namespace

std::shared_ptr<TVXNativeAd> TVXNativeAd::create(std::shared_ptr<TVXInternalNativeAd> internalNativeAd,
                                                 std::shared_ptr<TVXResponseInfo> responseInfo) {
  auto ad = std::make_shared<TVXNativeAd>(std::move(internalNativeAd), std::move(responseInfo));
  // This cannot move into the constructor: it calls shared_from_this, which works only once a
  // shared pointer owns the object.
  ad->observeInternalNativeAd();
  return ad;
}

TVXNativeAd::TVXNativeAd(std::shared_ptr<TVXInternalNativeAd> internalNativeAd, std::shared_ptr<TVXResponseInfo> responseInfo)
    : adObservers_(std::make_shared<TVXObserverCollection>()),
      responseInfo_(std::move(responseInfo)),
      lockQueue_(tvx::DispatchQueue::create("com.tavrix.morvik.n.mobile-ads", tvx::DispatchQueue::Type::Serial, tvx::QoS::UserInitiated)),
      mediaContent_(TVXMediaContent::create()),
      internalNativeAd_(std::move(internalNativeAd)) {
  // All members are initialized by the time the body runs, so internalMediaContent can already
  // read internalNativeAd_ here.
  mediaContent_->setInternalMediaContent(internalMediaContent());
}

TVXNativeAd::~TVXNativeAd() {
  bool reported, rendered;
  {
    // Both flags are copied under the lock, which is released before the call into the shared
    // settings.
    std::lock_guard lock(mutex_);
    reported = mediaContentStatusReported_;
    rendered = mediaContentRendered_;
  }
  // Only an ad whose last report was "not rendered" is counted. One that never had a report is
  // left out, and a later report of true cancels an earlier false.
  if (reported && !rendered) TVXNativeAdSettings::sharedInstance()->mediaViewUnavailableToRenderMediaContentForAdType("6");
}

void TVXNativeAd::observeInternalNativeAd() {
  // An ad without an internal ad gets no observers, and so relays no events.
  if (!internalNativeAd_) return;
  std::weak_ptr<TVXNativeAd> weakSelf = std::static_pointer_cast<TVXNativeAd>(shared_from_this());
  // Builds an observer for delegate methods that take only the ad. The delegate is looked up when
  // the event arrives, so one set or replaced after creation is the one called. A missing
  // delegate, or one that does not respond to the selector, ends the relay before any usage is
  // logged.
  auto relay = [weakSelf](std::string selector, void (TVXNativeAdDelegate::*method)(const std::shared_ptr<TVXNativeAd>&)) {
    return [weakSelf, selector = std::move(selector), method](const tvx::Notification&) {
      auto self = weakSelf.lock();
      if (!self) return;
      auto delegate = self->delegate();
      if (!delegate || !delegate->respondsToSelector(selector)) return;
      // The selector carries its own colon, so "nativeAdDidRecordClick:" is logged as
      // "-[TVXNativeAd nativeAdDidRecordClick:]".
      std::string name = "-[TVXNativeAd " + selector + "]";
      TVXLogPublicAPIUsage(name, self->internalNativeAd_->context());
      (delegate.get()->*method)(self);
    };
  };
  // The observers below are registered against this object, the same one the post methods at the
  // end of the file use as sender.
  const tvx::ObjectRef ad = internalNativeAd_;
  adObservers_->addObserverForName(TVXNotificationIntermissionWillBegin, ad, nullptr,
                                   relay("nativeAdWillPresentScreen:", &TVXNativeAdDelegate::nativeAdWillPresentScreen));
  adObservers_->addObserverForName(TVXNotificationIntermissionWillEnd, ad, nullptr,
                                   relay("nativeAdWillDismissScreen:", &TVXNativeAdDelegate::nativeAdWillDismissScreen));
  adObservers_->addObserverForName(TVXNotificationIntermissionDidEnd, ad, nullptr,
                                   relay("nativeAdDidDismissScreen:", &TVXNativeAdDelegate::nativeAdDidDismissScreen));
  adObservers_->addObserverForName(tvx::kNativeAdDidRecordClick, ad, nullptr,
                                   relay("nativeAdDidRecordClick:", &TVXNativeAdDelegate::nativeAdDidRecordClick));
  adObservers_->addObserverForName(tvx::kNativeAdDidRecordSwipeGestureClick, ad, nullptr,
                                   relay("nativeAdDidRecordSwipeGestureClick:", &TVXNativeAdDelegate::nativeAdDidRecordSwipeGestureClick));
  adObservers_->addObserverForName(tvx::kNativeAdDidRecordImpression, ad, nullptr,
                                   relay("nativeAdDidRecordImpression:", &TVXNativeAdDelegate::nativeAdDidRecordImpression));
  // This event goes to a separate delegate and carries an asset ID, so the relay helper does not
  // fit.
  adObservers_->addObserverForName(tvx::kNativeAdDidReceiveUnconfirmedClick, ad, nullptr, [weakSelf](const tvx::Notification& n) {
    auto self = weakSelf.lock();
    if (!self) return;
    auto delegate = self->unconfirmedClickDelegate();
    if (!delegate || !delegate->respondsToSelector("nativeAd:didReceiveUnconfirmedClickOnAssetID:")) return;
    // A missing or non-text asset ID is passed on as nullopt; the delegate is still called.
    std::optional<std::string> assetID;
    if (const tvx::Value* id = n.userInfo.find(TVXNativeAdNotificationKeyUnconfirmedClickAssetID); id && id->isString()) {
      assetID = id->stringValue();
    }
    delegate->nativeAdDidReceiveUnconfirmedClickOnAssetID(self, assetID);
  });
  // Ends in the same method that cancelUnconfirmedClick queues, so the delegate hears of a cancel
  // in one way, whoever started it.
  adObservers_->addObserverForName(tvx::kNativeAdDidCancelUnconfirmedClick, ad, nullptr, [weakSelf](const tvx::Notification&) {
    if (auto self = weakSelf.lock()) self->didCancelUnconfirmedClick();
  });
  // Revenue events ask for the main queue, unlike the observers above, which pass no queue. The
  // app's handler is therefore run there.
  adObservers_->addObserverForName(TVXNotificationAdDidEarnRevenue, ad, tvx::OperationQueue::mainQueue(), [weakSelf](const tvx::Notification& n) {
    auto self = weakSelf.lock();
    if (!self) return;
    std::shared_ptr<TVXAdValue> value;
    if (const tvx::Value* v = n.userInfo.find(TVXAdRevenueKeyAdValue)) value = v->objectAs<TVXAdValue>();
    // Without a value there is nothing to hand to the app: an error event is posted and the paid
    // event handler is not called.
    if (!value) {
      TVXPostErrorEvent(self->internalNativeAd_->context(), "Estimated revenue events must have an estimated value.\nEvent: %@", n.name);
      return;
    }
    if (auto handler = self->paidEventHandler()) handler(value);
  });
}

// Assets.

std::optional<std::string> TVXNativeAd::headline() const { return internalNativeAd_->assets() ? internalNativeAd_->assets()->headline() : std::nullopt; }
// Like the other getters that read the assets here, this treats an ad without assets as one
// without the entry: nullopt for optionals, null for the icon.
std::optional<std::string> TVXNativeAd::callToAction() const {
  return internalNativeAd_->assets() ? internalNativeAd_->assets()->callToAction() : std::nullopt;
}
TVXNativeAdImageRef TVXNativeAd::icon() const { return internalNativeAd_->assets() ? internalNativeAd_->assets()->icon() : nullptr; }
std::optional<std::string> TVXNativeAd::body() const { return internalNativeAd_->assets() ? internalNativeAd_->assets()->body() : std::nullopt; }
std::optional<std::string> TVXNativeAd::store() const { return internalNativeAd_->assets() ? internalNativeAd_->assets()->store() : std::nullopt; }
std::optional<std::string> TVXNativeAd::price() const { return internalNativeAd_->assets() ? internalNativeAd_->assets()->price() : std::nullopt; }
std::optional<std::string> TVXNativeAd::advertiser() const {
  return internalNativeAd_->assets() ? internalNativeAd_->assets()->advertiser() : std::nullopt;
}
std::optional<std::vector<TVXNativeAdImageRef>> TVXNativeAd::images() const {
  return internalNativeAd_->assets() ? internalNativeAd_->assets()->images() : std::nullopt;
}
std::optional<tvx::DecimalNumber> TVXNativeAd::starRating() const {
  return internalNativeAd_->assets() ? internalNativeAd_->assets()->starRating() : std::nullopt;
}
std::optional<tvx::Dictionary> TVXNativeAd::extraAssets() const {
  TVXLogPublicAPIUsage("-[TVXNativeAd extraAssets]", internalNativeAd_->context());
  return internalNativeAd_->assets() ? internalNativeAd_->assets()->extraAssets() : std::nullopt;
}
std::optional<std::vector<TVXMuteThisAdReasonRef>> TVXNativeAd::muteThisAdReasons() const {
  TVXLogPublicAPIUsage("-[TVXNativeAd muteThisAdReasons]", internalNativeAd_->context());
  return internalNativeAd_->assets() ? internalNativeAd_->assets()->muteThisAdReasons() : std::nullopt;
}
TVXNativeAdImageRef TVXNativeAd::adChoicesIcon() const { return internalNativeAd_->adChoicesIcon(); }
bool TVXNativeAd::isCustomMuteThisAdAvailable() const {
  TVXLogPublicAPIUsage("-[TVXNativeAd isCustomMuteThisAdAvailable]", internalNativeAd_->context());
  return internalNativeAd_->customMuteThisAdAvailable();
}
bool TVXNativeAd::isCustomClickGestureEnabled() const {
  TVXLogPublicAPIUsage("-[TVXNativeAd isCustomClickGestureEnabled]", internalNativeAd_->context());
  return internalNativeAd_->isCustomClickGestureEnabled();
}

std::shared_ptr<TVXResponseInfo> TVXNativeAd::responseInfo() const {
  TVXLogPublicAPIUsage("-[TVXNativeAd responseInfo]", internalNativeAd_->context());
  return responseInfo_;
}

// Delegates and the root view controller.

void TVXNativeAd::setDelegate(const std::shared_ptr<TVXNativeAdDelegate>& delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = delegate;
}
std::shared_ptr<TVXNativeAdDelegate> TVXNativeAd::delegate() const {
  std::lock_guard lock(mutex_);
  // The delegate is held weakly, so this gives null once the app has released it. The shared
  // pointer returned keeps it alive while the caller uses it.
  return delegate_.lock();
}
void TVXNativeAd::setUnconfirmedClickDelegate(const std::shared_ptr<TVXNativeAdUnconfirmedClickDelegate>& delegate) {
  {
    // The inner scope ends the lock before the internal ad is called, so the mutex is not held
    // during that call.
    std::lock_guard lock(mutex_);
    unconfirmedClickDelegate_ = delegate;
  }
  // Tells the internal ad whether the app handles unconfirmed clicks itself; passing a null
  // delegate switches this off again.
  internalNativeAd_->setCustomOnePointFiveClickImplementedByPublisher(delegate != nullptr);
}
std::shared_ptr<TVXNativeAdUnconfirmedClickDelegate> TVXNativeAd::unconfirmedClickDelegate() const {
  std::lock_guard lock(mutex_);
  return unconfirmedClickDelegate_.lock();
}
void TVXNativeAd::setRootViewController(const std::shared_ptr<tvx::ViewController>& controller) {
  {
    std::lock_guard lock(mutex_);
    rootViewController_ = controller;
  }
  // The queued block holds the controller weakly, so a pending update does not prolong its life;
  // if it is gone by then, the provider receives null. The provider itself is captured strongly
  // and the update does not depend on this ad still existing.
  std::weak_ptr<tvx::ViewController> weakController = controller;
  auto provider = internalNativeAd_->rootViewControllerProvider();
  tvx::DispatchQueue::main()->async([provider, weakController] {
    if (provider) provider->updateViewController(weakController.lock());
  });
}
std::shared_ptr<tvx::ViewController> TVXNativeAd::rootViewController() const {
  std::lock_guard lock(mutex_);
  return rootViewController_.lock();
}

// Paid events.

void TVXNativeAd::setPaidEventHandler(PaidEventHandler handler) {
  TVXLogPublicAPIUsage("-[TVXNativeAd setPaidEventHandler:]", internalNativeAd_->context());
  // An empty handler is stored as a null pointer. Sharing the function through a pointer means the
  // queue only ever swaps or copies that pointer.
  auto copy = handler ? std::make_shared<PaidEventHandler>(std::move(handler)) : nullptr;
  std::weak_ptr<TVXNativeAd> weakSelf = std::static_pointer_cast<TVXNativeAd>(shared_from_this());
  // The write is queued, so the setter returns without waiting. If the ad is destroyed first, the
  // block does nothing.
  lockQueue_->async([weakSelf, copy] {
    if (auto self = weakSelf.lock()) self->paidEventHandler_ = copy;
  });
}
TVXNativeAd::PaidEventHandler TVXNativeAd::paidEventHandler() const {
  std::shared_ptr<PaidEventHandler> handler;
  // sync on the serial queue waits for writes queued before it, so a read straight after a set on
  // the same thread sees the new handler. It must not be called from a block running on
  // lockQueue_, which would wait for itself.
  lockQueue_->sync([&] { handler = paidEventHandler_; });
  // The function is copied and later run outside the queue, so a handler may itself call
  // setPaidEventHandler or paidEventHandler.
  return handler ? *handler : PaidEventHandler();
}

// Media and AdChoices.

std::shared_ptr<TVXMediaContentDisplaying> TVXNativeAd::internalMediaContent() const {
  // Tests internalNativeAd_ for null because the constructor calls this before anything else has
  // checked it.
  auto assets = internalNativeAd_ ? internalNativeAd_->assets() : nullptr;
  return assets ? assets->mediaContent() : nullptr;
}

tvx::ViewRef TVXNativeAd::adChoicesContentView() {
  // The view is built on first use and then reused, so later callers share one view. A null result
  // is not remembered and is tried again on the next call.
  if (!adChoicesContentView_) adChoicesContentView_ = TVXAdChoicesContentViewForAssets(internalNativeAd_->assets());
  return adChoicesContentView_;
}

void TVXNativeAd::reportIsMediaContentRendered(bool rendered) {
  std::lock_guard lock(mutex_);
  // Kept apart from the result so that the destructor can tell "no report" from "reported as not
  // rendered".
  mediaContentStatusReported_ = true;
  mediaContentRendered_ = rendered;
}

void TVXNativeAd::updateAdChoicesView(const tvx::ViewRef& view) {
  // A view of another type, or a null one, fails the cast and is ignored.
  if (auto adChoicesView = std::dynamic_pointer_cast<TVXAdChoicesView>(view)) adChoicesView->setAdChoicesContentView(adChoicesContentView());
}

void TVXNativeAd::updateMediaView(const tvx::ViewRef& view) {
  // Passes the wrapper made in the constructor, so a repeated update hands over the same pointer
  // and the media view returns early.
  if (auto mediaView = std::dynamic_pointer_cast<TVXMediaView>(view)) mediaView->setMediaContent(mediaContent_);
}

// The app's own ad views.

void TVXNativeAd::registerAdViewClickableAssetViewsNonclickableAssetViews(const tvx::ViewRef& adView,
                                                                        const TVXNativeAssetViewDictionary& clickableAssetViews,
                                                                        const TVXNativeAssetViewDictionary& nonclickableAssetViews) {
  TVXLogPublicAPIUsage("-[TVXNativeAd registerAdView:clickableAssetViews:nonclickableAssetViews:]", internalNativeAd_->context());
  // The account check comes first, so a disabled account sees that message whatever view it
  // passes.
  if (!internalNativeAd_->nativeAdFeatures()->publisherOwnedAdViewAllowed()) {
    tvx::consoleLog(kAccountMustBeEnabled);
    return;
  }
  // This path is for ad views the app built itself, so the library's own ad view class is turned
  // away.
  if (std::dynamic_pointer_cast<TVXNativeAdView>(adView)) {
    tvx::consoleLog(tvx::formatString("<Tavrix> Not allowed to register Morvik native ad view: %@", adView));
    return;
  }
  // Set at once on the calling thread, before the registration queued below has run.
  internalNativeAd_->setViewAwareAPIUsed(true);
  std::weak_ptr<TVXNativeAd> weakSelf = std::static_pointer_cast<TVXNativeAd>(shared_from_this());
  // The block holds the ad weakly but the ad view strongly: a released ad cancels the
  // registration, while the view stays alive until the block has run.
  tvx::DispatchQueue::main()->async([weakSelf, adView, clickableAssetViews, nonclickableAssetViews] {
    auto self = weakSelf.lock();
    if (!self) return;
    tvx::registerPublisherAdView(self, adView, clickableAssetViews, nonclickableAssetViews);
  });
}

void TVXNativeAd::unregisterAdView() {
  TVXLogPublicAPIUsage("-[TVXNativeAd unregisterAdView]", internalNativeAd_->context());
  if (!internalNativeAd_->nativeAdFeatures()->publisherOwnedAdViewAllowed()) {
    tvx::consoleLog(kAccountMustBeEnabled);
    return;
  }
  // Unlike registration, the block holds the internal ad strongly, so the view is still
  // unregistered if this object is released before the main queue gets to it.
  auto internalAd = internalNativeAd_;
  tvx::DispatchQueue::main()->async([internalAd] { tvx::unregisterPublisherAdView(internalAd); });
}

// App-reported clicks, touches and impressions.

void TVXNativeAd::performClickWithData(const std::optional<tvx::Dictionary>& clickData) {
  TVXLogPublicAPIUsage("-[TVXNativeAd performClickWithData:]", internalNativeAd_->context());
  if (!internalNativeAd_->nativeAdFeatures()->publisherClickReportingAllowed()) {
    tvx::consoleLog(kFeatureNotAllowed);
    return;
  }
  if (!clickData) {
    tvx::consoleLog("<Tavrix> clickData cannot be nil.");
    return;
  }
  tvx::Dictionary userInfo;
  // The asset ID is optional. For {"click_signal": {"asset_id": "a"}} the tapped asset name
  // becomes "a"; without it the click is posted with the environment alone. In both cases the
  // whole clickData goes into the environment.
  if (auto signal = clickData->find("click_signal"); signal != clickData->end()) {
    if (const tvx::Value* asset = signal->second.find("asset_id"); asset && !asset->isNull()) {
      userInfo[TVXNativeAdNotificationKeyTappedAssetName] = *asset;
    }
  }
  userInfo[TVXNativeAdNotificationKeyEnvironment] = providedSignalsEnvironment(*clickData);
  postDidReceiveUnapprovedClickNotificationWithUserInfo(tvx::Value(std::move(userInfo)));
}

void TVXNativeAd::reportTouchEventWithData(const std::optional<tvx::Dictionary>& touchData) {
  TVXLogPublicAPIUsage("-[TVXNativeAd reportTouchEventWithData:]", internalNativeAd_->context());
  if (!internalNativeAd_->nativeAdFeatures()->publisherTouchReportingAllowed()) {
    tvx::consoleLog(kFeatureNotAllowed);
    return;
  }
  if (!touchData) {
    tvx::consoleLog("<Tavrix> touchData cannot be nil.");
    return;
  }
  auto x = floatValue(*touchData, "x"), y = floatValue(*touchData, "y"), duration = floatValue(*touchData, "duration_ms");
  // All three values are required; if one is missing or is neither number nor text, the touch is
  // dropped without a message.
  if (!x || !y || !duration) return;
  // lround takes halves away from zero: 10.4 becomes 10, 2.5 becomes 3 and -2.5 becomes -3.
  auto round = [](double v) { return static_cast<int32_t>(std::lround(v)); };
  int32_t tx = round(*x), ty = round(*y), td = round(*duration);
  // The block captures only the three integers, so it runs even if the ad has been released by
  // then.
  tvx::DispatchQueue::main()->async([tx, ty, td] { tvx_htg(tx, ty, td); });
}

bool TVXNativeAd::recordImpressionWithData(const std::optional<tvx::Dictionary>& impressionData) {
  TVXLogPublicAPIUsage("-[TVXNativeAd recordImpressionWithData:]", internalNativeAd_->context());
  if (!internalNativeAd_->nativeAdFeatures()->publisherImpressionReportingAllowed()) {
    tvx::consoleLog(kFeatureNotAllowed);
    return false;
  }
  if (!impressionData) {
    tvx::consoleLog("<Tavrix> impressionData cannot be nil.");
    return false;
  }
  postDidMakeImpressionNotificationWithUserInfo(
      tvx::Value::dictionary({{TVXNativeAdNotificationKeyEnvironment, providedSignalsEnvironment(*impressionData)}}));
  // True means that the checks passed and the data was handed on for posting, not that an
  // impression was counted.
  return true;
}

void TVXNativeAd::recordEvent(const tvx::Dictionary& event) {
  // Only immersive video content takes events. With other content, or none, the cast gives null
  // and the event is dropped.
  if (auto immersive = std::dynamic_pointer_cast<TVXImmersiveVideoMediaContent>(internalMediaContent())) immersive->recordEvent(event);
}

// Mute.

void TVXNativeAd::muteThisAdWithReason(const TVXMuteThisAdReasonRef& reason) {
  TVXLogPublicAPIUsage("-[TVXNativeAd muteThisAdWithReason:]", internalNativeAd_->context());
  if (!internalNativeAd_->customMuteThisAdAvailable()) return;
  {
    std::lock_guard lock(mutex_);
    // Test and set happen under one lock, so two threads muting at the same time still send one
    // ping. Nothing in this file resets the flag: a second call returns here even with a different
    // reason.
    if (adMutedReported_) return;
    adMutedReported_ = true;
  }
  // A reason without a URL records the mute at the ad's default URL, as a nil reason does.
  std::optional<tvx::URL> url = reason ? reason->muteThisAdURL() : std::nullopt;
  if (!url) url = internalNativeAd_->assets()->muteThisAdDefaultMuteURL();
  TVXPingURLUsingBackgroundTask(url, TVXEventContext::rootContext());
  std::weak_ptr<TVXNativeAd> weakSelf = std::static_pointer_cast<TVXNativeAd>(shared_from_this());
  // The ping does not depend on a delegate. The delegate is told on the main queue afterwards,
  // without waiting for the outcome of the ping.
  tvx::DispatchQueue::main()->async([weakSelf] {
    auto self = weakSelf.lock();
    if (!self) return;
    auto delegate = self->delegate();
    if (!delegate || !delegate->respondsToSelector("nativeAdIsMuted:")) return;
    TVXLogPublicAPIUsage("-[TVXNativeAd nativeAdIsMuted:]", self->internalNativeAd_->context());
    delegate->nativeAdIsMuted(self);
  });
}

bool TVXNativeAd::adMutedReported() const {
  std::lock_guard lock(mutex_);
  return adMutedReported_;
}

// Click confirmation.

void TVXNativeAd::registerClickConfirmingView(const tvx::ViewRef& view) {
  TVXLogPublicAPIUsage("-[TVXNativeAd registerClickConfirmingView:]", internalNativeAd_->context());
  // A null view is the way to withdraw the view registered before.
  if (view) {
    internalNativeAd_->registerClickConfirmingView(view);
  } else {
    internalNativeAd_->unregisterClickConfirmingView();
  }
}

void TVXNativeAd::cancelUnconfirmedClick() {
  TVXLogPublicAPIUsage("-[TVXNativeAd cancelUnconfirmedClick]", internalNativeAd_->context());
  // The pending click is reset right away on the calling thread; the delegate hears of it later,
  // on the main queue.
  internalNativeAd_->resetUnconfirmedClick();
  std::weak_ptr<TVXNativeAd> weakSelf = std::static_pointer_cast<TVXNativeAd>(shared_from_this());
  tvx::DispatchQueue::main()->async([weakSelf] {
    if (auto self = weakSelf.lock()) self->didCancelUnconfirmedClick();
  });
}

void TVXNativeAd::didCancelUnconfirmedClick() {
  auto delegate = unconfirmedClickDelegate();
  // Reached both from the internal ad's notification and from cancelUnconfirmedClick. Without a
  // responding delegate the cancel ends here.
  if (delegate && delegate->respondsToSelector("nativeAdDidCancelUnconfirmedClick:")) {
    delegate->nativeAdDidCancelUnconfirmedClick(std::static_pointer_cast<TVXNativeAd>(shared_from_this()));
  }
}

// Custom click gestures.

void TVXNativeAd::enableCustomClickGestures() {
  TVXLogPublicAPIUsage("-[TVXNativeAd enableCustomClickGestures]", internalNativeAd_->context());
  {
    std::lock_guard lock(mutex_);
    // The choice is kept in two places: recordCustomClickGesture reads this flag, and the internal
    // ad gets its own copy below. Both need to change together.
    customClickGestureEnabledByPublisher_ = true;
  }
  internalNativeAd_->setCustomClickGestureEnabledByPublisher(true);
}

void TVXNativeAd::recordCustomClickGesture() {
  TVXLogPublicAPIUsage("-[TVXNativeAd recordCustomClickGesture]", internalNativeAd_->context());
  // Two conditions must hold: the account allows the feature, and the app has called
  // enableCustomClickGestures on this ad beforehand. Each has its own message, and the account is
  // checked first.
  if (!internalNativeAd_->nativeAdFeatures()->customClickGestureAllowed()) {
    tvx::consoleLog(
        "<Tavrix> The custom click gesture feature is not enabled for your Morvik account. Talk to your account manager to "
        "request this feature for your account. In the meantime, this method is a no-op.");
    return;
  }
  bool enabled;
  {
    // Only the read is locked, so neither the console message nor the post runs with the mutex
    // held.
    std::lock_guard lock(mutex_);
    enabled = customClickGestureEnabledByPublisher_;
  }
  if (!enabled) {
    tvx::consoleLog("<Tavrix> You must enable custom click gesture in order to use this feature. Otherwise, this method is a no-op.");
    return;
  }
  // The app supplies no asset for a gesture, so the click is always attributed to the background
  // asset.
  TVXPostNotification(tvx::kNativeAdDidReceiveCustomClickGesture, internalNativeAd_,
                      tvx::Value::dictionary({{TVXNativeAdNotificationKeyClickType, tvx::Value(int64_t{2})},
                                              {TVXNativeAdNotificationKeyTappedAssetName, tvx::Value(TVXNativeBackgroundAsset)}}));
}

// Posts.

void TVXNativeAd::postDidReceiveUnapprovedClickNotificationWithUserInfo(const tvx::Value& userInfo) {
  // Without an internal ad there is no sender to post for, so the click is dropped.
  if (internalNativeAd_) TVXPostNotification(tvx::kNativeAdDidReceiveUnapprovedClick, internalNativeAd_, userInfo);
}

void TVXNativeAd::postDidMakeImpressionNotificationWithUserInfo(const tvx::Value& userInfo) {
  if (internalNativeAd_) TVXPostNotification(TVXNotificationAdDidOnePixelImpression, internalNativeAd_, userInfo);
}
