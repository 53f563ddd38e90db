/*
 * Gathers adapter versions and the names of adapters that threw, and offers both as signal
 * entries. Versions are read once, on the main thread, and cached; the names sit in a set that
 * only the serial lock queue touches. A signal forms in two stages: its block captures the
 * versions on the main queue, and the deferred part reads the names when the entries are written.
 */
#include "mediation/TVXAdapterVersionSignalSource.h"

#include <mutex>

#include "foundation/TVXCollections.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXSettingsSeam.h"
#include "mediation/TVXMediationAdapter.h"
#include "platform/foundation/ResetHooks.h"
#include "platform/foundation/ThreadChecks.h"
#include "signals/TVXSignalsServices.h"

tvx::Dictionary TVXVersionDataFromAdapterClassName(std::string_view className) {
  tvx::Dictionary data;
  TVXAdapterClassRef cls = TVXAdapterClassForName(className);
  if (!cls) return data;
  if (auto adapter = std::dynamic_pointer_cast<TVXMediationAdapterClass>(cls)) {
    // Prefers adapterVersion and falls back to version. A class that answers neither drops through
    // to the legacy check, and one that fits nothing leaves the dictionary empty.
    bool answersAdapterVersion = adapter->respondsToSelector("adapterVersion");
    if (answersAdapterVersion || adapter->respondsToSelector("version")) {
      TVXVersionNumber version = answersAdapterVersion ? adapter->adapterVersion() : adapter->version();
      data["adapter_version"] = TVXGetStringFromVersionNumber(version);
      if (adapter->respondsToSelector("adSDKVersion")) {
        data["sdk_version"] = TVXGetStringFromVersionNumber(adapter->adSDKVersion());
      }
      return data;
    }
  }
  if (auto legacy = std::dynamic_pointer_cast<TVXMAdNetworkAdapterClass>(cls)) {
    if (legacy->respondsToSelector("adapterVersion")) data["adapter_version"] = legacy->legacyAdapterVersion();
  }
  return data;
}

namespace {

std::mutex gSharedMutex;
std::shared_ptr<TVXAdapterVersionSignalSource> gShared;

// After a reset the next sharedInstance() builds a new source, with an empty exception record and
// versions not yet read.
const bool kResetRegistered = tvx::registerResetHook("mediation.adapter-version-signals", [] {
  std::lock_guard<std::mutex> lock(gSharedMutex);
  gShared.reset();
});

// The signals register the shared source under "adapters".
const bool kSourceInstalled = [] {
  // Hands over a maker rather than an instance, so the shared source is looked up when it is asked
  // for and a reset is respected.
  tvx::setAdapterVersionSignalSourceMaker([]() -> TVXSignalSourceRef { return TVXAdapterVersionSignalSource::sharedInstance(); });
  return true;
}();

}  // namespace

std::shared_ptr<TVXAdapterVersionSignalSource> TVXAdapterVersionSignalSource::sharedInstance() {
  (void)kResetRegistered;
  std::lock_guard<std::mutex> lock(gSharedMutex);
  if (!gShared) gShared = std::make_shared<TVXAdapterVersionSignalSource>();
  return gShared;
}

TVXAdapterVersionSignalSource::TVXAdapterVersionSignalSource()
    : lockQueue_(TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.adapter-version-signals",
                                                TVXDispatchQueueAttributes::Serial, tvx::QoS::Utility)) {}

// Returns before the name is stored. A read made afterwards still sees it, because it queues
// behind this write on the same serial queue. Repeated names collapse in the set.
void TVXAdapterVersionSignalSource::registerAdapterClassNameRaisingException(const std::string& className) {
  auto weakSelf = tvx::weakFrom(this);
  lockQueue_->async([weakSelf, className] {
    if (auto self = weakSelf.lock()) self->adaptersRaisingExceptions_.insert(className);
  });
}

// Blocks until earlier writes are done, so calling it from a block on lockQueue_ would deadlock.
bool TVXAdapterVersionSignalSource::doesAdapterClassRaiseExceptions(const std::string& className) const {
  return lockQueue_->sync([&] { return adaptersRaisingExceptions_.count(className) > 0; });
}

void TVXAdapterVersionSignalSource::updateAdapterVersions() {
  TVX_CHECK_MAIN_THREAD();
  if (adapterVersionsUpdated_) return;
  adapterVersionsUpdated_ = true;
  for (const tvx::Value& name : tvx::setting(tvx::settings::AdapterClassNames)) {
    // Entries that are not strings are skipped, and a repeated name keeps one key. A name without
    // a registered class still gets a key, with an empty dictionary.
    if (name.isString()) adapterNameToAdapterData_[name.stringValue()] = TVXVersionDataFromAdapterClassName(name.stringValue());
  }
  adapterData_ = tvx::Value(adapterNameToAdapterData_);
}

// Writes the same two keys as the deferred signal below, so a change to one has to be made in
// both.
void TVXAdapterVersionSignalSource::addSignalEntriesToMutableDictionary(tvx::Dictionary& dictionary) {
  TVX_CHECK_MAIN_THREAD();
  updateAdapterVersions();
  TVXMutableDictionarySetObjectForKey(dictionary, "installed_adapter_data", adapterData_);
  TVXMutableDictionarySetObjectForKey(dictionary, "adapters_raising_exceptions", tvx::Value(adaptersRaisingExceptions()));
}

tvx::Array TVXAdapterVersionSignalSource::adaptersRaisingExceptions() const {
  return lockQueue_->sync([&] {
    tvx::Array names;
    // The set is ordered, so the names come out sorted, whatever order the adapters threw in.
    for (const std::string& name : adaptersRaisingExceptions_) names.emplace_back(name);
    return names;
  });
}

bool TVXAdapterVersionSignalSource::respondsToSelector(std::string_view selector) const {
  return selector == kTVXSignalUpdateQueueSelector;
}

void TVXAdapterVersionSignalSource::getSignalUpdateQueueSignalCreationBlock(tvx::DispatchQueueRef& queue,
                                                                            TVXSignalCreationBlock& block) {
  // updateAdapterVersions() insists on the main thread, so the block must be run on this queue.
  queue = tvx::DispatchQueue::main();
  auto weakSelf = tvx::weakFrom(this);
  block = [weakSelf]() -> TVXSignalRef {
    auto self = weakSelf.lock();
    if (!self) return nullptr;
    // The versions are taken here, on the main thread; the record of the classes that raised
    // is read where the entries are written.
    self->updateAdapterVersions();
    // Keeps the source alive until the entries are written, and holds its own copy of the versions
    // so that the deferred part does not touch a main-thread member. An adapter that throws in
    // between is still reported.
    return TVXMakeDeferredSignal([self, versions = self->adapterData_] {
      tvx::Dictionary entries;
      TVXMutableDictionarySetObjectForKey(entries, "installed_adapter_data", versions);
      TVXMutableDictionarySetObjectForKey(entries, "adapters_raising_exceptions", tvx::Value(self->adaptersRaisingExceptions()));
      return entries;
    });
  };
}
