// The snapshot of how far the mediation adapters got in their set-up: an immutable map from
// adapter class name to that adapter's status (state, set-up latency, description, versions).
// Immutable values; any thread.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Object.h"

enum TVXAdapterInitializationState : long {
  TVXAdapterInitializationStateNotReady = 0,
  TVXAdapterInitializationStateReady = 1,
};

class TVXAdapterStatus : public tvx::Object {
 public:
  // Looks the adapter and SDK versions up by the class name.
  TVXAdapterStatus(TVXAdapterInitializationState state, double latency, std::optional<std::string> description,
                   std::string adapterName);

  TVXAdapterInitializationState state() const { return state_; }
  double latency() const { return latency_; }  // seconds
  // The status's description text (Object::description() is the log form).
  const std::optional<std::string>& statusDescription() const { return description_; }
  const std::string& adapterName() const { return adapterName_; }
  const std::optional<std::string>& adapterVersion() const { return adapterVersion_; }
  const std::optional<std::string>& SDKVersion() const { return SDKVersion_; }
  std::string description() const override;

 private:
  TVXAdapterInitializationState state_;
  double latency_;
  std::optional<std::string> description_;
  std::string adapterName_;
  std::optional<std::string> adapterVersion_;
  std::optional<std::string> SDKVersion_;
};
using TVXAdapterStatusRef = std::shared_ptr<const TVXAdapterStatus>;

class TVXInitializationStatus : public tvx::Object {
 public:
  using StatusMap = std::map<std::string, TVXAdapterStatusRef, std::less<>>;
  explicit TVXInitializationStatus(StatusMap statuses = {}) : statuses_(std::move(statuses)) {}

  const StatusMap& adapterStatusesByClassName() const { return statuses_; }
  // The entry of that class, or null.
  TVXAdapterStatusRef adapterStatusForClassName(std::string_view className) const;
  // A new snapshot with the entry added or replaced.
  std::shared_ptr<const TVXInitializationStatus> statusWithEntry(TVXAdapterStatusRef status,
                                                                 const std::string& className) const;

 private:
  StatusMap statuses_;
};
using TVXInitializationStatusRef = std::shared_ptr<const TVXInitializationStatus>;
