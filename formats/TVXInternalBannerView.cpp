/*
 * Runs a banner slot from request to screen and keeps it refreshed. A load builds its targeting on
 * the main thread, gives it to the current ad source, prepares the timer and observers on the
 * completion's queue, then returns to the main thread to swap the ad in. A refresh timer starts
 * the next round, either by loading when it expires or, with a load delay in force, by showing an
 * ad fetched ahead of time. Notifications from the ad on show become delegate calls. Queued blocks
 * hold the view weakly, and the answer of a replaced ad source is dropped.
 */
#include "formats/TVXInternalBannerView.h"

#include "TavrixMobileAds/TVPBannerView.h"
#include "core/TVXApplication.h"
#include "core/TVXSignalSourceAttachers.h"
#include "core/TVXTargeting.h"
#include "formats/TVXIntermission.h"
#include "formats/TVXRefreshTimer.h"
#include "foundation/TVXApplicationStateEvents.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXGeometry.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXRootViewControllerProvider.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXView.h"
#include "foundation/TVXViewLayout.h"
#include "measurement/TVXClickProtection.h"
#include "measurement/TVXMeasurementNotifications.h"
#include "native/TVXAdVideoController.h"
#include "native/TVXVideoControllerState.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/MainThreadObject.h"
#include "settings/TVXSettingsDefaults.h"
#include "signals/TVXAdViewHierarchySignals.h"
#include "signals/TVXSignalSourceFactories.h"
#include "signals/TVXSignalSourceKeys.h"
#include "web/TVXAppEventMonitor.h"
#include "web/TVXWebAdView.h"

namespace {

constexpr char kAdapterClickNotification[] = "com.tavrix.ad.adapter-click.did";
// Marks the requests made by refresh(). loadWithTargeting compares the origin with it to tell a
// refresh, which may be held back for the timer, from a load the app asked for.
constexpr char kRefreshRequestOrigin[] = "arr";

std::optional<std::string> stringInUserInfo(const tvx::Value& userInfo, std::string_view key) {
  tvx::Value value = TVXObjectForKeyIfIsKindOfClass(userInfo, key, TVXClass::String);
  if (value.isNull()) return std::nullopt;
  return value.stringValue();
}

void runOnMain(tvx::Block block) { TVXDispatchAsyncSafeMainQueue(std::move(block)); }

}  // namespace

std::shared_ptr<TVXInternalBannerView> TVXInternalBannerView::create(const tvx::Rect& frame, TVXAdSize adSize) {
  TVX_CHECK_MAIN_THREAD();
  auto view = tvx::adoptMainThreadObject(new TVXInternalBannerView(frame, adSize));
  // No size goes along, so setAdSize is not called: while hasAdSize_ is false, adSize() follows
  // the bounds, although the adSize given here still serves targeting and the intrinsic size.
  setUpCreated(view, {}, std::nullopt);
  return view;
}

void TVXInternalBannerView::setUpCreated(const std::shared_ptr<TVXInternalBannerView>& view,
                                         std::weak_ptr<TVXInternalBannerViewDelegate> delegate, std::optional<TVXAdSize> adSize) {
  view->initializeAdSource();
  // The delegate is set before the size, because setAdSize can report a changed intrinsic size and
  // the delegate would otherwise miss it.
  view->setDelegate(std::move(delegate));
  if (adSize) view->setAdSize(*adSize);
}

std::shared_ptr<TVXInternalBannerView> TVXInternalBannerView::create(TVXAdSize adSize, tvx::Point origin,
                                                                     std::weak_ptr<TVXInternalBannerViewDelegate> delegate) {
  tvx::Size size = CGSizeFromTVXAdSize(adSize);
  // Starts out with the invalid size. The real one goes through setAdSize in setUpCreated, which
  // also sets hasAdSize_.
  auto view = tvx::adoptMainThreadObject(new TVXInternalBannerView(tvx::Rect(origin.x, origin.y, size.width, size.height), TVXAdSizeInvalid));
  setUpCreated(view, std::move(delegate), adSize);
  return view;
}

TVXInternalBannerView::TVXInternalBannerView(const tvx::Rect& frame, TVXAdSize adSize)
    : tvx::View(frame),
      videoController_(TVXVideoController::create()),
      adObservers_(std::make_shared<TVXObserverCollection>()),
      adSize_(adSize),
      lockQueue_(TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.banner-view", tvx::DispatchQueue::Type::Serial,
                                                tvx::QoS::UserInitiated)),
      context_(TVXEventContext::create()) {
  setBackgroundColor(std::nullopt);
  setClipsToBounds(true);
}

// Cancels the source in use and puts a new one in its place. Replacing the pointer matters as much
// as the cancel: a completion compares its own source with adSource_ and gives up when they
// differ, so a late answer cannot reach the view.
void TVXInternalBannerView::initializeAdSource() {
  if (adSource_) adSource_->invalidateAndCancel();
  adSource_ = TVXAdSource::create();
}

void TVXInternalBannerView::setRootViewController(const tvx::ViewControllerRef& controller) {
  std::weak_ptr<TVXInternalBannerView> weak = self();
  runOnMain([weak, controller] {
    auto self = weak.lock();
    if (!self) return;
    self->rootViewController_ = controller;
    // The ad on show learns of the new controller here; an ad that arrives later gets it in
    // setBannerAd.
    if (self->bannerAd_ && self->bannerAd_->rootViewControllerProvider()) {
      self->bannerAd_->rootViewControllerProvider()->updateViewController(controller);
    }
  });
}

// Replaces the whole list with copies and skips null entries. loadRequest uses this list when the
// request brings no options of its own.
void TVXInternalBannerView::setAdOptions(const TVXAdLoaderOptionsArray& options) {
  adOptions_.clear();
  for (const auto& option : options) {
    if (option) adOptions_.push_back(option->copy());
  }
}

// Reads and writes both pass through the serial lockQueue_, so this can be called off the main
// thread while a load stores a new value. Calling it from a block already on that queue would
// deadlock, since sync would wait for itself.
TVXResponseInfoRef TVXInternalBannerView::responseInfo() const {
  TVXResponseInfoRef info;
  lockQueue_->sync([&] { info = responseInfo_; });
  return info;
}

void TVXInternalBannerView::setResponseInfo(const TVXResponseInfoRef& responseInfo) {
  // In place: an idle lock queue runs it on this thread instead of waking a worker.
  lockQueue_->sync([&] { responseInfo_ = responseInfo; });
}

// Size.

TVXAdSize TVXInternalBannerView::adSize() const { return hasAdSize_ ? adSize_ : TVXAdSizeFromCGSize(bounds().size); }

void TVXInternalBannerView::setAdSize(TVXAdSize adSize) {
  TVX_CHECK_MAIN_THREAD();
  // Measured before adSize_ changes; afterwards the old value could no longer be computed for the
  // comparison.
  tvx::Size previous = intrinsicContentSize();
  hasAdSize_ = true;
  adSize_ = adSize;
  intrinsicContentSizeDidChange(previous);
}

// Takes the first usable of three sources: adSize_, the first entry of validAdSizes_, then the
// bounds. It reads adSize_ directly and not through adSize(), so a size given at construction
// counts even if setAdSize was never called.
TVXAdSize TVXInternalBannerView::adSizeForTargeting() const {
  if (!TVXAdSizeEqualToSize(adSize_, TVXAdSizeInvalid)) return adSize_;
  if (!validAdSizes_.empty()) {
    TVXAdSize first = TVXAdSizeFromNSValue(validAdSizes_.front());
    if (!TVXAdSizeEqualToSize(first, TVXAdSizeInvalid)) return first;
  }
  return TVXAdSizeFromCGSize(bounds().size);
}

tvx::Size TVXInternalBannerView::intrinsicContentSize() const {
  // The ad's own view outranks the requested size, so swapping the ad can change the result with
  // adSize_ untouched.
  if (bannerAd_ && bannerAd_->adView()) return bannerAd_->adView()->intrinsicContentSize();
  return TVXIntrinsicContentSizeFromAdSize(adSize_);
}

// A dimension without an intrinsic value takes the one offered: no intrinsic width and a height of
// 50, offered 320 by 480, gives 320 by 50. When both are missing the answer is 0 by 0, not the
// whole offer.
tvx::Size TVXInternalBannerView::sizeThatFits(tvx::Size size) const {
  tvx::Size fitting = intrinsicContentSize();
  if (fitting.width == tvx::kViewNoIntrinsicMetric && fitting.height == tvx::kViewNoIntrinsicMetric) return tvx::Size{0, 0};
  if (fitting.width == tvx::kViewNoIntrinsicMetric) fitting.width = size.width;
  if (fitting.height == tvx::kViewNoIntrinsicMetric) fitting.height = size.height;
  return fitting;
}

// Call this after the change, with the size measured before it. Equal sizes end here, so layout is
// not invalidated and the delegate is not told when, say, 320 by 50 replaces 320 by 50.
void TVXInternalBannerView::intrinsicContentSizeDidChange(tvx::Size previous) {
  tvx::Size current = intrinsicContentSize();
  if (current.width == previous.width && current.height == previous.height) return;
  invalidateIntrinsicContentSize();
  tellDelegate([](TVXInternalBannerViewDelegate& d, TVXInternalBannerView& v) { d.adViewIntrinsicContentSizeDidChange(v); });
}

void TVXInternalBannerView::resize(TVXAdSize adSize) {
  TVX_CHECK_MAIN_THREAD();
  if (!bannerAd_) return;
  // The invalid size is sent as an empty dictionary. adSize_ stays as it was: the view's own size
  // moves only if the ad answers with a changed intrinsic size.
  tvx::Value size = TVXAdSizeEqualToSize(adSize, TVXAdSizeInvalid) ? tvx::Value(tvx::Dictionary()) : TVXDictionaryFromTVXAdSize(adSize);
  TVXPostNotification(TVXMainThreadNotificationPublisherAdSizeDidChange, bannerAd_, tvx::Value(tvx::Dictionary{{"size", size}}));
}

// Loading.

void TVXInternalBannerView::loadRequest(std::shared_ptr<TVXRequest> request) {
  tvx::ErrorRef error;
  if (!TVXEnvironmentIsSupported(request ? request->adString() : std::nullopt, &error)) {
    std::weak_ptr<TVXInternalBannerView> weak = self();
    // Queued even when already on the main thread, so the delegate does not get this failure from
    // inside its own call to loadRequest.
    tvx::DispatchQueue::main()->async([weak, error] {
      if (auto self = weak.lock()) self->adLoadCompletedWithError(TVXRequestErrorFromNSError(error));
    });
    return;
  }
  // Works on a copy, so the types and options added below do not show up in the caller's request.
  request = request ? request->copy() : TVXRequest::request();
  if (!request->adTypes()) request->setAdTypes(std::vector<std::string>{"banner"});
  if (request->adOptions().empty()) request->setAdOptions(adOptions_);
  auto options = request->adOptions();
  // Appended whether the options came from the request or from adOptions_, so the manual
  // impression choice travels with each request.
  auto manualImpressions = std::make_shared<TVPBannerViewOptions>();
  manualImpressions->setEnableManualImpressions(enableManualImpressions_);
  options.push_back(manualImpressions);
  request->setAdOptions(options);
  std::weak_ptr<TVXInternalBannerView> weak = self();
  runOnMain([weak, request] {
    auto self = weak.lock();
    if (!self) return;
    // Kept for refresh(), which builds its targeting from them later. They are stored before
    // loadWithTargeting decides whether to load, so refreshes use the newest request even if a
    // load of the same size is already in flight.
    self->refreshRequest_ = request->copy();
    self->refreshAdSize_ = self->adSize();
    auto targeting = TVXTargeting::createWithRequestForBanner(self->refreshRequest_, self->adUnitID_, self->rootViewController(),
                                                              self->adSizeForTargeting(), std::nullopt);
    self->updateTargeting(targeting);
    self->loadWithTargeting(targeting, nullptr);
  });
}

void TVXInternalBannerView::updateTargeting(const std::shared_ptr<TVXTargeting>& targeting) {
  TVXAttachAdRequestSignalSourcesToTargeting(targeting);
  targeting->setSignalSourceForKey(TVXDisplayAreaSignalSource(self()), TVXSignalSourceKeyDisplayArea);
  targeting->setSignalSourceForKey(TVXAdKeySignalSource(self(), targeting->scene()), TVXSignalSourceKeyAdKey);
  // Uses the size saved by loadRequest, while the next call uses the current one. After a
  // setAdSize between load and refresh the two differ, so refreshAdSize_ has to be set before this
  // method runs.
  TVXAttachAdSlotSignalSourcesToTargeting(targeting, refreshAdSize_);
  TVXAttachAdSizeSignalSourcesToTargeting(targeting, adSize());
  TVXAttachAdSizesSignalSourcesToTargeting(targeting, validAdSizes_);
}

void TVXInternalBannerView::loadWithTargeting(const std::shared_ptr<TVXTargeting>& targeting,
                                              LoadCompletionHandler completionHandler) {
  TVX_CHECK_MAIN_THREAD();
  // A second call with the same size returns without running its completionHandler. With another
  // size the source is replaced, so the earlier load no longer answers and the new one goes ahead.
  if (requestInProgress_) {
    if (TVXAdSizeEqualToSize(adSize(), lastRequestedAdSize_)) return;  // the load in flight answers
    initializeAdSource();
  }
  // Three things must hold for the ad to be held back: a load delay is in force, no expired timer
  // is already waiting for an ad, and the request came from refresh(). A load the app asked for is
  // therefore shown on arrival.
  bool aheadOfTime = refreshLoadDelayInterval_ >= 0 && !setAdAfterLoaded_ && targeting &&
                     targeting->requestOrigin() == std::optional<std::string>(kRefreshRequestOrigin);
  // Results of an earlier ahead-of-time load are dropped now, so the timer cannot show an ad that
  // this load is about to replace.
  loadedRefreshAd_.reset();
  refreshResponseInfo_.reset();
  requestInProgress_ = true;
  lastRequestedAdSize_ = adSize();
  auto source = adSource_;
  std::weak_ptr<TVXInternalBannerView> weak = self();
  source->loadAdsWithTargeting(targeting, [weak, source, completionHandler, aheadOfTime](
                                              const std::vector<TVXAdContentRef>& ads, const std::vector<tvx::ErrorRef>& errors,
                                              const TVXResponseInfoRef& responseInfo) {
    // Only the first ad is considered. The cast gives null for another ad type, which is told
    // apart from an empty answer below.
    std::shared_ptr<TVXBannerAd> banner = ads.empty() ? nullptr : std::dynamic_pointer_cast<TVXBannerAd>(ads.front());
    // Made here, on the completion's queue: the main thread only takes them.
    PreparedShow prepared;
    if (banner && errors.empty()) prepared = prepareShow(weak, responseInfo, banner);
    tvx::DispatchQueue::main()->async([weak, source, completionHandler, aheadOfTime, ads, errors, responseInfo, banner,
                                       prepared = std::move(prepared)]() mutable {
      auto self = weak.lock();
      if (!self || self->adSource_ != source) return;
      tvx::ErrorRef error = errors.empty() ? nullptr : errors.front();
      if (!ads.empty() && !banner) {
        TVXPostErrorEvent(self->context_, "Received invalid ad type for banner request. Ad: %@", ads.front());
        if (!error) error = TVXErrorWithRequestCodeAndDescription(11);
      }
      // Neither an ad nor an error is no success.
      if (!banner && !error) error = TVXErrorWithRequestCodeAndDescription(11);
      tvx::ErrorRef publicError = TVXPublicRequestErrorFromError(error);
      // The refresh timer fired while this ahead-of-time load was in flight: shown at once.
      const bool waits = aheadOfTime && !self->setAdAfterLoaded_;
      std::weak_ptr<TVXInternalBannerView> weakSelf = self;
      auto finish = [weakSelf, publicError, completionHandler, aheadOfTime = waits] {
        auto self = weakSelf.lock();
        if (!self) return;
        // Cleared when loadAd calls back, not on arrival. If the ad has to wait for an
        // intermission to end, the load counts as in progress until the swap, and refresh() starts
        // nothing meanwhile.
        self->requestInProgress_ = false;
        // For an ad that waits, the delegate hears nothing yet; refreshTimerDidExpire reports the
        // stored result when it shows the ad.
        if (!aheadOfTime) self->adLoadCompletedWithError(publicError);
        if (completionHandler) completionHandler(publicError);
      };
      if (self->refreshLoadDelayInterval_ < 0) {
        self->loadAd(banner, responseInfo, error, finish, std::move(prepared));
      } else if (waits) {
        // Waits for the refresh timer.
        self->loadedRefreshAd_ = banner;
        self->refreshResponseInfo_ = responseInfo;
        self->delayRefreshAdLoadError_ = publicError;
        finish();
      } else {
        self->loadAd(banner, responseInfo, error, finish, std::move(prepared));
        self->setAdAfterLoaded_ = false;
        self->refreshResponseInfo_.reset();
      }
    });
  });
}

void TVXInternalBannerView::loadAd(const std::shared_ptr<TVXBannerAd>& ad, const TVXResponseInfoRef& responseInfo,
                                   const tvx::ErrorRef& error, std::function<void()> completionHandler) {
  // An empty PreparedShow makes updateRefreshTimer and setBannerAd build the timer and the
  // observers themselves, on the main thread.
  loadAd(ad, responseInfo, error, std::move(completionHandler), PreparedShow());
}

void TVXInternalBannerView::loadAd(const std::shared_ptr<TVXBannerAd>& ad, const TVXResponseInfoRef& responseInfo,
                                   const tvx::ErrorRef& error, std::function<void()> completionHandler,
                                   PreparedShow prepared) {
  TVX_CHECK_MAIN_THREAD();
  setResponseInfo(responseInfo);
  // Also runs for a failed load, so a banner without an ad still gets its next refresh. prepared
  // is passed as a copy: the timer is moved out of that copy, and the observers remain here for
  // setBannerAd.
  updateRefreshTimer(responseInfo, ad, prepared);
  if (ad && !error) {
    if (intermissionInProgress_ && bannerAd_) {
      // The shown ad has taken the screen: the new one waits until it gives it back.
      auto waiting = std::make_shared<TVXObserverCollection>();
      std::weak_ptr<TVXInternalBannerView> weak = self();
      waiting->addObserverForName(TVXNotificationIntermissionDidEnd, bannerAd_, tvx::OperationQueue::mainQueue(),
                                  [weak, ad, completionHandler, waiting](const tvx::Notification&) mutable {
                                    if (!waiting) return;
                                    // One swap; the observation ends after this call returns.
                                    tvx::DispatchQueue::main()->async([done = std::move(waiting)] {});
                                    auto self = weak.lock();
                                    if (!self) return;
                                    // The prepared observers are not passed on, so setBannerAd
                                    // registers fresh ones for the ad at the time of the swap.
                                    self->setBannerAd(ad);
                                    if (completionHandler) completionHandler();
                                  });
      return;
    }
    setBannerAd(ad, &prepared);
  }
  if (completionHandler) completionHandler();
}

namespace {
double defaultRefreshInterval() { return tvx::settingValueForKey(TVXSettingsKeyDefaultRefreshInterval).doubleValue(60); }
}  // namespace

// Runs off the main thread, so it reads no state of the view and passes only the weak pointer on.
// The ad and the interval are recorded because the main thread adopts the timer only if both still
// match.
TVXInternalBannerView::PreparedShow TVXInternalBannerView::prepareShow(std::weak_ptr<TVXInternalBannerView> view,
                                                                                       const TVXResponseInfoRef& responseInfo,
                                                                                       const std::shared_ptr<TVXBannerAd>& ad) {
  PreparedShow prepared;
  std::optional<double> interval = responseInfo ? responseInfo->refreshInterval() : std::nullopt;
  if (!interval) {
    // Noted apart from interval, so that updateRefreshTimer can tell a default from a value the
    // response gave, and need not read the setting again.
    prepared.defaultInterval = defaultRefreshInterval();
    interval = prepared.defaultInterval;
  }
  prepared.ad = ad;
  prepared.interval = *interval;
  prepared.adopted = std::make_shared<bool>(false);
  // Until the view takes it (or if it never does), an expiry, such as the ad's MRAID unload,
  // refreshes nothing.
  prepared.timer = TVXRefreshTimer::create(*interval, ad, [view, adopted = prepared.adopted] {
    if (!*adopted) return;
    if (auto self = view.lock()) self->refreshTimerDidExpire();
  });
  prepared.observers = std::make_shared<TVXObserverCollection>();
  // Atomic because the observers read it on whatever thread posts, while setBannerAd opens it on
  // the main thread.
  prepared.shown = std::make_shared<std::atomic<bool>>(false);
  observeAd(view, ad, *prepared.observers, prepared.shown);
  return prepared;
}

// Takes the interval from the response, and falls back to the default only when there is no timer
// yet; otherwise the present timer stays. An error arrives with a null ad, and the new timer is
// then tied to the ad still on show.
void TVXInternalBannerView::updateRefreshTimer(const TVXResponseInfoRef& responseInfo, const std::shared_ptr<TVXBannerAd>& ad,
                                               PreparedShow prepared) {
  std::optional<double> interval;
  if (responseInfo) interval = responseInfo->refreshInterval();
  if (!interval && !refreshTimer_) interval = prepared.timer ? prepared.defaultInterval : defaultRefreshInterval();
  std::optional<double> delay = responseInfo ? responseInfo->refreshLoadDelayInterval() : std::nullopt;
  refreshLoadDelayInterval_ = delay.value_or(-1);
  // A delay is useful only if it ends before the timer does; -1 means no ahead-of-time loading.
  // With an interval of 60, a delay of 20 is kept and a delay of 60 becomes -1. When no interval
  // was found, 0 stands in and turns any delay into -1.
  if (refreshLoadDelayInterval_ >= interval.value_or(0) || refreshLoadDelayInterval_ < 0) refreshLoadDelayInterval_ = -1;
  if (interval) {
    // The prepared timer is adopted only for the same ad and interval. If the response names no
    // interval and a timer exists, this is not reached: the prepared one is dropped with its
    // adopted flag still false.
    if (prepared.timer && ad && prepared.ad == ad && prepared.interval == *interval) {
      *prepared.adopted = true;
      refreshTimer_ = std::move(prepared.timer);
    } else {
      std::weak_ptr<TVXInternalBannerView> weak = self();
      refreshTimer_ = TVXRefreshTimer::create(*interval, ad ? tvx::ObjectRef(ad) : tvx::ObjectRef(bannerAd_), [weak] {
        if (auto self = weak.lock()) self->refreshTimerDidExpire();
      });
    }
    // A new ad's timer counts only once the ad is seen (its refresh monitor resumes it).
    if (ad) refreshTimer_->pause();
  }
  if (refreshTimer_) refreshTimer_->start();
}

// Without a load delay, expiry simply loads. With one, it shows the result that is waiting, or
// else notes that the next result must be shown on arrival.
void TVXInternalBannerView::refreshTimerDidExpire() {
  TVX_CHECK_MAIN_THREAD();
  if (refreshLoadDelayInterval_ < 0) {
    refresh();
    return;
  }
  // The stored result is taken out of the members before loadAd runs, so it is shown once and a
  // following expiry cannot find it again.
  auto ad = std::move(loadedRefreshAd_);
  auto info = std::move(refreshResponseInfo_);
  auto error = std::move(delayRefreshAdLoadError_);
  loadedRefreshAd_.reset();
  refreshResponseInfo_.reset();
  delayRefreshAdLoadError_.reset();
  // A failed ahead-of-time load is a result too: it passes through loadAd, which renews the timer,
  // and the delegate hears of the error now.
  if (ad || error) {
    std::weak_ptr<TVXInternalBannerView> weak = self();
    loadAd(ad, info, error, [weak, error] {
      if (auto self = weak.lock()) self->adLoadCompletedWithError(error);
    });
    return;
  }
  // The ahead-of-time ad is not there yet: the next load shows its ad at once.
  setAdAfterLoaded_ = true;
  // A load in flight sees the flag when it completes and shows its ad at once. With none in
  // flight, this starts one, and the flag keeps it from being held back.
  if (!requestInProgress_) refresh();
}

void TVXInternalBannerView::refresh() {
  TVX_CHECK_MAIN_THREAD();
  // The call is dropped, not postponed, in the background or during a load.
  if (TVXApplicationStateEvents::sharedInstance()->applicationInBackground() || requestInProgress_) return;
  auto targeting = TVXTargeting::createWithRequestForBanner(refreshRequest_ ? refreshRequest_ : TVXRequest::request(), adUnitID_,
                                                            rootViewController(), adSizeForTargeting(),
                                                            std::string(kRefreshRequestOrigin));
  updateTargeting(targeting);
  loadWithTargeting(targeting, [](const tvx::ErrorRef&) {});
}

void TVXInternalBannerView::loadWithAdResponseString(const std::string& adString) {
  std::weak_ptr<TVXInternalBannerView> weak = self();
  runOnMain([weak, adString] {
    auto self = weak.lock();
    if (!self) return;
    auto targeting = TVXTargeting::createWithAdResponseString(adString);
    // An invalid string is reported through the delegate on a later turn of the main queue.
    // refreshRequest_ is not touched here, so a later refresh uses the last loadRequest, or a
    // plain request if there was none.
    if (!targeting->adInfo()) {
      tvx::DispatchQueue::main()->async([weak] {
        if (auto self = weak.lock()) {
          self->adLoadCompletedWithError(
              TVXErrorWithRequestCodeAndDescription(13, "The ad string could not be loaded because it was invalid."));
        }
      });
      return;
    }
    self->loadWithTargeting(targeting, nullptr);
  });
}

// The ad on show.

void TVXInternalBannerView::setBannerAd(const std::shared_ptr<TVXBannerAd>& ad, PreparedShow* prepared) {
  TVX_CHECK_MAIN_THREAD();
  if (!ad) return;
  // Must be read before bannerAd_ changes, since intrinsicContentSize asks the view of the current
  // ad.
  tvx::Size previous = intrinsicContentSize();
  if (bannerAd_ && bannerAd_->adView()) bannerAd_->adView()->removeFromSuperview();
  bannerAd_ = ad;
  // Prepared observers are taken only if they were made for this very ad. Replacing the collection
  // lets go of the previous ad's observers, and storing true opens the gate the new ones check at
  // each post.
  if (prepared && prepared->observers && prepared->ad == ad) {
    adObservers_ = std::move(prepared->observers);
    prepared->shown->store(true);
  } else {
    adObservers_ = std::make_shared<TVXObserverCollection>();
    observeAd(self(), ad, *adObservers_, nullptr);
  }
  if (ad->adView()) {
    addSubview(ad->adView());
    TVXFillSuperview(ad->adView());
  }
  // An ad whose video controller is not a TVXAdVideoController binds null, so the app's
  // videoController_ does not stay tied to the ad before it.
  tvx::VideoControllerState::bind(videoController_, std::dynamic_pointer_cast<TVXAdVideoController>(ad->videoController()));
  if (auto provider = ad->rootViewControllerProvider()) {
    provider->updateViewController(rootViewController());
    provider->updateView(self());
  }
  intrinsicContentSizeDidChange(previous);
  // Schedules the ahead-of-time load. With an interval of 60 and a delay of 20, the next ad is
  // requested 20 seconds after this one is set, then waits in loadedRefreshAd_ until the timer
  // expires.
  if (refreshLoadDelayInterval_ >= 0) {
    std::weak_ptr<TVXInternalBannerView> weak = self();
    tvx::DispatchQueue::main()->afterSeconds(refreshLoadDelayInterval_, [weak] {
      if (auto self = weak.lock()) self->refresh();
    });
  }
}

// Holds the delegate strongly for the length of the call, and does nothing if it has gone.
template <class Call>
void TVXInternalBannerView::tellDelegate(Call call) {
  if (auto delegate = delegate_.lock()) call(*delegate, *this);
}

// Registers everything the view wants to hear from one ad. A null gate means the ad is being shown
// now and posts are delivered directly; otherwise this runs ahead of time, off the main thread,
// and posts count only once the gate is open.
void TVXInternalBannerView::observeAd(const std::weak_ptr<TVXInternalBannerView>& weak, const std::shared_ptr<TVXBannerAd>& ad,
                                      TVXObserverCollection& observers, const std::shared_ptr<std::atomic<bool>>& gate) {
  auto on = [&](const char* name, tvx::OperationQueueRef queue, std::function<void(TVXInternalBannerView&, const tvx::Notification&)> f) {
    if (!gate) {
      observers.addObserverForName(name, ad, std::move(queue), [weak, f](const tvx::Notification& notification) {
        if (auto self = weak.lock()) f(*self, notification);
      });
      return;
    }
    // The gate is read at the post, so that a post made before the ad is shown is not heard,
    // also by an observer whose block waits on a queue.
    observers.addObserverForName(name, ad, nullptr, [weak, f, gate, queue](const tvx::Notification& notification) {
      if (!gate->load()) return;
      if (!queue) {
        if (auto self = weak.lock()) f(*self, notification);
        return;
      }
      queue->addOperation([weak, f, notification] {
        if (auto self = weak.lock()) f(*self, notification);
      });
    });
  };
  auto main = tvx::OperationQueue::mainQueue();
  on(TVXMainThreadNotificationAdIntrinsicContentSizeDidChange, nullptr, [](TVXInternalBannerView& v, const tvx::Notification& n) {
    // The ad has already changed its size by now, so the old one has to come from the
    // notification; intrinsicContentSizeDidChange measures the new one itself.
    tvx::Value previous = TVXObjectForKeyIfIsKindOfClass(n.userInfo, TVXNotificationAdPreviousIntrinsicContentSizeUserInfoKey,
                                                         TVXClass::Dictionary);
    v.intrinsicContentSizeDidChange(TVXCGSizeFromDictionary(previous));
  });
  on(TVXNotificationIntermissionWillBegin, nullptr, [](TVXInternalBannerView& v, const tvx::Notification&) {
    // From here until did-end, loadAd holds a newly loaded ad back instead of replacing the one
    // that covers the screen.
    v.intermissionInProgress_ = true;
    v.tellDelegate([](TVXInternalBannerViewDelegate& d, TVXInternalBannerView& v) { d.bannerViewWillPresentScreen(v); });
  });
  on(TVXNotificationIntermissionWillEnd, nullptr, [](TVXInternalBannerView& v, const tvx::Notification&) {
    v.tellDelegate([](TVXInternalBannerViewDelegate& d, TVXInternalBannerView& v) { d.bannerViewWillDismissScreen(v); });
  });
  on(TVXNotificationIntermissionDidEnd, nullptr, [](TVXInternalBannerView& v, const tvx::Notification&) {
    v.tellDelegate([](TVXInternalBannerViewDelegate& d, TVXInternalBannerView& v) { d.bannerViewDidDismissScreen(v); });
    v.intermissionInProgress_ = false;
  });
  on(TVXMainThreadNotificationAdDidReceiveAppEvent, nullptr, [](TVXInternalBannerView& v, const tvx::Notification& n) {
    auto name = stringInUserInfo(n.userInfo, "name");
    auto info = stringInUserInfo(n.userInfo, "info");
    v.tellDelegate([&](TVXInternalBannerViewDelegate& d, TVXInternalBannerView& v) { d.adViewDidReceiveAppEvent(v, name, info); });
  });
  on(TVXNotificationAdDidEarnRevenue, main, [](TVXInternalBannerView& v, const tvx::Notification& n) {
    // Checked first, so a missing value is reported as an error only when a handler is there to
    // receive it.
    if (!v.paidEventHandler_) return;
    auto value = TVXObjectForKeyIfIsKindOfClass<TVXAdValue>(n.userInfo, "ad_value");
    if (!value) {
      TVXPostErrorEvent(v.context_, "Estimated revenue events must have an estimated value.\nEvent: %@", n.userInfo);
      return;
    }
    v.paidEventHandler_(value);
  });
  on(TVXNotificationAdDidImpression, main, [](TVXInternalBannerView& v, const tvx::Notification&) {
    v.tellDelegate([](TVXInternalBannerViewDelegate& d, TVXInternalBannerView& v) { d.bannerViewDidRecordImpression(v); });
  });
  for (const char* click : {TVXNotificationAdDidClick, kAdapterClickNotification}) {
    on(click, main, [](TVXInternalBannerView& v, const tvx::Notification& n) {
      // Both click notifications lead to the same delegate call, and either is left out when its
      // user info has this flag set.
      if (TVXBoolForKey(n.userInfo, "sc")) return;
      v.tellDelegate([](TVXInternalBannerViewDelegate& d, TVXInternalBannerView& v) { d.bannerViewDidRecordClick(v); });
    });
  }
}

// A null error means success, which is why loadWithTargeting makes an error when it got neither an
// ad nor one. On success the delegate is told first, then the attachment is posted from bannerAd_,
// which setBannerAd has set by then.
void TVXInternalBannerView::adLoadCompletedWithError(const tvx::ErrorRef& error) {
  if (error) {
    tellDelegate([&](TVXInternalBannerViewDelegate& d, TVXInternalBannerView& v) { d.bannerViewDidFailToReceiveAdWithError(v, error); });
    return;
  }
  tellDelegate([](TVXInternalBannerViewDelegate& d, TVXInternalBannerView& v) { d.bannerViewDidReceiveAd(v); });
  TVXPostNotification(TVXNotificationAdAttachedToFormat, bannerAd_);
}
