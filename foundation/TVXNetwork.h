// What the SDK knows of the device's network: reachability and link type, the cellular radio
// access technology (overall and per service) and the user agent of SDK requests; it serves
// them as request signals. One process-wide instance.
// Any thread. State lives on the "network" lock queue: writers queue, readers wait. Reachability
// callbacks arrive on the "network-enable" queue, radio notifications on the main queue.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/TVXObserverCollection.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Value.h"
#include "platform/network/Reachability.h"
#include "platform/network/TelephonyNetworkInfo.h"

// Network types: 0 unknown, 1 not reachable, 2 reachable without cellular, 3 over cellular.
enum TVXNetworkType : unsigned long {
  TVXNetworkTypeUnknown = 0,
  TVXNetworkTypeNotReachable = 1,
  TVXNetworkTypeReachableWithoutCellular = 2,
  TVXNetworkTypeReachableOverCellular = 3,
};

class TVXNetwork : public tvx::Object {
 public:
  // Made at the first call, which then starts reachability and radio tracking on a global queue.
  static std::shared_ptr<TVXNetwork> sharedInstance();

  TVXNetwork();
  ~TVXNetwork() override;

  // Starts reachability and radio-technology tracking (once, from sharedInstance()).
  void enableRadioAccessTechnologyChecking();
  void setNetworkTypeFromFlags(uint32_t flags);
  void setNetworkType(unsigned long type);
  void updateRadioAccessTechnology();
  void updateServiceRadioAccessTechnology();
  void setRadioAccessTechnology(std::optional<std::string> technology);
  void setServiceRadioAccessTechnology(std::optional<tvx::Dictionary> technologies);

  // The setting session_user_agent when not empty, else the first user agent learned.
  std::string userAgentString() const;
  // Ignored when empty or once a user agent was learned.
  void setUserAgentString(const std::string& userAgent);

  // Signal source: the queue to build on; the signal is the network object itself.
  tvx::DispatchQueueRef signalUpdateQueue() const { return tvx::DispatchQueue::global(tvx::QoS::Default); }
  // "net", "net_last", "ios_radio", "ios_radio_last", "service_radio", "service_radio_last",
  // each left out while unknown.
  void addSignalEntriesToMutableDictionary(tvx::Dictionary& dictionary) const;

  std::string description() const override { return "<TVXNetwork>"; }

 private:
  // On lockQueue_.
  unsigned long networkType_ = TVXNetworkTypeUnknown;
  unsigned long lastKnownNetworkType_ = TVXNetworkTypeUnknown;
  tvx::DispatchQueueRef lockQueue_;
  tvx::DispatchQueueRef enableCheckingQueue_;
  std::shared_ptr<tvx::Reachability> networkReachability_;
  std::shared_ptr<tvx::TelephonyNetworkInfo> telephonyNetworkInfo_;
  std::optional<std::string> radioAccessTechnology_;
  std::optional<std::string> lastKnownRadioAccessTechnology_;
  std::optional<tvx::Dictionary> serviceRadioAccessTechnology_;
  std::optional<tvx::Dictionary> lastKnownServiceRadioAccessTechnology_;
  std::string userAgentString_;
  std::shared_ptr<TVXObserverCollection> observers_;
};
