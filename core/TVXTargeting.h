// The per-load form of an ad request: what the app asked for (copied out of its request, with
// the ad unit ID and what the format adds), the registry of the per-request signal sources,
// and itself the signal source "t", whose signal writes the request parameters taken from the
// request, the request configuration and the SDK's state.
// Made and filled on the caller's thread (the main thread for the formats) before the load's
// signals are collected; afterwards only read. The root view controller is set on the main
// thread. The signal runs on the default global queue and reads the shared settings, storage
// and request configuration of that moment.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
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
#include "platform/foundation/Value.h"
#include "signals/TVXSignalSource.h"
#include "signals/TVXSignals.h"

class TVXAdapterClass;
namespace tvx {
class ViewController;
class WindowScene;
}  // namespace tvx

// What a signal request hands to its targeting. Filled by the signal requests (query-info
// generation) when they land; the banner and native variants add their own fields.
struct TVXTargetingSignalRequestFields {
  std::optional<std::vector<std::string>> categoryExclusions;
  std::optional<std::string> contentURL;
  std::optional<std::vector<std::string>> neighboringContentURLStrings;
  std::optional<tvx::Dictionary> customTargeting;
  std::optional<std::vector<std::string>> keywords;
  TVXNetworkExtrasMap networkExtrasMap;
  std::optional<std::string> publisherProvidedID;
  std::optional<std::string> requestAgent;
  std::optional<std::string> adUnitID;
  std::optional<std::string> signalType;
  std::string adType;
  std::shared_ptr<tvx::WindowScene> scene;
  // Banner and native signal requests.
  std::optional<tvx::Dictionary> adOptionParameters;
  // Banner signal requests: the ad size (the zero size for none).
  std::optional<TVXAdSize> adSize;
  // Native signal requests: the ad loader's ad types (non-empty ones replace the ad types).
  std::optional<std::set<std::string>> adLoaderAdTypes;
};

class TVXTargeting : public TVXSignalSource {
 public:
  // From the app's request: every field copied, the scene held weakly.
  static std::shared_ptr<TVXTargeting> createWithRequest(const std::shared_ptr<TVXRequest>& request,
                                                         std::optional<std::string> adUnitID);
  // The ad loader's: also the root view controller (set on the main thread) and its ad types.
  static std::shared_ptr<TVXTargeting> createWithRequestForAdLoader(const std::shared_ptr<TVXRequest>& request,
                                                                    std::optional<std::string> adUnitID,
                                                                    const std::shared_ptr<tvx::ViewController>& rootViewController,
                                                                    std::set<std::string> nativeAdTypes);
  // The banner formats': also the root view controller and the ad size; an origin with a length
  // replaces the request's.
  static std::shared_ptr<TVXTargeting> createWithRequestForBanner(const std::shared_ptr<TVXRequest>& request,
                                                                  std::optional<std::string> adUnitID,
                                                                  const std::shared_ptr<tvx::ViewController>& rootViewController,
                                                                  TVXAdSize adSize,
                                                                  std::optional<std::string> requestOrigin);
  // From a signal request (query-info generation).
  static std::shared_ptr<TVXTargeting> createWithSignalRequest(const TVXTargetingSignalRequestFields& fields);
  // From an ad response string: the string is kept; the ad unit ID and ad types come from its
  // query info when the ad-string parser (TVXTargetingAdStringParser) reads one.
  static std::shared_ptr<TVXTargeting> createWithAdResponseString(std::string adString);

  // The registered sources with the targeting itself under "t".
  TVXSignalSourceMap signalSources() const;
  // Registers the source under the key, replacing an earlier one; a null source or an empty
  // key registers nothing and posts an error event.
  void setSignalSourceForKey(std::shared_ptr<tvx::Object> source, const std::string& key);

  // The extras that the adapter class names (through networkExtrasClass), or null with a
  // console line when the class names none.
  std::shared_ptr<TVXAdNetworkExtras> networkExtrasForAdapterClass(const std::shared_ptr<TVXAdapterClass>& adapterClass) const;
  std::shared_ptr<TVXAdNetworkExtras> networkExtrasForClass(std::string_view className) const;
  // Every registered extras object that is not a TVXExtras, in the map's order.
  std::vector<std::shared_ptr<TVXAdNetworkExtras>> allThirdPartyExtras() const;

  // Signal source: the default global queue and a block that answers the targeting's signal.
  bool respondsToSelector(std::string_view selector) const override;
  void getSignalUpdateQueueSignalCreationBlock(tvx::DispatchQueueRef& queue, TVXSignalCreationBlock& block) override;
  // Writes the request parameters.
  void addSignalEntriesToMutableDictionary(tvx::Dictionary& dictionary) const;

  const std::optional<std::vector<std::string>>& adTypes() const { return adTypes_; }
  const std::optional<std::string>& adString() const { return adString_; }
  const TVXAdLoaderOptionsArray& adOptions() const { return adOptions_; }
  const std::optional<std::vector<std::string>>& keywords() const { return keywords_; }
  const std::optional<std::string>& requestAgent() const { return requestAgent_; }
  const std::optional<std::string>& requestOrigin() const { return requestOrigin_; }
  const std::optional<std::string>& adUnitID() const { return adUnitID_; }
  const std::set<std::string>& nativeAdTypes() const { return nativeAdTypes_; }
  // The requested ad size; TVXAdSizeInvalid when none was given.
  TVXAdSize adSize() const { return adSize_; }
  std::shared_ptr<tvx::WindowScene> scene() const { return scene_.lock(); }
  const TVXNetworkExtrasMap& networkExtrasMap() const { return networkExtrasMap_; }
  bool isSCARv2API() const { return isSCARv2API_; }
  // The app's root view controller. Main thread.
  std::shared_ptr<tvx::ViewController> rootViewController() const;
  // The parsed ad string, set by the ad source. Before the signals are collected.
  std::shared_ptr<tvx::Object> adInfo() const { return adInfo_; }
  void setAdInfo(std::shared_ptr<tvx::Object> adInfo) { adInfo_ = std::move(adInfo); }
  // Milliseconds waited for the remote configuration: negative after a time-out, 0 for no wait.
  int64_t CLDWaitTime() const { return CLDWaitTime_.load(); }
  void setCLDWaitTime(int64_t milliseconds) { CLDWaitTime_.store(milliseconds); }

  std::string description() const override { return "<TVXTargeting>"; }

  TVXTargeting();  // the create functions only

 private:
  void copyFromRequest(const TVXRequest& request, std::optional<std::string> adUnitID);
  void updateRootViewController(const std::shared_ptr<tvx::ViewController>& viewController);

  std::optional<std::vector<std::string>> categoryExclusions_;
  std::optional<std::string> contentURLString_;
  std::optional<std::vector<std::string>> neighboringContentURLStrings_;
  std::optional<tvx::Dictionary> customTargeting_;
  TVXNetworkExtrasMap networkExtrasMap_;
  std::optional<std::string> publisherProvidedID_;
  TVXAdLoaderOptionsArray adOptions_;
  std::optional<tvx::Dictionary> adOptionParameters_;
  std::atomic<int64_t> CLDWaitTime_{0};
  bool isSCARv2API_ = false;
  std::optional<std::string> signalType_;
  TVXSignalSourceMap signalSources_;
  std::optional<std::vector<std::string>> adTypes_;
  std::shared_ptr<tvx::Object> adInfo_;
  std::optional<std::string> adString_;
  std::optional<std::vector<std::string>> keywords_;
  std::optional<std::string> requestAgent_;
  std::optional<std::string> requestOrigin_;
  std::weak_ptr<tvx::ViewController> rootViewController_;  // main thread
  std::set<std::string> nativeAdTypes_;
  std::optional<std::string> adUnitID_;
  std::weak_ptr<tvx::WindowScene> scene_;
  TVXAdSize adSize_ = TVXAdSizeInvalid;
};

// "banner" when the ad loader's types hold the publisher-console banner type, then "native"
// when they hold the native or the custom native type.
std::vector<std::string> TVXRequestAdTypesFromAdLoaderAdTypes(const std::set<std::string>& adLoaderAdTypes);

namespace tvx {

// What the targeting reads from services that land later. Any thread; install before loads.
struct TargetingServices {
  // The ad string's parsed form and the source query of its query info ({"slotname",
  // "ad_types"}), or nullopt when it does not parse (the ad-string resolution provides it).
  struct ParsedAdString {
    std::shared_ptr<Object> adInfo;
    std::optional<Dictionary> sourceQuery;
  };
  std::function<std::optional<ParsedAdString>(const std::string& adString)> parseAdString;
  // The request statistics of the ad unit ("ad_unit_quality_signals"); null writes nothing (the
  // request statistics signals provide it).
  std::function<Value(const std::string& adUnitID)> adUnitQualitySignals;
};
// Replaces the services (members left empty give nothing); the previous set is returned.
TargetingServices setTargetingServices(TargetingServices services);
// The services installed now.
TargetingServices targetingServices();

}  // namespace tvx
