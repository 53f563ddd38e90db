// The one place through which foundation and diagnostics code reads settings by key, served by
// the settings store. Any thread.
#pragma once

#include <string_view>

#include "platform/foundation/Value.h"

namespace tvx {

// The current value of the setting: arrays and dictionaries parsed, numbers as numbers. Keys
// without a value give null.
Value settingValueForKey(std::string_view key);
// Replaces the current value (a pushed setting).
void setSettingValueForKey(std::string_view key, Value value);

}  // namespace tvx
