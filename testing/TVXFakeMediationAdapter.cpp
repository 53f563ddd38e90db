#include "testing/TVXFakeMediationAdapter.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Error.h"
#include "platform/uikit/View.h"

namespace tvx::testing {

namespace {

constexpr std::string_view kLoads[] = {
    "loadBannerForAdConfiguration:completionHandler:",
    "loadInterstitialForAdConfiguration:completionHandler:",
    "loadRewardedAdForAdConfiguration:completionHandler:",
    "loadRewardedInterstitialAdForAdConfiguration:completionHandler:",
    "loadAppOpenAdForAdConfiguration:completionHandler:",
};

bool isLoad(std::string_view selector) {
  for (auto load : kLoads) {
    if (selector == load) return true;
  }
  return false;
}

class FakeCurrentAdapterClass : public TVXMediationAdapterClass {
 public:
  explicit FakeCurrentAdapterClass(std::string name) : TVXAdapterClass(std::move(name)) {}
  bool instancesRespondToSelector(std::string_view selector) const override { return isLoad(selector); }
  TVXVersionNumber adapterVersion() const override { return {1, 0, 0}; }
  TVXVersionNumber adSDKVersion() const override { return {2, 0, 0}; }
};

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
  void loadRewardedInterstitialAdForAdConfiguration(std::shared_ptr<TVXMediationRewardedAdConfiguration> configuration,
                                                    TVXMediationRewardedLoadCompletionHandler handler) override {
    load<TVXMediationRewardedAd>(kLoads[3], configuration, handler);
  }
  void loadAppOpenAdForAdConfiguration(std::shared_ptr<TVXMediationAppOpenAdConfiguration> configuration,
                                       TVXMediationAppOpenLoadCompletionHandler handler) override {
    load<TVXMediationAppOpenAd>(kLoads[4], configuration, handler);
  }

 private:
  template <class Ad, class Configuration, class Handler>
  void load(std::string_view selector, std::shared_ptr<Configuration> configuration, Handler handler) {
    using Answer = FakeMediationScript::Answer;
    FakeMediationScript script = state_->script();
    if (script.answer == Answer::Throw) {
      state_->recordLoad(std::string(selector), configuration, nullptr, nullptr);
      throw tvx::Exception(tvx::kInternalInconsistencyException, "fake adapter load exploded");
    }
    auto ad = std::make_shared<FakeCurrentMediationAd>(script.answer != Answer::AdNoView);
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
          state->recordDelegate(handler(std::shared_ptr<Ad>(ad), nullptr));
          state->recordDelegate(handler(nullptr, error));
          break;
        default:
          state->recordDelegate(handler(std::shared_ptr<Ad>(ad), nullptr));
      }
    };
    auto run = [answer, script] {
      if (script.offMainThread) {
        tvx::DispatchQueue::global()->async(answer);
      } else {
        answer();
      }
    };
    state_->recordLoad(std::string(selector), configuration, ad, script.answer == Answer::Later ? std::function<void()>(run) : nullptr);
    if (script.answer != Answer::Later) run();
  }

  std::shared_ptr<FakeMediationAdapterState> state_;
};

}  // namespace

FakeCurrentMediationAd::FakeCurrentMediationAd(bool withView)
    : view_(withView ? tvx::View::create(tvx::Rect(0, 0, 320, 50)) : nullptr) {}

void FakeCurrentMediationAd::presentFromViewController(std::shared_ptr<tvx::ViewController>) {
  presentations_.fetch_add(1);
  if (onPresent) onPresent();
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

void FakeMediationAdapterState::answerNow() {
  std::function<void()> pending;
  {
    std::lock_guard lock(mutex_);
    pending = std::move(pending_);
    pending_ = nullptr;
  }
  if (pending) pending();
}

void FakeMediationAdapterState::dropAd() {
  std::lock_guard lock(mutex_);
  lastAd_.reset();
}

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
  if (!delegate) return;
  delegatesGiven_.fetch_add(1);
  std::lock_guard lock(mutex_);
  if (!delegate_) delegate_ = std::move(delegate);
}

std::shared_ptr<FakeMediationAdapterState> registerFakeCurrentAdapter(const std::string& name, FakeMediationScript script) {
  auto state = std::make_shared<FakeMediationAdapterState>();
  state->setScript(script);
  TVXRegisterAdapterClass(std::make_shared<FakeCurrentAdapterClass>(name),
                          [state] { return std::make_shared<FakeCurrentAdapter>(state); });
  return state;
}

}  // namespace tvx::testing
