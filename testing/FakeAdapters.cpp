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
  if (selector == "setUpWithConfiguration:completionHandler:") return setUp_ != SetUp::None;
  return TVXMediationAdapterClass::respondsToSelector(selector);
}

bool FakeMediationAdapterClass::instancesRespondToSelector(std::string_view selector) const {
  return selector == "loadBannerForAdConfiguration:completionHandler:";
}

void FakeMediationAdapterClass::setUpWithConfiguration(std::shared_ptr<TVXMediationServerConfiguration> configuration,
                                                       SetUpCompletionHandler completionHandler) {
  setUpCalls_.fetch_add(1);
  {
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
      pendingHandler_ = std::move(completionHandler);
      return;
    }
    case SetUp::Fail:
      error = tvx::Error::withDescription(kFakeErrorDomain, 3, kFakeFailureDescription);
      break;
    case SetUp::Succeed:
      break;
  }
  auto answer = [completionHandler = std::move(completionHandler), error] { completionHandler(error); };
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
    handler = std::move(pendingHandler_);
    pendingHandler_ = nullptr;
  }
  if (handler) handler(nullptr);
}

namespace {

class FakeMediationAdapter : public TVXMediationAdapter {
 public:
  bool respondsToSelector(std::string_view selector) const override {
    return selector == "loadBannerForAdConfiguration:completionHandler:";
  }
};

}  // namespace

std::shared_ptr<FakeMediationAdapterClass> registerFakeAdapter(const std::string& name,
                                                               FakeMediationAdapterClass::SetUp setUp, double delay) {
  auto cls = std::make_shared<FakeMediationAdapterClass>(name, setUp, delay);
  TVXRegisterAdapterClass(cls, [] { return std::make_shared<FakeMediationAdapter>(); });
  return cls;
}

FakeAdapters registerFakeAdapters() {
  using SetUp = FakeMediationAdapterClass::SetUp;
  return FakeAdapters{
      registerFakeAdapter(kFakeReadyAdapter, SetUp::Succeed, kFakeReadyAdapterSetUpDelay),
      registerFakeAdapter(kFakeFailingAdapter, SetUp::Fail),
      registerFakeAdapter(kFakeSilentAdapter, SetUp::NeverAnswer),
  };
}

}  // namespace tvx::testing
