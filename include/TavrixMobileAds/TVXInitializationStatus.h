// The start-up status handed to the app: per mediation adapter class, whether its set-up has
// finished, how long it took and the versions it reports. Immutable values: any thread.
#pragma once

#include "TavrixMobileAds/TVXExport.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"

enum TVXAdapterInitializationState : int64_t {
  TVXAdapterInitializationStateNotReady = 0,
  TVXAdapterInitializationStateReady = 1,
};

class TVX_EXPORT TVXAdapterStatus : public tvx::Object {
 public:
  // Looks the adapter's versions up by its class name (none when the class is not registered).
  TVXAdapterStatus(int64_t state, double latency, std::optional<std::string> statusDescription, std::string adapterName);

  // A new status with the same state, latency, description and name (versions looked up again).
  std::shared_ptr<TVXAdapterStatus> copy() const;

  int64_t state() const { return state_; }
  // Seconds the set-up took.
  double latency() const { return latency_; }
  const std::optional<std::string>& statusDescription() const { return statusDescription_; }
  const std::optional<std::string>& adapterVersion() const { return adapterVersion_; }
  const std::optional<std::string>& SDKVersion() const { return SDKVersion_; }
  // Internal: the adapter's class name.
  const std::string& adapterName() const { return adapterName_; }

  // "<TVXAdapterStatus: 0x…; state = Ready;Timeout>"
  std::string description() const override;
  // Same state and description; name, latency and versions are not compared.
  bool isEqual(const TVXAdapterStatus& other) const;
  size_t hash() const;

 private:
  std::string adapterName_;
  std::optional<std::string> statusDescription_;
  int64_t state_;
  double latency_;
  std::optional<std::string> adapterVersion_;
  std::optional<std::string> SDKVersion_;
};

using TVXAdapterStatusRef = std::shared_ptr<const TVXAdapterStatus>;

class TVX_EXPORT TVXInitializationStatus : public tvx::Object {
 public:
  using Statuses = std::map<std::string, TVXAdapterStatusRef>;

  explicit TVXInitializationStatus(Statuses statuses);
  // One not-ready entry (latency 0, no description) per distinct name.
  static std::shared_ptr<TVXInitializationStatus> createWithClassNames(const std::vector<std::string>& classNames);

  // A new status with the entry set under the class name (a null entry or an empty name
  // changes nothing); the receiver is unchanged.
  std::shared_ptr<TVXInitializationStatus> statusWithEntryForKey(const TVXAdapterStatusRef& entry,
                                                                 const std::string& className) const;
  std::shared_ptr<TVXInitializationStatus> copy() const;

  const Statuses& adapterStatusesByClassName() const { return statuses_; }
  // The entry of that class, or null.
  TVXAdapterStatusRef adapterStatusForClassName(const std::string& className) const;

  // Same class names with equal statuses.
  bool isEqual(const TVXInitializationStatus& other) const;
  size_t hash() const;

 private:
  const Statuses statuses_;
};

using TVXInitializationStatusRef = std::shared_ptr<const TVXInitializationStatus>;
