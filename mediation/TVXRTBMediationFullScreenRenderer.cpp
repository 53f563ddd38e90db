#include "mediation/TVXRTBMediationFullScreenRenderer.h"

#include "TavrixMobileAds/TVXServerSideVerificationOptions.h"
#include "core/TVXServerRequest.h"
#include "formats/TVXRewardedEventMonitor.h"
#include "core/TVXTargeting.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXPresenting.h"
#include "foundation/TVXRequestConstants.h"
#include "foundation/TVXRootViewControllerProvider.h"
#include "foundation/TVXServerTransactionKeys.h"
#include "measurement/TVXAdLifecycleEventPingMonitor.h"
#include "measurement/TVXMeasurementNotifications.h"
#include "measurement/TVXMonitorRecipes.h"
#include "measurement/TVXVideoPingMonitor.h"
#include "mediation/TVXRTBFullScreenImpressionMonitor.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/ThreadChecks.h"

void TVXPostFullScreenAdFailedToPresentNotifications(const std::shared_ptr<TVXAdContent>& ad, tvx::ErrorRef error) {
  if (!ad) return;
  if (!error) error = TVXErrorWithPresentationCodeAndDescription(22);
  tvx::Value info(tvx::Dictionary{{TVXEventContextInfoKeyError, tvx::Value(std::static_pointer_cast<tvx::Object>(error))}});
  auto center = TVXNotificationCenter::sharedInstance();
  center->postNotificationName(TVXNotificationAdDidFailToPresent, ad, info);
  center->postNotificationName(TVXNotificationAdapterFailedToPresent, ad, info);
}

namespace {

tvx::ErrorRef mediationError() { return TVXErrorWithInternalCodeAndDescription(1, std::string("Mediation error.")); }

}  // namespace

std::string TVXRTBMediationFullScreenRenderer::loadSelector() const {
  switch (member_.kind) {
    case Kind::Interstitial:
      return "loadInterstitialForAdConfiguration:completionHandler:";
    case Kind::AppOpen:
      return "loadAppOpenAdForAdConfiguration:completionHandler:";
    case Kind::Rewarded:
      if (member_.credentialsFormat == TVXAdFormatRewardedInterstitial) {
        return "loadRewardedInterstitialAdForAdConfiguration:completionHandler:";
      }
      return "loadRewardedAdForAdConfiguration:completionHandler:";
  }
  return {};
}

void TVXRTBMediationFullScreenRenderer::renderWithServerTransaction(const TVXServerTransactionRef& serverTransaction,
                                                                    const tvx::Value& adConfiguration,
                                                                    TVXAdRenderingCompletionHandler completionHandler) {
  TVXRTBMediationRenderer::renderWithServerTransaction(serverTransaction, adConfiguration, std::move(completionHandler));
  if (member_.standalone) {
    tvx::Value adType = TVXObjectForKeyIfIsKindOfClass(adConfiguration, TVXAdConfigKeyAdType, TVXClass::String);
    bool rewardedInterstitial = adType.isString() && adType.stringValue() == TVXAdTypeRewardedInterstitial;
    member_.credentialsFormat = rewardedInterstitial ? TVXAdFormatRewardedInterstitial : TVXAdFormatRewarded;
  }
  tvx::MediationAdapterLookup lookup = tvx::lookUpMediationAdapter(adConfiguration, loadSelector());
  metadata_ = lookup.metadata;
  auto self = tvx::sharedFrom(this);
  tvx::DispatchQueue::main()->async([self, lookup] { self->loadOnMainQueue(lookup); });
}

void TVXRTBMediationFullScreenRenderer::loadOnMainQueue(const tvx::MediationAdapterLookup& lookup) {
  TVX_CHECK_MAIN_THREAD();
  const std::string selector = loadSelector();
  auto adapter = tvx::mediationAdapterForClass(transaction(), lookup.adapterClass);
  if (!adapter || !adapter->respondsToSelector(selector)) {
    complete({}, {tvx::adapterNotFoundError(lookup.error)}, metadata_);
    return;
  }
  auto request = transaction() ? transaction()->serverRequest() : nullptr;
  auto targeting = request ? request->targeting() : nullptr;
  auto extras = targeting ? targeting->networkExtrasForAdapterClass(lookup.adapterClass) : nullptr;
  tvx::Value data = TVXObjectForKeyIfIsKindOfClass(adConfiguration(), TVXAdConfigKeyData, TVXClass::Dictionary);
  auto credentials = std::make_shared<TVXMediationCredentials>(member_.credentialsFormat, data);
  tvx::Dictionary configuration = adConfiguration().isDictionary() ? adConfiguration().dictionaryValue() : tvx::Dictionary();
  std::weak_ptr<TVXRTBMediationFullScreenRenderer> weak = tvx::weakFrom(this);
  loadingAdapter_ = adapter;

  // The first answer only; the content is built on the main queue.
  auto answer = [weak](const tvx::ObjectRef& ad, const tvx::ErrorRef& error) -> tvx::ObjectRef {
    auto self = weak.lock();
    if (!self || self->loadCompleted_.exchange(true)) return nullptr;
    bool loaded = !error && ad;
    TVXDispatchAsyncSafeMainQueue([self, ad, error] {
      auto adapter = std::move(self->loadingAdapter_);
      self->loadingAdapter_ = nullptr;
      self->completedLoad(adapter, ad, error);
    });
    return loaded ? self->relay_ : nullptr;
  };

  tvx::ErrorRef thrown;
  switch (member_.kind) {
    case Kind::Interstitial: {
      relay_ = std::make_shared<Relay>(weak);
      auto config = std::make_shared<TVXMediationInterstitialAdConfiguration>(configuration, targeting, credentials, extras);
      mediatedConfiguration_ = config;
      thrown = tvx::callAdapter([&] {
        adapter->loadInterstitialForAdConfiguration(
            config, [answer](std::shared_ptr<TVXMediationInterstitialAd> ad, tvx::ErrorRef error) {
              return std::dynamic_pointer_cast<TVXMediationInterstitialAdEventDelegate>(answer(ad, error));
            });
      });
      break;
    }
    case Kind::AppOpen: {
      relay_ = std::make_shared<AppOpenRelay>(weak);
      auto config = std::make_shared<TVXMediationAppOpenAdConfiguration>(configuration, targeting, credentials, extras);
      mediatedConfiguration_ = config;
      thrown = tvx::callAdapter([&] {
        adapter->loadAppOpenAdForAdConfiguration(config, [answer](std::shared_ptr<TVXMediationAppOpenAd> ad, tvx::ErrorRef error) {
          return std::dynamic_pointer_cast<TVXMediationAppOpenAdEventDelegate>(answer(ad, error));
        });
      });
      break;
    }
    case Kind::Rewarded: {
      relay_ = std::make_shared<RewardedRelay>(weak);
      auto config = std::make_shared<TVXMediationRewardedAdConfiguration>(configuration, targeting, credentials, extras);
      mediatedConfiguration_ = config;
      auto handler = [answer](std::shared_ptr<TVXMediationRewardedAd> ad, tvx::ErrorRef error) {
        return std::dynamic_pointer_cast<TVXMediationRewardedAdEventDelegate>(answer(ad, error));
      };
      thrown = tvx::callAdapter([&] {
        if (member_.credentialsFormat == TVXAdFormatRewardedInterstitial) {
          adapter->loadRewardedInterstitialAdForAdConfiguration(config, handler);
        } else {
          adapter->loadRewardedAdForAdConfiguration(config, handler);
        }
      });
      break;
    }
  }
  if (thrown && !loadCompleted_.exchange(true)) {
    loadingAdapter_ = nullptr;
    complete({}, {thrown}, metadata_);
  }
}

void TVXRTBMediationFullScreenRenderer::completedLoad(const std::shared_ptr<TVXMediationAdapter>& adapter,
                                                      const tvx::ObjectRef& ad, const tvx::ErrorRef& error) {
  TVX_CHECK_MAIN_THREAD();
  if (error || !ad) {
    complete({}, {error ? error : mediationError()}, metadata_);
    return;
  }
  auto self = tvx::sharedFrom(this);
  auto content = std::make_shared<TVXFullScreenAdContent>(context(), member_.contentFormat,
                                                          std::static_pointer_cast<TVXAdPresenting>(self));
  loadAd(content);
  mediatedAd_ = ad;
  const tvx::Value& configuration = adConfiguration();
  if (member_.kind == Kind::Rewarded) {
    tvx::Dictionary rewardInfo = TVXRewardGrantedUserInfo(configuration, std::nullopt, std::nullopt);
    content->setReward(TVXObjectForKeyIfIsKindOfClass<TVXAdReward>(tvx::Value(rewardInfo), TVXRewardUserInfoKeyReward));
  }
  if (member_.videoPingBeforeCommon) TVXVideoPingMonitor::addMonitorToAd(content, configuration);
  TVXAttachCommonMonitors(content, nullptr, member_.adType, configuration, nullptr);
  if (member_.kind == Kind::Rewarded) TVXVideoPingMonitor::addMonitorToAd(content, configuration);
  if (!member_.standalone) {
    double timeout = TVXDoubleForKeyWithDefaultValue(configuration, TVXAdConfigKeyPresentationErrorTimeoutMS, 0) / 1000.0;
    TVXRTBFullScreenImpressionMonitor::addMonitorToAd(content, timeout);
  }
  content->addMonitor(adapter);
  content->addMonitor(ad);
  complete({content}, {}, metadata_);
}

std::shared_ptr<TVXFullScreenAdContent> TVXRTBMediationFullScreenRenderer::content() const {
  return std::dynamic_pointer_cast<TVXFullScreenAdContent>(adContent());
}

bool TVXRTBMediationFullScreenRenderer::canPresentFromViewController(const tvx::ViewControllerRef&, tvx::ErrorRef*) {
  return true;
}

void TVXRTBMediationFullScreenRenderer::present() {
  auto content = this->content();
  auto provider = content ? content->rootViewControllerProvider() : nullptr;
  if (mediatedConfiguration_) mediatedConfiguration_->setViewControllerProvider(provider);
  auto ad = mediatedAd_.lock();
  auto from = provider ? provider->publisherProvidedViewControllerOrTopViewController() : nullptr;
  bool presented = false;
  if (auto interstitial = std::dynamic_pointer_cast<TVXMediationInterstitialAd>(ad); interstitial && member_.kind == Kind::Interstitial) {
    interstitial->presentFromViewController(from);
    presented = true;
  } else if (auto rewarded = std::dynamic_pointer_cast<TVXMediationRewardedAd>(ad); rewarded && member_.kind == Kind::Rewarded) {
    rewarded->presentFromViewController(from);
    presented = true;
  } else if (auto appOpen = std::dynamic_pointer_cast<TVXMediationAppOpenAd>(ad); appOpen && member_.kind == Kind::AppOpen) {
    appOpen->presentFromViewController(from);
    presented = true;
  }
  if (!presented) {
    didFailToPresentWithError(TVXErrorWithInternalCodeAndDescription(22, std::string(member_.presentNilText)));
    return;
  }
  if (!member_.standalone) {
    TVXNotificationCenter::sharedInstance()->postNotificationName(TVXNotificationDidTellAdapterToPresent, content);
  }
}

void TVXRTBMediationFullScreenRenderer::willPresentFullScreenView() {
  if (member_.standalone) {
    // The standalone member counts its impression when the adapter's ad goes on screen.
    auto content = this->content();
    if (!content) return;
    TVXNotificationCenter::sharedInstance()->postNotificationName(TVXNotificationAdDidOnePixelImpression, content);
  }
  TVXRTBMediationRenderer::willPresentFullScreenView();
}

void TVXRTBMediationFullScreenRenderer::didFailToPresentWithError(tvx::ErrorRef error) {
  TVXPostFullScreenAdFailedToPresentNotifications(content(), std::move(error));
}

void TVXRTBMediationFullScreenRenderer::postRewardedNotification(const char* name, tvx::Value userInfo) {
  auto content = this->content();
  if (!content) return;
  if (member_.standalone) {
    std::string notification = name;
    TVXDispatchAsyncSafeMainQueue([notification, content, userInfo] {
      TVXNotificationCenter::sharedInstance()->postNotificationName(notification, content, userInfo);
    });
    return;
  }
  TVXNotificationCenter::sharedInstance()->postNotificationName(name, content, std::move(userInfo));
}

void TVXRTBMediationFullScreenRenderer::didRewardUser() {
  auto content = this->content();
  if (!content) return;
  auto options = content->serverSideVerificationOptions();
  tvx::Dictionary info = TVXRewardGrantedUserInfo(adConfiguration(), options ? options->userIdentifier() : std::nullopt,
                                                  options ? options->customRewardString() : std::nullopt);
  postRewardedNotification(TVXNotificationRewardDidGrant, tvx::Value(std::move(info)));
}

void TVXRTBMediationFullScreenRenderer::didStartVideo() { postRewardedNotification(TVXNotificationRewardedVideoDidStart, {}); }

void TVXRTBMediationFullScreenRenderer::didEndVideo() { postRewardedNotification(TVXNotificationRewardedVideoDidComplete, {}); }
