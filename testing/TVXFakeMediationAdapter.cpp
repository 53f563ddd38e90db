/*
 * Plays a mediation network whose behaviour a test scripts: registering a name creates one shared
 * state object, and the adapter instances made for that name take their script from it and write
 * back what happened. The format-specific load calls funnel into one template which, unless told
 * to throw, builds an ad, records the load and then runs or parks the answer. The delegate that
 * the completion handler returns goes into the state, where the test picks it up. A mutex guards
 * the state's script and recorded objects, and handlers are called without holding it.
 */
#include "testing/TVXFakeMediationAdapter.h"

#include <set>
#include <type_traits>

#include "TavrixMobileAds/TVXNativeAdImage.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/View.h"

namespace tvx::testing {

namespace {

// The order matters: the load overrides below pick their entry by position, kLoads[0] to
// kLoads[5], so moving one would record a load under another format's name.
constexpr std::string_view kLoads[] = {
    "loadBannerForAdConfiguration:completionHandler:",
    "loadInterstitialForAdConfiguration:completionHandler:",
    "loadRewardedAdForAdConfiguration:completionHandler:",
    "loadRewardedInterstitialAdForAdConfiguration:completionHandler:",
    "loadAppOpenAdForAdConfiguration:completionHandler:",
    "loadNativeAdForAdConfiguration:completionHandler:",
};

bool isLoad(std::string_view selector) {
  for (auto load : kLoads) {
    if (selector == load) return true;
  }
  return false;
}

// Class and instance both answer from kLoads, so a caller probing either one sees the same six
// formats, whatever the script says.
class FakeCurrentAdapterClass : public TVXMediationAdapterClass {
 public:
  explicit FakeCurrentAdapterClass(std::string name) : TVXAdapterClass(std::move(name)) {}
  bool instancesRespondToSelector(std::string_view selector) const override { return isLoad(selector); }
  TVXVersionNumber adapterVersion() const override { return {1, 0, 0}; }
  TVXVersionNumber adSDKVersion() const override { return {2, 0, 0}; }
};

// Keeps no results of its own: they go to the shared state, so a test can read them after the
// instance is gone.
class FakeCurrentAdapter : public TVXMediationAdapter {
 public:
  explicit FakeCurrentAdapter(std::shared_ptr<FakeMediationAdapterState> state) : state_(std::move(state)) {}
  bool respondsToSelector(std::string_view selector) const override { return isLoad(selector); }

  void loadBannerForAdConfiguration(std::shared_ptr<TVXMediationBannerAdConfiguration> configuration,
                                    TVXMediationBannerLoadCompletionHandler handler) override {
    load<TVXMediationBannerAd>(kLoads[0], configuration, handler);
  }
  void loadInterstitialForAdConfiguration(std::shared_ptr<TVXMediationInterstitialAdConfiguration> configuration,
                                          TVXMediationInterstitialLoadCompletionHandler handler) override {
    load<TVXMediationInterstitialAd>(kLoads[1], configuration, handler);
  }
  void loadRewardedAdForAdConfiguration(std::shared_ptr<TVXMediationRewardedAdConfiguration> configuration,
                                        TVXMediationRewardedLoadCompletionHandler handler) override {
    load<TVXMediationRewardedAd>(kLoads[2], configuration, handler);
  }
  // Shares its ad, configuration and handler types with the rewarded load, so the recorded
  // selector is what tells the two apart.
  void loadRewardedInterstitialAdForAdConfiguration(std::shared_ptr<TVXMediationRewardedAdConfiguration> configuration,
                                                    TVXMediationRewardedLoadCompletionHandler handler) override {
    load<TVXMediationRewardedAd>(kLoads[3], configuration, handler);
  }
  void loadAppOpenAdForAdConfiguration(std::shared_ptr<TVXMediationAppOpenAdConfiguration> configuration,
                                       TVXMediationAppOpenLoadCompletionHandler handler) override {
    load<TVXMediationAppOpenAd>(kLoads[4], configuration, handler);
  }
  void loadNativeAdForAdConfiguration(std::shared_ptr<TVXMediationNativeAdConfiguration> configuration,
                                      TVXMediationNativeLoadCompletionHandler handler) override {
    load<TVXMediationNativeAd>(kLoads[5], configuration, handler);
  }

 private:
  template <class Ad, class Configuration, class Handler>
  void load(std::string_view selector, std::shared_ptr<Configuration> configuration, Handler handler) {
    using Answer = FakeMediationScript::Answer;
    // One copy serves the whole load: a setScript() made while a Later answer is parked affects
    // the next load, not this one.
    FakeMediationScript script = state_->script();
    if (script.answer == Answer::Throw) {
      // Recorded before throwing so that the load still counts. The handler is not called, and the
      // two nulls clear the last ad and any answer parked earlier.
      state_->recordLoad(std::string(selector), configuration, nullptr, nullptr);
      throw tvx::Exception(tvx::kInternalInconsistencyException, "fake adapter load exploded");
    }
    std::shared_ptr<Ad> ad;
    std::shared_ptr<FakeCurrentMediationAd> recorded;
    // Must be decided at compile time, as neither ad class converts to the other branch's Ad type.
    // For native loads `recorded` stays null, so lastAd() becomes null and the ad is found through
    // lastNativeAd().
    if constexpr (std::is_same_v<Ad, TVXMediationNativeAd>) {
      auto nativeAd = std::make_shared<FakeCurrentNativeAd>(script);
      state_->recordNativeAd(nativeAd);
      ad = nativeAd;
    } else {
      recorded = std::make_shared<FakeCurrentMediationAd>(script.answer != Answer::AdNoView);
      ad = recorded;
    }
    // The answer captures the state and not the adapter, so it can still run on a global queue or
    // from answerNow() after the adapter is released.
    auto state = state_;
    auto error = std::make_shared<tvx::Error>(kFakeMediationErrorDomain, script.errorCode);
    auto answer = [state, handler, ad, error, script] {
      switch (script.answer) {
        case Answer::Error:
          state->recordDelegate(handler(nullptr, error));
          break;
        case Answer::NoAdNoError:
          state->recordDelegate(handler(nullptr, nullptr));
          break;
        case Answer::Twice:
          state->recordDelegate(handler(ad, nullptr));
          // If the first call already returned a delegate, one returned here only raises
          // delegatesGiven().
          state->recordDelegate(handler(nullptr, error));
          break;
        // Ad, AdNoView and Later end up here: they differ in the view built above or in when this
        // runs, not in what is handed over.
        default:
          state->recordDelegate(handler(ad, nullptr));
      }
    };
    // The thread is chosen when the answer runs, so offMainThread also applies to an answer
    // released by answerNow().
    auto run = [answer, script] {
      if (script.offMainThread) {
        tvx::DispatchQueue::global()->async(answer);
      } else {
        answer();
      }
    };
    // Recording has to precede run(), because the handler may be called inside it and the test may
    // look at lastAd() from there. Answers other than Later pass null, which also discards one
    // left parked by an earlier load.
    state_->recordLoad(std::string(selector), configuration, recorded, script.answer == Answer::Later ? std::function<void()>(run) : nullptr);
    if (script.answer != Answer::Later) run();
  }

  std::shared_ptr<FakeMediationAdapterState> state_;
};

}  // namespace

FakeCurrentMediationAd::FakeCurrentMediationAd(bool withView)
    : view_(withView ? tvx::View::create(tvx::Rect(0, 0, 320, 50)) : nullptr) {}

void FakeCurrentMediationAd::presentFromViewController(std::shared_ptr<tvx::ViewController>) {
  // Counted before the callback, so onPresent already sees this presentation in presentations().
  presentations_.fetch_add(1);
  if (onPresent) onPresent();
}

// The flags are copied, so a later setScript() leaves this ad unchanged. The pixel buffer must
// match the image size: 20 * 10 pixels of 4 bytes are 800 bytes. The 300 by 200 media view agrees
// with the 1.5 that mediaContentAspectRatio() returns.
FakeCurrentNativeAd::FakeCurrentNativeAd(const FakeMediationScript& script)
    : handlesClicks_(script.nativeHandlesClicks),
      handlesImpressions_(script.nativeHandlesImpressions),
      hasVideo_(script.nativeHasVideo),
      images_{std::make_shared<TVXNativeAdImage>(tvx::Image::imageWithPixels(20, 10, std::vector<uint8_t>(20 * 10 * 4, 0xff)))},
      adChoicesView_(tvx::View::create(tvx::Rect(0, 0, 15, 15))),
      mediaView_(tvx::View::create(tvx::Rect(0, 0, 300, 200))) {}

// Asset getters such as headline() are implemented but not listed, so asking about them gives
// false. The handlesUser selectors are listed even when the script sets their values to false.
bool FakeCurrentNativeAd::respondsToSelector(std::string_view selector) const {
  static const std::set<std::string_view, std::less<>> kAnswered = {
      "adChoicesView", "mediaView", "hasVideoContent", "mediaContentAspectRatio", "duration", "handlesUserClicks",
      "handlesUserImpressions", "didRenderInView:clickableAssetViews:nonclickableAssetViews:viewController:",
      "didRecordImpression", "didRecordClickOnAssetWithName:view:viewController:", "didUntrackView:"};
  return kAnswered.count(selector) > 0;
}

void FakeCurrentNativeAd::didRenderInView(std::shared_ptr<tvx::View> view, const TVXAssetViewMap& clickableAssetViews,
                                          const TVXAssetViewMap&, std::shared_ptr<tvx::ViewController>) {
  // Clickable keys are appended in the map's order: keys "a" and "b" give "render a b", and an
  // empty map gives just "render".
  std::string entry = "render";
  for (const auto& [key, assetView] : clickableAssetViews) entry += " " + key;
  std::lock_guard lock(mutex_);
  hookCalls_.push_back(entry);
  renderedView_ = view;
}

void FakeCurrentNativeAd::didRecordImpression() {
  std::lock_guard lock(mutex_);
  hookCalls_.push_back("impression");
}

void FakeCurrentNativeAd::didRecordClickOnAssetWithName(const std::string& assetName, std::shared_ptr<tvx::View>,
                                                        std::shared_ptr<tvx::ViewController>) {
  std::lock_guard lock(mutex_);
  hookCalls_.push_back("click " + assetName);
}

void FakeCurrentNativeAd::didUntrackView(std::shared_ptr<tvx::View>) {
  std::lock_guard lock(mutex_);
  hookCalls_.push_back("untrack");
}

std::vector<std::string> FakeCurrentNativeAd::hookCalls() const {
  std::lock_guard lock(mutex_);
  return hookCalls_;
}

// Only a weak reference is kept, so this is null before the first render and again once the view
// is destroyed; untracking does not reset it.
std::shared_ptr<tvx::View> FakeCurrentNativeAd::renderedView() const {
  std::lock_guard lock(mutex_);
  return renderedView_.lock();
}

FakeMediationScript FakeMediationAdapterState::script() const {
  std::lock_guard lock(mutex_);
  return script_;
}

void FakeMediationAdapterState::setScript(FakeMediationScript script) {
  std::lock_guard lock(mutex_);
  script_ = script;
}

std::vector<std::string> FakeMediationAdapterState::loadSelectors() const {
  std::lock_guard lock(mutex_);
  return selectors_;
}

std::shared_ptr<TVXMediationAdConfiguration> FakeMediationAdapterState::lastConfiguration() const {
  std::lock_guard lock(mutex_);
  return lastConfiguration_;
}

std::shared_ptr<FakeCurrentMediationAd> FakeMediationAdapterState::lastAd() const {
  std::lock_guard lock(mutex_);
  return lastAd_;
}

std::shared_ptr<TVXMediationAdEventDelegate> FakeMediationAdapterState::delegate() const {
  std::lock_guard lock(mutex_);
  return delegate_;
}

// Releases a parked answer at most once; with nothing parked it does nothing.
void FakeMediationAdapterState::answerNow() {
  std::function<void()> pending;
  {
    std::lock_guard lock(mutex_);
    // Taken out under the lock but run after it is released, because the answer calls
    // recordDelegate(), which locks the same non-recursive mutex. The explicit reset is needed
    // since a moved-from std::function has an unspecified value.
    pending = std::move(pending_);
    pending_ = nullptr;
  }
  if (pending) pending();
}

std::shared_ptr<FakeCurrentNativeAd> FakeMediationAdapterState::lastNativeAd() const {
  std::lock_guard lock(mutex_);
  return lastNativeAd_;
}

void FakeMediationAdapterState::recordNativeAd(std::shared_ptr<FakeCurrentNativeAd> ad) {
  std::lock_guard lock(mutex_);
  lastNativeAd_ = std::move(ad);
}

// Gives up only the state's references; an ad lives on while the SDK or a parked answer still
// holds it.
void FakeMediationAdapterState::dropAd() {
  std::lock_guard lock(mutex_);
  lastAd_.reset();
  lastNativeAd_.reset();
}

// Ad and parked answer are overwritten even when null, so they describe the latest load only,
// while the selectors accumulate.
void FakeMediationAdapterState::recordLoad(const std::string& selector, std::shared_ptr<TVXMediationAdConfiguration> configuration,
                                           std::shared_ptr<FakeCurrentMediationAd> ad, std::function<void()> answerLater) {
  loads_.fetch_add(1);
  std::lock_guard lock(mutex_);
  selectors_.push_back(selector);
  lastConfiguration_ = std::move(configuration);
  lastAd_ = std::move(ad);
  pending_ = std::move(answerLater);
}

void FakeMediationAdapterState::recordDelegate(std::shared_ptr<TVXMediationAdEventDelegate> delegate) {
  // A handler may return no delegate, for example after an error; that is neither counted nor
  // stored.
  if (!delegate) return;
  delegatesGiven_.fetch_add(1);
  {
    std::lock_guard lock(mutex_);
    // The first delegate is kept for the life of the state, so later loads under the same name do
    // not replace it.
    if (!delegate_) delegate_ = std::move(delegate);
  }
  // An answer off the main thread: a test waiting on the main run loop for the delegate looks again.
  tvx::RunLoop::main().wakeUp();
}

// The factory holds the state, so instances made under this name share it. The script is set
// before registration so that the first load already follows it.
std::shared_ptr<FakeMediationAdapterState> registerFakeCurrentAdapter(const std::string& name, FakeMediationScript script) {
  auto state = std::make_shared<FakeMediationAdapterState>();
  state->setScript(script);
  TVXRegisterAdapterClass(std::make_shared<FakeCurrentAdapterClass>(name),
                          [state] { return std::make_shared<FakeCurrentAdapter>(state); });
  return state;
}

}  // namespace tvx::testing
