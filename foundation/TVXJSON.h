// JSON text <-> values: compact writing with "/" escaped, reading with top-level scalars
// allowed, and the conversion of a dictionary into one that can be written. Plain functions;
// reentrant, any thread; they never throw.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace tvx {
// A valid JSON object: an array or dictionary at the top whose members, at any depth, are
// strings, bools, finite numbers, arrays, dictionaries or null.
bool isValidJSONTopLevelObject(const Value& object);
}  // namespace tvx

// The compact UTF-8 text of a valid JSON object ("/" written as "\/", whole doubles without a
// fraction); otherwise nullopt and, in *error, internal error 22 "Invalid JSON.".
std::optional<std::string> TVXJSONSerialize(const tvx::Value& object, tvx::ErrorRef* error = nullptr);

// The array (dictionary) that the text holds, or null. nullopt text gives null and no error;
// malformed text passes out a parse error; a value of another kind internal error 22
// "Invalid JSON array." ("Invalid JSON object.").
tvx::Value TVXJSONDeserializeArray(std::optional<std::string_view> string, tvx::ErrorRef* error = nullptr);
tvx::Value TVXJSONDeserializeDictionary(std::optional<std::string_view> string, tvx::ErrorRef* error = nullptr);

// A copy of the dictionary whose values are JSON-safe: nested collections converted, URLs as
// their absolute strings, errors as {"code", "description", "domain"}, and anything else that
// JSON cannot hold (data, dates, non-finite numbers, other objects) as its description.
// A value that is not a dictionary gives an empty dictionary.
tvx::Dictionary TVXJSONSafeDictionary(const tvx::Value& dictionary);
// The same, converting the given dictionary in place: what is safe already is kept as it is.
tvx::Dictionary TVXJSONSafeDictionary(tvx::Dictionary&& dictionary);
