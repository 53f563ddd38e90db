/*
 * Runs the loads behind the public full-screen formats and carries the loaded ad's events back to
 * the app. Both load functions check the handler, build a targeting and meet in internalLoad,
 * which starts the full-screen ad's load and puts the stacking setting on the result.
 * FullScreenFormat is the wrapper the app holds; it passes calls down to the inner ad, while its
 * forwarder passes events up with the wrapper in place of that ad. attachForwarder has to run
 * before the wrapper is used, because logging and the content delegate accessors go through
 * forwarder_.
 */
#include "formats/TVXFullScreenFormat.h"

#include "core/TVXAdSource.h"
#include "core/TVXApplication.h"
#include "core/TVXSignalSourceAttachers.h"
#include "core/TVXTargeting.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXSettingsKeys.h"
#include "foundation/TVXSettingsSeam.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/Dispatch.h"

namespace tvx {
namespace {

constexpr char kNoHandler[] = "<Tavrix> Must provide a nonnull completion handler.";
constexpr char kInvalidAdString[] = "The ad string could not be loaded because it was invalid.";

// The ad source's load: one source per load, kept until it reports.
void adSourceLoad(const std::shared_ptr<TVXTargeting>& targeting,
                  std::function<void(const std::vector<std::shared_ptr<TVXAdContent>>&, const std::vector<ErrorRef>&,
                                     const TVXResponseInfoRef&)>
                      completion) {
  auto source = TVXAdSource::create();
  // A shared cell holding the source, because a lambda cannot reset a pointer it captured by copy
  // unless it is mutable, and because copies of the completion must all empty the same cell.
  auto pending = std::make_shared<std::shared_ptr<TVXAdSource>>(source);
  source->loadAdsWithTargeting(targeting, [pending, completion](const std::vector<TVXAdContentRef>& ads,
                                                                const std::vector<ErrorRef>& errors,
                                                                const TVXResponseInfoRef& responseInfo) {
    // Drops the load's hold on the source. If the source stores this lambda, the two would
    // otherwise keep each other alive.
    pending->reset();
    completion(ads, errors, responseInfo);
  });
}

// Posts the failure even when the caller is already on the main thread, so the load function
// returns before the handler runs.
void failOnMain(const FullScreenFormatLoadHandler& handler, ErrorRef error) {
  DispatchQueue::main()->async([handler, error] { handler(nullptr, error); });
}

void internalLoad(const FullScreenFormatKind& kind, const std::shared_ptr<TVXTargeting>& targeting,
                  FullScreenFormatLoadHandler handler) {
  setFullScreenAdSourceLoadIfEmpty(adSourceLoad);
  // Has to happen before the load below uses the targeting. Of the four kinds, kRewardedFormat
  // alone sets this flag; kRewardedInterstitialFormat leaves it false.
  if (kind.rewardedSignals) TVXAttachRewardedAdSignalSourcesToTargeting(targeting);
  // Copied out because kind is a reference and the completion may outlive what it refers to.
  bool appOpen = kind.appOpenStacking;
  TVXFullScreenAd::loadWithTargeting(targeting, [appOpen, handler](const std::shared_ptr<TVXFullScreenAd>& ad,
                                                                   const ErrorRef& error) {
    // An error wins even if an ad came with it. A missing ad without an error is reported as
    // request error 3, so the app still learns why it got nil.
    if (!ad || error) {
      handler(nullptr, error ? TVXPublicRequestErrorFromError(error) : TVXErrorWithRequestCodeAndDescription(3));
      return;
    }
    // The setting is read when the ad arrives, not when the load starts, and is applied before the
    // handler runs, so an ad presented from inside the handler already carries it.
    ad->setBlockStackedPresentation(appOpen ? setting(settings::BlockStackedAppOpenAds)
                                            : setting(settings::BlockStackedInterstitialAndRewardedAds));
    handler(ad, nullptr);
  });
}

}  // namespace

void loadFullScreenFormat(const FullScreenFormatKind& kind, const std::string& adUnitID,
                          const std::shared_ptr<TVXRequest>& request, FullScreenFormatLoadHandler handler) {
  if (!handler) {
    consoleLog(kNoHandler);
    return;
  }
  ErrorRef environmentError;
  // A null request has no ad string to offer the check, so it passes nullopt.
  if (!TVXEnvironmentIsSupported(request ? request->adString() : std::nullopt, &environmentError)) {
    failOnMain(handler, TVXPublicRequestErrorFromError(environmentError));
    return;
  }
  // The ad type goes on a copy, so the app can use one request object for several formats without
  // one load changing the next.
  auto copy = request ? request->copy() : TVXRequest::request();
  // Replaces the whole list: an app-open load asks for {"app_open_ad"} and nothing else.
  copy->setAdTypes(std::vector<std::string>{kind.adType});
  internalLoad(kind, TVXTargeting::createWithRequest(copy, adUnitID), std::move(handler));
}

void loadFullScreenFormatWithAdResponseString(const FullScreenFormatKind& kind, const std::string& adResponseString,
                                              FullScreenFormatLoadHandler handler) {
  if (!handler) {
    consoleLog(kNoHandler);
    return;
  }
  auto targeting = TVXTargeting::createWithAdResponseString(adResponseString);
  // A string that yields no ad info ends here with code 13, before any load starts. On this path
  // kind.adType plays no part; the kind decides the signals and the stacking setting.
  if (!targeting->adInfo()) {
    failOnMain(handler, TVXErrorWithRequestCodeAndDescription(13, kInvalidAdString));
    return;
  }
  internalLoad(kind, targeting, std::move(handler));
}

// The forwarder.

std::shared_ptr<TVXFullScreenContentDelegate> FullScreenForwarder::contentDelegate() const {
  std::lock_guard lock(mutex_);
  // Returns a strong pointer and releases the mutex, so the delegate stays alive during a call and
  // may set a new delegate from inside it without deadlock.
  return contentDelegate_.lock();
}
void FullScreenForwarder::setContentDelegate(const std::shared_ptr<TVXFullScreenContentDelegate>& delegate) {
  std::lock_guard lock(mutex_);
  contentDelegate_ = delegate;
}
std::shared_ptr<TVXAdMetadataDelegate> FullScreenForwarder::metadataDelegate() const {
  std::lock_guard lock(mutex_);
  return metadataDelegate_.lock();
}
void FullScreenForwarder::setMetadataDelegate(const std::shared_ptr<TVXAdMetadataDelegate>& delegate) {
  std::lock_guard lock(mutex_);
  metadataDelegate_ = delegate;
}

void FullScreenForwarder::logUsage(std::string_view selector) const {
  // For example, className_ "TVXRewardedAd" and selector "adDidRecordClick:" give "-[TVXRewardedAd
  // adDidRecordClick:]".
  TVXLogPublicAPIUsage("-[" + std::string(className_) + " " + std::string(selector) + "]", context_);
}

bool FullScreenForwarder::respondsToSelector(std::string_view selector) const {
  // The forwarder overrides six content methods whatever the app implements, so it must answer
  // from the app's delegate; with none set or left, it answers false.
  auto delegate = contentDelegate();
  return delegate && delegate->respondsToSelector(selector);
}

std::pair<std::shared_ptr<TVXFullScreenContentDelegate>, ObjectRef> FullScreenForwarder::contentTarget(
    std::string_view selector) const {
  // Both pointers are locked here and returned together, which keeps the delegate and the wrapper
  // alive until the caller's if statement ends. An empty pair tells the caller to drop the event.
  auto delegate = contentDelegate();
  ObjectRef wrapper = wrapper_.lock();
  // Only a method the app's delegate answers for is logged and called.
  if (!delegate || !wrapper || !delegate->respondsToSelector(selector)) return {};
  logUsage(selector);
  return {delegate, wrapper};
}

void FullScreenForwarder::adDidRecordImpression(const ObjectRef&) {
  if (auto [d, ad] = contentTarget("adDidRecordImpression:"); d) d->adDidRecordImpression(ad);
}
void FullScreenForwarder::adDidRecordClick(const ObjectRef&) {
  if (auto [d, ad] = contentTarget("adDidRecordClick:"); d) d->adDidRecordClick(ad);
}
void FullScreenForwarder::adDidFailToPresentFullScreenContentWithError(const ObjectRef&, const ErrorRef& error) {
  // The selector begins with "ad:", unlike the C++ method's name; an app delegate has to answer
  // for exactly this string to hear of failures.
  if (auto [d, ad] = contentTarget("ad:didFailToPresentFullScreenContentWithError:"); d) {
    d->adDidFailToPresentFullScreenContentWithError(ad, error);
  }
}
void FullScreenForwarder::adWillPresentFullScreenContent(const ObjectRef&) {
  if (auto [d, ad] = contentTarget("adWillPresentFullScreenContent:"); d) d->adWillPresentFullScreenContent(ad);
}
void FullScreenForwarder::adWillDismissFullScreenContent(const ObjectRef&) {
  if (auto [d, ad] = contentTarget("adWillDismissFullScreenContent:"); d) d->adWillDismissFullScreenContent(ad);
}
void FullScreenForwarder::adDidDismissFullScreenContent(const ObjectRef&) {
  if (auto [d, ad] = contentTarget("adDidDismissFullScreenContent:"); d) d->adDidDismissFullScreenContent(ad);
}
void FullScreenForwarder::adMetadataDidChange(const ObjectRef&) {
  auto delegate = metadataDelegate();
  ObjectRef wrapper = wrapper_.lock();
  // No respondsToSelector check is needed, since adMetadataDidChange is pure virtual and each
  // metadata delegate must implement it.
  if (!delegate || !wrapper) return;
  logUsage("adMetadataDidChange:");
  delegate->adMetadataDidChange(wrapper);
}
void FullScreenForwarder::fullScreenAdDidReceiveAppEventWithInfo(const ObjectRef&, const std::optional<std::string>& name,
                                                                 const std::optional<std::string>& info) {
  // The wrapper is not looked up here. The handler receives just the name and info, so whoever
  // sets it must supply the ad itself.
  if (appEventHandler_) appEventHandler_(name, info);
}

// The shared surface.

FullScreenFormat::FullScreenFormat(const char* className, std::shared_ptr<TVXFullScreenAd> fullScreenAd)
    : className_(className), fullScreenAd_(std::move(fullScreenAd)) {}

FullScreenFormat::~FullScreenFormat() = default;

void FullScreenFormat::attachForwarder(bool metadataDelegate) {
  // Kept out of the constructor because a weak reference to this needs an owning shared pointer
  // first. The ad holds its delegates weakly, so forwarder_ is what keeps the forwarder alive, and
  // the forwarder's weak link back avoids a cycle.
  forwarder_ = std::make_shared<FullScreenForwarder>(className_, weakFrom(this), fullScreenAd_->context());
  fullScreenAd_->setFullScreenContentDelegate(forwarder_);
  if (metadataDelegate) fullScreenAd_->setAdMetadataDelegate(forwarder_);
}

void FullScreenFormat::logUsage(std::string_view selector) const { forwarder_->logUsage(selector); }

std::optional<std::string> FullScreenFormat::adUnitID() const { return fullScreenAd_->adUnitID(); }

TVXResponseInfoRef FullScreenFormat::responseInfo() const {
  logUsage("responseInfo");
  return fullScreenAd_->responseInfo();
}

bool FullScreenFormat::canPresentFromRootViewController(const ViewControllerRef& rootViewController, ErrorRef* error) {
  logUsage("canPresentFromRootViewController:error:");
  return fullScreenAd_->canPresentFromRootViewController(rootViewController, error);
}

void FullScreenFormat::presentWithRewardHandler(const ViewControllerRef& rootViewController, std::function<void()> handler) {
  fullScreenAd_->presentFromRootViewControllerUserDidEarnRewardHandler(rootViewController, std::move(handler));
}

FullScreenFormat::PaidEventHandler FullScreenFormat::paidEventHandler() const { return fullScreenAd_->paidEventHandler(); }

void FullScreenFormat::setPaidEventHandler(PaidEventHandler handler) {
  logUsage("setPaidEventHandler:");
  fullScreenAd_->setPaidEventHandler(std::move(handler));
}

std::shared_ptr<TVXFullScreenContentDelegate> FullScreenFormat::fullScreenContentDelegate() const {
  // Asks the forwarder, since the inner ad's own delegate is the forwarder and not the app's
  // object.
  return forwarder_->contentDelegate();
}

void FullScreenFormat::setFullScreenContentDelegate(const std::shared_ptr<TVXFullScreenContentDelegate>& delegate) {
  // Setting the app's delegate on the inner ad instead would displace the forwarder, and with it
  // the usage logs and the wrapper as the ad.
  forwarder_->setContentDelegate(delegate);
}

}  // namespace tvx
