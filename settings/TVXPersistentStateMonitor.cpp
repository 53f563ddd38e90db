/*
 * Turns notifications of a message source into saved state, SDK constants and user preferences.
 * create loads the process-wide SavedState, then registers three observers whose blocks pass the
 * notification to saveState, updateSettings or setUserPreferences. saveState sets one key in the
 * shared dictionary, which goes back to storage as JSON as a whole; the other two hand their
 * dictionary to a handler. The user-preferences handler is process-wide and guarded by its own
 * mutex, while the constants handler belongs to the monitor.
 */
#include "settings/TVXPersistentStateMonitor.h"

#include <mutex>

#include "foundation/TVXActionNames.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXJSON.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXResettableCache.h"
#include "foundation/TVXSeamRegistry.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/ThreadChecks.h"
#include "settings/TVXSQLStorage.h"

namespace {

// The process-wide saved state. Every change stores the whole state under the lock, so the
// stored text always follows the order of the changes.
class SavedState {
 public:
  SavedState()
      : state_(TVXSavedStateFromStoredText(TVXSQLStorage::sharedInstance()->stringForKey(TVXStorageKeySDKCore))) {}

  tvx::Dictionary snapshot() const {
    std::lock_guard lock(mutex_);
    return state_;
  }

  // The lock is held through the storage call, which must therefore not come back to this object.
  // If the state cannot be serialised, the change stays in memory and the stored text keeps its
  // earlier form.
  void set(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    state_[key] = value;
    if (auto text = TVXJSONSerialize(tvx::Value(state_))) {
      TVXSQLStorage::sharedInstance()->setStringForKey(*text, TVXStorageKeySDKCore);
    }
  }

  // Returned as a shared pointer, so a caller can finish with its instance even after the cache
  // has dropped it.
  static std::shared_ptr<SavedState> shared() {
    static auto* cache = new tvx::ResettableCache<std::shared_ptr<SavedState>>(
        "settings.sdk-core-saved-state", [] { return std::make_shared<SavedState>(); });
    return cache->get();
  }

 private:
  mutable std::mutex mutex_;
  tvx::Dictionary state_;
};

// Allocated at first use and never destroyed, so the mutex is usable from static initialisers and
// until the process ends; the handler below is kept the same way.
std::mutex& handlerMutex() {
  static auto* m = new std::mutex();
  return *m;
}

tvx::UserPreferencesConfigurationHandler& userPreferencesHandler() {
  static auto* h = new tvx::UserPreferencesConfigurationHandler();
  return *h;
}

// Initialising this constant registers the probe, which tells whether a handler is set at the time
// it is run.
const bool kSeamProbe = tvx::registerSeamProbe("settings.userPreferencesConfigurationHandler", [] {
  std::lock_guard lock(handlerMutex());
  return bool(userPreferencesHandler());
});

tvx::Value parametersOf(const tvx::Notification& notification) {
  return TVXObjectForKeyIfIsKindOfClass(notification.userInfo, TVXActionUserInfoKeyParameters, TVXClass::Dictionary);
}

}  // namespace

void tvx::setUserPreferencesConfigurationHandler(UserPreferencesConfigurationHandler handler) {
  std::lock_guard lock(handlerMutex());
  userPreferencesHandler() = std::move(handler);
}

tvx::Dictionary TVXSavedStateFromStoredText(std::string_view text) {
  tvx::ErrorRef error;  // not reported: the next save replaces the text
  tvx::Value stored = TVXJSONDeserializeDictionary(text, &error);
  // A result that is not a dictionary gives {"version": 1}, so the state is a dictionary from the
  // start and set can add to it.
  return stored.isDictionary() ? stored.dictionaryValue() : tvx::Dictionary{{"version", 1}};
}

TVXPersistentStateMonitor::TVXPersistentStateMonitor(std::weak_ptr<tvx::Object> messageSource,
                                                     SDKCoreConstantsHandler constantsHandler)
    : messageSource_(std::move(messageSource)), constantsHandler_(std::move(constantsHandler)) {}

std::shared_ptr<TVXPersistentStateMonitor> TVXPersistentStateMonitor::create(const std::shared_ptr<tvx::Object>& messageSource,
                                                                             SDKCoreConstantsHandler constantsHandler) {
  auto monitor = std::make_shared<TVXPersistentStateMonitor>(messageSource, std::move(constantsHandler));
  SavedState::shared();  // loaded before the first action arrives
  // Observers are registered here and not in the constructor, since weakFrom needs an object that
  // a shared pointer already owns. Without a source the monitor only serves savedState.
  if (messageSource) monitor->startObserving(messageSource);
  return monitor;
}

void TVXPersistentStateMonitor::startObserving(const std::shared_ptr<tvx::Object>& messageSource) {
  // The blocks hold a weak pointer, so they do not keep the monitor alive and do nothing once it
  // is gone.
  std::weak_ptr<TVXPersistentStateMonitor> weakSelf = tvx::weakFrom(this);
  // saveState checks for the main thread, so its observer names the main queue.
  observers_->addObserverForName(TVXNotificationReceivedActionSaveState, messageSource, tvx::OperationQueue::mainQueue(),
                                 [weakSelf](const tvx::Notification& note) {
                                   if (auto self = weakSelf.lock()) self->saveState(note);
                                 });
  observers_->addObserverForName(TVXNotificationReceivedActionSetSDKCoreConstants, messageSource, nullptr,
                                 [weakSelf](const tvx::Notification& note) {
                                   if (auto self = weakSelf.lock()) self->updateSettings(note);
                                 });
  observers_->addObserverForName(TVXNotificationReceivedActionSetUserPreferences, messageSource, nullptr,
                                 [weakSelf](const tvx::Notification& note) {
                                   if (auto self = weakSelf.lock()) self->setUserPreferences(note);
                                 });
}

tvx::Dictionary TVXPersistentStateMonitor::savedState() const { return SavedState::shared()->snapshot(); }

void TVXPersistentStateMonitor::saveState(const tvx::Notification& notification) {
  TVX_CHECK_MAIN_THREAD();
  const tvx::Value parameters = parametersOf(notification);
  if (!parameters.isDictionary()) return;
  const tvx::Value key = TVXObjectForKeyIfIsKindOfClass(parameters, "key", TVXClass::String);
  const tvx::Value state = TVXObjectForKeyIfIsKindOfClass(parameters, "state", TVXClass::String);
  // Parameters that are no dictionary are ignored silently, while a dictionary without both
  // strings is reported.
  if (!key.isString() || !state.isString()) {
    TVXPostErrorEvent(TVXEventContextForObject(messageSource_.lock()),
                      "Failed to save SDKCore state. Key or state type is empty or invalid.");
    return;
  }
  SavedState::shared()->set(key.stringValue(), state.stringValue());
}

void TVXPersistentStateMonitor::updateSettings(const tvx::Notification& notification) {
  const tvx::Value parameters = parametersOf(notification);
  if (!parameters.isDictionary() || !constantsHandler_) return;
  constantsHandler_(parameters.dictionaryValue());
}

void TVXPersistentStateMonitor::setUserPreferences(const tvx::Notification& notification) {
  const tvx::Value parameters = parametersOf(notification);
  if (!parameters.isDictionary()) return;
  const double timestamp = TVXDoubleForKeyWithDefaultValue(parameters, "start_signals_timestamp", 0);
  const tvx::Value args = TVXObjectForKeyIfIsKindOfClass(parameters, "args", TVXClass::String);
  if (!args.isString()) return;
  tvx::ErrorRef error;
  // args carries JSON as text and needs its own parse; only a dictionary is accepted.
  const tvx::Value configuration = TVXJSONDeserializeDictionary(args.stringValue(), &error);
  if (!configuration.isDictionary()) {
    TVXPostErrorEvent(TVXEventContextForObject(messageSource_.lock()), "Invalid user preferences. Error: %@", error);
    return;
  }
  tvx::UserPreferencesConfigurationHandler handler;
  {
    std::lock_guard lock(handlerMutex());
    // Copied under the lock and called after it is released, so a handler that sets another one
    // does not deadlock on the mutex.
    handler = userPreferencesHandler();
  }
  if (handler) handler(configuration.dictionaryValue(), timestamp);
}
