// Nil-safe setters for collections, typed reads from dynamic dictionaries, equality and the
// recursive dictionary merge. Plain functions without state; the collections they change must
// be guarded by their owners. Any thread.
//
// "Nil" is an empty shared_ptr, an expired weak_ptr, an empty optional or the null Value. Keys
// are C++ strings and never nil. Setters given a Value that is neither null nor a collection of
// their kind do nothing; a null Value becomes an empty collection of that kind.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "foundation/TVXFormat.h"
#include "platform/foundation/Value.h"

namespace tvx {

template <class T>
bool isNil(const T& object) {
  if constexpr (std::is_same_v<T, Value>) {
    return object.isNull();
  } else if constexpr (requires { object.expired(); }) {
    return object.expired();
  } else if constexpr (requires { object.has_value(); }) {
    return !object.has_value();
  } else if constexpr (requires { object == nullptr; }) {
    return object == nullptr;
  } else {
    return false;
  }
}

// The description of one element or a whole collection, for messages.
template <class T>
std::string describeElement(const T& element) {
  if constexpr (requires { element.lock(); }) {
    return formatString("%@", element.lock());
  } else if constexpr (requires { element.first; element.second; }) {
    return describeElement(element.first) + " = " + describeElement(element.second);
  } else {
    return formatString("%@", element);
  }
}
template <class C>
std::string describeCollection(const C& collection) {
  if constexpr (std::is_same_v<C, Value>) {
    return describeValue(collection);
  } else {
    std::string s = "(";
    bool first = true;
    for (const auto& e : collection) {
      s += first ? "" : ", ";
      s += describeElement(e);
      first = false;
    }
    return s + ")";
  }
}

namespace detail {
void reportNilArrayAdd(const std::string& arrayDescription);
void reportNilArrayRemove(const std::string& arrayDescription);
void reportNilSetAdd(const std::string& setDescription);
void reportNilSetRemove(const std::string& setDescription);
void reportNilHashTableAdd(const std::string& description);
void reportNilHashTableRemove(const std::string& description);
}  // namespace detail

}  // namespace tvx

// Dictionaries. A null object leaves the dictionary as it is (an existing value stays).
void TVXMutableDictionarySetObjectForKey(tvx::Dictionary& dictionary, std::string_view key, tvx::Value object);
void TVXMutableDictionarySetObjectForKey(tvx::Value& dictionary, std::string_view key, tvx::Value object);
void TVXMutableDictionaryRemoveObjectForKey(tvx::Dictionary& dictionary, std::string_view key);
void TVXMutableDictionaryRemoveObjectForKey(tvx::Value& dictionary, std::string_view key);

// Map tables (any map of keys to objects): nothing when the key or the object is nil.
template <class Map, class K, class V>
void TVXMapTableSetObjectForKey(Map& map, const K& key, const V& object) {
  if (tvx::isNil(key) || tvx::isNil(object)) return;
  map.insert_or_assign(key, object);
}
template <class Map, class K>
void TVXMapTableRemoveObjectForKey(Map& map, const K& key) {
  if (tvx::isNil(key)) return;
  map.erase(key);
}

// Arrays: a nil object posts an error event and changes nothing. Removing drops every equal
// element.
template <class T>
void TVXMutableArrayAddObject(std::vector<T>& array, const std::type_identity_t<T>& object) {
  if (tvx::isNil(object)) return tvx::detail::reportNilArrayAdd(tvx::describeCollection(array));
  array.push_back(object);
}
template <class T>
void TVXMutableArrayRemoveObject(std::vector<T>& array, const std::type_identity_t<T>& object) {
  if (tvx::isNil(object)) return tvx::detail::reportNilArrayRemove(tvx::describeCollection(array));
  std::erase(array, object);
}
void TVXMutableArrayAddObject(tvx::Value& array, tvx::Value object);
void TVXMutableArrayRemoveObject(tvx::Value& array, const tvx::Value& object);

// Sets and hash tables (any set-like container): a nil object posts an error event.
template <class Set>
void TVXMutableSetAddObject(Set& set, const typename Set::value_type& object) {
  if (tvx::isNil(object)) return tvx::detail::reportNilSetAdd(tvx::describeCollection(set));
  set.insert(object);
}
template <class Set>
void TVXMutableSetRemoveObject(Set& set, const typename Set::value_type& object) {
  if (tvx::isNil(object)) return tvx::detail::reportNilSetRemove(tvx::describeCollection(set));
  set.erase(object);
}
template <class Set>
void TVXHashTableAddObject(Set& table, const typename Set::value_type& object) {
  if (tvx::isNil(object)) return tvx::detail::reportNilHashTableAdd(tvx::describeCollection(table));
  table.insert(object);
}
template <class Set>
void TVXHashTableRemoveObject(Set& table, const typename Set::value_type& object) {
  if (tvx::isNil(object)) return tvx::detail::reportNilHashTableRemove(tvx::describeCollection(table));
  table.erase(object);
}

// True when both are nil; false when only `a` is; otherwise whether a equals b (numbers by
// value, so true equals 1; objects by identity).
bool TVXIsEqual(const tvx::Value& a, const tvx::Value& b);

// Merges source into target: nested dictionaries merge at every depth, every other value
// (arrays included) replaces the target's.
void TVXMutableDictionaryMergeWithDictionary(tvx::Dictionary& target, const tvx::Dictionary& source);
void TVXMutableDictionaryMergeWithDictionary(tvx::Value& target, const tvx::Value& source);

// The classes a typed read can ask for. Booleans are numbers: Number is a bool, an integer or
// a double; Boolean is a bool only.
enum class TVXClass { String, Number, Boolean, Array, Dictionary, Data, Date, Object };
bool TVXValueIsKindOfClass(const tvx::Value& value, TVXClass cls);

// The value for the key when it is of the class, else null (also for a non-dictionary).
tvx::Value TVXObjectForKeyIfIsKindOfClass(const tvx::Value& dictionary, std::string_view key, TVXClass cls);
tvx::Value TVXObjectForKeyIfIsKindOfClass(const tvx::Dictionary& dictionary, std::string_view key, TVXClass cls);
// The object reference for the key when it is a T (or derives from it), else nullptr.
template <class T>
std::shared_ptr<T> TVXObjectForKeyIfIsKindOfClass(const tvx::Value& dictionary, std::string_view key) {
  return dictionary[key].objectAs<T>();
}

// Numbers, booleans and strings answer (a string that is no number gives 0, not the default);
// any other value or a missing key gives the default.
int64_t TVXIntegerForKeyWithDefaultValue(const tvx::Value& dictionary, std::string_view key, int64_t defaultValue);
int64_t TVXIntegerForKeyWithDefaultValue(const tvx::Dictionary& dictionary, std::string_view key, int64_t defaultValue);
double TVXDoubleForKeyWithDefaultValue(const tvx::Value& dictionary, std::string_view key, double defaultValue);
double TVXDoubleForKeyWithDefaultValue(const tvx::Dictionary& dictionary, std::string_view key, double defaultValue);
// False for a missing key or a value of another kind.
bool TVXBoolForKey(const tvx::Value& dictionary, std::string_view key);
bool TVXBoolForKey(const tvx::Dictionary& dictionary, std::string_view key);

// Calls the block with every element of the class, in order; every other element posts an
// error event. Nothing for a missing block or an empty array.
void TVXIterateArrayIfIsKindOfClass(const tvx::Value& array, TVXClass cls,
                                    const std::function<void(const tvx::Value&)>& block);
