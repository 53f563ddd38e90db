/*
 * Turns JSON text into values and back, and reshapes dictionaries so that the writer accepts them.
 * Both readers share one helper that parses first and checks the top-level kind second, so
 * malformed text and a wrong kind end in different errors. Reshaping pairs a test, isSafe, with a
 * converter, safeValue: a subtree that passes the test is kept whole and the rest is rebuilt.
 * Nothing is stored between calls, and *error is written only on failure.
 */
#include "foundation/TVXJSON.h"

#include <algorithm>
#include <cmath>

#include "foundation/TVXErrors.h"
#include "foundation/TVXFormat.h"

namespace {

// Shared by a wrong kind on reading and a refusal on writing; only the text tells them apart.
constexpr long kInternalCodeCustomMessage = 22;
// The platform's code for JSON it cannot read or write.
constexpr long kJSONErrorCode = 3840;

tvx::ErrorRef invalidJSONError(const char* text) {
  return TVXErrorWithInternalCodeAndDescription(kInternalCodeCustomMessage, text);
}

// Null is the result of every failure, so only *error tells the cases apart. The text "null"
// parses, but its kind is neither Array nor Dictionary, so it too ends in the wrong-kind error.
tvx::Value deserialize(std::optional<std::string_view> string, tvx::Value::Kind kind, const char* wrongKindText,
                       tvx::ErrorRef* error) {
  // Absent text is not a failure: *error keeps whatever it held before.
  if (!string) return tvx::Value();
  std::string message;
  std::optional<tvx::Value> value = tvx::parseJSON(*string, &message);
  if (!value) {
    if (error) {
      *error = tvx::Error::withDescription(tvx::kCocoaErrorDomain, kJSONErrorCode,
                                           "The data couldn't be read because it isn't in the correct format: " + message + ".");
    }
    return tvx::Value();
  }
  // The parser accepts top-level scalars, so "1" gets this far and is refused here.
  if (value->kind() != kind) {
    if (error) *error = invalidJSONError(wrongKindText);
    return tvx::Value();
  }
  return std::move(*value);
}

// Declared ahead because safeDictionary and safeValue call each other.
std::optional<tvx::Value> safeValue(const tvx::Value& value);

// True when JSON holds the value as it is: it is kept (its collections shared), not rebuilt.
bool isSafe(const tvx::Value& value) {
  using Kind = tvx::Value::Kind;
  switch (value.kind()) {
    case Kind::Dictionary:
      return std::all_of(value.dictionaryValue().begin(), value.dictionaryValue().end(),
                         [](const auto& entry) { return isSafe(entry.second); });
    case Kind::Array: return std::all_of(value.arrayValue().begin(), value.arrayValue().end(), isSafe);
    case Kind::Null:
    case Kind::Bool:
    case Kind::Integer:
    case Kind::String: return true;
    // JSON has no notation for NaN or infinity.
    case Kind::Double: return std::isfinite(value.doubleValue());
    default: return false;
  }
}

tvx::Dictionary safeDictionary(const tvx::Dictionary& in) {
  tvx::Dictionary out;
  for (const auto& [key, value] : in) {
    if (auto converted = safeValue(value)) out.emplace(key, std::move(*converted));
  }
  return out;
}

// nullopt stands for nil: the entry or element is dropped.
std::optional<tvx::Value> safeValue(const tvx::Value& value) {
  using Kind = tvx::Value::Kind;
  switch (value.kind()) {
    case Kind::Dictionary:
      // The test runs again at each nested level, so safe branches of an unsafe collection survive
      // whole: in {"a": [1], "b": [NaN]} the outer dictionary and "b" are rebuilt, while [1] is
      // kept.
      if (isSafe(value)) return value;
      return tvx::Value(safeDictionary(value.dictionaryValue()));
    case Kind::Array: {
      if (isSafe(value)) return value;
      tvx::Array out;
      out.reserve(value.arrayValue().size());
      for (const auto& element : value.arrayValue()) {
        if (auto converted = safeValue(element)) out.push_back(std::move(*converted));
      }
      return tvx::Value(std::move(out));
    }
    case Kind::Null:
    case Kind::Bool:
    case Kind::Integer:
    case Kind::String: return value;
    case Kind::Double:
      if (std::isfinite(value.doubleValue())) return value;
      return tvx::Value(tvx::describeValue(value));
    case Kind::Object:
      // Tried before the general description, which would flatten the error to one string and lose
      // its separate code and domain.
      if (auto error = value.objectAs<tvx::Error>()) {
        return tvx::Value::dictionary({{"code", error->code()},
                                       {"description", error->localizedDescription()},
                                       {"domain", error->domain()}});
      }
      return tvx::Value(tvx::describeValue(value));
    case Kind::Data:
    case Kind::Date: return tvx::Value(tvx::describeValue(value));
  }
  // Reached only by a kind without a case above. isSafe calls such a kind unsafe, so both forms of
  // TVXJSONSafeDictionary drop it.
  return std::nullopt;
}

}  // namespace

namespace tvx {
bool isValidJSONTopLevelObject(const Value& object) {
  return (object.isArray() || object.isDictionary()) && isValidJSONObject(object);
}
}  // namespace tvx

std::optional<std::string> TVXJSONSerialize(const tvx::Value& object, tvx::ErrorRef* error) {
  // The writer refuses exactly the members that a valid JSON object cannot hold.
  std::optional<std::string> text;
  // A top-level scalar never reaches the writer; text stays nullopt and the error is the same as
  // for a bad member.
  if (object.isArray() || object.isDictionary()) {
    text = tvx::writeJSON(object, {.escapeSlashes = true, .wholeDoublesAsIntegers = true});
  }
  if (!text && error) *error = invalidJSONError("Invalid JSON.");
  return text;
}

tvx::Value TVXJSONDeserializeArray(std::optional<std::string_view> string, tvx::ErrorRef* error) {
  return deserialize(string, tvx::Value::Kind::Array, "Invalid JSON array.", error);
}

tvx::Value TVXJSONDeserializeDictionary(std::optional<std::string_view> string, tvx::ErrorRef* error) {
  return deserialize(string, tvx::Value::Kind::Dictionary, "Invalid JSON object.", error);
}

tvx::Dictionary TVXJSONSafeDictionary(const tvx::Value& dictionary) {
  return safeDictionary(dictionary.dictionaryValue());
}

tvx::Dictionary TVXJSONSafeDictionary(tvx::Dictionary&& dictionary) {
  for (auto it = dictionary.begin(); it != dictionary.end();) {
    if (isSafe(it->second)) {
      ++it;
    } else if (auto converted = safeValue(it->second)) {
      it->second = std::move(*converted);
      ++it;
    } else {
      // erase returns the next entry; stepping on from the erased iterator would be undefined.
      it = dictionary.erase(it);
    }
  }
  // The parameter is a named rvalue reference; the explicit move hands its storage over instead of
  // copying it.
  return std::move(dictionary);
}
