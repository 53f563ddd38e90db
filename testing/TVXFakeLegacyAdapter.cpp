/*
 * Plays mediation networks written against the older adapter and custom event interfaces, with
 * outcomes set by a script. The registered class builds an instance of its kind, hands it a copy
 * of the script and the common call log, and remembers it weakly for the test. A request is logged
 * first, then the script decides whether it throws, stays silent or sends a number of reports.
 * Reports go to the connector or delegate, either inside the request or on the script's callback
 * queue. Ads and views handed out are also kept on the instance, so a test can compare them with
 * what arrived.
 */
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

// Writes an absent text as "nil", so the log tells it from an empty one: without parameter and
// label a banner request ends in ":nil/nil", with both empty in ":/".
std::string optionalText(const std::optional<std::string>& text) { return text.value_or("nil"); }

// A native ad that implements the asset interface only.
class ForeignNativeAd : public TVXMediatedUnifiedNativeAd {
 public:
  std::optional<std::string> headline() const override { return "foreign"; }
  std::vector<std::shared_ptr<TVXNativeAdImage>> images() const override { return {}; }
  std::optional<std::string> body() const override { return std::nullopt; }
  std::shared_ptr<TVXNativeAdImage> icon() const override { return nullptr; }
  std::optional<std::string> callToAction() const override { return std::nullopt; }
  std::optional<tvx::DecimalNumber> starRating() const override { return std::nullopt; }
  std::optional<std::string> store() const override { return std::nullopt; }
  std::optional<std::string> price() const override { return std::nullopt; }
  std::optional<std::string> advertiser() const override { return std::nullopt; }
  std::optional<tvx::Dictionary> extraAssets() const override { return std::nullopt; }
};

}  // namespace

void FakeLegacyCalls::record(std::string call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

std::vector<std::string> FakeLegacyCalls::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

// Compares whole entries, arguments included: counting "getBannerWithSize:" does not find
// "getBannerWithSize:320x50".
size_t FakeLegacyCalls::count(const std::string& call) const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(std::count(calls_.begin(), calls_.end(), call));
}

FakeLegacyAdapterClass::FakeLegacyAdapterClass(std::string name, Kind kind) : TVXAdapterClass(std::move(name)), kind_(kind) {}

// Answers for the class, before an instance exists. For an adapter the native selector depends on
// the class's script at the moment of asking, so setScript() can change the answer, while an
// instance answers from its own script_.
bool FakeLegacyAdapterClass::instancesRespondToSelector(std::string_view selector) const {
  switch (kind_) {
    case Kind::Adapter:
      return selector == "getBannerWithSize:" || selector == "getInterstitial" ||
             (selector == "getNativeAdWithAdTypes:options:" && script().answersNative);
    case Kind::CustomEventBanner:
      return selector == "requestBannerAd:parameter:label:request:";
    case Kind::CustomEventInterstitial:
      return selector == "requestInterstitialAdWithParameter:label:request:";
    case Kind::CustomEventNative:
      return selector == "requestNativeAdWithParameter:request:adTypes:options:rootViewController:";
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

// The lookup gives null in two cases: the last instance has been freed, since last_ does not own
// it, or the class is of another kind and the cast fails. The other lookups below work the same
// way.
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

std::shared_ptr<FakeCustomEventNative> FakeLegacyAdapterClass::lastNative() const {
  std::lock_guard lock(mutex_);
  return std::dynamic_pointer_cast<FakeCustomEventNative>(last_.lock());
}

std::shared_ptr<tvx::Object> FakeLegacyAdapterClass::makeInstance() {
  // A snapshot, so a later setScript() reaches only instances made after it. script() takes and
  // releases mutex_ itself, which is why it is called before the lock further down.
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
    case Kind::CustomEventNative:
      instance = std::make_shared<FakeCustomEventNative>(current, calls_);
      break;
  }
  // Locked only to publish the instance; the constructors run without the lock. Each new instance
  // replaces the former in last_, so a test that needs an earlier one must fetch it before the
  // next is made.
  std::lock_guard lock(mutex_);
  last_ = instance;
  return instance;
}

// Without a queue the report runs before this returns, so the receiver is called back while its
// own ad request is still on the stack. With a queue the request returns without waiting for the
// report.
void runOnScriptQueue(const FakeLegacyScript& script, std::function<void()> report) {
  if (script.callbackQueue) {
    script.callbackQueue->async(std::move(report));
  } else {
    report();
  }
}

// The list is fixed and not scripted. A selector that is not named here counts as not implemented,
// even if the class has a method for it, so a new callback has to be added here too.
bool FakeLegacyNativeAd::respondsToSelector(std::string_view selector) const {
  return selector == "didRenderInView:clickableAssetViews:nonclickableAssetViews:viewController:" ||
         selector == "didRecordImpression" || selector == "didRecordClickOnAssetWithName:view:viewController:" ||
         selector == "didUntrackView:";
}

void FakeLegacyNativeAd::didRenderInView(std::shared_ptr<tvx::View>, const TVXAssetViewMap&, const TVXAssetViewMap&,
                                         std::shared_ptr<tvx::ViewController>) {
  calls_->record("didRenderInView");
}

void FakeLegacyNativeAd::didRecordClickOnAssetWithName(const std::string& assetName, std::shared_ptr<tvx::View>,
                                                       std::shared_ptr<tvx::ViewController>) {
  // The asset name is part of the entry, so clicks on different assets are counted apart; the
  // views are not recorded.
  calls_->record("didRecordClickOnAssetWithName:" + assetName);
}

bool FakeLegacyAdapter::respondsToSelector(std::string_view selector) const {
  if (selector == "changeAdSizeTo:") return script_.takesSizeChanges;
  if (selector == "getNativeAdWithAdTypes:options:") return script_.answersNative;
  // Says only that the two methods can be called; it does not say what they return.
  if (selector == "handlesUserClicks" || selector == "handlesUserImpressions") return true;
  return selector == "getBannerWithSize:" || selector == "getInterstitial";
}

void FakeLegacyAdapter::initWithTVXMAdNetworkConnector(std::weak_ptr<TVXMAdNetworkConnector> connector) {
  // Held weakly, so the adapter does not keep its connector alive and no ownership cycle can arise
  // through this field.
  connector_ = std::move(connector);
}

// Sends one callback to the connector. The closure owns the adapter, because the callback receives
// it as a raw pointer and a queued report may run after others have let go of it. The connector is
// only watched: if it is gone when the report runs, the report is dropped. shared_from_this()
// needs an adapter owned by a shared_ptr, as makeInstance() provides.
void FakeLegacyAdapter::report(std::function<void(TVXMAdNetworkConnector&, TVXMAdNetworkAdapter*)> call) {
  std::weak_ptr<TVXMAdNetworkConnector> weakConnector = connector_;
  auto self = std::static_pointer_cast<FakeLegacyAdapter>(shared_from_this());
  runOnScriptQueue(script_, [weakConnector, self, call] {
    if (auto connector = weakConnector.lock()) call(*connector, self.get());
  });
}

// Turns the script's result into callbacks for the kind of ad requested. Throw and Silent are
// settled before the loop, so they hold whatever the number of reports is.
void FakeLegacyAdapter::answerLoad(Load load) {
  if (script_.result == FakeLegacyScript::Result::Throw) {
    throw tvx::Exception(tvx::kInternalInconsistencyException, "fake legacy adapter exploded");
  }
  if (script_.result == FakeLegacyScript::Result::Silent) return;
  // Each pass sends a full report: with reports = 2 and a native Ad result, two different ads are
  // made, kept and delivered. With 0 nothing is sent, as for Silent.
  for (int i = 0; i < script_.reports; ++i) {
    switch (script_.result) {
      case FakeLegacyScript::Result::ForeignAd:
        // Applies to native loads only; a banner or interstitial load with this result gets no
        // callback at all.
        if (load == Load::Native) {
          std::shared_ptr<TVXMediatedUnifiedNativeAd> ad = std::make_shared<ForeignNativeAd>();
          report([ad](TVXMAdNetworkConnector& c, TVXMAdNetworkAdapter* a) { c.adapterDidReceiveMediatedUnifiedNativeAd(a, ad); });
        }
        break;
      case FakeLegacyScript::Result::Ad:
      case FakeLegacyScript::Result::NoAd:
        // NoAd uses the success callback too, but with a null ad or view, so it tests a receiver
        // told of success without an ad. It is not the same as Fail.
        if (load == Load::Native) {
          std::shared_ptr<FakeLegacyNativeAd> ad;
          if (script_.result == FakeLegacyScript::Result::Ad) {
            ad = std::make_shared<FakeLegacyNativeAd>(calls_);
            // Kept before the report is sent, because without a callback queue the receiver runs
            // at once and a test may look at nativeAds from there.
            nativeAds.push_back(ad);
          }
          report([ad](TVXMAdNetworkConnector& c, TVXMAdNetworkAdapter* a) { c.adapterDidReceiveMediatedUnifiedNativeAd(a, ad); });
        } else if (load == Load::Banner) {
          std::shared_ptr<tvx::View> view;
          if (script_.result == FakeLegacyScript::Result::Ad) {
            view = tvx::View::create(tvx::Rect(0, 0, script_.viewSize.width, script_.viewSize.height));
            views.push_back(view);
          }
          report([view](TVXMAdNetworkConnector& c, TVXMAdNetworkAdapter* a) { c.adapterDidReceiveAdView(a, view); });
        } else {
          // This callback carries no ad object, so Ad and NoAd look the same for interstitials.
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
  // Sizes are cut to whole numbers, so a width of 320.5 is logged as 320. The entry is written
  // before the answer, so a request that throws is still logged.
  calls_->record("getBannerWithSize:" + std::to_string(static_cast<int>(adSize.size.width)) + "x" +
                 std::to_string(static_cast<int>(adSize.size.height)));
  answerLoad(Load::Banner);
}

void FakeLegacyAdapter::getInterstitial() {
  calls_->record("getInterstitial");
  answerLoad(Load::Interstitial);
}

void FakeLegacyAdapter::getNativeAdWithAdTypes(std::vector<std::string> adTypes, TVXAdLoaderOptionsArray options) {
  std::string types;
  // Joins the types with commas and no trailing one: "a" and "b" give "a,b", and an empty list
  // leaves nothing after the colon.
  for (const std::string& type : adTypes) types += (types.empty() ? "" : ",") + type;
  calls_->record("getNativeAdWithAdTypes:" + types);
  // Stored before answering, since the answer may throw or call back at once.
  nativeOptions = std::move(options);
  answerLoad(Load::Native);
}

void FakeLegacyAdapter::presentInterstitialFromRootViewController(std::shared_ptr<tvx::ViewController> rootViewController) {
  // Logged before the scripted throws, so a failed attempt still counts as a call, while
  // presentedFrom keeps its former value.
  calls_->record("present");
  if (script_.presentThrow == FakeLegacyScript::PresentThrow::Exception) {
    throw tvx::Exception(tvx::kInternalInconsistencyException, "fake legacy adapter exploded");
  }
  // Throws a plain int, which handlers for tvx::Exception or std::exception do not catch; it takes
  // a catch of int or a catch-all.
  if (script_.presentThrow == FakeLegacyScript::PresentThrow::Other) throw 7;
  presentedFrom = std::move(rootViewController);
}

// The delegate is looked up when the report runs, not when it is queued, so one that was cleared
// or replaced in between is respected. This differs from the legacy adapter, which fixes its
// connector when the report is made. The closure owns the event, as the delegate receives a raw
// pointer to it.
void FakeCustomEventBanner::report(std::function<void(TVXCustomEventBannerDelegate&, TVXCustomEventBanner*)> call) {
  auto self = std::static_pointer_cast<FakeCustomEventBanner>(shared_from_this());
  runOnScriptQueue(script_, [self, call] {
    if (auto delegate = self->delegate()) call(*delegate, self.get());
  });
}

void FakeCustomEventBanner::requestBannerAd(TVXAdSize adSize, std::optional<std::string> serverParameter,
                                            std::optional<std::string> serverLabel,
                                            std::shared_ptr<TVXCustomEventRequest> request) {
  // For 320x50 with parameter "p" and no label the entry reads "requestBannerAd:320x50:p/nil".
  calls_->record("requestBannerAd:" + std::to_string(static_cast<int>(adSize.size.width)) + "x" +
                 std::to_string(static_cast<int>(adSize.size.height)) + ":" + optionalText(serverParameter) + "/" +
                 optionalText(serverLabel));
  // Set ahead of the throw below, so a test can inspect the request even when the event fails that
  // way.
  lastRequest = std::move(request);
  if (script_.result == FakeLegacyScript::Result::Throw) {
    throw tvx::Exception(tvx::kInternalInconsistencyException, "fake custom event exploded");
  }
  for (int i = 0; i < script_.reports; ++i) {
    switch (script_.result) {
      case FakeLegacyScript::Result::Ad:
      case FakeLegacyScript::Result::NoAd: {
        // Stays null for NoAd, so the delegate is told of success with no view. For Ad each pass
        // makes a new view of the scripted size, which views keeps alive after the report.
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
      // Silent and ForeignAd end here without a report, since a banner event has no foreign ad to
      // give.
      default:
        break;
    }
  }
}

// Follows the banner event's rules: the closure keeps the event alive, and a missing delegate at
// the time of running drops the report.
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
  // Logs parameter and label but no size: with parameter "p" and no label the entry reads
  // "requestInterstitialAd:p/nil".
  calls_->record("requestInterstitialAd:" + optionalText(serverParameter) + "/" + optionalText(serverLabel));
  lastRequest = std::move(request);
  if (script_.result == FakeLegacyScript::Result::Throw) {
    throw tvx::Exception(tvx::kInternalInconsistencyException, "fake custom event exploded");
  }
  for (int i = 0; i < script_.reports; ++i) {
    switch (script_.result) {
      case FakeLegacyScript::Result::Ad:
      case FakeLegacyScript::Result::NoAd:
        // Ad and NoAd share this report, because the callback has no ad argument that could be
        // null.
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
      // Silent and ForeignAd pass through without a report, whatever the number of reports.
      default:
        break;
    }
  }
}

// Does not consult presentThrow, so the scripted presentation failures affect only the legacy
// adapter. The controller is kept for the test to compare.
void FakeCustomEventInterstitial::presentFromRootViewController(std::shared_ptr<tvx::ViewController> rootViewController) {
  calls_->record("present");
  presentedFrom = std::move(rootViewController);
}

// Delivers with the same late delegate lookup and the same hold on the event as the other custom
// events.
void FakeCustomEventNative::report(std::function<void(TVXCustomEventNativeAdDelegate&, TVXCustomEventNativeAd*)> call) {
  auto self = std::static_pointer_cast<FakeCustomEventNative>(shared_from_this());
  runOnScriptQueue(script_, [self, call] {
    if (auto delegate = self->delegate()) call(*delegate, self.get());
  });
}

void FakeCustomEventNative::requestNativeAdWithParameter(std::optional<std::string> serverParameter,
                                                         std::shared_ptr<TVXCustomEventRequest> request,
                                                         std::vector<std::string> adTypes, TVXAdLoaderOptionsArray options,
                                                         std::shared_ptr<tvx::ViewController> rootViewController) {
  std::string types;
  for (const std::string& type : adTypes) types += (types.empty() ? "" : ",") + type;
  // The server label is not among this request's arguments, so the entry has the parameter and the
  // types only: no parameter with types "a" and "b" gives "requestNativeAd:nil:a,b".
  calls_->record("requestNativeAd:" + optionalText(serverParameter) + ":" + types);
  lastRequest = std::move(request);
  // The parameters hide the members of the same name, so this-> is needed; without it the argument
  // would be moved onto itself and the member left unset.
  this->options = std::move(options);
  this->rootViewController = std::move(rootViewController);
  if (script_.result == FakeLegacyScript::Result::Throw) {
    throw tvx::Exception(tvx::kInternalInconsistencyException, "fake custom event exploded");
  }
  for (int i = 0; i < script_.reports; ++i) {
    switch (script_.result) {
      case FakeLegacyScript::Result::ForeignAd: {
        // Not added to nativeAds, which holds only FakeLegacyNativeAd objects. The closure keeps
        // the ad alive until it has been reported.
        std::shared_ptr<TVXMediatedUnifiedNativeAd> ad = std::make_shared<ForeignNativeAd>();
        report([ad](TVXCustomEventNativeAdDelegate& d, TVXCustomEventNativeAd* e) {
          d.customEventNativeAdDidReceiveMediatedUnifiedNativeAd(e, ad);
        });
        break;
      }
      case FakeLegacyScript::Result::Ad:
      case FakeLegacyScript::Result::NoAd: {
        // A null ad reaches the delegate through the success callback for NoAd; only Ad creates
        // one and keeps it for the test.
        std::shared_ptr<FakeLegacyNativeAd> ad;
        if (script_.result == FakeLegacyScript::Result::Ad) {
          ad = std::make_shared<FakeLegacyNativeAd>(calls_);
          nativeAds.push_back(ad);
        }
        report([ad](TVXCustomEventNativeAdDelegate& d, TVXCustomEventNativeAd* e) {
          d.customEventNativeAdDidReceiveMediatedUnifiedNativeAd(e, ad);
        });
        break;
      }
      case FakeLegacyScript::Result::Fail:
        report([](TVXCustomEventNativeAdDelegate& d, TVXCustomEventNativeAd* e) {
          d.customEventNativeAdDidFailToLoadWithError(e, fakeError());
        });
        break;
      case FakeLegacyScript::Result::FailWithoutError:
        report([](TVXCustomEventNativeAdDelegate& d, TVXCustomEventNativeAd* e) {
          d.customEventNativeAdDidFailToLoadWithError(e, nullptr);
        });
        break;
      // Only Silent ends here in practice, as Throw has already left the method and the other
      // results have their own cases.
      default:
        break;
    }
  }
}

std::shared_ptr<FakeLegacyAdapterClass> registerFakeLegacyAdapter(const std::string& name, FakeLegacyAdapterClass::Kind kind,
                                                                  FakeLegacyScript script) {
  auto cls = std::make_shared<FakeLegacyAdapterClass>(name, kind);
  // Scripted before registration, so an instance made straight afterwards already follows the
  // given script.
  cls->setScript(std::move(script));
  // The factory holds the class weakly and so does not keep it alive by itself; once the class is
  // gone it returns null instead of an instance. The bidding fake's factory, by contrast, owns its
  // class.
  std::weak_ptr<FakeLegacyAdapterClass> weakClass = cls;
  TVXRegisterAdapterClass(cls, [weakClass]() -> tvx::ObjectRef {
    auto strong = weakClass.lock();
    return strong ? strong->makeInstance() : nullptr;
  });
  return cls;
}

}  // namespace tvx::testing
