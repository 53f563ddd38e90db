// The value rules that the three key/value stores share, over the platform's string-to-number
// rules of foundation/TVXNumberConversion.h (integers saturate at their range). Plain
// functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace tvx {

// Numbers convert as numbers (doubles truncate toward zero for integers; a boolean is 1 or 0; a
// non-zero number is true), strings by the text rules, anything else 0 / false.
int64_t settingsLongLongValue(const Value& value);
double settingsDoubleValue(const Value& value);
bool settingsBoolValue(const Value& value);
// The integer of a value read whole: a number or boolean as settingsLongLongValue; a string only
// when all of it (white space aside) is a finite decimal number, clamped to the integer range
// ("1e300" the largest integer); nullopt for other text ("12abc", "NaN", "") and other kinds.
std::optional<int64_t> settingsWholeIntegerValue(const Value& value);

// The text a value is stored as: a string as it is; a boolean "1" or "0"; a number its decimal
// text; an array or dictionary its compact JSON; nullopt for anything else (null, data, dates,
// objects, collections that JSON cannot hold).
std::optional<std::string> settingsStringValue(const Value& value);
// What string getters answer: settingsStringValue, or "" when there is none.
std::string settingsDescription(const Value& value);

}  // namespace tvx
