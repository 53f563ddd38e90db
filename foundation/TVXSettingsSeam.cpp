#include "foundation/TVXSettingsSeam.h"

#include <string>

#include "settings/TVXSettings.h"

namespace tvx {

Value settingValueForKey(std::string_view key) { return settingsTypedValueForKey(key); }

void setSettingValueForKey(std::string_view key, Value value) {
  if (value.isNull()) value = TVXSettingsDefaults()[std::string(key)];
  if (!value.isNull()) TVXSettings::sharedInstance()->addEntriesFromDictionary({{std::string(key), std::move(value)}});
}

}  // namespace tvx
