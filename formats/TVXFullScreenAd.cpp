/*
 * Loads a full-screen ad through a replaceable source, checks whether it may be shown, presents it
 * once and passes its events on to the app. A load gathers signals on the targeting, calls the
 * source and wraps the first ad returned. From then on the object and its content talk mostly
 * through notifications posted on the content: presenting, failing, rewards, clicks and the
 * intermission all arrive at observers that hold the ad weakly. Flags for used, will-present and
 * the two dismissal reports keep each callback from repeating. The paid handler and the
 * verification options are guarded by a mutex.
 */
#include "formats/TVXFullScreenAd.h"

#include <cmath>
#include <limits>

#include "core/TVXApplication.h"
#include "core/TVXSignalSourceAttachers.h"
#include "core/TVXTargeting.h"
#include "formats/TVXIntermission.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXFormat.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXRootViewControllerProvider.h"
#include "foundation/TVXSettingsSeam.h"
#include "measurement/TVXAdLifecycleEventPingMonitor.h"
#include "measurement/TVXClickProtection.h"
#include "measurement/TVXMeasurementNotifications.h"
#include "measurement/TVXMeasurementServices.h"
#include "measurement/TVXVideoPingMonitor.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/ResetHooks.h"
#include "signals/TVXSignalSourceFactories.h"
#include "signals/TVXSignalSourceKeys.h"
#include "web/TVXAdMetadataMonitor.h"
#include "web/TVXAppEventMonitor.h"
#include "web/TVXPresentation.h"
#include "web/TVXWebAdView.h"

// The will-present notification is posted under the first name; this keeps it identical to the
// interstitial one, so that observers of either name hear it.
static_assert(TVXNotificationFullScreenAdWillPresent == std::string_view(TVXNotificationInterstitialWillPresent));

namespace {

// Guards the function returned by sourceLoad(); hold it for each read or write of that reference.
std::mutex gSourceLoadMutex;
// A function-local static is built on first use, so it is ready even when another file's static
// initialiser installs a source.
TVXFullScreenAdSourceLoad& sourceLoad() {
  static TVXFullScreenAdSourceLoad load;
  return load;
}

// Registered during static initialisation. A reset empties the source, after which
// setFullScreenAdSourceLoadIfEmpty can install one again.
const bool kResetHook = (tvx::registerResetHook("fullscreen-ad-source-load", [] { tvx::setFullScreenAdSourceLoad(nullptr); }), true);

constexpr long kInternal = 17;
constexpr long kAdAlreadyUsed = 18;
constexpr long kNotMainThread = 21;

tvx::ErrorRef presentationError(long code, std::optional<std::string> text = std::nullopt) {
  return TVXErrorWithPresentationCodeAndDescription(code, std::move(text));
}

// The active formats as a set describes itself: {(0, 1)}.
std::string describeFormats(const std::set<int64_t>& formats) {
  std::string out = "{(";
  for (auto it = formats.begin(); it != formats.end(); ++it) {
    // The separator goes before each element but the first, so an empty set gives "{()}".
    if (it != formats.begin()) out += ", ";
    out += std::to_string(*it);
  }
  return out + ")}";
}

}  // namespace

void tvx::setFullScreenAdSourceLoad(TVXFullScreenAdSourceLoad load) {
  std::lock_guard lock(gSourceLoadMutex);
  sourceLoad() = std::move(load);
}

// The test and the assignment share one lock, so when two threads install a source at once the
// first one stays.
void tvx::setFullScreenAdSourceLoadIfEmpty(TVXFullScreenAdSourceLoad load) {
  std::lock_guard lock(gSourceLoadMutex);
  if (!sourceLoad()) sourceLoad() = std::move(load);
}

// Fits a decimal reward into 32 bits. Fractions are cut towards zero, 2.9 to 2 and -2.9 to -2, and
// larger amounts stop at the limits, so 3000000000 becomes 2147483647. The checks come before the
// cast because converting NaN or an out-of-range double to an integer is undefined behaviour in
// C++.
int32_t tvx::rewardValueForAnalytics(const DecimalNumber& amount) {
  double value = amount.doubleValue();
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// Loading.

void TVXFullScreenAd::loadWithTargeting(const std::shared_ptr<TVXTargeting>& targeting,
                                        LoadCompletionHandler completionHandler) {
  (void)kResetHook;
  // With no handler there is nobody to tell, so the load ends with a console line and no request
  // is made.
  if (!completionHandler) {
    tvx::consoleLog("<Tavrix> Must provide a nonnull completion handler.");
    return;
  }
  if (!targeting) {
    TVXDispatchAsyncSafeMainQueue([completionHandler] {
      completionHandler(nullptr, TVXErrorWithRequestCodeAndDescription(0, "Missing ad targeting."));
    });
    return;
  }
  // The per-request signal sources, then the display area of the targeting's scene (on main).
  TVXAttachAdRequestSignalSourcesToTargeting(targeting);
  // The display area is put on the targeting before the source is called, so the source finds the
  // signals complete.
  TVXDispatchAsyncSafeMainQueue([targeting, completionHandler] {
    targeting->setSignalSourceForKey(TVXFullScreenDisplayAreaSignalSource(targeting->scene()),
                                     TVXSignalSourceKeyDisplayArea);
    asyncLoadWithTargeting(targeting, completionHandler);
  });
}

void TVXFullScreenAd::asyncLoadWithTargeting(const std::shared_ptr<TVXTargeting>& targeting,
                                             LoadCompletionHandler completionHandler) {
  // The function is copied under the lock and called after it is released. A source that installs
  // another source from inside its call would otherwise deadlock on the mutex.
  TVXFullScreenAdSourceLoad load;
  {
    std::lock_guard lock(gSourceLoadMutex);
    load = sourceLoad();
  }
  // The source may call this from any thread: the results are copied into a block on the main
  // queue, where the completion handler runs.
  auto finish = [targeting, completionHandler](const std::vector<std::shared_ptr<TVXAdContent>>& ads,
                                               const std::vector<tvx::ErrorRef>& errors,
                                               const TVXResponseInfoRef& responseInfo) {
    tvx::DispatchQueue::main()->async([targeting, completionHandler, ads, errors, responseInfo] {
      // The first error decides, even when ads came with it, and ads after the first are ignored.
      tvx::ErrorRef error = errors.empty() ? nullptr : errors.front();
      std::shared_ptr<TVXAdContent> first = ads.empty() ? nullptr : ads.front();
      auto content = std::dynamic_pointer_cast<TVXFullScreenAdContent>(first);
      // An ad of another type turns into error 11, unless the source gave an error of its own,
      // which is kept as the more direct cause.
      if (first && !content && !error) {
        std::string adType;
        if (targeting->adTypes() && !targeting->adTypes()->empty()) adType = targeting->adTypes()->front();
        error = TVXErrorWithRequestCodeAndDescription(
            11, tvx::formatString("Received invalid ad type for the %@ ad request. Ad: %@", adType, first));
      }
      if (content && !error) {
        auto ad = create(content, targeting->adUnitID(), responseInfo);
        completionHandler(ad, nullptr);
        // Posted after the completion handler, so the app already holds its ad when observers of
        // the content hear that it was attached.
        TVXPostNotification(TVXNotificationAdAttachedToFormat, content);
        return;
      }
      // Neither an ad nor an error: still a failure, never a silent success.
      if (!error) error = TVXErrorWithRequestCodeAndDescription(3);
      completionHandler(nullptr, error);
    });
  };
  // Goes through the same finish function, so a missing source is also reported on the main queue
  // and not from inside this call.
  if (!load) {
    finish({}, {TVXErrorWithRequestCodeAndDescription(0, "No ad source is available.")}, nullptr);
    return;
  }
  load(targeting, finish);
}

// The object.

std::shared_ptr<TVXFullScreenAd> TVXFullScreenAd::create(const std::shared_ptr<TVXFullScreenAdContent>& content,
                                                         std::optional<std::string> adUnitID,
                                                         TVXResponseInfoRef responseInfo) {
  if (!content) return nullptr;
  std::shared_ptr<TVXFullScreenAd> ad(new TVXFullScreenAd(content, std::move(adUnitID), std::move(responseInfo)));
  // The observers need a weak pointer to the ad, which exists only once a shared_ptr owns it. That
  // is why they are attached here and not in the constructor.
  ad->attachCallbackObservers();
  ad->attachIntermissionEventObservers();
  return ad;
}

TVXFullScreenAd::TVXFullScreenAd(std::shared_ptr<TVXFullScreenAdContent> content, std::optional<std::string> adUnitID,
                                 TVXResponseInfoRef responseInfo)
    : content_(std::move(content)), adUnitID_(std::move(adUnitID)), responseInfo_(std::move(responseInfo)) {}

TVXFullScreenAd::PaidEventHandler TVXFullScreenAd::paidEventHandler() const {
  // Returns a copy, so callers run the handler without holding the lock, and a handler may replace
  // itself.
  std::lock_guard lock(mutex_);
  return paidEventHandler_;
}

void TVXFullScreenAd::setPaidEventHandler(PaidEventHandler handler) {
  std::lock_guard lock(mutex_);
  paidEventHandler_ = std::move(handler);
}

std::shared_ptr<TVXServerSideVerificationOptions> TVXFullScreenAd::serverSideVerificationOptions() const {
  std::lock_guard lock(mutex_);
  return serverSideVerificationOptions_;
}

void TVXFullScreenAd::setServerSideVerificationOptions(const std::shared_ptr<TVXServerSideVerificationOptions>& options) {
  // The ad keeps its own copy, so later changes to the caller's object do not reach it. Copying
  // happens before the lock is taken, which is then held for the assignment alone.
  auto copy = options ? options->copy() : nullptr;
  std::lock_guard lock(mutex_);
  serverSideVerificationOptions_ = std::move(copy);
}

// Presenting.

bool TVXFullScreenAd::canPresentFromRootViewController(const tvx::ViewControllerRef& controller, tvx::ErrorRef* error) {
  // The caller may pass no error pointer; the answer is false all the same.
  auto fail = [error](tvx::ErrorRef e) {
    if (error) *error = std::move(e);
    return false;
  };
  // Comes first because the checks after it read flags without a lock and ask view controllers,
  // which belong to the main thread.
  if (!tvx::isMainThread()) return fail(presentationError(kNotMainThread));
  // An ad can be presented once. Nothing here clears the flag, so a second showing needs a new
  // load.
  if (hasBeenUsed_) return fail(presentationError(kAdAlreadyUsed));
  if (content_->isOutdatedConsentForm()) {
    return fail(presentationError(kInternal, "This is a consent form, but one has already been shown."));
  }
  if (blockStackedPresentation_) {
    auto intermission = TVXIntermission::sharedInstance();
    if (intermission->active()) {
      const auto& formats = intermission->activeAdFormats();
      // A lone expanded banner may be covered when the setting allows it. With {banner} active the
      // ad passes, while a banner together with any other format is refused.
      bool onlyExpandedBanner = formats.size() == 1 && *formats.begin() == TVXAdFormatBanner &&
                                tvx::setting(tvx::settings::AllowStackedPresentationOnTopOfExpandedBannerAds);
      if (!onlyExpandedBanner) {
        return fail(presentationError(
            kInternal, "There is already another full screen ad being presented. TVXAdFormats: " + describeFormats(formats)));
      }
    }
  }
  // The unload is recorded at all times, but it blocks presenting only while this setting is on.
  if (tvx::setting(tvx::settings::PresentationShouldFailAfterMRAIDUnloadEnabled) && didUnloadMRAID_) {
    return fail(presentationError(kInternal, "mraid.unload() has been called."));
  }
  // A null controller is allowed: the content's provider is then asked for the topmost one, and
  // the checks below run against that.
  tvx::ViewControllerRef from = controller;
  if (!from) {
    if (auto provider = content_->rootViewControllerProvider()) from = provider->topViewController();
    if (!from) return fail(presentationError(kInternal, "Could not find a view controller to present from."));
  }
  auto adController = content_->adController();
  if (!adController) return fail(presentationError(kInternal));
  tvx::ErrorRef controllerError;
  if (!adController->canPresentFromViewController(from, &controllerError)) return fail(controllerError);
  // The ad's own controller has been asked already, so its more specific error wins over this
  // general one.
  if (tvx::setting(tvx::settings::EnableAdPresentationErrors)) {
    tvx::ErrorRef general;
    if (!TVXCanPresentFromViewController(from, &general)) return fail(general);
  }
  return true;
}

void TVXFullScreenAd::presentFromRootViewControllerUserDidEarnRewardHandler(const tvx::ViewControllerRef& controller,
                                                                            std::function<void()> userDidEarnRewardHandler) {
  tvx::ErrorRef error;
  if (!canPresentFromRootViewController(controller, &error)) {
    // The flag marks a failure that left the ad untouched. If the app presents an ad that is
    // already on screen, it gets error 18, but the running showing keeps its reward observers and
    // is not reported as dismissed.
    postPresentationFailure(error ? error : presentationError(kInternal), true);
    return;
  }
  // Attached before anything is presented, so that a reward granted early in the showing is not
  // missed.
  attachRewardObserversWithEarnRewardHandler(std::move(userDidEarnRewardHandler));
  // Options set on the ad up to this point are handed to the content; a later call to the setter
  // changes only the ad's copy.
  content_->setServerSideVerificationOptions(serverSideVerificationOptions());
  // Passes the controller as the caller gave it, which may be null, and not the one that the check
  // found as a fallback.
  if (auto provider = content_->rootViewControllerProvider()) provider->updateViewController(controller);
  TVXPostNotification(TVXNotificationFullScreenAdWillPresent, content_);
  // Set ahead of the attempt, so an ad whose presentation throws counts as used as well.
  hasBeenUsed_ = true;
  // Exceptions stop here and become failure notifications, so none of these two kinds reaches the
  // app's call. The flag is false because the attempt had begun.
  try {
    if (auto adController = content_->adController()) adController->present();
  } catch (const tvx::Exception& e) {
    postPresentationFailure(
        presentationError(kInternal, tvx::formatString("Presenting the ad threw exception: %@ with trace: %@",
                                                       e.name() + ": " + e.reason(), std::string("()"))),
        false);
  } catch (const std::exception& e) {
    postPresentationFailure(
        presentationError(kInternal, tvx::formatString("Presenting the ad threw exception: %@ with trace: %@",
                                                       std::string(e.what()), std::string("()"))),
        false);
  }
}

void TVXFullScreenAd::postPresentationFailure(const tvx::ErrorRef& error, bool failedBeforeAttempt) {
  tvx::Dictionary info{{TVXFullScreenAdUserInfoKeyError, tvx::Value(std::static_pointer_cast<tvx::Object>(error))}};
  // Present only for early failures; handlePresentationFailure takes its absence as a failure
  // during the attempt.
  if (failedBeforeAttempt) info[TVXFullScreenAdUserInfoKeyFailedBeforeAttempt] = true;
  TVXPostNotification(TVXNotificationFullScreenAdDidFailToPresent, content_, tvx::Value(std::move(info)));
}

// Rewards.

void TVXFullScreenAd::attachRewardObserversWithEarnRewardHandler(std::function<void()> handler) {
  auto observers = std::make_shared<TVXObserverCollection>();
  // The ad owns these observers, so a strong capture would form a cycle and neither would be
  // freed.
  std::weak_ptr<TVXFullScreenAd> weakSelf = tvx::sharedFrom(this);
  observers->addObserverForName(
      TVXNotificationRewardDidGrant, content_, tvx::OperationQueue::mainQueue(),
      [weakSelf, handler](const tvx::Notification& notification) {
        auto self = weakSelf.lock();
        // A grant can wait on the main operation queue until after the observers were dropped. The
        // empty member shows that, and the grant is ignored.
        if (!self || !self->rewardObservers_) return;
        // Dropped before the handler runs, so a grant from inside it cannot call it again.
        auto keepAlive = std::move(self->rewardObservers_);
        if (handler) handler();
        // The app's handler has run by now; this setting switches off the analytics event alone.
        if (!tvx::setting(tvx::settings::SAIAdRewardEventEnabled)) return;
        auto reward = notification.userInfo["reward"].objectAs<TVXAdReward>();
        tvx::Dictionary parameters;
        if (self->adUnitID_) parameters["_ai"] = *self->adUnitID_;
        if (reward) {
          parameters["reward_type"] = reward->type();
          // Logged as a whole number within 32 bits, so a reward of 2.5 is reported as 2.
          parameters["reward_value"] = static_cast<int64_t>(tvx::rewardValueForAnalytics(reward->amount()));
        }
        tvx::logAnalyticsEvent("_ar", std::nullopt, tvx::Value(std::move(parameters)));
      });
  // Replaces the collection of an earlier call, so one handler at most waits for the reward.
  rewardObservers_ = std::move(observers);
}

// Callbacks.

void TVXFullScreenAd::attachCallbackObservers() {
  // Observers given a null queue run at once on the posting thread, while those given the main
  // operation queue run there later. The metadata and app event observers are of the first kind,
  // so their notifications have to be posted on the main thread.
  observers_ = std::make_shared<TVXObserverCollection>();
  std::weak_ptr<TVXFullScreenAd> weakSelf = tvx::sharedFrom(this);
  auto main = tvx::OperationQueue::mainQueue();
  observers_->addObserverForName(TVXMainThreadNotificationAdMetadataDidChange, content_, nullptr,
                                 [weakSelf](const tvx::Notification&) {
                                   auto self = weakSelf.lock();
                                   if (!self) return;
                                   if (auto delegate = self->adMetadataDelegate()) delegate->adMetadataDidChange(self);
                                 });
  observers_->addObserverForName(TVXNotificationAdDidEarnRevenue, content_, main, [weakSelf](const tvx::Notification& n) {
    auto self = weakSelf.lock();
    if (!self) return;
    auto value = n.userInfo[TVXAdRevenueKeyAdValue].objectAs<TVXAdValue>();
    // Without a value object there is nothing to pay out, so an error event is posted and the
    // app's handler is not called.
    if (!value) {
      TVXPostErrorEvent(self->context(), "Estimated revenue events must have an estimated value.\nEvent: %@",
                        n.name + " " + tvx::describeValue(n.userInfo));
      return;
    }
    if (auto handler = self->paidEventHandler()) handler(value);
  });
  observers_->addObserverForName(TVXMainThreadNotificationAdDidReceiveAppEvent, content_, nullptr,
                                 [weakSelf](const tvx::Notification& n) {
                                   auto self = weakSelf.lock();
                                   if (!self) return;
                                   // A missing or non-string entry becomes nullopt, which lets the
                                   // delegate tell it from an empty text.
                                   auto text = [&](const char* key) -> std::optional<std::string> {
                                     const tvx::Value& v = n.userInfo[key];
                                     if (!v.isString()) return std::nullopt;
                                     return v.stringValue();
                                   };
                                   if (auto delegate = self->fullScreenAppEventDelegate()) {
                                     delegate->fullScreenAdDidReceiveAppEventWithInfo(self, text("name"), text("info"));
                                   }
                                 });
  observers_->addObserverForName(TVXNotificationAdDidMRAIDUnload, content_, main, [weakSelf](const tvx::Notification&) {
    if (auto self = weakSelf.lock()) self->didUnloadMRAID_ = true;
  });
  observers_->addObserverForName(TVXNotificationAdDidImpression, content_, main, [weakSelf](const tvx::Notification&) {
    auto self = weakSelf.lock();
    if (!self) return;
    if (auto delegate = self->fullScreenContentDelegate()) delegate->adDidRecordImpression(self);
  });
  // Shared by the two click notifications below. A click marked to skip the delegate ends here and
  // is not reported to the app.
  auto click = [weakSelf](const tvx::Notification& n) {
    auto self = weakSelf.lock();
    if (!self) return;
    if (n.userInfo[TVXNotificationUserInfoKeySkipClickDelegateCallback].boolValue()) return;
    if (auto delegate = self->fullScreenContentDelegate()) delegate->adDidRecordClick(self);
  };
  observers_->addObserverForName(TVXNotificationAdDidClick, content_, main, click);
  observers_->addObserverForName(TVXNotificationAdapterDidClick, content_, main, click);
}

// The intermission.

void TVXFullScreenAd::attachIntermissionEventObservers() {
  // All four observers use a null queue and so run inside the post. That order matters:
  // willPresentCalled_ is already set when a failure follows the start of the intermission, and
  // handlePresentationFailure relies on it.
  intermissionObservers_ = std::make_shared<TVXObserverCollection>();
  std::weak_ptr<TVXFullScreenAd> weakSelf = tvx::sharedFrom(this);
  intermissionObservers_->addObserverForName(TVXNotificationIntermissionWillBegin, content_, nullptr,
                                             [weakSelf](const tvx::Notification&) {
                                               if (auto self = weakSelf.lock()) self->handleIntermissionWillBegin();
                                             });
  intermissionObservers_->addObserverForName(TVXNotificationIntermissionWillEnd, content_, nullptr,
                                             [weakSelf](const tvx::Notification&) {
                                               if (auto self = weakSelf.lock()) self->adWillDismissFullScreenContent();
                                             });
  intermissionObservers_->addObserverForName(TVXNotificationIntermissionDidEnd, content_, nullptr,
                                             [weakSelf](const tvx::Notification&) {
                                               if (auto self = weakSelf.lock()) self->adDidDismissFullScreenContent();
                                             });
  intermissionObservers_->addObserverForName(TVXNotificationFullScreenAdDidFailToPresent, content_, nullptr,
                                             [weakSelf](const tvx::Notification& n) {
                                               if (auto self = weakSelf.lock()) self->handlePresentationFailure(n);
                                             });
}

void TVXFullScreenAd::handleIntermissionWillBegin() {
  // Recorded before the delegate is looked up, because the failure path needs it even when the app
  // has set no delegate.
  willPresentCalled_ = true;
  auto delegate = fullScreenContentDelegate();
  if (!delegate) return;
  delegate->adWillPresentFullScreenContent(tvx::sharedFrom(this));
  if (delegate->respondsToSelector("adDidPresentFullScreenContent:")) {
    tvx::consoleLog(
        "<Tavrix> TVXFullScreenContentDelegate -adDidPresentFullScreenContent: is unsupported. Delegtes should update "
        "to use -adWillPresentFullScreenContent:.");
  }
}

void TVXFullScreenAd::adWillDismissFullScreenContent() {
  // A failure after the intermission began reports the dismissal; the intermission's own end
  // must not report it again.
  if (willDismissReported_) return;
  // Set before the delegate is called, so a second end arriving from inside that callback is
  // ignored.
  willDismissReported_ = true;
  // Closing a consent form moves the identifier on by one, from 4 to 5 for instance. The check
  // above limits this to one step for each ad.
  if (content_->isConsentForm()) {
    auto application = TVXApplication::sharedInstance();
    application->setConsentFormActionIdentifier(application->consentFormActionIdentifier() + 1);
  }
  if (auto delegate = fullScreenContentDelegate()) delegate->adWillDismissFullScreenContent(tvx::sharedFrom(this));
}

void TVXFullScreenAd::adDidDismissFullScreenContent() {
  // Kept apart from the will-dismiss flag, since the two reports arrive separately and each must
  // be made once.
  if (didDismissReported_) return;
  didDismissReported_ = true;
  if (auto delegate = fullScreenContentDelegate()) delegate->adDidDismissFullScreenContent(tvx::sharedFrom(this));
  if (tvx::setting(tvx::settings::NilOutRewardedObserverWhileAdDismissed)) {
    // A grant posted before the dismissal waits on the main operation queue; drop the observer
    // behind it, so that grant still reaches the app and later ones do not.
    std::weak_ptr<TVXFullScreenAd> weakSelf = tvx::sharedFrom(this);
    tvx::OperationQueue::mainQueue()->addOperation([weakSelf] {
      if (auto self = weakSelf.lock()) self->rewardObservers_.reset();
    });
  }
  // Comes after the delegate call, so the ad's controller is still there while the app handles the
  // dismissal.
  if (tvx::setting(tvx::settings::NilOutFullscreenViewControllerWhileAdDismissed)) content_->nilOutAdController();
}

// Sorts failures into three outcomes. One before the attempt reports the error and leaves the
// rewards alone; one during the attempt but before the intermission drops the rewards and reports
// the error; one after the intermission began drops the rewards and reports a dismissal instead.
void TVXFullScreenAd::handlePresentationFailure(const tvx::Notification& notification) {
  auto error = notification.userInfo[TVXFullScreenAdUserInfoKeyError].objectAs<tvx::Error>();
  // The delegate is given an error in each case, even when the notification carries none.
  if (!error) error = presentationError(kInternal, "Ad failed to present.");
  if (notification.userInfo[TVXFullScreenAdUserInfoKeyFailedBeforeAttempt].boolValue()) {
    adPresentationDidFailWithError(error);
    return;
  }
  rewardObservers_.reset();
  // The app has already been told that the ad will present, so it gets the matching pair of
  // dismissal calls and not a failure.
  if (willPresentCalled_) {
    // It was on screen: shown and dismissed.
    adWillDismissFullScreenContent();
    adDidDismissFullScreenContent();
  } else {
    adPresentationDidFailWithError(error);
  }
}

void TVXFullScreenAd::adPresentationDidFailWithError(const tvx::ErrorRef& error) {
  // Converted before the hop to the main queue, so the block carries only the error meant for the
  // app.
  auto publicError = TVXPublicPresentationErrorFromError(error);
  // Held until the delegate has heard, even when the app lets go of the ad right away.
  auto self = tvx::sharedFrom(this);
  // Runs in a later turn of the main queue, so an app that presents and fails at once hears of it
  // after its own call has returned. The delegate is looked up at that time, so one set in between
  // is the one called.
  tvx::DispatchQueue::main()->async([self, publicError] {
    if (auto delegate = self->fullScreenContentDelegate()) {
      delegate->adDidFailToPresentFullScreenContentWithError(self, publicError);
    }
  });
}
