/*
 * Holds the settings of a signal request for each ad format, copies them and turns the banner and
 * native ones into request parameters. Each copy() makes an object of its own class, takes the
 * shared fields through copyBaseFieldsInto and then adds the fields of that class. The parameters
 * are gathered by merging small optional dictionaries into one, so a setting that yields none
 * leaves no entry.
 */
#include "TavrixMobileAds/TVXSignalRequest.h"

#include "platform/foundation/Console.h"
#include "signals/TVXAdLoaderOptionsParameters.h"

namespace {

// On a key present in both, the value merged last wins, so the order of the calls matters.
void merge(tvx::Dictionary& into, const std::optional<tvx::Dictionary>& from) {
  if (from) {
    for (const auto& [key, value] : *from) into[key] = value;
  }
}

// Gives the copied request video options of its own, so that later changes to the original's
// options do not reach it. Null stays null.
std::shared_ptr<TVXVideoOptions> copyOf(const std::shared_ptr<TVXVideoOptions>& options) {
  return options ? std::dynamic_pointer_cast<TVXVideoOptions>(options->copy()) : nullptr;
}

std::optional<tvx::Dictionary> parametersOf(const std::shared_ptr<TVXVideoOptions>& options) {
  return options ? options->requestParameters() : std::nullopt;
}

}  // namespace

std::shared_ptr<TVXSignalRequest> TVXSignalRequest::createInternalWithSignalType(std::string signalType) {
  return std::make_shared<TVXSignalRequest>(std::move(signalType));
}

TVXSignalRequest::TVXSignalRequest(std::string signalType) : signalType_(std::move(signalType)) {}
TVXSignalRequest::~TVXSignalRequest() = default;

std::string TVXSignalRequest::adType() const { return "unknown"; }

// Every copy() in this file relies on this list: a base field added to the class but not here
// would be lost silently from all copies. The signal type is absent because it is passed to the
// constructor.
void TVXSignalRequest::copyBaseFieldsInto(TVXSignalRequest& other) const {
  // Copies the map but not the extras in it, so both requests point to the same extras objects.
  // Registering or removing extras on one request does not affect the other.
  other.networkExtrasMap_ = networkExtrasMap_;
  other.scene_ = scene_;
  other.keywords_ = keywords_;
  other.contentURL_ = contentURL_;
  other.neighboringContentURLStrings_ = neighboringContentURLStrings_;
  other.requestAgent_ = requestAgent_;
  other.publisherProvidedID_ = publisherProvidedID_;
  other.categoryExclusions_ = categoryExclusions_;
  other.customTargeting_ = customTargeting_;
  other.adUnitID_ = adUnitID_;
}

std::shared_ptr<TVXSignalRequest> TVXSignalRequest::copy() const {
  auto other = std::make_shared<TVXSignalRequest>(signalType_);
  copyBaseFieldsInto(*other);
  return other;
}

void TVXSignalRequest::registerAdNetworkExtras(const std::shared_ptr<TVXAdNetworkExtras>& extras) {
  if (!extras) {
    tvx::consoleLog("<Tavrix> Extras cannot be nil.");
    return;
  }
  // One entry per class name: registering a second object of the same class replaces the first.
  networkExtrasMap_[extras->className()] = extras;
}

std::shared_ptr<TVXAdNetworkExtras> TVXSignalRequest::adNetworkExtrasFor(std::string_view className) const {
  auto it = networkExtrasMap_.find(className);
  return it == networkExtrasMap_.end() ? nullptr : it->second;
}

void TVXSignalRequest::removeAdNetworkExtrasFor(std::string_view className) {
  // A name that was not registered leaves the map unchanged.
  auto it = networkExtrasMap_.find(className);
  if (it != networkExtrasMap_.end()) networkExtrasMap_.erase(it);
}

TVXBannerSignalRequest::TVXBannerSignalRequest(std::string signalType) : TVXSignalRequest(std::move(signalType)) {}

std::shared_ptr<TVXSignalRequest> TVXBannerSignalRequest::copy() const {
  auto other = std::make_shared<TVXBannerSignalRequest>(signalType());
  copyBaseFieldsInto(*other);
  other->enableManualImpressions = enableManualImpressions;
  other->adSizes = adSizes;
  other->adSize = adSize;
  other->videoOptions = copyOf(videoOptions);
  return other;
}

tvx::Dictionary TVXBannerSignalRequest::adOptionParameters() const {
  tvx::Dictionary parameters;
  merge(parameters, TVXEnableManualImpressionsRequestParameters(enableManualImpressions));
  merge(parameters, parametersOf(videoOptions));
  return parameters;
}

TVXNativeSignalRequest::TVXNativeSignalRequest(std::string signalType) : TVXSignalRequest(std::move(signalType)) {}

std::shared_ptr<TVXSignalRequest> TVXNativeSignalRequest::copy() const {
  auto other = std::make_shared<TVXNativeSignalRequest>(signalType());
  copyBaseFieldsInto(*other);
  other->disableImageLoading = disableImageLoading;
  other->shouldRequestMultipleImages = shouldRequestMultipleImages;
  other->customMuteThisAdRequested = customMuteThisAdRequested;
  other->enableManualImpressions = enableManualImpressions;
  other->tapsAllowed = tapsAllowed;
  other->enableSwipeGestureDirectionSignalCollection = enableSwipeGestureDirectionSignalCollection;
  other->numberOfAds = numberOfAds;
  other->mediaAspectRatio = mediaAspectRatio;
  other->preferredAdChoicesPosition = preferredAdChoicesPosition;
  other->videoOptions = copyOf(videoOptions);
  other->adSizes = adSizes;
  other->adLoaderAdTypes = adLoaderAdTypes;
  other->customNativeAdFormatIDs = customNativeAdFormatIDs;
  other->swipeGestureDirection = swipeGestureDirection;
  return other;
}

// Sets the flag together with its two values, because adOptionParameters ignores the direction and
// the taps setting while the flag is off.
void TVXNativeSignalRequest::enableSwipeGestureDirection(uint64_t direction, bool taps) {
  enableSwipeGestureDirectionSignalCollection = true;
  swipeGestureDirection = direction;
  tapsAllowed = taps;
}

tvx::Dictionary TVXNativeSignalRequest::adOptionParameters() const {
  tvx::Dictionary parameters;
  // Zero means that no number was chosen, and no entry is written.
  if (numberOfAds > 0) merge(parameters, TVXMultipleAdsRequestParameters(static_cast<int64_t>(numberOfAds)));
  merge(parameters, TVXNativeAdImageAdRequestParameters(disableImageLoading, shouldRequestMultipleImages));
  merge(parameters, TVXMediaAspectRatioRequestParameters(mediaAspectRatio));
  // Negative stands for no preference. Zero is a real position and is passed on, unlike the zero
  // of numberOfAds.
  if (preferredAdChoicesPosition >= 0) {
    merge(parameters, TVXPreferredAdChoicesPositionRequestParameters(static_cast<int64_t>(preferredAdChoicesPosition)));
  }
  merge(parameters, TVXNativeMuteThisAdRequestParameters(customMuteThisAdRequested));
  merge(parameters, TVXEnableManualImpressionsRequestParameters(enableManualImpressions));
  if (enableSwipeGestureDirectionSignalCollection) {
    merge(parameters, TVXNativeAdCustomClickGestureRequestParameters(swipeGestureDirection, tapsAllowed));
  }
  // Merged last, so the video options win if they share a key with an earlier setting.
  merge(parameters, parametersOf(videoOptions));
  return parameters;
}

// For classes with no fields of their own to copy. Each needs its own expansion so that
// make_shared builds that class and not the base. A field added to one of them would be missing
// from its copies until it gets a written-out copy() like the banner's.
#define TVX_PLAIN_SIGNAL_REQUEST_COPY(Name)                        \
  std::shared_ptr<TVXSignalRequest> Name::copy() const {           \
    auto other = std::make_shared<Name>(signalType());             \
    copyBaseFieldsInto(*other);                                    \
    return other;                                                  \
  }
TVX_PLAIN_SIGNAL_REQUEST_COPY(TVXInterstitialSignalRequest)
TVX_PLAIN_SIGNAL_REQUEST_COPY(TVXRewardedSignalRequest)
TVX_PLAIN_SIGNAL_REQUEST_COPY(TVXRewardedInterstitialSignalRequest)
TVX_PLAIN_SIGNAL_REQUEST_COPY(TVXAppOpenSignalRequest)
#undef TVX_PLAIN_SIGNAL_REQUEST_COPY
