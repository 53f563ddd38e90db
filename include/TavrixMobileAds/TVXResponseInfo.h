// What an ad response was and which ad networks were tried for it: one TVXResponseInfo per
// completed load (handed out with the ad, or inside each load error under "tvx_response_info"),
// holding one TVXAdNetworkResponseInfo per ad network that was tried. Any thread: the values a
// late render may still change (a network's class name, error and latency; the refresh
// interval) are read and written under a lock.
#pragma once

#include "TavrixMobileAds/TVXExport.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

// One ad network tried for a response.
class TVX_EXPORT TVXAdNetworkResponseInfo : public tvx::Object {
 public:
  // Class name, error and latency start empty (none, none, 0).
  TVXAdNetworkResponseInfo(std::optional<std::string> adSourceName, std::optional<std::string> adSourceID,
                           std::optional<std::string> adSourceInstanceName, std::optional<std::string> adSourceInstanceID,
                           std::optional<tvx::Dictionary> adUnitMapping);

  // The class of the ad network adapter that served the ad configuration.
  std::optional<std::string> adNetworkClassName() const;
  const std::optional<std::string>& adSourceName() const;
  const std::optional<std::string>& adSourceID() const;
  const std::optional<std::string>& adSourceInstanceName() const;
  const std::optional<std::string>& adSourceInstanceID() const;
  // The network's own parameters for this ad unit.
  const std::optional<tvx::Dictionary>& adUnitMapping() const;
  // The public error of this network's render; none when it loaded.
  tvx::ErrorRef error() const;
  // Seconds the render took.
  double latency() const;
  // "Network", "Ad Source Name", "Ad Source ID", "Ad Source Instance Name", "Ad Source Instance
  // ID", "AdUnitMapping", "Error" (the error's description), each when set, and "Latency".
  tvx::Dictionary dictionaryRepresentation() const;
  std::string description() const override;

  // Internal: filled in by the SDK as the network's render ends.
  void setAdNetworkClassName(std::optional<std::string> className);
  void setError(tvx::ErrorRef error);
  void setLatency(double latency);

 private:
  const std::optional<std::string> adSourceName_;
  const std::optional<std::string> adSourceID_;
  const std::optional<std::string> adSourceInstanceName_;
  const std::optional<std::string> adSourceInstanceID_;
  const std::optional<tvx::Dictionary> adUnitMapping_;
  mutable std::mutex mutex_;  // guards the three fields below
  std::optional<std::string> adNetworkClassName_;
  tvx::ErrorRef error_;
  double latency_ = 0;
};
using TVXAdNetworkResponseInfoRef = std::shared_ptr<TVXAdNetworkResponseInfo>;

class TVX_EXPORT TVXResponseInfo : public tvx::Object {
 public:
  // No response ID, the empty server request ID, nothing else.
  TVXResponseInfo();
  // Keeps the loaded network info itself (it is one of the tried networks); no network infos
  // give an empty array, no extras an empty dictionary.
  TVXResponseInfo(std::optional<std::string> responseIdentifier, std::optional<std::string> serverRequestID,
                  std::optional<double> refreshInterval, std::optional<double> refreshLoadDelayInterval,
                  std::vector<TVXAdNetworkResponseInfoRef> adNetworkInfoArray,
                  TVXAdNetworkResponseInfoRef loadedAdNetworkResponseInfo, std::optional<tvx::Dictionary> extrasDictionary,
                  std::optional<tvx::Dictionary> biddingData);

  // A new response info with the same values (the network infos are shared, not copied).
  std::shared_ptr<TVXResponseInfo> copy() const;
  // The same values with another network-info array.
  std::shared_ptr<TVXResponseInfo> copyWithUpdatedAdNetworkInfoArray(std::vector<TVXAdNetworkResponseInfoRef> array) const;

  // The response's ID.
  const std::optional<std::string>& responseIdentifier() const { return responseIdentifier_; }
  // Extra values the ad server gives the app (empty when none).
  const tvx::Dictionary& extrasDictionary() const { return extrasDictionary_; }
  // The ad network whose ad was loaded; none when nothing loaded.
  const TVXAdNetworkResponseInfoRef& loadedAdNetworkResponseInfo() const { return loadedAdNetworkResponseInfo_; }
  // Every ad network tried, in order.
  const std::vector<TVXAdNetworkResponseInfoRef>& adNetworkInfoArray() const { return adNetworkInfoArray_; }
  // Seconds between automatic refreshes of a banner, when the response gives them.
  std::optional<double> refreshInterval() const;
  void setRefreshInterval(std::optional<double> interval);
  std::optional<double> refreshLoadDelayInterval() const { return refreshLoadDelayInterval_; }
  const std::optional<tvx::Dictionary>& biddingData() const { return biddingData_; }
  // The ID of the request that the response answered.
  const std::optional<std::string>& serverRequestID() const { return serverRequestID_; }

  // "Response ID", "Loaded Adapter Response", "Extras Dictionary" and "Mediation line items",
  // each when set.
  tvx::Dictionary dictionaryRepresentation() const;
  std::string description() const override;

 private:
  const std::optional<std::string> responseIdentifier_;
  const tvx::Dictionary extrasDictionary_;
  const TVXAdNetworkResponseInfoRef loadedAdNetworkResponseInfo_;
  const std::vector<TVXAdNetworkResponseInfoRef> adNetworkInfoArray_;
  mutable std::mutex mutex_;  // guards refreshInterval_
  std::optional<double> refreshInterval_;
  const std::optional<double> refreshLoadDelayInterval_;
  const std::optional<tvx::Dictionary> biddingData_;
  const std::optional<std::string> serverRequestID_;
};
using TVXResponseInfoRef = std::shared_ptr<TVXResponseInfo>;
