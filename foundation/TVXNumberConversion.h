// The platform's string-to-number rules and the number reads of dynamic values, shared by the
// typed lookups and the stores. Plain functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/foundation/Value.h"

namespace tvx {

// Leading white space skipped, an optional sign, then decimal digits up to the first other
// character; no digits gives 0; out of range saturates.
int64_t integerFromString(std::string_view text);
// Leading white space skipped, an optional sign, digits, an optional fraction and exponent;
// nothing readable gives 0.0; out of range gives +-HUGE_VAL.
double doubleFromString(std::string_view text);
// True when, after white space, an optional sign and leading zeros, the next character is one of
// Y y T t or a digit 1 to 9.
bool boolFromString(std::string_view text);

// Numbers, booleans (1 or 0) and strings answer; every other kind gives nullopt. Doubles
// truncate toward zero, saturating (NaN gives 0).
std::optional<int64_t> integerFromValue(const Value& value);
std::optional<double> doubleFromValue(const Value& value);
// Any non-zero number is true.
std::optional<bool> boolFromValue(const Value& value);

}  // namespace tvx
