#include "foundation/TVXSettingsSeam.h"

#include <mutex>
#include <string>

namespace tvx {

namespace {

// Built-in defaults of the keys read through this seam.
Dictionary builtInDefaults() {
  Array unhandledAllowlist;
  for (const char* action : {"jsLoaded", "viewabilityChanged", "visibilityChanged", "updateActiveView",
                             "activeViewPingSent", "instrument", "getLocationInfo", "nativeImpression", "navigation",
                             "trackActiveViewUnit", "customClose", "refresh", "delayPageLoaded", "video.load",
                             "result", "backButton", "intercept", "failed_to_prefetch"}) {
    unhandledAllowlist.emplace_back(std::string("com.tavrix.ad.action.received.") + action);
  }
  return Dictionary{
      {"logger_whitelisted_events", Value::array()},
      {"logger_reporting_probability", 0.0},
      {"api_logging_ratio", 0.0},
      {"enable_unhandled_action_logging", false},
      {"unhandled_action_whitelist", Value(std::move(unhandledAllowlist))},
  };
}

struct Store {
  std::mutex mutex;
  Dictionary values = builtInDefaults();
};

Store& store() {
  static auto* s = new Store();
  return *s;
}

}  // namespace

Value settingValueForKey(std::string_view key) {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  auto it = s.values.find(key);
  return it == s.values.end() ? Value() : it->second;
}

void setSettingValueForKey(std::string_view key, Value value) {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  if (value.isNull()) {
    auto defaults = builtInDefaults();
    auto d = defaults.find(key);
    if (d == defaults.end()) {
      if (auto it = s.values.find(key); it != s.values.end()) s.values.erase(it);
    } else {
      s.values.insert_or_assign(std::string(key), d->second);
    }
    return;
  }
  s.values.insert_or_assign(std::string(key), std::move(value));
}

}  // namespace tvx
