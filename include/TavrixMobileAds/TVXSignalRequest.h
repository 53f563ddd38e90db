// Signal requests: what an app that sells its ad space through another bidding channel asks
// the SDK for (one class per ad format), and the signal it gets back. Plain value objects
// without locks: fill a request on one thread before handing it to generateSignal.
#pragma once

#include "TavrixMobileAds/TVXExport.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "TavrixMobileAds/TVXAdLoaderOptions.h"
#include "TavrixMobileAds/TVXAdNetworkExtras.h"
#include "TavrixMobileAds/TVXAdSize.h"
#include "TavrixMobileAds/TVXRequest.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

namespace tvx {
class WindowScene;
}  // namespace tvx

// Formats whose options add request parameters.
class TVX_EXPORT TVXAdOptionProviding {
 public:
  virtual ~TVXAdOptionProviding() = default;
  virtual tvx::Dictionary adOptionParameters() const = 0;
};

class TVX_EXPORT TVXSignalRequest : public tvx::Object {
 public:
  // The base class itself answers ad type "unknown", which generateSignal refuses.
  static std::shared_ptr<TVXSignalRequest> createInternalWithSignalType(std::string signalType);
  explicit TVXSignalRequest(std::string signalType);
  ~TVXSignalRequest() override;

  virtual std::string adType() const;
  const std::string& signalType() const { return signalType_; }
  // A new object of the receiver's class with copies of every field; the extras objects are
  // shared, the map is not.
  virtual std::shared_ptr<TVXSignalRequest> copy() const;

  // Keeps the extras under their class name (a later object of that class replaces it); null is
  // refused with a console line.
  void registerAdNetworkExtras(const std::shared_ptr<TVXAdNetworkExtras>& extras);
  std::shared_ptr<TVXAdNetworkExtras> adNetworkExtrasFor(std::string_view className) const;
  void removeAdNetworkExtrasFor(std::string_view className);
  const TVXNetworkExtrasMap& networkExtrasMap() const { return networkExtrasMap_; }

  std::shared_ptr<tvx::WindowScene> scene() const { return scene_.lock(); }
  void setScene(const std::shared_ptr<tvx::WindowScene>& scene) { scene_ = scene; }
  const std::optional<std::vector<std::string>>& keywords() const { return keywords_; }
  void setKeywords(std::optional<std::vector<std::string>> keywords) { keywords_ = std::move(keywords); }
  const std::optional<std::string>& contentURL() const { return contentURL_; }
  void setContentURL(std::optional<std::string> url) { contentURL_ = std::move(url); }
  const std::optional<std::vector<std::string>>& neighboringContentURLStrings() const { return neighboringContentURLStrings_; }
  void setNeighboringContentURLStrings(std::optional<std::vector<std::string>> urls) { neighboringContentURLStrings_ = std::move(urls); }
  const std::optional<std::string>& requestAgent() const { return requestAgent_; }
  void setRequestAgent(std::optional<std::string> agent) { requestAgent_ = std::move(agent); }
  const std::optional<std::string>& publisherProvidedID() const { return publisherProvidedID_; }
  void setPublisherProvidedID(std::optional<std::string> id) { publisherProvidedID_ = std::move(id); }
  const std::optional<std::vector<std::string>>& categoryExclusions() const { return categoryExclusions_; }
  void setCategoryExclusions(std::optional<std::vector<std::string>> categories) { categoryExclusions_ = std::move(categories); }
  const std::optional<tvx::Dictionary>& customTargeting() const { return customTargeting_; }
  void setCustomTargeting(std::optional<tvx::Dictionary> targeting) { customTargeting_ = std::move(targeting); }
  const std::optional<std::string>& adUnitID() const { return adUnitID_; }
  void setAdUnitID(std::optional<std::string> adUnitID) { adUnitID_ = std::move(adUnitID); }

  std::string description() const override { return "<TVXSignalRequest " + adType() + ">"; }

 protected:
  // Copies the base fields into a new object of a subclass.
  void copyBaseFieldsInto(TVXSignalRequest& other) const;

 private:
  TVXNetworkExtrasMap networkExtrasMap_;
  std::weak_ptr<tvx::WindowScene> scene_;
  std::optional<std::vector<std::string>> keywords_;
  std::optional<std::string> contentURL_;
  std::optional<std::vector<std::string>> neighboringContentURLStrings_;
  std::optional<std::string> requestAgent_;
  std::optional<std::string> publisherProvidedID_;
  std::optional<std::vector<std::string>> categoryExclusions_;
  std::optional<tvx::Dictionary> customTargeting_;
  std::optional<std::string> adUnitID_;
  std::string signalType_;
};

class TVX_EXPORT TVXBannerSignalRequest : public TVXSignalRequest, public TVXAdOptionProviding {
 public:
  explicit TVXBannerSignalRequest(std::string signalType);
  std::string adType() const override { return "banner"; }
  std::shared_ptr<TVXSignalRequest> copy() const override;
  // {"d_imp_hdr": "1"} with manual impressions on, then the video options' parameters.
  tvx::Dictionary adOptionParameters() const override;

  bool enableManualImpressions = false;
  std::vector<TVXAdSize> adSizes;
  // Copied with the request; null adds no parameters.
  std::shared_ptr<TVXVideoOptions> videoOptions;
  // Width and height -1 and no flags: no size chosen.
  TVXAdSize adSize{{-1, -1}, 0};
};

class TVX_EXPORT TVXNativeSignalRequest : public TVXSignalRequest, public TVXAdOptionProviding {
 public:
  explicit TVXNativeSignalRequest(std::string signalType);
  std::string adType() const override { return "native"; }
  std::shared_ptr<TVXSignalRequest> copy() const override;
  tvx::Dictionary adOptionParameters() const override;
  // Switches the swipe-direction collection on with the direction and whether taps count too.
  void enableSwipeGestureDirection(uint64_t direction, bool tapsAllowed);

  bool disableImageLoading = false;
  bool shouldRequestMultipleImages = false;
  bool customMuteThisAdRequested = false;
  bool enableManualImpressions = false;
  bool tapsAllowed = false;
  bool enableSwipeGestureDirectionSignalCollection = false;
  long numberOfAds = 0;
  // 0 unknown, 1 any, 2 landscape, 3 portrait, 4 square.
  long mediaAspectRatio = 0;
  // -1: none chosen.
  long preferredAdChoicesPosition = -1;
  // Copied with the request; null adds no parameters.
  std::shared_ptr<TVXVideoOptions> videoOptions;
  std::vector<TVXAdSize> adSizes;
  std::set<std::string> adLoaderAdTypes;
  std::vector<std::string> customNativeAdFormatIDs;
  uint64_t swipeGestureDirection = 0;
};

#define TVX_PLAIN_SIGNAL_REQUEST(Name, type)                                         \
  class TVX_EXPORT Name : public TVXSignalRequest {                                 \
   public:                                                                          \
    explicit Name(std::string signalType) : TVXSignalRequest(std::move(signalType)) {} \
    std::string adType() const override { return type; }                            \
    std::shared_ptr<TVXSignalRequest> copy() const override;                        \
  };
TVX_PLAIN_SIGNAL_REQUEST(TVXInterstitialSignalRequest, "interstitial")
TVX_PLAIN_SIGNAL_REQUEST(TVXRewardedSignalRequest, "rewarded")
TVX_PLAIN_SIGNAL_REQUEST(TVXRewardedInterstitialSignalRequest, "rewarded_interstitial")
TVX_PLAIN_SIGNAL_REQUEST(TVXAppOpenSignalRequest, "app_open_ad")
#undef TVX_PLAIN_SIGNAL_REQUEST

// What generateSignal hands to the app: the signal string and the request ID under which the
// SDK keeps its query info. Immutable.
class TVX_EXPORT TVXSignal : public tvx::Object {
 public:
  TVXSignal(std::string signalString, std::string requestIdentifier)
      : signalString_(std::move(signalString)), requestIdentifier_(std::move(requestIdentifier)) {}
  const std::string& signalString() const { return signalString_; }
  const std::string& requestIdentifier() const { return requestIdentifier_; }
  std::string description() const override { return "<TVXSignal " + requestIdentifier_ + ">"; }

 private:
  std::string signalString_;
  std::string requestIdentifier_;
};
