// The string-to-number and description rules that the three key/value stores share. Values out
// of a type's range saturate at its largest or smallest value. Plain functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace tvx {

// Text rules: leading white space is skipped.
// Optional sign and decimal digits up to the first other character; no digits: 0.
int64_t settingsLongLongFromString(std::string_view text);
// Optional sign, digits, fraction and exponent; nothing readable: 0.0.
double settingsDoubleFromString(std::string_view text);
// True when, after an optional sign and leading zeros, the next character is Y, y, T, t or 1-9.
bool settingsBoolFromString(std::string_view text);

// Value rules: numbers convert as numbers (doubles truncate toward zero for integers; a boolean
// is 1 or 0; a non-zero number is true), strings by the text rules, anything else 0 / false.
int64_t settingsLongLongValue(const Value& value);
double settingsDoubleValue(const Value& value);
bool settingsBoolValue(const Value& value);

// A string as it is; a boolean "1" or "0"; a number its decimal text; a collection its compact
// JSON text; nullopt for anything else (null, data, dates, objects, unwritable collections).
std::optional<std::string> settingsStringValue(const Value& value);
// The description that string getters answer: settingsStringValue, or "" when there is none.
std::string settingsDescription(const Value& value);

}  // namespace tvx
