// Adapter versions by class name, and the "adp" signal source: the versions of the known
// adapters that are registered and the adapter classes that raised an exception during set-up
// or signal collection (a record kept for the whole process, which set-up and signal collection
// consult to keep such adapters out). One process-wide instance.
// TVXVersionDataFromAdapterClassName: any thread. The exception record: any thread (writes
// queue on the "adapter-version-signals" lock queue, reads wait for it). The version map and
// the signal entries: main thread only.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Value.h"
#include "signals/TVXSignalSource.h"

// {"adapter_version", "sdk_version"} of the registered adapter class of that name, each
// "major.minor.patch"; a legacy adapter gives its own version string under "adapter_version"
// only; an unknown class gives an empty dictionary.
tvx::Dictionary TVXVersionDataFromAdapterClassName(std::string_view className);

class TVXAdapterVersionSignalSource : public TVXSignalSource {
 public:
  static std::shared_ptr<TVXAdapterVersionSignalSource> sharedInstance();

  void registerAdapterClassNameRaisingException(const std::string& className);
  bool doesAdapterClassRaiseExceptions(const std::string& className) const;

  // The first call reads the setting adapter_class_names and stores the version data of each
  // name; later calls (and later changes of the setting) change nothing. Main thread only.
  void updateAdapterVersions();

  // Signal source of "adp": the main queue, and a block whose signal holds
  // "installed_adapter_data" (class name to version data, taken in the block) and
  // "adapters_raising_exceptions" (array of class names, read when the entries are written).
  bool respondsToSelector(std::string_view selector) const override;
  void getSignalUpdateQueueSignalCreationBlock(tvx::DispatchQueueRef& queue, TVXSignalCreationBlock& block) override;
  // The entries of the signal. Main thread only.
  void addSignalEntriesToMutableDictionary(tvx::Dictionary& dictionary);

  TVXAdapterVersionSignalSource();
  std::string description() const override { return "<TVXAdapterVersionSignalSource>"; }

 private:
  // Any thread: the names of the exception record.
  tvx::Array adaptersRaisingExceptions() const;

  // Main thread.
  tvx::Dictionary adapterNameToAdapterData_;
  tvx::Value adapterData_;  // of adapterNameToAdapterData_, shared by the signals
  bool adapterVersionsUpdated_ = false;
  // On lockQueue_.
  tvx::DispatchQueueRef lockQueue_;
  std::set<std::string> adaptersRaisingExceptions_;
};
