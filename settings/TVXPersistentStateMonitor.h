// Carries out the three actions by which the SDK core script keeps what must outlive it:
// "saveState" (a key and a text kept across launches), "setSdkConstants" (constants pushed into
// the settings) and "setUserPreferences" (the privacy configuration). One monitor per script
// context: it observes only the actions sent from that context's message source, and its
// observers end with it. The saved state is one per process, shared by every monitor (so two
// SDK core contexts alive at once never overwrite each other's keys), and stored whole as
// compact JSON text under the storage key "sdk-core-state".
// Any thread. "saveState" is handled on the main queue, the other two actions on the posting
// thread; savedState() may be read from any thread.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "foundation/TVXObserverCollection.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"

class TVXPersistentStateMonitor : public tvx::Object {
 public:
  // Writes the constants the page pushed (the SDK core context's updateSDKCoreConstants with
  // updateExperimentIDs NO). Called on the posting thread; may be empty, then nothing happens.
  using SDKCoreConstantsHandler = std::function<void(const tvx::Dictionary& constants)>;

  // Observes the actions posted with `messageSource` (the script context's message source) as
  // sender; a null source observes nothing. Loads the saved state on first use in the process.
  static std::shared_ptr<TVXPersistentStateMonitor> create(const std::shared_ptr<tvx::Object>& messageSource,
                                                           SDKCoreConstantsHandler constantsHandler);

  // A copy of the saved state: {"version": 1} plus every key saved so far, each with its text.
  tvx::Dictionary savedState() const;

  // The handlers; each reads the "parameters" dictionary of the notification's user info and
  // ignores the notification when there is none. saveState: main thread only.
  void saveState(const tvx::Notification& notification);
  void updateSettings(const tvx::Notification& notification);
  void setUserPreferences(const tvx::Notification& notification);

  TVXPersistentStateMonitor(std::weak_ptr<tvx::Object> messageSource, SDKCoreConstantsHandler constantsHandler);

 private:
  void startObserving(const std::shared_ptr<tvx::Object>& messageSource);

  std::shared_ptr<TVXObserverCollection> observers_ = std::make_shared<TVXObserverCollection>();
  const std::weak_ptr<tvx::Object> messageSource_;
  const SDKCoreConstantsHandler constantsHandler_;
};
using TVXPersistentStateMonitorRef = std::shared_ptr<TVXPersistentStateMonitor>;

namespace tvx {

// Where "setUserPreferences" lands: the user preferences of the signals install it at load.
// Called on the posting thread with the parsed configuration and its "start_signals_timestamp".
// Empty: the action does nothing.
using UserPreferencesConfigurationHandler = std::function<void(const tvx::Dictionary& configuration, double timestamp)>;
void setUserPreferencesConfigurationHandler(UserPreferencesConfigurationHandler handler);

}  // namespace tvx

// The saved state that stored text holds: the JSON object it is, or {"version": 1} when it is
// none (nothing stored yet, or unusable text). Plain function.
tvx::Dictionary TVXSavedStateFromStoredText(std::string_view text);
