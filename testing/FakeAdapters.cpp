/*
 * Plays both sides of mediation for tests: adapter classes whose set-up ends in a chosen way, and
 * adapter instances that answer each load at once with a fixed ad or a chosen error. Registration
 * ties the two together, as the class object goes into the registry with a factory for its
 * instances. Set-up state is guarded by a mutex or atomic because calls may come from any queue,
 * while the loading adapter's fields have no lock and belong to the thread that loads.
 */
#include "testing/FakeAdapters.h"

#include <utility>

#include "platform/foundation/Dispatch.h"

namespace tvx::testing {

FakeMediationAdapterClass::FakeMediationAdapterClass(std::string name, SetUp setUp, double delay,
                                                     TVXVersionNumber adapterVersion, TVXVersionNumber sdkVersion)
    : TVXAdapterClass(std::move(name)),
      setUp_(setUp),
      delay_(delay),
      adapterVersion_(adapterVersion),
      sdkVersion_(sdkVersion) {}

bool FakeMediationAdapterClass::respondsToSelector(std::string_view selector) const {
  // The None mode shows up here as a missing method, so a caller that asks first never makes the
  // set-up call.
  if (selector == "setUpWithConfiguration:completionHandler:") return setUp_ != SetUp::None;
  return TVXMediationAdapterClass::respondsToSelector(selector);
}

bool FakeMediationAdapterClass::instancesRespondToSelector(std::string_view selector) const {
  // Asks a throwaway instance, so the class and its instances cannot disagree about which loads
  // exist.
  return FakeLoadingAdapter().respondsToSelector(selector);
}

void FakeMediationAdapterClass::setUpWithConfiguration(std::shared_ptr<TVXMediationServerConfiguration> configuration,
                                                       SetUpCompletionHandler completionHandler) {
  // The call is counted and its configuration kept before the outcome is chosen, so tests can
  // check both even for a set-up that throws or stays silent.
  setUpCalls_.fetch_add(1);
  {
    // This lock must end before the switch: the NeverAnswer case takes the same non-recursive
    // mutex again, and a handler run at once may call lastConfiguration().
    std::lock_guard<std::mutex> lock(mutex_);
    lastConfiguration_ = std::move(configuration);
  }
  tvx::ErrorRef error;
  switch (setUp_) {
    case SetUp::None:
      return;
    case SetUp::Throw:
      throw tvx::Exception(tvx::kInternalInconsistencyException, "fake adapter set-up exploded");
    case SetUp::NeverAnswer: {
      std::lock_guard<std::mutex> lock(mutex_);
      // Only the newest handler is kept; a second silent set-up replaces the first one's.
      pendingHandler_ = std::move(completionHandler);
      return;
    }
    case SetUp::Fail:
      error = tvx::Error::withDescription(kFakeErrorDomain, 3, kFakeFailureDescription);
      break;
    case SetUp::Succeed:
      break;
  }
  // The closure owns the handler and the error and does not refer to this object, so a delayed
  // answer stays valid even if the class object is gone by then.
  auto answer = [completionHandler = std::move(completionHandler), error] { completionHandler(error); };
  // With a delay of 0 the handler runs inside this call, before the set-up returns; with 2.0 it
  // runs later on the global queue.
  if (delay_ > 0) {
    tvx::DispatchQueue::global()->afterSeconds(delay_, answer);
  } else {
    answer();
  }
}

std::shared_ptr<TVXMediationServerConfiguration> FakeMediationAdapterClass::lastConfiguration() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastConfiguration_;
}

void FakeMediationAdapterClass::answerLate() {
  SetUpCompletionHandler handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The handler is taken out under the lock but called after it is released, so it may call back
    // into this class. Clearing the member makes a second call do nothing, since a moved-from
    // function need not be empty.
    handler = std::move(pendingHandler_);
    pendingHandler_ = nullptr;
  }
  if (handler) handler(nullptr);
}

void EventDelegateCalls::record(std::string call) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back(std::move(call));
}

std::vector<std::string> EventDelegateCalls::calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

// The view controller is ignored; a test sees a presentation only as a higher count.
void FakeMediationAd::presentFromViewController(std::shared_ptr<tvx::ViewController>) { presentations_.fetch_add(1); }

bool FakeLoadingAdapter::respondsToSelector(std::string_view selector) const {
  static constexpr std::string_view kLoads[] = {
      "loadBannerForAdConfiguration:completionHandler:",
      "loadInterstitialForAdConfiguration:completionHandler:",
      "loadNativeAdForAdConfiguration:completionHandler:",
      "loadRewardedAdForAdConfiguration:completionHandler:",
      "loadRewardedInterstitialAdForAdConfiguration:completionHandler:",
      "loadAppOpenAdForAdConfiguration:completionHandler:",
  };
  // Selectors match as whole strings, colons included, so each load method needs its exact entry
  // in the table above.
  for (std::string_view load : kLoads) {
    if (selector == load) return true;
  }
  return false;
}

template <class Configuration, class Handler, class Ad>
void FakeLoadingAdapter::answer(std::shared_ptr<Configuration> adConfiguration, Handler& completionHandler,
                                std::shared_ptr<Ad> loaded) {
  // Stored before the handler runs, so the handler can already read it. The event delegate is what
  // the handler returns, so during that call the member still holds the one from the previous
  // load.
  lastConfiguration = std::move(adConfiguration);
  // A set loadError wins over the ad: the handler then gets null and the error, otherwise the ad
  // and a null error.
  eventDelegate = loadError ? completionHandler(nullptr, loadError) : completionHandler(std::move(loaded), nullptr);
}

void FakeLoadingAdapter::loadBannerForAdConfiguration(std::shared_ptr<TVXMediationBannerAdConfiguration> adConfiguration,
                                                      TVXMediationBannerLoadCompletionHandler completionHandler) {
  // The converted pointer shares ownership of the adapter's single ad, so repeated loads on one
  // adapter hand out the same object and its presentation count adds up across them.
  answer(std::move(adConfiguration), completionHandler, std::shared_ptr<TVXMediationBannerAd>(ad));
}

void FakeLoadingAdapter::loadInterstitialForAdConfiguration(
    std::shared_ptr<TVXMediationInterstitialAdConfiguration> adConfiguration,
    TVXMediationInterstitialLoadCompletionHandler completionHandler) {
  answer(std::move(adConfiguration), completionHandler, std::shared_ptr<TVXMediationInterstitialAd>(ad));
}

void FakeLoadingAdapter::loadNativeAdForAdConfiguration(std::shared_ptr<TVXMediationNativeAdConfiguration> adConfiguration,
                                                        TVXMediationNativeLoadCompletionHandler completionHandler) {
  // Native loads use a separate object because FakeMediationAd does not implement the native ad
  // interface.
  answer(std::move(adConfiguration), completionHandler, std::shared_ptr<TVXMediationNativeAd>(nativeAd));
}

void FakeLoadingAdapter::loadRewardedAdForAdConfiguration(
    std::shared_ptr<TVXMediationRewardedAdConfiguration> adConfiguration,
    TVXMediationRewardedLoadCompletionHandler completionHandler) {
  answer(std::move(adConfiguration), completionHandler, std::shared_ptr<TVXMediationRewardedAd>(ad));
}

void FakeLoadingAdapter::loadRewardedInterstitialAdForAdConfiguration(
    std::shared_ptr<TVXMediationRewardedAdConfiguration> adConfiguration,
    TVXMediationRewardedLoadCompletionHandler completionHandler) {
  // Rewarded interstitials share the configuration and handler types of rewarded ads, so only the
  // method called tells the two formats apart.
  answer(std::move(adConfiguration), completionHandler, std::shared_ptr<TVXMediationRewardedAd>(ad));
}

void FakeLoadingAdapter::loadAppOpenAdForAdConfiguration(std::shared_ptr<TVXMediationAppOpenAdConfiguration> adConfiguration,
                                                         TVXMediationAppOpenLoadCompletionHandler completionHandler) {
  answer(std::move(adConfiguration), completionHandler, std::shared_ptr<TVXMediationAppOpenAd>(ad));
}

std::shared_ptr<FakeMediationAdapterClass> registerFakeAdapter(const std::string& name,
                                                               FakeMediationAdapterClass::SetUp setUp, double delay) {
  auto cls = std::make_shared<FakeMediationAdapterClass>(name, setUp, delay);
  // The factory builds a new adapter at each call, so a loadError set on one instance does not
  // affect the next. The class object is shared with the registry, which lets the test read its
  // set-up calls through the returned pointer.
  TVXRegisterAdapterClass(cls, [] { return std::make_shared<FakeLoadingAdapter>(); });
  return cls;
}

FakeAdapters registerFakeAdapters() {
  using SetUp = FakeMediationAdapterClass::SetUp;
  // The order must follow the fields of FakeAdapters: ready, failing, silent. The last two use the
  // default delay of 0, so the failing one reports its error before its set-up call returns, and
  // the silent one waits for answerLate().
  return FakeAdapters{
      registerFakeAdapter(kFakeReadyAdapter, SetUp::Succeed, kFakeReadyAdapterSetUpDelay),
      registerFakeAdapter(kFakeFailingAdapter, SetUp::Fail),
      registerFakeAdapter(kFakeSilentAdapter, SetUp::NeverAnswer),
  };
}

}  // namespace tvx::testing
