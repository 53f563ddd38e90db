/*
 * Builds adapter statuses and the snapshots that map class names to them. A snapshot is not
 * changed in place: adding an entry copies the map into a new one, so holders of the old snapshot
 * keep what they saw.
 */
#include "mediation/TVXInitializationStatus.h"

#include "foundation/TVXFormat.h"
#include "mediation/TVXAdapterVersionSignalSource.h"

TVXAdapterStatus::TVXAdapterStatus(TVXAdapterInitializationState state, double latency,
                                   std::optional<std::string> description, std::string adapterName)
    : state_(state), latency_(latency), description_(std::move(description)), adapterName_(std::move(adapterName)) {
  // Reads the member, since the parameter was moved from above. A version that is missing or not a
  // string stays unset.
  tvx::Dictionary versions = TVXVersionDataFromAdapterClassName(adapterName_);
  if (auto it = versions.find("adapter_version"); it != versions.end() && it->second.isString()) {
    adapterVersion_ = it->second.stringValue();
  }
  if (auto it = versions.find("sdk_version"); it != versions.end() && it->second.isString()) {
    SDKVersion_ = it->second.stringValue();
  }
}

std::string TVXAdapterStatus::description() const {
  return tvx::formatString("<TVXAdapterStatus %@ state=%ld latency=%.3f description=%@>", adapterName_,
                           static_cast<long>(state_), latency_, description_.value_or("(none)"));
}

TVXAdapterStatusRef TVXInitializationStatus::adapterStatusForClassName(std::string_view className) const {
  auto it = statuses_.find(className);
  return it == statuses_.end() ? nullptr : it->second;
}

std::shared_ptr<const TVXInitializationStatus> TVXInitializationStatus::statusWithEntry(
    TVXAdapterStatusRef status, const std::string& className) const {
  // Copies the map but shares the status objects, which are const, so the copy costs one pointer
  // and key per adapter.
  StatusMap statuses = statuses_;
  statuses[className] = std::move(status);
  return std::make_shared<const TVXInitializationStatus>(std::move(statuses));
}
