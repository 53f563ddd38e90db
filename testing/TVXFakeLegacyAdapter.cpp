#include "testing/TVXFakeLegacyAdapter.h"

#include <algorithm>
#include <utility>

#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/Error.h"

namespace tvx::testing {

namespace {

tvx::ErrorRef fakeError() {
  return tvx::Error::make(kFakeLegacyErrorDomain, 7,
                          tvx::Value(tvx::Dictionary{{tvx::kErrorLocalizedDescriptionKey, "The fake network has no ad."}}));
}

std::string optionalText(const std::optional<std::string>& text) { return text.value_or("nil"); }

}  // namespace

void FakeLegacyCalls::record(std::string call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

std::vector<std::string> FakeLegacyCalls::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

size_t FakeLegacyCalls::count(const std::string& call) const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(std::count(calls_.begin(), calls_.end(), call));
}

FakeLegacyAdapterClass::FakeLegacyAdapterClass(std::string name, Kind kind) : TVXAdapterClass(std::move(name)), kind_(kind) {}

bool FakeLegacyAdapterClass::instancesRespondToSelector(std::string_view selector) const {
  switch (kind_) {
    case Kind::Adapter:
      return selector == "getBannerWithSize:" || selector == "getInterstitial";
    case Kind::CustomEventBanner:
      return selector == "requestBannerAd:parameter:label:request:";
    case Kind::CustomEventInterstitial:
      return selector == "requestInterstitialAdWithParameter:label:request:";
  }
  return false;
}

FakeLegacyScript FakeLegacyAdapterClass::script() const {
  std::lock_guard lock(mutex_);
  return script_;
}

void FakeLegacyAdapterClass::setScript(FakeLegacyScript script) {
  std::lock_guard lock(mutex_);
  script_ = std::move(script);
}

std::shared_ptr<FakeLegacyAdapter> FakeLegacyAdapterClass::lastAdapter() const {
  std::lock_guard lock(mutex_);
  return std::dynamic_pointer_cast<FakeLegacyAdapter>(last_.lock());
}

std::shared_ptr<FakeCustomEventBanner> FakeLegacyAdapterClass::lastBanner() const {
  std::lock_guard lock(mutex_);
  return std::dynamic_pointer_cast<FakeCustomEventBanner>(last_.lock());
}

std::shared_ptr<FakeCustomEventInterstitial> FakeLegacyAdapterClass::lastInterstitial() const {
  std::lock_guard lock(mutex_);
  return std::dynamic_pointer_cast<FakeCustomEventInterstitial>(last_.lock());
}

std::shared_ptr<tvx::Object> FakeLegacyAdapterClass::makeInstance() {
  FakeLegacyScript current = script();
  std::shared_ptr<tvx::Object> instance;
  switch (kind_) {
    case Kind::Adapter:
      instance = std::make_shared<FakeLegacyAdapter>(current, calls_);
      break;
    case Kind::CustomEventBanner:
      instance = std::make_shared<FakeCustomEventBanner>(current, calls_);
      break;
    case Kind::CustomEventInterstitial:
      instance = std::make_shared<FakeCustomEventInterstitial>(current, calls_);
      break;
  }
  std::lock_guard lock(mutex_);
  last_ = instance;
  return instance;
}

void runOnScriptQueue(const FakeLegacyScript& script, std::function<void()> report) {
  if (script.callbackQueue) {
    script.callbackQueue->async(std::move(report));
  } else {
    report();
  }
}

bool FakeLegacyAdapter::respondsToSelector(std::string_view selector) const {
  if (selector == "changeAdSizeTo:") return script_.takesSizeChanges;
  return selector == "getBannerWithSize:" || selector == "getInterstitial";
}

void FakeLegacyAdapter::initWithTVXMAdNetworkConnector(std::weak_ptr<TVXMAdNetworkConnector> connector) {
  connector_ = std::move(connector);
}

void FakeLegacyAdapter::report(std::function<void(TVXMAdNetworkConnector&, TVXMAdNetworkAdapter*)> call) {
  std::weak_ptr<TVXMAdNetworkConnector> weakConnector = connector_;
  auto self = std::static_pointer_cast<FakeLegacyAdapter>(shared_from_this());
  runOnScriptQueue(script_, [weakConnector, self, call] {
    if (auto connector = weakConnector.lock()) call(*connector, self.get());
  });
}

void FakeLegacyAdapter::answerLoad(bool banner) {
  if (script_.result == FakeLegacyScript::Result::Throw) {
    throw tvx::Exception(tvx::kInternalInconsistencyException, "fake legacy adapter exploded");
  }
  if (script_.result == FakeLegacyScript::Result::Silent) return;
  for (int i = 0; i < script_.reports; ++i) {
    switch (script_.result) {
      case FakeLegacyScript::Result::Ad:
      case FakeLegacyScript::Result::NoAd:
        if (banner) {
          std::shared_ptr<tvx::View> view;
          if (script_.result == FakeLegacyScript::Result::Ad) {
            view = tvx::View::create(tvx::Rect(0, 0, script_.viewSize.width, script_.viewSize.height));
            views.push_back(view);
          }
          report([view](TVXMAdNetworkConnector& c, TVXMAdNetworkAdapter* a) { c.adapterDidReceiveAdView(a, view); });
        } else {
          report([](TVXMAdNetworkConnector& c, TVXMAdNetworkAdapter* a) { c.adapterDidReceiveInterstitial(a); });
        }
        break;
      case FakeLegacyScript::Result::Fail:
        report([](TVXMAdNetworkConnector& c, TVXMAdNetworkAdapter* a) { c.adapterDidFailAd(a, fakeError()); });
        break;
      case FakeLegacyScript::Result::FailWithoutError:
        report([](TVXMAdNetworkConnector& c, TVXMAdNetworkAdapter* a) { c.adapterDidFailAd(a, nullptr); });
        break;
      default:
        break;
    }
  }
}

void FakeLegacyAdapter::getBannerWithSize(TVXAdSize adSize) {
  calls_->record("getBannerWithSize:" + std::to_string(static_cast<int>(adSize.size.width)) + "x" +
                 std::to_string(static_cast<int>(adSize.size.height)));
  answerLoad(true);
}

void FakeLegacyAdapter::getInterstitial() {
  calls_->record("getInterstitial");
  answerLoad(false);
}

void FakeLegacyAdapter::presentInterstitialFromRootViewController(std::shared_ptr<tvx::ViewController> rootViewController) {
  calls_->record("present");
  presentedFrom = std::move(rootViewController);
}

void FakeCustomEventBanner::report(std::function<void(TVXCustomEventBannerDelegate&, TVXCustomEventBanner*)> call) {
  auto self = std::static_pointer_cast<FakeCustomEventBanner>(shared_from_this());
  runOnScriptQueue(script_, [self, call] {
    if (auto delegate = self->delegate()) call(*delegate, self.get());
  });
}

void FakeCustomEventBanner::requestBannerAd(TVXAdSize adSize, std::optional<std::string> serverParameter,
                                            std::optional<std::string> serverLabel,
                                            std::shared_ptr<TVXCustomEventRequest> request) {
  calls_->record("requestBannerAd:" + std::to_string(static_cast<int>(adSize.size.width)) + "x" +
                 std::to_string(static_cast<int>(adSize.size.height)) + ":" + optionalText(serverParameter) + "/" +
                 optionalText(serverLabel));
  lastRequest = std::move(request);
  if (script_.result == FakeLegacyScript::Result::Throw) {
    throw tvx::Exception(tvx::kInternalInconsistencyException, "fake custom event exploded");
  }
  for (int i = 0; i < script_.reports; ++i) {
    switch (script_.result) {
      case FakeLegacyScript::Result::Ad:
      case FakeLegacyScript::Result::NoAd: {
        std::shared_ptr<tvx::View> view;
        if (script_.result == FakeLegacyScript::Result::Ad) {
          view = tvx::View::create(tvx::Rect(0, 0, script_.viewSize.width, script_.viewSize.height));
          views.push_back(view);
        }
        report([view](TVXCustomEventBannerDelegate& d, TVXCustomEventBanner* e) { d.customEventBannerDidReceiveAd(e, view); });
        break;
      }
      case FakeLegacyScript::Result::Fail:
        report([](TVXCustomEventBannerDelegate& d, TVXCustomEventBanner* e) { d.customEventBannerDidFailAd(e, fakeError()); });
        break;
      case FakeLegacyScript::Result::FailWithoutError:
        report([](TVXCustomEventBannerDelegate& d, TVXCustomEventBanner* e) { d.customEventBannerDidFailAd(e, nullptr); });
        break;
      default:
        break;
    }
  }
}

void FakeCustomEventInterstitial::report(
    std::function<void(TVXCustomEventInterstitialDelegate&, TVXCustomEventInterstitial*)> call) {
  auto self = std::static_pointer_cast<FakeCustomEventInterstitial>(shared_from_this());
  runOnScriptQueue(script_, [self, call] {
    if (auto delegate = self->delegate()) call(*delegate, self.get());
  });
}

void FakeCustomEventInterstitial::requestInterstitialAdWithParameter(std::optional<std::string> serverParameter,
                                                                     std::optional<std::string> serverLabel,
                                                                     std::shared_ptr<TVXCustomEventRequest> request) {
  calls_->record("requestInterstitialAd:" + optionalText(serverParameter) + "/" + optionalText(serverLabel));
  lastRequest = std::move(request);
  if (script_.result == FakeLegacyScript::Result::Throw) {
    throw tvx::Exception(tvx::kInternalInconsistencyException, "fake custom event exploded");
  }
  for (int i = 0; i < script_.reports; ++i) {
    switch (script_.result) {
      case FakeLegacyScript::Result::Ad:
      case FakeLegacyScript::Result::NoAd:
        report([](TVXCustomEventInterstitialDelegate& d, TVXCustomEventInterstitial* e) {
          d.customEventInterstitialDidReceiveAd(e);
        });
        break;
      case FakeLegacyScript::Result::Fail:
        report([](TVXCustomEventInterstitialDelegate& d, TVXCustomEventInterstitial* e) {
          d.customEventInterstitialDidFailAd(e, fakeError());
        });
        break;
      case FakeLegacyScript::Result::FailWithoutError:
        report([](TVXCustomEventInterstitialDelegate& d, TVXCustomEventInterstitial* e) {
          d.customEventInterstitialDidFailAd(e, nullptr);
        });
        break;
      default:
        break;
    }
  }
}

void FakeCustomEventInterstitial::presentFromRootViewController(std::shared_ptr<tvx::ViewController> rootViewController) {
  calls_->record("present");
  presentedFrom = std::move(rootViewController);
}

std::shared_ptr<FakeLegacyAdapterClass> registerFakeLegacyAdapter(const std::string& name, FakeLegacyAdapterClass::Kind kind,
                                                                  FakeLegacyScript script) {
  auto cls = std::make_shared<FakeLegacyAdapterClass>(name, kind);
  cls->setScript(std::move(script));
  std::weak_ptr<FakeLegacyAdapterClass> weakClass = cls;
  TVXRegisterAdapterClass(cls, [weakClass]() -> tvx::ObjectRef {
    auto strong = weakClass.lock();
    return strong ? strong->makeInstance() : nullptr;
  });
  return cls;
}

}  // namespace tvx::testing
