// Serves a page's local-storage actions: "writeToLocalStorage" stores the pairs of a JSON
// dictionary, "clearLocalStorageKeys" removes the string keys of a JSON array. The pairs live
// in a user-defaults suite of the framework's own (creativeStorage()), never in the app's
// standard defaults, so a page can neither overwrite nor remove the app's keys or the consent
// strings. Created with the SDK core context (and the interstitial renderer); the actions run
// on the main queue.
#pragma once

#include <memory>
#include <string>

#include "foundation/TVXObserverCollection.h"
#include "platform/foundation/UserDefaults.h"
#include "settings/TVXSQLStorage.h"  // TVXLocalStorageSuiteName

class TVXLocalStorageMonitor : public tvx::Object {
 public:
  // Observes the actions sent from `messageSource` for as long as the monitor lives.
  static std::shared_ptr<TVXLocalStorageMonitor> create(const tvx::ObjectRef& messageSource);

  // The suite that holds the pages' pairs (write, read and clear all go through it).
  static std::shared_ptr<tvx::UserDefaults> creativeStorage();

  // "args": a JSON dictionary's text; "args": a JSON array's text. Main thread.
  void writeKeyValuesPairsToLocalStorage(const tvx::Notification& notification);
  void clearKeyValuePairsFromLocalStorage(const tvx::Notification& notification);

 private:
  TVXLocalStorageMonitor() = default;

  std::weak_ptr<tvx::Object> messageSource_;
  std::shared_ptr<TVXObserverCollection> observers_ = std::make_shared<TVXObserverCollection>();
};
