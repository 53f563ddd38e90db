/*
 * Presents an internal native ad to the app as a set of assets looked up by key. Clicks and
 * impressions leave as notifications posted on the internal ad, and that ad's own notifications
 * come back as delegate calls or as a call to the custom click handler. Construction takes two
 * steps, since the observers need a weak reference that exists only once a shared pointer owns the
 * object. A mutex guards the delegate, the root view controller, the measurement and the render
 * status, while the click handler belongs to a serial queue.
 */
#include "TavrixMobileAds/TVXCustomNativeAd.h"

#include <algorithm>
#include <cctype>

#include "TavrixMobileAds/TVXNativeAssetIdentifier.h"
#include "foundation/TVXActionNames.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXFormat.h"
#include "foundation/TVXIntermissionNotifications.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXObserverCollection.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXRootViewControllerProvider.h"
#include "measurement/TVXMeasurementNotifications.h"
#include "native/TVXAdVideoController.h"
#include "native_ads/TVXInternalNativeAd.h"
#include "native_ads/TVXMediaContentDisplaying.h"
#include "native_ads/TVXNativeAdAttributionView.h"
#include "native_ads/TVXNativeAdContext.h"
#include "native_ads/TVXNativeAdKeys.h"
#include "native_ads/TVXPublicNativeAdNotifications.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/OperationQueue.h"
#include "signals/TVXNativeAdSettings.h"

// Listed among the available keys when the ad has media content, even though the custom assets
// need not hold it. The string and image lookups search the custom assets alone, so the key may be
// listed and clickable there yet yield no value.
const char* const TVXCustomNativeAdMediaViewKey = "_videoMediaView";

namespace {

// Orders "apple" before "Banana", where a plain byte comparison would put "B" (66) before "a"
// (97). The characters are taken as unsigned because std::tolower is undefined for negative
// values, which bytes above 127 can be when char is signed.
bool lessIgnoringCase(const std::string& a, const std::string& b) {
  auto lower = [](unsigned char c) { return std::tolower(c); };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&](unsigned char x, unsigned char y) { return lower(x) < lower(y); });
}

}  // namespace

// Use this and not the constructor directly: the constructor registers no observers, so such an ad
// would deliver no delegate events and no custom clicks. The internal ad must not be null, because
// the steps below dereference it.
std::shared_ptr<TVXCustomNativeAd> TVXCustomNativeAd::create(std::shared_ptr<TVXInternalNativeAd> internalNativeAd,
                                                             std::shared_ptr<TVXResponseInfo> responseInfo) {
  auto ad = std::make_shared<TVXCustomNativeAd>(std::move(internalNativeAd), std::move(responseInfo));
  ad->mediaContent_->setInternalCustomNativeAd(ad->internalNativeAd_);
  ad->observeInternalNativeAd();
  return ad;
}

TVXCustomNativeAd::TVXCustomNativeAd(std::shared_ptr<TVXInternalNativeAd> internalNativeAd, std::shared_ptr<TVXResponseInfo> responseInfo)
    : internalNativeAd_(std::move(internalNativeAd)),
      observers_(std::make_shared<TVXObserverCollection>()),
      responseInfo_(std::move(responseInfo)),
      lockQueue_(tvx::DispatchQueue::create("com.tavrix.morvik.n.custom-template-ad", tvx::DispatchQueue::Type::Serial,
                                            tvx::QoS::UserInitiated)),
      mediaContent_(TVXMediaContent::create()) {
  // Reads the member, since the constructor's parameter is empty after the move. The choice is
  // made once, here: with no video controller, or one without video content, a display measurement
  // is created; with video content it stays null until a setter supplies one.
  auto content = internalMediaContent();
  auto video = content ? content->videoController() : nullptr;
  if (!video || !video->hasVideoContent()) {
    displayAdMeasurement_ = std::make_shared<TVXDisplayAdMeasurement>(internalNativeAd_, internalNativeAd_->nativeAdFeatures()->mediaType(),
                                                                      internalNativeAd_->context());
  }
  mediaContent_->setInternalMediaContent(content);
}

// Reports media that was announced but not rendered by the end of the ad's life. An ad whose
// status was never reported stays silent. The flags are copied under the lock and the settings are
// called after it is released.
TVXCustomNativeAd::~TVXCustomNativeAd() {
  bool reported, rendered;
  {
    std::lock_guard lock(mutex_);
    reported = mediaContentStatusReported_;
    rendered = mediaContentRendered_;
  }
  if (reported && !rendered) TVXNativeAdSettings::sharedInstance()->mediaViewUnavailableToRenderMediaContentForAdType("3");
}

// Without a native ad context nothing is registered, the delegate relays included. The callbacks
// hold the ad weakly: it owns the observers, so a strong reference would form a cycle and the
// destructor would not run.
void TVXCustomNativeAd::observeInternalNativeAd() {
  auto nativeAdContext = internalNativeAd_->nativeAdContext();
  if (!nativeAdContext) return;
  std::weak_ptr<TVXCustomNativeAd> weakSelf = std::static_pointer_cast<TVXCustomNativeAd>(shared_from_this());
  // The custom click is observed on the native ad context, while the relays below are observed on
  // the internal ad itself.
  observers_->addObserverForName(TVXNotificationReceivedActionCustomClick, nativeAdContext, tvx::OperationQueue::mainQueue(),
                                 [weakSelf](const tvx::Notification& n) {
                                   if (auto self = weakSelf.lock()) self->handleNativeAdCustomClick(n.userInfo);
                                 });
  // Builds one callback per delegate method. The selector string serves the check for an optional
  // method and the usage log; the member pointer makes the call. The delegate is looked up when
  // the notification arrives, so one set later still receives events. That lookup releases the
  // mutex before the call, so the delegate may use the ad's accessors without a deadlock.
  auto relay = [weakSelf](std::string selector, void (TVXCustomNativeAdDelegate::*method)(const std::shared_ptr<TVXCustomNativeAd>&)) {
    return [weakSelf, selector = std::move(selector), method](const tvx::Notification&) {
      auto self = weakSelf.lock();
      if (!self) return;
      auto delegate = self->delegate();
      if (!delegate || !delegate->respondsToSelector(selector)) return;
      TVXLogPublicAPIUsage("-[TVXCustomNativeAd " + selector + "]", self->internalNativeAd_->context());
      (delegate.get()->*method)(self);
    };
  };
  const tvx::ObjectRef ad = internalNativeAd_;
  observers_->addObserverForName(TVXNotificationIntermissionWillBegin, ad, nullptr,
                                 relay("customNativeAdWillPresentScreen:", &TVXCustomNativeAdDelegate::customNativeAdWillPresentScreen));
  observers_->addObserverForName(TVXNotificationIntermissionWillEnd, ad, nullptr,
                                 relay("customNativeAdWillDismissScreen:", &TVXCustomNativeAdDelegate::customNativeAdWillDismissScreen));
  observers_->addObserverForName(TVXNotificationIntermissionDidEnd, ad, nullptr,
                                 relay("customNativeAdDidDismissScreen:", &TVXCustomNativeAdDelegate::customNativeAdDidDismissScreen));
  observers_->addObserverForName(tvx::kNativeAdDidRecordClick, ad, nullptr,
                                 relay("customNativeAdDidRecordClick:", &TVXCustomNativeAdDelegate::customNativeAdDidRecordClick));
  observers_->addObserverForName(tvx::kNativeAdDidRecordImpression, ad, nullptr,
                                 relay("customNativeAdDidRecordImpression:", &TVXCustomNativeAdDelegate::customNativeAdDidRecordImpression));
}

// An ad without a custom format gives an empty string, not an error.
std::string TVXCustomNativeAd::formatID() const {
  TVXLogPublicAPIUsage("-[TVXCustomNativeAd formatID]", internalNativeAd_->context());
  return internalNativeAd_->nativeAdFeatures()->customFormatID().value_or("");
}

// Custom keys "Title" and "body" plus media content give "_videoMediaView", "body", "Title", since
// the underscore (95) sorts before "b" (98) and "t" (116). The search before the append avoids a
// duplicate when the custom assets already hold the media key. The stable sort keeps keys that
// differ only in case in the order the assets gave them.
std::vector<std::string> TVXCustomNativeAd::availableAssetKeys() const {
  TVXLogPublicAPIUsage("-[TVXCustomNativeAd availableAssetKeys]", internalNativeAd_->context());
  std::vector<std::string> keys;
  auto assets = internalNativeAd_->assets();
  if (auto custom = assets ? assets->customAssets() : std::nullopt) {
    for (const auto& [key, value] : *custom) keys.push_back(key);
  }
  if (internalMediaContent() && std::find(keys.begin(), keys.end(), TVXCustomNativeAdMediaViewKey) == keys.end()) {
    keys.emplace_back(TVXCustomNativeAdMediaViewKey);
  }
  std::stable_sort(keys.begin(), keys.end(), lessIgnoringCase);
  return keys;
}

// A key that holds an image gives no value here, the same as a missing key; the image lookup
// treats text the same way.
std::optional<std::string> TVXCustomNativeAd::stringForKey(std::string_view key) const {
  auto assets = internalNativeAd_->assets();
  auto custom = assets ? assets->customAssets() : std::nullopt;
  if (!custom) return std::nullopt;
  auto it = custom->find(key);
  if (it == custom->end()) return std::nullopt;
  if (const auto* text = std::get_if<std::string>(&it->second)) return *text;
  return std::nullopt;
}

TVXNativeAdImageRef TVXCustomNativeAd::imageForKey(std::string_view key) const {
  auto assets = internalNativeAd_->assets();
  auto custom = assets ? assets->customAssets() : std::nullopt;
  if (!custom) return nullptr;
  auto it = custom->find(key);
  if (it == custom->end()) return nullptr;
  if (const auto* image = std::get_if<TVXNativeAdImageRef>(&it->second)) return *image;
  return nullptr;
}

std::shared_ptr<TVXResponseInfo> TVXCustomNativeAd::responseInfo() const {
  TVXLogPublicAPIUsage("-[TVXCustomNativeAd responseInfo]", internalNativeAd_->context());
  return responseInfo_;
}

// Each link may be missing: the response info, the loaded network's entry, or its class name. All
// three end as no value.
std::optional<std::string> TVXCustomNativeAd::adNetworkClassName() const {
  auto loaded = responseInfo_ ? responseInfo_->loadedAdNetworkResponseInfo() : nullptr;
  return loaded ? loaded->adNetworkClassName() : std::nullopt;
}

std::shared_ptr<TVXDisplayAdMeasurement> TVXCustomNativeAd::displayAdMeasurement() const {
  std::lock_guard lock(mutex_);
  return displayAdMeasurement_;
}
void TVXCustomNativeAd::setDisplayAdMeasurement(std::shared_ptr<TVXDisplayAdMeasurement> measurement) {
  std::lock_guard lock(mutex_);
  displayAdMeasurement_ = std::move(measurement);
}

// Held weakly, so the app must keep its delegate alive; once it is gone, events are dropped
// without a call.
void TVXCustomNativeAd::setDelegate(const std::shared_ptr<TVXCustomNativeAdDelegate>& delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = delegate;
}
std::shared_ptr<TVXCustomNativeAdDelegate> TVXCustomNativeAd::delegate() const {
  std::lock_guard lock(mutex_);
  return delegate_.lock();
}

// The getter sees the new controller at once, while the provider learns of it in a later turn of
// the main queue. The queued block holds the controller weakly, so it does not extend its life; if
// it is gone by then, the provider is updated with null.
void TVXCustomNativeAd::setRootViewController(const std::shared_ptr<tvx::ViewController>& controller) {
  {
    std::lock_guard lock(mutex_);
    rootViewController_ = controller;
  }
  std::weak_ptr<tvx::ViewController> weakController = controller;
  auto provider = internalNativeAd_->rootViewControllerProvider();
  tvx::DispatchQueue::main()->async([provider, weakController] {
    if (provider) provider->updateViewController(weakController.lock());
  });
}
std::shared_ptr<tvx::ViewController> TVXCustomNativeAd::rootViewController() const {
  std::lock_guard lock(mutex_);
  return rootViewController_.lock();
}

// Only asks for a click: the handler does not run here, but when a custom click notification comes
// back. A key outside the available list is written to the console and dropped.
void TVXCustomNativeAd::performClickOnAssetWithKey(std::string_view key) {
  TVXLogPublicAPIUsage("-[TVXCustomNativeAd performClickOnAssetWithKey:]", internalNativeAd_->context());
  auto keys = availableAssetKeys();
  if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
    tvx::consoleLog("<Tavrix> Asset is unavailable. Cannot perform click on \"" + std::string(key) + "\".");
    return;
  }
  bool hasHandler = false;
  // The serial queue runs blocks in order, so a handler set just before on the same thread is
  // already stored when this runs. As with the other waits on this queue, calling it from the
  // queue itself would deadlock.
  lockQueue_->sync([&] { hasHandler = customClickHandler_ != nullptr; });
  tvx::Dictionary environment;
  // The entry is added only when a handler exists. Without one the environment is an empty
  // dictionary and not one holding false.
  if (hasHandler) environment["has_custom_click_handler"] = tvx::Value(true);
  postDidReceiveUnapprovedClickNotificationWithUserInfo(
      tvx::Value::dictionary({{TVXNativeAdNotificationKeyTappedAssetName, tvx::Value(std::string(key))},
                              {TVXNativeAdNotificationKeyEnvironment, tvx::Value(std::move(environment))}}));
}

void TVXCustomNativeAd::recordImpression() { postDidMakeImpressionNotificationWithUserInfo(tvx::Value()); }

// An empty function is stored as a null pointer, which is how the readers recognize that no
// handler is set. The write is queued and holds the ad weakly, so it is skipped if the ad is
// released first.
void TVXCustomNativeAd::setCustomClickHandler(ClickHandler handler) {
  TVXLogPublicAPIUsage("-[TVXCustomNativeAd setCustomClickHandler:]", internalNativeAd_->context());
  auto copy = handler ? std::make_shared<ClickHandler>(std::move(handler)) : nullptr;
  std::weak_ptr<TVXCustomNativeAd> weakSelf = std::static_pointer_cast<TVXCustomNativeAd>(shared_from_this());
  lockQueue_->async([weakSelf, copy] {
    if (auto self = weakSelf.lock()) self->customClickHandler_ = copy;
  });
}

TVXCustomNativeAd::ClickHandler TVXCustomNativeAd::customClickHandler() const {
  TVXLogPublicAPIUsage("-[TVXCustomNativeAd customClickHandler]", internalNativeAd_->context());
  std::shared_ptr<ClickHandler> handler;
  lockQueue_->sync([&] { handler = customClickHandler_; });
  return handler ? *handler : ClickHandler();
}

// Needs a parameters dictionary with a string under "asset"; anything else is ignored. The handler
// runs on the main queue, outside the lock queue, so it may replace or read the handler without a
// deadlock. The captured pointer keeps it alive even if it is replaced before the block runs, so
// that click still reaches the earlier handler.
void TVXCustomNativeAd::handleNativeAdCustomClick(const tvx::Value& userInfo) {
  std::shared_ptr<ClickHandler> handler;
  lockQueue_->sync([&] { handler = customClickHandler_; });
  const tvx::Value* parameters = userInfo.find(TVXActionUserInfoKeyParameters);
  if (!parameters || !parameters->isDictionary()) return;
  const tvx::Value* asset = parameters->find("asset");
  if (!handler || !asset || !asset->isString()) return;
  std::string key = asset->stringValue();
  tvx::DispatchQueue::main()->async([handler, key] { (*handler)(key); });
}

// Tolerates a missing internal ad or missing assets, so the constructor can call it before
// deciding on a measurement.
std::shared_ptr<TVXMediaContentDisplaying> TVXCustomNativeAd::internalMediaContent() const {
  auto assets = internalNativeAd_ ? internalNativeAd_->assets() : nullptr;
  return assets ? assets->mediaContent() : nullptr;
}

// Built on first use and then kept. A null result is not remembered, so the next call tries again.
tvx::ViewRef TVXCustomNativeAd::adChoicesContentView() {
  if (!adChoicesContentView_) adChoicesContentView_ = TVXAdChoicesContentViewForAssets(internalNativeAd_->assets());
  return adChoicesContentView_;
}

// The latest report wins: false followed by true leaves nothing for the destructor to report,
// while true followed by false does.
void TVXCustomNativeAd::reportIsMediaContentRendered(bool rendered) {
  std::lock_guard lock(mutex_);
  mediaContentStatusReported_ = true;
  mediaContentRendered_ = rendered;
}

void TVXCustomNativeAd::postDidReceiveUnapprovedClickNotificationWithUserInfo(const tvx::Value& userInfo) {
  if (internalNativeAd_) TVXPostNotification(tvx::kNativeAdDidReceiveUnapprovedClick, internalNativeAd_, userInfo);
}

void TVXCustomNativeAd::postDidMakeImpressionNotificationWithUserInfo(const tvx::Value& userInfo) {
  if (internalNativeAd_) TVXPostNotification(TVXNotificationAdDidOnePixelImpression, internalNativeAd_, userInfo);
}

// Lists the keys in their sorted order. Since it goes through the public key list, describing an
// ad also logs a use of that API.
std::string TVXCustomNativeAd::description() const {
  std::string joined;
  for (const auto& key : availableAssetKeys()) joined += (joined.empty() ? "" : ", ") + key;
  return tvx::formatString("<TVXCustomNativeAd: %p, availableAssetKeys:[%@]>", static_cast<const void*>(this), joined);
}

bool TVXNativeAdAssetIsAdChoices(std::string_view assetIdentifier) { return assetIdentifier == TVXNativeAdChoicesViewAsset; }
