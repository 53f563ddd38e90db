// Normalisation of version strings to three non-negative numbers. Plain functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

// Exactly three integers: the leading integer of each of the first three "."-separated
// components (0 when missing or without digits), values below 1 as 0.
tvx::Array TVXNormalizedNumbersFromVersionString(std::optional<std::string_view> string);
// Those numbers joined with ".", e.g. "11.8" -> "11.8.0".
std::string TVXNormalizedVersionNumberStringForString(std::optional<std::string_view> string);
