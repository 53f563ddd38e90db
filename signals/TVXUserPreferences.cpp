#include "signals/TVXUserPreferences.h"

#include "foundation/TVXCollections.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXJSON.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXTime.h"
#include "foundation/TVXURLUtilities.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/foundation/UserDefaults.h"
#include "settings/TVXSQLStorage.h"
#include "settings/TVXSettings.h"
#include "signals/TVXDevice.h"
#include "signals/TVXOSSignals.h"

std::shared_ptr<TVXUserPreferences> TVXUserPreferences::sharedInstance() {
  static std::shared_ptr<TVXUserPreferences> shared = create();
  return shared;
}

std::shared_ptr<TVXUserPreferences> TVXUserPreferences::create() {
  auto preferences = std::make_shared<TVXUserPreferences>();
  preferences->start();
  return preferences;
}

TVXUserPreferences::TVXUserPreferences()
    : lockQueue_(TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.user-preferences", tvx::DispatchQueue::Type::Serial,
                                                tvx::QoS::Default)),
      observers_(std::make_shared<TVXObserverCollection>()),
      defaultPreferencesConfiguration_(tvx::setting(tvx::settings::DefaultPrivacyConfiguration)) {
  for (const auto& key : tvx::setting(tvx::settings::AppMeasurementConfigurationUserDefaultsArray)) {
    if (key.isString()) observedPreferencesConfigurationKeys_.push_back(key.stringValue());
  }
  const std::string stored = TVXSQLStorage::sharedInstance()->stringForKey(TVXStorageKeyPrivacyConfiguration);
  if (!stored.empty()) {
    auto parsed = TVXJSONDeserializeDictionary(stored);
    if (parsed.isDictionary()) cachedPreferencesConfiguration_ = parsed.dictionaryValue();
  }
}

void TVXUserPreferences::start() {
  auto weakSelf = tvx::weakFrom(this);
  observers_->addObserverForName(TVXNotificationDidUpdateSettings, TVXObserverCollection::allObjects(), nullptr,
                                 [weakSelf](const tvx::Notification&) {
                                   if (auto self = weakSelf.lock()) self->updateDefaultAppMeasurementConfiguration();
                                 });
  auto self = std::static_pointer_cast<TVXUserPreferences>(shared_from_this());
  TVXDispatchAsyncSafeMainQueue([self, weakSelf] {
    auto defaults = tvx::UserDefaults::standard();
    for (const auto& key : self->observedPreferencesConfigurationKeys_) {
      self->userDefaultsObservers_.push_back(std::make_shared<TVXKeyValueObserverController>(defaults, key, [weakSelf] {
        if (auto strong = weakSelf.lock()) strong->handleAppMeasurementConfigurationUserDefaultsDidChange();
      }));
    }
    if (tvx::setting(tvx::settings::CheckForUserDefaultsChangeOnAppStart)) self->checkForUserDefaultsChange();
  });
}

void TVXUserPreferences::setPreferencesConfigurationTimestamp(std::optional<tvx::Dictionary> configuration,
                                                              double timestamp) {
  auto weakSelf = tvx::weakFrom(this);
  lockQueue_->async([weakSelf, configuration = std::move(configuration), timestamp] {
    if (auto self = weakSelf.lock()) self->lockQueueSetPreferencesConfiguration(configuration, timestamp, false);
  });
}

void TVXUserPreferences::lockQueueSetPreferencesConfiguration(std::optional<tvx::Dictionary> configuration,
                                                              double timestamp, bool defaultPreferencesUpdated) {
  TVX_CHECK_ON_QUEUE(lockQueue_);
  if (timestamp < configurationLastUpdatedTimestamp_) return;
  configurationLastUpdatedTimestamp_ = timestamp;
  const bool same = configuration.has_value() == cachedPreferencesConfiguration_.has_value() &&
                    (!configuration || TVXIsEqual(tvx::Value(*configuration), tvx::Value(*cachedPreferencesConfiguration_)));
  if (same && !defaultPreferencesUpdated) return;
  std::string text;
  if (configuration) {
    tvx::ErrorRef error;
    auto json = TVXJSONSerialize(tvx::Value(*configuration), &error);
    if (!json) {
      TVXPostErrorEvent(nullptr, "Failed to serialize app measurement configuration. Error: %@",
                        error ? error->description() : std::string());
      return;
    }
    text = *json;
  }
  TVXSQLStorage::sharedInstance()->setStringForKey(text, TVXStorageKeyPrivacyConfiguration);
  cachedPreferencesConfiguration_ = std::move(configuration);
  if (!lockQueueIdentifiersAllowed()) {
    tvx::DispatchQueue::global()->async([] {
      for (const auto& string : tvx::setting(tvx::settings::URLStringArrayToClearCookies)) {
        if (!string.isString()) continue;
        if (auto url = TVXURLFromString(string.stringValue())) TVXClearCookiesForURL(url);
      }
    });
  }
}

const tvx::Dictionary& TVXUserPreferences::lockQueuePreferencesConfiguration() const {
  return cachedPreferencesConfiguration_ ? *cachedPreferencesConfiguration_ : defaultPreferencesConfiguration_;
}

bool TVXUserPreferences::lockQueueIdentifiersAllowed() const {
  const auto& configuration = lockQueuePreferencesConfiguration();
  if (!configuration.contains("tvx_idless")) return true;
  return !TVXBoolForKey(configuration, "tvx_idless");
}

tvx::Dictionary TVXUserPreferences::preferencesConfiguration() const {
  return lockQueue_->sync([&] { return lockQueuePreferencesConfiguration(); });
}

bool TVXUserPreferences::identifiersAllowed() const {
  return lockQueue_->sync([&] { return lockQueueIdentifiersAllowed(); });
}

void TVXUserPreferences::updateDefaultAppMeasurementConfiguration() {
  auto weakSelf = tvx::weakFrom(this);
  lockQueue_->async([weakSelf] {
    auto self = weakSelf.lock();
    if (!self) return;
    tvx::Dictionary latest = tvx::setting(tvx::settings::DefaultPrivacyConfiguration);
    if (TVXIsEqual(tvx::Value(latest), tvx::Value(self->defaultPreferencesConfiguration_))) return;
    self->defaultPreferencesConfiguration_ = std::move(latest);
    self->lockQueueSetPreferencesConfiguration(std::nullopt, TVXTimeIntervalSinceBoot(), true);
  });
}

void TVXUserPreferences::handleAppMeasurementConfigurationUserDefaultsDidChange() {
  TVX_CHECK_MAIN_THREAD();
  preferencesUpdateInProgress_ = true;
  auto weakSelf = tvx::weakFrom(this);
  tvx::DispatchQueue::main()->async([weakSelf] {
    auto self = weakSelf.lock();
    if (!self || !self->preferencesUpdateInProgress_) return;
    self->preferencesUpdateInProgress_ = false;
    self->updateCachedUserDefaults();
    self->setPreferencesConfigurationTimestamp(std::nullopt, TVXTimeIntervalSinceBoot());
  });
}

tvx::Dictionary TVXUserPreferences::observedUserDefaults() const {
  tvx::Dictionary observed;
  auto defaults = tvx::UserDefaults::standard();
  for (const auto& key : observedPreferencesConfigurationKeys_) {
    TVXMutableDictionarySetObjectForKey(observed, key, defaults->objectForKey(key));
  }
  return observed;
}

void TVXUserPreferences::updateCachedUserDefaults() const {
  if (observedPreferencesConfigurationKeys_.empty()) {
    TVXSQLStorage::sharedInstance()->setStringForKey("", TVXStorageKeyCachedUserDefaults);
    return;
  }
  tvx::ErrorRef error;
  auto json = TVXJSONSerialize(tvx::Value(observedUserDefaults()), &error);
  if (!json) {
    TVXPostErrorEvent(nullptr, "Error serializing JSON from user defaults. Error: %@",
                      error ? error->description() : std::string());
    return;
  }
  TVXSQLStorage::sharedInstance()->setStringForKey(*json, TVXStorageKeyCachedUserDefaults);
}

void TVXUserPreferences::checkForUserDefaultsChange() {
  TVX_CHECK_MAIN_THREAD();
  const tvx::Dictionary cached = TVXCachedUserDefaults();
  const tvx::Dictionary observed = observedUserDefaults();
  for (const auto& key : observedPreferencesConfigurationKeys_) {
    auto a = cached.find(key);
    auto b = observed.find(key);
    tvx::Value was = a == cached.end() ? tvx::Value() : a->second;
    tvx::Value now = b == observed.end() ? tvx::Value() : b->second;
    if (!TVXIsEqual(was, now)) {
      handleAppMeasurementConfigurationUserDefaultsDidChange();
      return;
    }
  }
}

bool TVXUserPreferences::respondsToSelector(std::string_view selector) const {
  return selector == kTVXAsynchronousSignalSelector;
}

void TVXUserPreferences::getAsynchronousSignalCreationBlock(TVXAsynchronousSignalCreationBlock& block) {
  auto weakSelf = tvx::weakFrom(this);
  block = [weakSelf](TVXSignalCompletion completion) {
    tvx::DispatchQueue::global()->async([weakSelf, completion] {
      auto self = weakSelf.lock();
      if (!self) {
        completion(nullptr);
        return;
      }
      self->signalsWithCompletionHandler([completion](std::shared_ptr<TVXStaticSignal> signal) { completion(signal); });
    });
  };
}

void TVXUserPreferences::signalsWithCompletionHandler(
    const std::function<void(std::shared_ptr<TVXStaticSignal>)>& completion) const {
  tvx::Dictionary d;
  auto os = TVXOSSignals::sharedInstance();
  std::optional<std::string> deviceString;
  if (tvx::ProcessInfo::isOperatingSystemAtLeastVersion({14, 0, 0})) {
    const int64_t status = TVXTransparencyAuthorizationStatus();
    d["auth_status"] = status;
    deviceString = os->deviceStringWithATTStatus(status);
  } else {
    deviceString = os->deviceString();
  }
  tvx::Dictionary pii;
  if (tvx::setting(tvx::settings::EnableIDFAAndLATSignals)) {
    if (deviceString) pii["rdid"] = *deviceString;
    pii["is_lat"] = TVXLimitAdTrackingString();
    pii["idtype"] = "idfa";
  }
  if (tvx::setting(tvx::settings::EnableIDFV)) {
    if (auto vendor = os->vendorString()) pii["vid"] = *vendor;
  }
  if (!pii.empty()) d["pii"] = std::move(pii);
  d["client_purpose_one"] = identifiersAllowed() ? 1 : 0;
  if (completion) completion(std::make_shared<TVXStaticSignal>(std::move(d)));
}
