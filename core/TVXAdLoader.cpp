/*
 * Loads ads for an app's delegate and turns the internal ads that come back into public ones. A
 * load first takes the in-progress flag, then builds a targeting, attaches the signal sources for
 * the loader's ad types and hands it to the ad source. The results return to the main thread,
 * where the registered kinds are tried on each ad and the delegate hears of ads, then errors, then
 * the finish. Pending callbacks hold the loader weakly, so a loader released during a load reports
 * nothing. The list of kinds is shared by all loaders and guarded by its own mutex.
 */
#include "TavrixMobileAds/TVXAdLoader.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "TavrixMobileAds/TVXAdNetworkExtras.h"
#include "core/TVXAdLoaderPublicAds.h"
#include "core/TVXAdSource.h"
#include "core/TVXApplication.h"
#include "core/TVXSignalSourceAttachers.h"
#include "core/TVXTargeting.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXFormat.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXSeamRegistry.h"
#include "foundation/TVXSettingsSeam.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/ResetHooks.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/ViewController.h"
#include "web/TVXJSContextController.h"
#include "web/TVXWebAdView.h"

namespace {

constexpr char kInvalidAdStringDescription[] = "The ad string could not be loaded because it was invalid.";

// --- The public-ad kinds ---

struct KindRegistry {
  std::mutex mutex;
  // Kept in registration order, which is the order in which the loader tries them.
  std::vector<TVXAdLoaderPublicAdKind> kinds;
};

KindRegistry& kindRegistry() {
  // Built on first use, so registration works during static initialization, and never deleted, so
  // it also outlives static destruction.
  static auto* registry = new KindRegistry();
  return *registry;
}

// Returns a copy, so the kinds' functions run without the lock held and may themselves register or
// remove a kind.
std::vector<TVXAdLoaderPublicAdKind> registeredKinds() {
  auto& registry = kindRegistry();
  std::lock_guard lock(registry.mutex);
  return registry.kinds;
}

// The protocol each ad loader ad type asks of the delegate; null for an unknown type.
struct RequiredProtocol {
  const char* name;
  bool (*adopts)(const std::shared_ptr<TVXAdLoaderDelegate>&);
};

template <class Protocol>
bool adopts(const std::shared_ptr<TVXAdLoaderDelegate>& delegate) {
  // The cast is the test of adoption; a null delegate adopts nothing.
  return std::dynamic_pointer_cast<Protocol>(delegate) != nullptr;
}

std::optional<RequiredProtocol> requiredProtocol(const std::string& adType) {
  if (adType == TVXAdLoaderAdTypeNative) return RequiredProtocol{"TVXNativeAdLoaderDelegate", adopts<TVXNativeAdLoaderDelegate>};
  if (adType == TVXAdLoaderAdTypeCustomNative) {
    return RequiredProtocol{"TVXCustomNativeAdLoaderDelegate", adopts<TVXCustomNativeAdLoaderDelegate>};
  }
  if (adType == TVXAdLoaderAdTypeTVPBanner) return RequiredProtocol{"TVPBannerAdLoaderDelegate", adopts<TVPBannerAdLoaderDelegate>};
  return std::nullopt;
}

bool kindRegistered(const std::string& name) {
  auto kinds = registeredKinds();
  return std::any_of(kinds.begin(), kinds.end(), [&](const TVXAdLoaderPublicAdKind& kind) { return kind.name == name; });
}

// Registers both probes during static initialization. Each looks the kind up when it is called, so
// a kind registered later still counts.
const bool kSeamProbes = [] {
  tvx::registerSeamProbe("adLoader.nativeAdKind", [] { return kindRegistered(TVXAdLoaderPublicAdKindNative); });
  return tvx::registerSeamProbe("adLoader.customNativeAdKind", [] { return kindRegistered(TVXAdLoaderPublicAdKindCustomNative); });
}();

}  // namespace

void TVXRegisterAdLoaderPublicAdKind(TVXAdLoaderPublicAdKind kind) {
  auto& registry = kindRegistry();
  std::lock_guard lock(registry.mutex);
  for (auto& existing : registry.kinds) {
    if (existing.name == kind.name) {
      // Replaced in place, so the new kind keeps the old one's position in the order of asking.
      existing = std::move(kind);
      return;
    }
  }
  registry.kinds.push_back(std::move(kind));
}

void TVXUnregisterAdLoaderPublicAdKind(const std::string& name) {
  auto& registry = kindRegistry();
  std::lock_guard lock(registry.mutex);
  // A name that is not registered changes nothing.
  std::erase_if(registry.kinds, [&](const TVXAdLoaderPublicAdKind& kind) { return kind.name == name; });
}

// The loader's steps, kept out of the public header.
struct TVXAdLoader::Steps {
  // The ad source's delegate: the loader's veto, through a weak reference.
  class SourceDelegate : public TVXAdSourceDelegate {
   public:
    explicit SourceDelegate(std::weak_ptr<TVXAdLoader> loader) : loader_(std::move(loader)) {}
    // Returning false refuses the load, with the reason in *error when the caller passed a place
    // for it. The options are checked before the ad types, so a loader with both problems reports
    // the ad count.
    bool adSourceShouldLoadRequestTargetingError(const std::shared_ptr<TVXAdSource>&, const std::shared_ptr<TVXTargeting>& targeting,
                                                 tvx::ErrorRef* error) override {
      TVX_CHECK_MAIN_THREAD();
      auto loader = loader_.lock();
      if (!loader) return true;
      // A null targeting counts as having no options.
      for (const auto& option : targeting ? targeting->adOptions() : TVXAdLoaderOptionsArray{}) {
        auto multiple = std::dynamic_pointer_cast<TVXMultipleAdsAdLoaderOptions>(option);
        // Options of other classes are skipped. A count of 0 is refused and 1 is the smallest that
        // passes.
        if (multiple && multiple->numberOfAds() < 1) {
          if (error) *error = TVXErrorWithRequestCodeAndDescription(0, "Requested ad count must be positive.");
          return false;
        }
      }
      // Applies only to loaders made by create(): createWithRootViewController() installs no
      // source delegate, so its loaders may go without ad types.
      if (loader->adTypes_.empty()) {
        if (error) *error = TVXErrorWithRequestCodeAndDescription(0, "Must specify at least one ad type.");
        return false;
      }
      return true;
    }

   private:
    std::weak_ptr<TVXAdLoader> loader_;
  };

  // Test-and-set of the in-progress flag; true when this load may run.
  static bool didSetRequestLoadingInProgress(TVXAdLoader& loader) {
    // Test and set are one step, so of two loads started at the same time on different threads
    // only one goes on. The refused one leaves both flags alone, as they belong to the running
    // load.
    if (loader.requestInProgress_.test_and_set()) {
      auto weak = tvx::weakFrom(&loader);
      // Posted rather than called directly, so the delegate is not entered from inside the app's
      // own load call. The refused load gets an error and a finish of its own.
      tvx::DispatchQueue::main()->async([weak] {
        if (auto self = weak.lock()) {
          failedToReceiveAdWithError(self, TVXErrorWithInternalCodeAndDescription(0));
          finishLoading(self);
        }
      });
      return false;
    }
    loader.loading_.store(true);
    return true;
  }

  static void clearLoading(TVXAdLoader& loader) {
    // Lowered before the in-progress flag opens. In the other order a new load could set loading_
    // to true in between, and this line would then wrongly clear it.
    loader.loading_.store(false);
    loader.requestInProgress_.clear();
  }

  // The delegate is asked for its format IDs and banner sizes here, on the thread that called the
  // load.
  static void updateTargeting(TVXAdLoader& loader, const std::shared_ptr<TVXTargeting>& targeting) {
    TVXAttachTemplateNamesSignalSourcesToTargeting(targeting, loader.adTypes_);
    auto delegate = loader.delegate();
    if (loader.adTypes_.count(TVXAdLoaderAdTypeCustomNative)) {
      auto custom = std::dynamic_pointer_cast<TVXCustomNativeAdLoaderDelegate>(delegate);
      // When the delegate is gone or is of another class, the sources are attached with an empty
      // list of format IDs.
      TVXAttachCustomFormatIDsSignalSourcesToTargeting(
          targeting, custom ? custom->customNativeAdFormatIDsForAdLoader(tvx::sharedFrom(&loader)) : tvx::Array());
    }
    if (loader.adTypes_.count(TVXAdLoaderAdTypeTVPBanner)) TVXAttachAdSizesSignalSourcesToTargeting(targeting, loader.validAdSizes());
    if (loader.adTypes_.count(TVXAdLoaderAdTypeNative)) TVXAttachNativeAdSettingsSignalSourcesToTargeting(targeting);
    TVXAttachAdRequestSignalSourcesToTargeting(targeting);
  }

  static void loadRequestWithTarget(TVXAdLoader& loader, const std::shared_ptr<TVXTargeting>& targeting) {
    updateTargeting(loader, targeting);
    if (tvx::setting(tvx::settings::EnableNativeJSSingletonPreloading)) {
      // Only warms up the context: the callback ignores both the result and the error, so a
      // failure here does not touch the load.
      TVXJSContextController::sharedInstance()->asyncNativeAdContext([](const TVXJSContextRef&, const tvx::ErrorRef&) {});
    }
    // Weak, so that a load under way does not keep the loader alive after the app lets go of it.
    auto weak = tvx::weakFrom(&loader);
    loader.adSource_->loadAdsWithTargeting(targeting, [weak](const std::vector<TVXAdContentRef>& ads,
                                                             const std::vector<tvx::ErrorRef>& errors,
                                                             const TVXResponseInfoRef& responseInfo) {
      // The closure owns copies of the ads and errors, since the references passed in may not
      // outlive this callback.
      TVXDispatchAsyncSafeMainQueue([weak, ads, errors, responseInfo] {
        if (auto self = weak.lock()) adSourceDidLoadAds(self, ads, errors, responseInfo);
      });
    });
  }

  static void adSourceDidLoadAds(const std::shared_ptr<TVXAdLoader>& loader, const std::vector<TVXAdContentRef>& ads,
                                 const std::vector<tvx::ErrorRef>& errors, const TVXResponseInfoRef& responseInfo) {
    TVX_CHECK_MAIN_THREAD();
    // Must come before any delegate call: the delegate then sees isLoading() as false and can
    // start the next load from within its callback.
    clearLoading(*loader);
    // This copy must live through the whole loop, because `kind` points into it.
    auto kinds = registeredKinds();
    for (const auto& ad : ads) {
      const TVXAdLoaderPublicAdKind* kind = nullptr;
      tvx::ObjectRef publicAd;
      for (const auto& candidate : kinds) {
        // A kind registered without this function is passed over; calling an empty std::function
        // would throw.
        if (!candidate.makePublicAd) continue;
        publicAd = candidate.makePublicAd(ad, responseInfo, *loader);
        if (publicAd) {
          kind = &candidate;
          break;
        }
      }
      // No kind took the ad. This ad alone fails, with code 11, and the loop goes on to the next
      // one.
      if (!publicAd) {
        TVXPostErrorEvent(ad ? ad->context() : nullptr, "Invalid ad type returned to for TVXAdLoader request. Ad: %@",
                          tvx::Value(std::static_pointer_cast<tvx::Object>(ad)));
        auto error = TVXErrorWithRequestCodeAndDescription(11, "Failed to create public ad: ad type not supported");
        // One error goes in, so the front of the returned list is that error with the response
        // info added.
        failedToReceiveAdWithError(loader, TVXErrorsWithResponseInfo({error}, responseInfo).front());
        continue;
      }
      // The delegate is read again for each ad, as it is held weakly and an earlier callback may
      // have replaced it. Without one the ad is not delivered, but the notification below is still
      // posted.
      if (auto delegate = loader->delegate(); delegate && kind->deliver) kind->deliver(loader, delegate, publicAd);
      tvx::Value userInfo;
      // Otherwise the user info stays an empty value, so observers have to take a missing key as
      // false.
      if (kind->skipStartingAdSession) userInfo = tvx::Value::dictionary({{TVXSkipStartingAdSessionKey, true}});
      TVXPostNotification(TVXNotificationAdAttachedToFormat, ad, userInfo);
    }
    // Errors follow all the ads, even when both come from the same load, and the finish comes
    // last.
    for (const auto& error : errors) failedToReceiveAdWithError(loader, error);
    finishLoading(loader);
  }

  static void failedToReceiveAdWithError(const std::shared_ptr<TVXAdLoader>& loader, const tvx::ErrorRef& error) {
    TVX_CHECK_MAIN_THREAD();
    // The conversion is done here so that every error reaching the delegate from this class is a
    // public request error.
    if (auto delegate = loader->delegate()) delegate->adLoaderDidFailToReceiveAdWithError(loader, TVXRequestErrorFromNSError(error));
  }

  static void finishLoading(const std::shared_ptr<TVXAdLoader>& loader) {
    TVX_CHECK_MAIN_THREAD();
    auto delegate = loader->delegate();
    // The finish method is optional, so the delegate is asked first; failures are delivered
    // without asking.
    if (!delegate || !delegate->respondsToSelector("adLoaderDidFinishLoading:")) return;
    TVXLogPublicAPIUsage("-[TVXAdLoader adLoaderDidFinishLoading:]", nullptr);
    delegate->adLoaderDidFinishLoading(loader);
  }
};

// Leaves the ad source unset, as its delegate needs a weak reference that exists only once a
// shared pointer owns the loader. The two factory functions complete the setup.
TVXAdLoader::TVXAdLoader(std::optional<std::string> adUnitID, const std::shared_ptr<tvx::ViewController>& rootViewController,
                         std::set<std::string> adTypes, TVXAdLoaderOptionsArray options)
    : adTypes_(std::move(adTypes)),
      adOptions_(std::move(options)),
      rootViewController_(rootViewController),
      adUnitID_(std::move(adUnitID)) {}

std::shared_ptr<TVXAdLoader> TVXAdLoader::create(std::string adUnitID, const std::shared_ptr<tvx::ViewController>& rootViewController,
                                                 const std::vector<std::string>& adTypes, const TVXAdLoaderOptionsArray& options) {
  // Copies, so that the app changing an option afterwards changes nothing here.
  TVXAdLoaderOptionsArray copies;
  for (const auto& option : options) {
    // Null entries are dropped, so the code that reads the options need not check for them.
    if (option) copies.push_back(option->copy());
  }
  auto loader = std::make_shared<TVXAdLoader>(std::move(adUnitID), rootViewController,
                                              std::set<std::string>(adTypes.begin(), adTypes.end()), std::move(copies));
  auto sourceDelegate = std::make_shared<Steps::SourceDelegate>(loader);
  loader->sourceDelegate_ = sourceDelegate;
  loader->adSource_ = TVXAdSource::create(sourceDelegate);
  return loader;
}

// With no ad types, setDelegate() has no protocol to ask for and accepts a delegate of any class.
std::shared_ptr<TVXAdLoader> TVXAdLoader::createWithRootViewController(const std::shared_ptr<tvx::ViewController>& rootViewController) {
  auto loader = std::make_shared<TVXAdLoader>(std::nullopt, rootViewController, std::set<std::string>(), TVXAdLoaderOptionsArray());
  loader->adSource_ = TVXAdSource::create();
  return loader;
}

TVXAdLoader::~TVXAdLoader() {
  // The check covers a loader built by the constructor alone, which has no ad source.
  if (adSource_) adSource_->invalidateAndCancel();
}

// Takes a delegate only if it adopts the protocol of every ad type. Otherwise a console line names
// the first one lacking, and the previous delegate stays in place.
void TVXAdLoader::setDelegate(const std::shared_ptr<TVXAdLoaderDelegate>& delegate) {
  std::lock_guard lock(delegateMutex_);
  if (delegate == delegate_.lock()) return;
  if (!delegate) {
    delegate_.reset();
    return;
  }
  // The set is sorted as strings, so "3" is checked before "6": a delegate lacking both is told
  // about the custom native protocol.
  for (const auto& adType : adTypes_) {
    auto protocol = requiredProtocol(adType);
    // An unknown ad type has no protocol and so never passes, which makes a loader with such a
    // type refuse every delegate.
    if (protocol && protocol->adopts(delegate)) continue;
    std::string name = protocol ? protocol->name : tvx::formatString("the protocol of ad type %@", adType);
    // Through a reference to a polymorphic object typeid gives the actual class, so the message
    // names the app's own delegate class.
    const TVXAdLoaderDelegate& object = *delegate;
    std::string className = TVXAdNetworkExtras::classNameOf(typeid(object));
    // Built only for its text; the refusal goes to the console and not to any delegate.
    auto error = TVXErrorWithRequestCodeAndDescription(
        12, tvx::formatString("Delegate does not conform to the required protocol, %@. Add %@ to %@'s protocol list.", name, name,
                              className));
    tvx::consoleLog("<Tavrix> " + error->localizedDescription());
    return;
  }
  delegate_ = delegate;
}

// Null once the app has released its delegate, since the loader does not keep it alive. The result
// is a strong reference, so callers should hold it while they use it.
std::shared_ptr<TVXAdLoaderDelegate> TVXAdLoader::delegate() const {
  std::lock_guard lock(delegateMutex_);
  return delegate_.lock();
}

std::shared_ptr<tvx::ViewController> TVXAdLoader::rootViewController() const { return rootViewController_.lock(); }

// Asks the delegate anew on each call and stores nothing; without a banner delegate the list is
// empty.
tvx::Array TVXAdLoader::validAdSizes() {
  auto banner = std::dynamic_pointer_cast<TVPBannerAdLoaderDelegate>(delegate());
  return banner ? banner->validBannerSizesForAdLoader(tvx::sharedFrom(this)) : tvx::Array();
}

bool TVXAdLoader::isLoading() const {
  TVXLogPublicAPIUsage("-[TVXAdLoader isLoading]", nullptr);
  return loading_.load();
}

void TVXAdLoader::loadRequest(std::shared_ptr<TVXRequest> request) {
  if (!delegate()) {
    tvx::consoleLog(
        "<Tavrix> TVXAdLoader's delegate is currently set to nil. Please ensure that the delegate is set before initiating ad "
        "requests.");
    return;
  }
  tvx::ErrorRef environmentError;
  // Checked before the in-progress flag is taken, so this failure has nothing to clear. It reports
  // an error without a finish.
  if (!TVXEnvironmentIsSupported(request ? request->adString() : std::nullopt, &environmentError)) {
    auto error = TVXRequestErrorFromNSError(environmentError);
    auto weak = tvx::weakFrom(this);
    tvx::DispatchQueue::main()->async([weak, error] {
      if (auto self = weak.lock()) Steps::failedToReceiveAdWithError(self, error);
    });
    return;
  }
  // From here on the flag is held and is released in adSourceDidLoadAds(). An early return added
  // below would have to clear it, or later loads would be refused.
  if (!Steps::didSetRequestLoadingInProgress(*this)) return;
  if (!request) request = TVXRequest::request();
  // The app's own request object is filled in, and only where it is unset. A request used again
  // with another loader therefore keeps the ad types it got from the first.
  if (!request->adTypes()) request->setAdTypes(TVXRequestAdTypesFromAdLoaderAdTypes(adTypes_));
  if (request->adOptions().empty()) request->setAdOptions(adOptions_);
  auto targeting = TVXTargeting::createWithRequestForAdLoader(request, adUnitID_, rootViewController(), adTypes_);
  Steps::loadRequestWithTarget(*this, targeting);
}

void TVXAdLoader::loadWithAdResponseString(const std::string& adResponseString) {
  // Must come before the targeting is created, because resolving the ad string uses up a render. A
  // load refused for being second thus leaves its ad string usable.
  if (!Steps::didSetRequestLoadingInProgress(*this)) return;
  auto targeting = TVXTargeting::createWithAdResponseString(adResponseString);
  if (targeting->adInfo()) {
    Steps::loadRequestWithTarget(*this, targeting);
    return;
  }
  // Cleared before the failure is posted, so the loader is free again as soon as this call
  // returns. This failure comes without a finish.
  Steps::clearLoading(*this);
  auto weak = tvx::weakFrom(this);
  tvx::DispatchQueue::main()->async([weak] {
    if (auto self = weak.lock()) Steps::failedToReceiveAdWithError(self, TVXErrorWithRequestCodeAndDescription(13, kInvalidAdStringDescription));
  });
}
