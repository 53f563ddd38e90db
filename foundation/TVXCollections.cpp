/*
 * Implements the non-template half of the collection helpers: reports for nil objects, setters and
 * removers, the recursive merge and typed reads. Each read looks the key up through findIn, which
 * hides whether the source is a plain Dictionary or a Value, and then checks or converts what it
 * found. Writers on a Value check its kind first, so a value of the wrong kind is left alone
 * without a report. Nothing here keeps state between calls.
 */
#include "foundation/TVXCollections.h"

#include <execinfo.h>

#include <cstdlib>

#include "foundation/TVXReporting.h"
#include "foundation/TVXNumberConversion.h"

namespace tvx::detail {

namespace {

// The symbol of the frame that called into the collection helpers, or "" without one.
__attribute__((noinline)) std::string callerSymbol() {
  // Frame 2 is the one wanted, so at least three must be captured. The count relies on this
  // function and its reporter both staying out of line, hence their noinline attributes.
  void* frames[4];
  const int count = backtrace(frames, 4);
  // 0: this function, 1: the reporter, 2: the helper's caller (the helper is inlined).
  const int index = count > 2 ? 2 : -1;
  if (index < 0) return "";
  char** symbols = backtrace_symbols(frames + index, 1);
  if (!symbols) return "";
  // Copied before the free, because the strings live in the same allocation as the pointer array.
  // For that reason only the array is freed.
  std::string symbol = symbols[0] ? symbols[0] : "";
  std::free(symbols);
  return symbol;
}

}  // namespace

__attribute__((noinline)) void reportNilArrayAdd(const std::string& arrayDescription) {
  TVXPostErrorEvent(nullptr, "Cannot add nil object to array. Array: %@. Call stack: %@", arrayDescription,
                    callerSymbol());
}
void reportNilArrayRemove(const std::string& arrayDescription) {
  TVXPostErrorEvent(nullptr, "Cannot remove nil object from array. Array: %@", arrayDescription);
}
void reportNilSetAdd(const std::string& setDescription) {
  TVXPostErrorEvent(nullptr, "Cannot add nil object to set. Set: %@", setDescription);
}
void reportNilSetRemove(const std::string& setDescription) {
  TVXPostErrorEvent(nullptr, "Cannot remove nil object from set. Set: %@", setDescription);
}
void reportNilHashTableAdd(const std::string& description) {
  TVXPostErrorEvent(nullptr, "Cannot add nil object to hash table. Hash table: %@", description);
}
void reportNilHashTableRemove(const std::string& description) {
  TVXPostErrorEvent(nullptr, "Cannot remove nil object from hash table. Hash table: %@", description);
}

}  // namespace tvx::detail

namespace {

// The result points into the dictionary and holds only until that entry is changed or erased. Null
// means that the key is absent; a stored null Value gives a non-null pointer.
const tvx::Value* findIn(const tvx::Dictionary& dictionary, std::string_view key) {
  auto it = dictionary.find(key);
  return it == dictionary.end() ? nullptr : &it->second;
}

const tvx::Value* findIn(const tvx::Value& dictionary, std::string_view key) { return dictionary.find(key); }

// A Value that is a dictionary or can become one (null).
bool holdsDictionary(tvx::Value& value) { return value.isDictionary() || value.isNull(); }

}  // namespace

void TVXMutableDictionarySetObjectForKey(tvx::Dictionary& dictionary, std::string_view key, tvx::Value object) {
  // A null object can't be used to delete a key; TVXMutableDictionaryRemoveObjectForKey does that.
  if (object.isNull()) return;
  dictionary.insert_or_assign(std::string(key), std::move(object));
}

void TVXMutableDictionarySetObjectForKey(tvx::Value& dictionary, std::string_view key, tvx::Value object) {
  if (object.isNull() || !holdsDictionary(dictionary)) return;
  dictionary.set(std::string(key), std::move(object));
}

void TVXMutableDictionaryRemoveObjectForKey(tvx::Dictionary& dictionary, std::string_view key) {
  auto it = dictionary.find(key);
  if (it != dictionary.end()) dictionary.erase(it);
}

void TVXMutableDictionaryRemoveObjectForKey(tvx::Value& dictionary, std::string_view key) {
  // A null Value stays null here, whereas setting a key would turn it into a dictionary.
  if (dictionary.isDictionary()) dictionary.erase(key);
}

void TVXMutableArrayAddObject(tvx::Value& array, tvx::Value object) {
  // The kind is tested before the object, so adding null to a string Value posts nothing, while
  // adding null to a null Value posts the event and leaves it null.
  if (!array.isArray() && !array.isNull()) return;
  if (object.isNull()) return tvx::detail::reportNilArrayAdd(tvx::describeValue(array));
  array.append(std::move(object));
}

void TVXMutableArrayRemoveObject(tvx::Value& array, const tvx::Value& object) {
  if (!array.isArray()) return;
  if (object.isNull()) return tvx::detail::reportNilArrayRemove(tvx::describeValue(array));
  // Equality is that of Value, where numbers compare by value: removing 1 from [1, 1, 2] leaves
  // [2], and a stored 1.0 or true would go as well.
  std::erase(array.mutableArray(), object);
}

bool TVXIsEqual(const tvx::Value& a, const tvx::Value& b) {
  if (a.isNull()) return b.isNull();
  return a == b;
}

void TVXMutableDictionaryMergeWithDictionary(tvx::Dictionary& target, const tvx::Dictionary& source) {
  for (const auto& [key, value] : source) {
    auto it = target.find(key);
    // Only a dictionary meeting a dictionary is merged. A null in the source replaces the target's
    // value, unlike in the setters, and an empty source dictionary leaves the target's nested one
    // as it was.
    if (value.isDictionary() && it != target.end() && it->second.isDictionary()) {
      // The merge works on a copy that is then stored back. With {k: {c: 2}} as target and {k: {b:
      // 1}} as source, the copy {c: 2} gains b, and k becomes {b: 1, c: 2}.
      tvx::Dictionary merged = it->second.dictionaryValue();
      TVXMutableDictionaryMergeWithDictionary(merged, value.dictionaryValue());
      it->second = tvx::Value(std::move(merged));
    } else {
      target.insert_or_assign(key, value);
    }
  }
}

void TVXMutableDictionaryMergeWithDictionary(tvx::Value& target, const tvx::Value& source) {
  if (!source.isDictionary() || !holdsDictionary(target)) return;
  TVXMutableDictionaryMergeWithDictionary(target.mutableDictionary(), source.dictionaryValue());
}

bool TVXValueIsKindOfClass(const tvx::Value& value, TVXClass cls) {
  // There is no default label, so a compiler that warns about unhandled enumerators points here
  // when TVXClass grows. The return after the switch covers values outside the enumeration.
  switch (cls) {
    case TVXClass::String: return value.isString();
    case TVXClass::Number: return value.isNumber();
    case TVXClass::Boolean: return value.isBool();
    case TVXClass::Array: return value.isArray();
    case TVXClass::Dictionary: return value.isDictionary();
    case TVXClass::Data: return value.isData();
    case TVXClass::Date: return value.isDate();
    case TVXClass::Object: return value.isObject();
  }
  return false;
}

namespace {

template <class D>
tvx::Value objectForKey(const D& dictionary, std::string_view key, TVXClass cls) {
  const tvx::Value* value = findIn(dictionary, key);
  // The value is returned as stored, without conversion: asking for Number on a stored true gives
  // back the boolean.
  return value && TVXValueIsKindOfClass(*value, cls) ? *value : tvx::Value();
}

template <class D>
int64_t integerForKey(const D& dictionary, std::string_view key, int64_t defaultValue) {
  const tvx::Value* value = findIn(dictionary, key);
  // The default serves two cases, a missing key and a value with no integer reading, such as an
  // array. The text "abc" reads as 0, so it doesn't fall back.
  return value ? tvx::integerFromValue(*value).value_or(defaultValue) : defaultValue;
}

template <class D>
double doubleForKey(const D& dictionary, std::string_view key, double defaultValue) {
  const tvx::Value* value = findIn(dictionary, key);
  return value ? tvx::doubleFromValue(*value).value_or(defaultValue) : defaultValue;
}

template <class D>
bool boolForKey(const D& dictionary, std::string_view key) {
  const tvx::Value* value = findIn(dictionary, key);
  return value ? tvx::boolFromValue(*value).value_or(false) : false;
}

}  // namespace

tvx::Value TVXObjectForKeyIfIsKindOfClass(const tvx::Value& d, std::string_view key, TVXClass cls) {
  return objectForKey(d, key, cls);
}
tvx::Value TVXObjectForKeyIfIsKindOfClass(const tvx::Dictionary& d, std::string_view key, TVXClass cls) {
  return objectForKey(d, key, cls);
}
int64_t TVXIntegerForKeyWithDefaultValue(const tvx::Value& d, std::string_view key, int64_t defaultValue) {
  return integerForKey(d, key, defaultValue);
}
int64_t TVXIntegerForKeyWithDefaultValue(const tvx::Dictionary& d, std::string_view key, int64_t defaultValue) {
  return integerForKey(d, key, defaultValue);
}
double TVXDoubleForKeyWithDefaultValue(const tvx::Value& d, std::string_view key, double defaultValue) {
  return doubleForKey(d, key, defaultValue);
}
double TVXDoubleForKeyWithDefaultValue(const tvx::Dictionary& d, std::string_view key, double defaultValue) {
  return doubleForKey(d, key, defaultValue);
}
bool TVXBoolForKey(const tvx::Value& d, std::string_view key) { return boolForKey(d, key); }
bool TVXBoolForKey(const tvx::Dictionary& d, std::string_view key) { return boolForKey(d, key); }

void TVXIterateArrayIfIsKindOfClass(const tvx::Value& array, TVXClass cls,
                                    const std::function<void(const tvx::Value&)>& block) {
  if (!block || array.arrayValue().empty()) return;
  for (const auto& element : array.arrayValue()) {
    if (TVXValueIsKindOfClass(element, cls)) {
      block(element);
    } else {
      // Posted once for each mismatch, with the whole array in the message: ["a", 1, "b", []] read
      // as String posts two events. The loop carries on afterwards.
      TVXPostErrorEvent(nullptr, "Invalid type while iterating array. Array %@", array);
    }
  }
}
