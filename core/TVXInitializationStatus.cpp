/*
 * Holds the initialization state of mediation adapters and the map that collects those states by
 * class name. A status looks up its adapter's versions while it is being constructed.
 * createWithClassNames gives a first map of not-ready entries, and statusWithEntryForKey returns a
 * new map object with one entry replaced, which shares the others with its source.
 */
#include "TavrixMobileAds/TVXInitializationStatus.h"

#include <functional>
#include <utility>

#include "core/TVXAdapterInitializerSeam.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXFormat.h"
#include "foundation/TVXStartupSeams.h"

namespace {

// Gives no version, rather than an empty string, when the entry is missing or isn't a string.
std::optional<std::string> versionEntry(const tvx::Dictionary& data, std::string_view key) {
  tvx::Value value = TVXObjectForKeyIfIsKindOfClass(data, key, TVXClass::String);
  if (value.isNull()) return std::nullopt;
  return value.stringValue();
}

}  // namespace

TVXAdapterStatus::TVXAdapterStatus(int64_t state, double latency, std::optional<std::string> statusDescription,
                                   std::string adapterName)
    : adapterName_(std::move(adapterName)), statusDescription_(std::move(statusDescription)), state_(state), latency_(latency) {
  // Reads the member because the parameter has been moved from by now.
  tvx::Dictionary versions = tvx::adapterVersionData(adapterName_);
  adapterVersion_ = versionEntry(versions, "adapter_version");
  SDKVersion_ = versionEntry(versions, "sdk_version");
}

// Runs the constructor again, so the versions are looked up afresh instead of being taken from
// this object.
std::shared_ptr<TVXAdapterStatus> TVXAdapterStatus::copy() const {
  return std::make_shared<TVXAdapterStatus>(state_, latency_, statusDescription_, adapterName_);
}

std::string TVXAdapterStatus::description() const {
  const char* word = state_ == TVXAdapterInitializationStateNotReady ? "Not Ready"
                     : state_ == TVXAdapterInitializationStateReady  ? "Ready"
                                                                     : "";
  // The separator belongs to the note: state 1 with "Timeout" ends in "state = Ready;Timeout>",
  // and without a note in "state = Ready>".
  std::string note = statusDescription_ ? ";" + *statusDescription_ : std::string();
  return tvx::formatString("<%@: %p; state = %@%@>", std::string("TVXAdapterStatus"), static_cast<const void*>(this),
                           std::string(word), note);
}

bool TVXAdapterStatus::isEqual(const TVXAdapterStatus& other) const {
  return state_ == other.state_ && statusDescription_ == other.statusDescription_;
}

// Built from the two fields isEqual compares; adding the name or latency would give equal objects
// different hashes.
size_t TVXAdapterStatus::hash() const {
  size_t descriptionHash = statusDescription_ ? std::hash<std::string>()(*statusDescription_) : 0;
  return descriptionHash ^ static_cast<size_t>(state_);
}

TVXInitializationStatus::TVXInitializationStatus(Statuses statuses) : statuses_(std::move(statuses)) {}

std::shared_ptr<TVXInitializationStatus> TVXInitializationStatus::createWithClassNames(
    const std::vector<std::string>& classNames) {
  Statuses statuses;
  for (const std::string& name : classNames) {
    // Tested first so that a repeated name doesn't build a status, with its version lookup, only
    // to throw it away.
    if (!statuses.count(name))
      statuses.emplace(name, std::make_shared<TVXAdapterStatus>(TVXAdapterInitializationStateNotReady, 0, std::nullopt, name));
  }
  return std::make_shared<TVXInitializationStatus>(std::move(statuses));
}

std::shared_ptr<TVXInitializationStatus> TVXInitializationStatus::statusWithEntryForKey(const TVXAdapterStatusRef& entry,
                                                                                       const std::string& className) const {
  Statuses statuses = statuses_;
  // A null entry or empty name leaves the copy equal to the receiver.
  if (entry && !className.empty()) statuses[className] = entry;
  return std::make_shared<TVXInitializationStatus>(std::move(statuses));
}

std::shared_ptr<TVXInitializationStatus> TVXInitializationStatus::copy() const {
  return std::make_shared<TVXInitializationStatus>(statuses_);
}

bool TVXInitializationStatus::isEqual(const TVXInitializationStatus& other) const {
  if (statuses_.size() != other.statuses_.size()) return false;
  // One end check serves both iterators because the sizes match. Entries are dereferenced
  // unchecked, so the map must hold no null status.
  for (auto a = statuses_.begin(), b = other.statuses_.begin(); a != statuses_.end(); ++a, ++b) {
    if (a->first != b->first || !a->second->isEqual(*b->second)) return false;
  }
  return true;
}

size_t TVXInitializationStatus::hash() const {
  size_t h = statuses_.size();
  for (const auto& [name, status] : statuses_) h ^= std::hash<std::string>()(name) ^ (status->hash() << 1);
  return h;
}

TVXAdapterStatusRef TVXInitializationStatus::adapterStatusForClassName(const std::string& className) const {
  auto found = statuses_.find(className);
  return found == statuses_.end() ? nullptr : found->second;
}
