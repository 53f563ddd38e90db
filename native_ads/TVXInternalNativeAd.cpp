/*
 * Holds the state of one native ad and keeps it usable across threads by separate means: a mutex
 * for the objects installed on the ad, a private serial queue for the click-confirmation fields,
 * and the main thread for the click-confirming view. Registering a view posts that the ad now
 * tracks it, then announces the association with the view as sender; another ad that holds the
 * same view hears this and untracks it. Work handed to the main thread holds the ad weakly.
 */
#include "native_ads/TVXInternalNativeAd.h"

#include "TavrixMobileAds/TVXAdLoaderOptions.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXRootViewControllerProvider.h"
#include "native_ads/TVXNativeAdKeys.h"
#include "platform/foundation/Clock.h"

namespace {

// Only exact text matches: "6" gives NativeAd, "3" gives CustomNativeAd, and "7" or an empty type
// gives None.
TVXNativeAdPublicClass publicClassForType(const std::string& adType) {
  if (adType == TVXAdLoaderAdTypeNative) return TVXNativeAdPublicClass::NativeAd;
  if (adType == TVXAdLoaderAdTypeCustomNative) return TVXNativeAdPublicClass::CustomNativeAd;
  return TVXNativeAdPublicClass::None;
}

}  // namespace

std::shared_ptr<TVXInternalNativeAd> TVXInternalNativeAd::create(TVXEventContextRef context, std::string adType,
                                                                 TVXNativeAdFeaturesRef nativeAdFeatures,
                                                                 std::shared_ptr<TVXRootViewControllerProvider> provider) {
  return std::make_shared<TVXInternalNativeAd>(std::move(context), std::move(adType), std::move(nativeAdFeatures), std::move(provider));
}

// The class is worked out from adConfigurationAdType_, because the parameter has been moved from
// by then. This relies on the header declaring adConfigurationAdType_ before publicAdClass_, since
// members are initialized in declaration order. A null provider is replaced by a default one.
TVXInternalNativeAd::TVXInternalNativeAd(TVXEventContextRef context, std::string adType, TVXNativeAdFeaturesRef nativeAdFeatures,
                                         std::shared_ptr<TVXRootViewControllerProvider> provider)
    : TVXAdContent(std::move(context), provider ? std::move(provider) : std::make_shared<TVXRootViewControllerProvider>()),
      adConfigurationAdType_(std::move(adType)),
      publicAdClass_(publicClassForType(adConfigurationAdType_)),
      nativeAdFeatures_(std::move(nativeAdFeatures)),
      queue_(TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.internal-native-ad", tvx::DispatchQueue::Type::Serial,
                                            tvx::QoS::Default)) {}

TVXInternalNativeAd::~TVXInternalNativeAd() = default;

// Brings a text or number template_id to one text form and compares that: 6 and "6" both give "6",
// while 7 gives nullopt. Text is compared as it stands, so "06" does not match.
std::optional<std::string> TVXInternalNativeAd::adTypeFromSingleNativeAdConfiguration(const tvx::Value& adConfiguration) {
  tvx::Value type = TVXObjectForKeyIfIsKindOfClass(adConfiguration, "type", TVXClass::String);
  if (type.isNull() || type.stringValue() != "native") return std::nullopt;
  tvx::Value templateID = adConfiguration["template_id"];
  std::string text;
  if (templateID.isString()) {
    text = templateID.stringValue();
  } else if (templateID.isNumber() && !templateID.isBool()) {
    text = std::to_string(templateID.integerValue());
  } else {
    return std::nullopt;
  }
  if (text == TVXAdLoaderAdTypeCustomNative) return std::string(TVXAdLoaderAdTypeCustomNative);
  if (text == TVXAdLoaderAdTypeNative) return std::string(TVXAdLoaderAdTypeNative);
  return std::nullopt;
}

// The getter copies the field under the lock, so a setter on another thread cannot change it
// halfway through. Each call locks by itself: two getters in a row may see values from before and
// after a set.
#define TVX_GUARDED_PROPERTY(Type, getter, setter, field) \
  Type TVXInternalNativeAd::getter() const {              \
    std::lock_guard lock(mutex_);                         \
    return field;                                         \
  }                                                       \
  void TVXInternalNativeAd::setter(Type value) {          \
    std::lock_guard lock(mutex_);                         \
    field = std::move(value);                             \
  }

TVX_GUARDED_PROPERTY(std::shared_ptr<TVXOverlayView>, overlayView, setOverlayView, overlayView_)
TVX_GUARDED_PROPERTY(std::shared_ptr<TVXNativeAssetViewTracker>, assetViewTracker, setAssetViewTracker, assetViewTracker_)
TVX_GUARDED_PROPERTY(std::shared_ptr<TVXNativeAdContext>, nativeAdContext, setNativeAdContext, nativeAdContext_)
TVX_GUARDED_PROPERTY(TVXNativeAdImageRef, adChoicesIcon, setAdChoicesIcon, adChoicesIcon_)
TVX_GUARDED_PROPERTY(tvx::ViewRef, watermarkView, setWatermarkView, watermarkView_)
TVX_GUARDED_PROPERTY(TVXNativeAdAssetsDataSourceRef, assets, setAssets, assets_)

#undef TVX_GUARDED_PROPERTY

bool TVXInternalNativeAd::isCustomOnePointFiveClickEnabled() const {
  return nativeAdFeatures_ && nativeAdFeatures_->customOnePointFiveClickAllowlisted() && customOnePointFiveClickImplementedByPublisher();
}

bool TVXInternalNativeAd::isCustomClickGestureEnabled() const {
  return nativeAdFeatures_ && nativeAdFeatures_->customClickGestureAllowed() && customClickGestureEnabledByPublisher();
}

bool TVXInternalNativeAd::customMuteThisAdAvailable() const {
  // One copy serves both checks, so a setAssets from another thread cannot make them look at
  // different sources.
  auto source = assets();
  return source && source->muteThisAdReasons() && source->muteThisAdDefaultMuteURL();
}

bool TVXInternalNativeAd::clickConfirmationRequired() const {
  auto state = clickConfirmation_;
  return queue_->sync([state] { return state->required; });
}

void TVXInternalNativeAd::setClickConfirmationRequired(bool required) {
  // The block captures the shared state and not the ad, so a write still queued when the ad is
  // destroyed has a valid target.
  auto state = clickConfirmation_;
  queue_->async([state, required] { state->required = required; });
}

double TVXInternalNativeAd::unconfirmedClickTimestamp() const {
  auto state = clickConfirmation_;
  return queue_->sync([state] { return state->timestamp; });
}

void TVXInternalNativeAd::setUnconfirmedClickTimestamp(double timestamp) {
  auto state = clickConfirmation_;
  queue_->async([state, timestamp] { state->timestamp = timestamp; });
}

std::optional<std::string> TVXInternalNativeAd::unconfirmedClickIdentifier() const {
  auto state = clickConfirmation_;
  return queue_->sync([state] { return state->identifier; });
}

void TVXInternalNativeAd::setUnconfirmedClickIdentifier(std::optional<std::string> identifier) {
  auto state = clickConfirmation_;
  queue_->async([state, identifier = std::move(identifier)] { state->identifier = identifier; });
}

// Two steps in two places: the view is let go on the main thread, the fields are cleared on the
// ad's queue. Called off the main thread, the fields may be cleared before the untrack
// notification goes out.
void TVXInternalNativeAd::resetUnconfirmedClick() {
  unregisterClickConfirmingView();
  auto state = clickConfirmation_;
  // Replacing the whole struct in one block keeps a read from landing between two cleared fields.
  queue_->async([state] { *state = ClickConfirmation(); });
}

double TVXInternalNativeAd::confirmationClickTimeInterval() const {
  // Read once, so a reset after the check cannot affect the subtraction. A stamp of 1000 with the
  // clock at 1002.5 gives 2.5.
  double timestamp = unconfirmedClickTimestamp();
  if (timestamp <= 0) return 0;
  return tvx::Clock::shared().secondsSince1970() - timestamp;
}

void TVXInternalNativeAd::registerClickConfirmingView(const tvx::ViewRef& view) {
  auto weakSelf = tvx::weakFrom(this);
  TVXDispatchAsyncSafeMainQueue([weakSelf, view] {
    if (auto self = weakSelf.lock()) self->registerOnMainThread(view);
  });
}

void TVXInternalNativeAd::unregisterClickConfirmingView() {
  auto weakSelf = tvx::weakFrom(this);
  TVXDispatchAsyncSafeMainQueue([weakSelf] {
    if (auto self = weakSelf.lock()) self->unregisterOnMainThread();
  });
}

tvx::ViewRef TVXInternalNativeAd::clickConfirmingView() const { return clickConfirmingView_.lock(); }

void TVXInternalNativeAd::registerOnMainThread(const tvx::ViewRef& view) {
  tvx::ViewRef current = clickConfirmingView_.lock();
  // Registering the same view again posts nothing and keeps the observer in place.
  if (current && current == view) return;
  // Moving to another view untracks the old one first; a null view therefore only untracks.
  if (current) unregisterOnMainThread();
  if (!view) return;
  clickConfirmingView_ = view;
  auto self = std::static_pointer_cast<TVXInternalNativeAd>(shared_from_this());
  auto center = TVXNotificationCenter::sharedInstance();
  center->postNotificationName(TVXMainThreadNotificationNativeAdDidTrackClickConfirmingView, self,
                               tvx::Value::dictionary({{TVXNativeClickConfirmingViewMonitorClickConfirmingViewInfoKey, tvx::Value(view)}}));
  center->postNotificationName(TVXMainThreadNotificationClickConfirmingViewDidAssociateWithNativeAd, view,
                               tvx::Value::dictionary({{TVXClickConfirmingViewInfoKeyNativeAd, tvx::Value(self)}}));
  // Observed only after the post above, so the ad never sees its own association.
  auto observers = std::make_shared<TVXObserverCollection>();
  // The ad owns the collection, so a strong capture in its handler would form a cycle and keep the
  // ad alive.
  auto weakSelf = tvx::weakFrom(this);
  observers->addObserverForName(TVXMainThreadNotificationClickConfirmingViewDidAssociateWithNativeAd, view, nullptr,
                                [weakSelf](const tvx::Notification& notification) {
                                  if (auto ad = weakSelf.lock()) ad->handleAssociatedNativeAd(notification);
                                });
  clickConfirmingViewObservers_ = std::move(observers);
}

// Posts even when no view is registered or the view has died; the info is then empty, so a
// listener must not count on the view key.
void TVXInternalNativeAd::unregisterOnMainThread() {
  // Locked before the reset, so the notification can still name the view and the view lives
  // through the post.
  tvx::ViewRef view = clickConfirmingView_.lock();
  clickConfirmingView_.reset();
  tvx::Value info = view ? tvx::Value::dictionary({{TVXNativeClickConfirmingViewMonitorClickConfirmingViewInfoKey, tvx::Value(view)}})
                         : tvx::Value::dictionary();
  TVXNotificationCenter::sharedInstance()->postNotificationName(TVXMainThreadNotificationNativeAdDidUntrackClickConfirmingView,
                                                                shared_from_this(), info);
  clickConfirmingViewObservers_.reset();
}

// If ad A holds view V and B registers V, A receives B here and drops V. An ad ignores its own
// association and one for a view it no longer holds, so a late notification cannot untrack its
// present view.
void TVXInternalNativeAd::handleAssociatedNativeAd(const tvx::Notification& notification) {
  auto other = TVXObjectForKeyIfIsKindOfClass<TVXInternalNativeAd>(notification.userInfo, TVXClickConfirmingViewInfoKeyNativeAd);
  if (!other || other.get() == this) return;
  tvx::ViewRef current = clickConfirmingView_.lock();
  if (!current || notification.object != current) return;
  unregisterOnMainThread();
}
