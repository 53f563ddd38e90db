#include "settings/TVXSettingsValueConversion.h"

#include <charconv>
#include <cmath>

#include "foundation/TVXJSON.h"
#include "foundation/TVXNumberConversion.h"

namespace tvx {

int64_t settingsLongLongValue(const Value& value) { return integerFromValue(value).value_or(0); }

double settingsDoubleValue(const Value& value) { return doubleFromValue(value).value_or(0.0); }

bool settingsBoolValue(const Value& value) { return boolFromValue(value).value_or(false); }

std::optional<std::string> settingsStringValue(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::String: return value.stringValue();
    case Value::Kind::Bool: return std::string(value.boolValue() ? "1" : "0");
    case Value::Kind::Integer: return std::to_string(value.integerValue());
    case Value::Kind::Double: {
      const double d = value.doubleValue();
      if (d == std::trunc(d) && std::fabs(d) < 1e15) return std::to_string(static_cast<int64_t>(d));
      char buffer[64];
      auto result = std::to_chars(buffer, buffer + sizeof buffer, d);  // shortest text that reads back
      return std::string(buffer, result.ptr);
    }
    case Value::Kind::Array:
    case Value::Kind::Dictionary: return TVXJSONSerialize(value);
    default: return std::nullopt;
  }
}

std::string settingsDescription(const Value& value) { return settingsStringValue(value).value_or(std::string()); }

}  // namespace tvx
