/*
 * Connects the host's mediation calls to the partner SDK for banner, interstitial and native ads.
 * A load stores the host's completion handler and a new partner object under mutex_, then
 * configures and starts that object. The partner's reply reaches an answer method, which takes the
 * handler out, calls it and keeps the event delegate it returns; later partner callbacks are
 * passed to that delegate. Handlers, delegates and partner objects are called with the mutex
 * released, because such a call may come straight back into this adapter.
 */
#include "partner_adapter/ZNTTVXMediationAdapter.h"

#include "TavrixMobileAds/TVXNativeAdImage.h"
#include "TavrixMobileAds/ZNTTVXExtras.h"
#include "partner_adapter/ZNTTVXError.h"
#include "partner_adapter/ZNTTVXServerParameters.h"
#include "platform/foundation/URL.h"

namespace {

// Compared as whole strings, colons included, so a changed character makes the adapter deny the
// format.
constexpr std::string_view kLoadBanner = "loadBannerForAdConfiguration:completionHandler:";
constexpr std::string_view kLoadInterstitial = "loadInterstitialForAdConfiguration:completionHandler:";
constexpr std::string_view kLoadNative = "loadNativeAdForAdConfiguration:completionHandler:";

// The single list behind both the class's and the instance's answer, which keeps the two in
// agreement. A new format needs its selector here as well as its load method.
bool isLoad(std::string_view selector) {
  return selector == kLoadBanner || selector == kLoadInterstitial || selector == kLoadNative;
}

// The class object the SDK finds under "ZNTTVXMediationAdapter".
class PartnerAdapterClass : public TVXMediationAdapterClass {
 public:
  PartnerAdapterClass() : TVXAdapterClass(ZNTTVXMediationAdapterClassName) {}
  bool respondsToSelector(std::string_view selector) const override {
    // Adds set-up to whatever the base class already answers for.
    return selector == "setUpWithConfiguration:completionHandler:" || TVXMediationAdapterClass::respondsToSelector(selector);
  }
  // Answers for adapters not yet created, so the host can tell which formats they load without
  // making one.
  bool instancesRespondToSelector(std::string_view selector) const override { return isLoad(selector); }
  TVXVersionNumber adapterVersion() const override { return ZNTTVXBaseAdapter::adapterVersion(); }
  TVXVersionNumber adSDKVersion() const override { return ZNTTVXBaseAdapter::adSDKVersion(); }
  std::string networkExtrasClass() const override { return ZNTTVXBaseAdapter::networkExtrasClass(); }
  void setUpWithConfiguration(std::shared_ptr<TVXMediationServerConfiguration> configuration,
                              SetUpCompletionHandler completionHandler) override {
    ZNTTVXBaseAdapter::setUpWithConfiguration(std::move(configuration), std::move(completionHandler));
  }
};

// Registered at load time, as a host-linked adapter registers.
const bool kRegistered = [] {
  // Runs as the initialiser of a namespace-level constant, so no call from elsewhere is needed.
  // The second argument is the factory, which makes a new adapter each time it is called.
  TVXRegisterAdapterClass(std::make_shared<PartnerAdapterClass>(), [] { return ZNTTVXMediationAdapter::create(); });
  return true;
}();

// No text, or text that is no URL, gives no image.
std::shared_ptr<TVXNativeAdImage> imageFrom(const std::shared_ptr<tvx::znt::NativeImage>& image) {
  if (!image || !image->url()) return nullptr;
  auto url = tvx::URL::parse(*image->url());
  if (!url) return nullptr;
  return std::make_shared<TVXNativeAdImage>(*url, 1.0);
}

}  // namespace

std::shared_ptr<ZNTTVXMediationAdapter> ZNTTVXMediationAdapter::create() {
  return std::shared_ptr<ZNTTVXMediationAdapter>(new ZNTTVXMediationAdapter());
}

bool ZNTTVXMediationAdapter::respondsToSelector(std::string_view selector) const { return isLoad(selector); }

// ---- Banner -----------------------------------------------------------------------------------

void ZNTTVXMediationAdapter::loadBannerForAdConfiguration(std::shared_ptr<TVXMediationBannerAdConfiguration> adConfiguration,
                                                          TVXMediationBannerLoadCompletionHandler completionHandler) {
  // A null configuration is tolerated: the parameters come from null credentials and the size is a
  // default one, and the load still starts.
  auto parameters = ZNTTVXServerParameters::fromCredentials(adConfiguration ? adConfiguration->credentials() : nullptr);
  TVXAdSize size = adConfiguration ? adConfiguration->adSize() : TVXAdSize{};
  auto adView = tvx::znt::AdView::create(tvx::Rect(0, 0, size.size.width, size.size.height));
  {
    // Stored before loadAd, since a reply that arrived during that call would otherwise find no
    // handler. The configuration is kept too, because adViewPresentationController asks it for the
    // controller later.
    std::lock_guard lock(mutex_);
    adConfiguration_ = adConfiguration;
    bannerLoadCompletionHandler_ = std::move(completionHandler);
    adView_ = adView;
  }
  // The IDs and the delegate must be in place before loadAd starts the request.
  adView->setPlacementID(parameters.placementID);
  adView->setEndpointID(parameters.endpointID);
  adView->setDelegate(tvx::sharedFrom(this));
  adView->loadAd();
}

// Before a banner load there is no partner view, so the caller gets an empty view rather than
// null, a new one on each call.
std::shared_ptr<tvx::View> ZNTTVXMediationAdapter::view() const {
  if (auto adView = this->adView()) return adView;
  return tvx::View::create();
}

// Both banner outcomes end here. If the partner reports a second receipt for the same load, the
// handler is already gone and the call returns without telling the host anything.
void ZNTTVXMediationAdapter::answerBanner(bool received, tvx::ErrorRef error) {
  TVXMediationBannerLoadCompletionHandler completion;
  {
    std::lock_guard lock(mutex_);
    // Taken under the lock, so of two simultaneous replies only one gets the handler. Moving from
    // it does not guarantee that it becomes empty, hence the explicit reset.
    completion = std::move(bannerLoadCompletionHandler_);
    bannerLoadCompletionHandler_ = nullptr;  // one answer per load
  }
  if (!completion) return;
  auto ad = received ? std::make_shared<BannerAd>(tvx::sharedFrom(this)) : nullptr;
  // Called without the lock because the host may ask for view() from inside the handler, and that
  // takes the same mutex.
  auto events = completion(ad, received ? nullptr : std::move(error));
  std::lock_guard lock(mutex_);
  // Only a weak reference is kept, so the host decides how long its delegate lives.
  bannerAdEventDelegate_ = events;
}

// Copies the configuration out first, so that topViewController runs without the lock. Gives null
// before a banner load or when that load had no configuration.
std::shared_ptr<tvx::ViewController> ZNTTVXMediationAdapter::adViewPresentationController() {
  std::shared_ptr<TVXMediationBannerAdConfiguration> configuration;
  {
    std::lock_guard lock(mutex_);
    configuration = adConfiguration_;
  }
  return configuration ? configuration->topViewController() : nullptr;
}

void ZNTTVXMediationAdapter::adViewDidReceiveAdWithAdSize(const std::shared_ptr<tvx::znt::AdView>&, tvx::Size) {
  answerBanner(true, nullptr);
}

void ZNTTVXMediationAdapter::adViewDidFailToReceiveAdWith(const std::shared_ptr<tvx::znt::AdView>&, tvx::ErrorRef error) {
  answerBanner(false, std::move(error));
}

// The opening of the modal is what counts as the click, and the click is reported first. The
// delegate is fetched again for the second report, as the host may have released it during the
// first.
void ZNTTVXMediationAdapter::adViewWillPresentModal(const std::shared_ptr<tvx::znt::AdView>&) {
  if (auto events = bannerEvents()) events->reportClick();
  if (auto events = bannerEvents()) events->willPresentFullScreenView();
}

void ZNTTVXMediationAdapter::adViewDidDismissModal(const std::shared_ptr<tvx::znt::AdView>&) {
  if (auto events = bannerEvents()) events->didDismissFullScreenView();
}

// ---- Interstitial -----------------------------------------------------------------------------

void ZNTTVXMediationAdapter::loadInterstitialForAdConfiguration(
    std::shared_ptr<TVXMediationInterstitialAdConfiguration> adConfiguration,
    TVXMediationInterstitialLoadCompletionHandler completionHandler) {
  auto parameters = ZNTTVXServerParameters::fromCredentials(adConfiguration ? adConfiguration->credentials() : nullptr);
  auto unit = tvx::znt::InterstitialAdUnit::create();
  {
    // The configuration is not kept here, unlike for a banner, because the controller arrives with
    // presentFromViewController.
    std::lock_guard lock(mutex_);
    interstitialLoadCompletionHandler_ = std::move(completionHandler);
    interstitialAdUnit_ = unit;
  }
  unit->setPlacementID(parameters.placementID);
  unit->setEndpointID(parameters.endpointID);
  unit->setDelegate(tvx::sharedFrom(this));
  unit->loadAd();
}

// Readiness is asked at the moment of showing. A unit that was never loaded and one that is not
// ready are treated alike: the host gets AdNotReady instead of a presentation.
void ZNTTVXMediationAdapter::presentFromViewController(std::shared_ptr<tvx::ViewController> viewController) {
  auto unit = interstitialAdUnit();
  if (unit && unit->isReady()) {
    unit->showFrom(viewController);
    return;
  }
  if (auto events = interstitialEvents()) events->didFailToPresentWithError(ZNTTVXErrorMake(ZNTTVXError::AdNotReady));
}

// Follows the same single-answer steps as answerBanner, but with its own handler, so a banner
// reply cannot use up the answer an interstitial load is waiting for.
void ZNTTVXMediationAdapter::answerInterstitial(bool received, tvx::ErrorRef error) {
  TVXMediationInterstitialLoadCompletionHandler completion;
  {
    std::lock_guard lock(mutex_);
    completion = std::move(interstitialLoadCompletionHandler_);
    interstitialLoadCompletionHandler_ = nullptr;  // one answer per load
  }
  if (!completion) return;
  // The host receives an ad object made around this adapter on success and null on failure; an
  // error is passed only on failure.
  auto ad = received ? std::make_shared<InterstitialAd>(tvx::sharedFrom(this)) : nullptr;
  auto events = completion(ad, received ? nullptr : std::move(error));
  std::lock_guard lock(mutex_);
  interstitialAdEventDelegate_ = events;
}

void ZNTTVXMediationAdapter::interstitialDidReceiveAd(const std::shared_ptr<tvx::znt::InterstitialAdUnit>&) {
  answerInterstitial(true, nullptr);
}

void ZNTTVXMediationAdapter::interstitialDidFailToReceiveAdWithError(const std::shared_ptr<tvx::znt::InterstitialAdUnit>&,
                                                                     tvx::ErrorRef error) {
  answerInterstitial(false, std::move(error));
}

// The impression is reported as presentation begins, after the host has heard that the full-screen
// view is coming.
void ZNTTVXMediationAdapter::interstitialWillPresentAd(const std::shared_ptr<tvx::znt::InterstitialAdUnit>&) {
  if (auto events = interstitialEvents()) events->willPresentFullScreenView();
  if (auto events = interstitialEvents()) events->reportImpression();
}

// One partner callback supplies both dismissal events, so the host hears them back to back, in the
// order it expects.
void ZNTTVXMediationAdapter::interstitialDidDismissAd(const std::shared_ptr<tvx::znt::InterstitialAdUnit>&) {
  if (auto events = interstitialEvents()) events->willDismissFullScreenView();
  if (auto events = interstitialEvents()) events->didDismissFullScreenView();
}

void ZNTTVXMediationAdapter::interstitialDidClickAd(const std::shared_ptr<tvx::znt::InterstitialAdUnit>&) {
  if (auto events = interstitialEvents()) events->reportClick();
}

// ---- Native -----------------------------------------------------------------------------------

void ZNTTVXMediationAdapter::loadNativeAdForAdConfiguration(std::shared_ptr<TVXMediationNativeAdConfiguration> adConfiguration,
                                                            TVXMediationNativeLoadCompletionHandler completionHandler) {
  // Extras of another class, or none, become null here, and the unit is then given null
  // parameters.
  auto extras = std::dynamic_pointer_cast<ZNTTVXExtras>(adConfiguration ? adConfiguration->extras() : nullptr);
  auto parameters = ZNTTVXServerParameters::fromCredentials(adConfiguration ? adConfiguration->credentials() : nullptr);
  auto unit = tvx::znt::NativeAdUnit::create();
  {
    std::lock_guard lock(mutex_);
    nativeLoadCompletionHandler_ = std::move(completionHandler);
    nativeAdUnit_ = unit;
  }
  unit->setPlacementID(parameters.placementID);
  unit->setEndpointID(parameters.endpointID);
  unit->setParameters(extras ? extras->nativeParameters() : nullptr);
  // The adapter holds the unit, and the unit may hold this block, so a strong capture could keep
  // all three alive in a circle. If the adapter has gone by the time the reply comes, the reply is
  // dropped.
  std::weak_ptr<ZNTTVXMediationAdapter> weakSelf = tvx::weakFrom(this);
  unit->loadAd([weakSelf](std::shared_ptr<tvx::znt::NativeAd> ad, tvx::ErrorRef error) {
    if (auto self = weakSelf.lock()) self->answerNative(std::move(ad), std::move(error));
  });
}

// An ad decides success, even when an error comes with it. Without an ad the partner's error is
// passed on, and if there is none either, NativeLoadFailed takes its place so that the host still
// gets a reason.
void ZNTTVXMediationAdapter::answerNative(std::shared_ptr<tvx::znt::NativeAd> ad, tvx::ErrorRef error) {
  TVXMediationNativeLoadCompletionHandler completion;
  {
    std::lock_guard lock(mutex_);
    completion = std::move(nativeLoadCompletionHandler_);
    nativeLoadCompletionHandler_ = nullptr;  // one answer per load
    // Set before the handler runs, since the host may read headline() or images() from inside it.
    // An ad that comes when no answer is awaited is not stored, so it cannot replace the one the
    // host already has.
    if (completion && ad) nativeAd_ = ad;
  }
  if (!completion) return;
  std::shared_ptr<TVXMediationNativeAdEventDelegate> events;
  if (ad) {
    // Attached before the host is given the ad, so that it is in place by the time the ad is
    // rendered.
    ad->setDelegate(tvx::sharedFrom(this));
    events = completion(std::make_shared<NativeAd>(tvx::sharedFrom(this)), nullptr);
  } else {
    events = completion(nullptr, error ? std::move(error) : ZNTTVXErrorMake(ZNTTVXError::NativeLoadFailed));
  }
  std::lock_guard lock(mutex_);
  nativeAdEventDelegate_ = events;
}

std::optional<std::string> ZNTTVXMediationAdapter::headline() const {
  // The local copy keeps the ad alive while it is read, even if another load replaces nativeAd_
  // meanwhile. The other asset getters work the same way.
  auto ad = nativeAd();
  return ad ? ad->title() : std::nullopt;
}

std::vector<std::shared_ptr<TVXNativeAdImage>> ZNTTVXMediationAdapter::images() const {
  std::vector<std::shared_ptr<TVXNativeAdImage>> images;
  auto ad = nativeAd();
  if (!ad) return images;
  // Entries without a usable URL are left out and the order is kept: three images of which one has
  // no URL give two.
  for (const auto& image : ad->images()) {
    if (auto made = imageFrom(image)) images.push_back(std::move(made));
  }
  return images;
}

std::optional<std::string> ZNTTVXMediationAdapter::body() const {
  auto ad = nativeAd();
  return ad ? ad->text() : std::nullopt;
}

std::shared_ptr<TVXNativeAdImage> ZNTTVXMediationAdapter::icon() const {
  auto ad = nativeAd();
  if (!ad) return nullptr;
  // Only the first icon is considered; if it has no usable URL the result is null, whatever
  // follows it.
  auto icons = ad->imagesOf(tvx::znt::ImageAssetTypeIcon);
  return icons.empty() ? nullptr : imageFrom(icons.front());
}

std::optional<std::string> ZNTTVXMediationAdapter::callToAction() const {
  auto ad = nativeAd();
  return ad ? ad->callToAction() : std::nullopt;
}

std::optional<tvx::DecimalNumber> ZNTTVXMediationAdapter::starRating() const {
  auto ad = nativeAd();
  if (!ad) return std::nullopt;
  auto ratings = ad->dataObjectsOf(tvx::znt::DataAssetTypeRating);
  // Three things can be absent: the list's first element, the object in it and that object's text.
  // Each must be ruled out before the dereference below; a text of "4.5" then becomes the decimal
  // 4.5.
  if (ratings.empty() || !ratings.front() || !ratings.front()->value()) return std::nullopt;
  return tvx::DecimalNumber::fromString(*ratings.front()->value());  // none for a text that is no number
}

std::optional<std::string> ZNTTVXMediationAdapter::price() const {
  auto ad = nativeAd();
  if (!ad) return std::nullopt;
  auto prices = ad->dataObjectsOf(tvx::znt::DataAssetTypePrice);
  // The price stays text, exactly as the partner gives it. A missing value needs no test, because
  // it is already the empty optional to return.
  if (prices.empty() || !prices.front()) return std::nullopt;
  return prices.front()->value();
}

std::optional<std::string> ZNTTVXMediationAdapter::advertiser() const {
  auto ad = nativeAd();
  return ad ? ad->sponsoredBy() : std::nullopt;
}

// The partner takes a plain list of clickable views, so the asset names are dropped. Without a
// loaded ad there is nothing to register the view with.
void ZNTTVXMediationAdapter::didRenderInView(std::shared_ptr<tvx::View> view, const TVXAssetViewMap& clickableAssetViews) {
  auto ad = nativeAd();
  if (!ad) return;
  std::vector<std::shared_ptr<tvx::View>> clickable;
  for (const auto& [name, assetView] : clickableAssetViews) clickable.push_back(assetView);
  ad->registerView(view, clickable);
}

void ZNTTVXMediationAdapter::adDidExpireWithAd(const std::shared_ptr<tvx::znt::NativeAd>&) {}

void ZNTTVXMediationAdapter::adWasClickedWithAd(const std::shared_ptr<tvx::znt::NativeAd>&) {
  if (auto events = nativeEvents()) events->reportClick();
}

void ZNTTVXMediationAdapter::adDidLogImpressionWithAd(const std::shared_ptr<tvx::znt::NativeAd>&) {
  if (auto events = nativeEvents()) events->reportImpression();
}

// ---- State ------------------------------------------------------------------------------------

std::shared_ptr<tvx::znt::AdView> ZNTTVXMediationAdapter::adView() const {
  std::lock_guard lock(mutex_);
  return adView_;
}

std::shared_ptr<tvx::znt::InterstitialAdUnit> ZNTTVXMediationAdapter::interstitialAdUnit() const {
  std::lock_guard lock(mutex_);
  return interstitialAdUnit_;
}

std::shared_ptr<tvx::znt::NativeAdUnit> ZNTTVXMediationAdapter::nativeAdUnit() const {
  std::lock_guard lock(mutex_);
  return nativeAdUnit_;
}

std::shared_ptr<tvx::znt::NativeAd> ZNTTVXMediationAdapter::nativeAd() const {
  std::lock_guard lock(mutex_);
  return nativeAd_;
}

// The weak pointer is turned into a strong one under the mutex because answerBanner may be
// assigning it on another thread. Null means that no delegate is stored or that the host has
// released it, so callers test the result before use.
std::shared_ptr<TVXMediationBannerAdEventDelegate> ZNTTVXMediationAdapter::bannerEvents() const {
  std::lock_guard lock(mutex_);
  return bannerAdEventDelegate_.lock();
}

std::shared_ptr<TVXMediationInterstitialAdEventDelegate> ZNTTVXMediationAdapter::interstitialEvents() const {
  std::lock_guard lock(mutex_);
  return interstitialAdEventDelegate_.lock();
}

std::shared_ptr<TVXMediationNativeAdEventDelegate> ZNTTVXMediationAdapter::nativeEvents() const {
  // The same guard, here against the assignment at the end of answerNative.
  std::lock_guard lock(mutex_);
  return nativeAdEventDelegate_.lock();
}
