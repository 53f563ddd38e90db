#include "platform/foundation/Value.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/foundation/Clock.h"

namespace tvx {

Date Date::now() { return fromTimeIntervalSince1970(Clock::shared().secondsSince1970()); }

namespace {
const std::string kEmptyString;
const tvx::Data kEmptyData;
const tvx::Array kEmptyArray;
const tvx::Dictionary kEmptyDictionary;

int64_t saturate(unsigned long long i) {
  return i > static_cast<unsigned long long>(std::numeric_limits<int64_t>::max())
             ? std::numeric_limits<int64_t>::max()
             : static_cast<int64_t>(i);
}

int64_t truncateSaturating(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}
}  // namespace

Value::Value(unsigned long i) : v_(saturate(i)) {}
Value::Value(unsigned long long i) : v_(saturate(i)) {}
Value::Value(ObjectRef o) {
  if (o) v_ = std::move(o);
}

bool Value::boolValue(bool fallback) const {
  if (auto* b = std::get_if<bool>(&v_)) return *b;
  if (auto* i = std::get_if<int64_t>(&v_)) return *i != 0;
  if (auto* d = std::get_if<double>(&v_)) return *d != 0;
  return fallback;
}

int64_t Value::integerValue(int64_t fallback) const {
  if (auto* i = std::get_if<int64_t>(&v_)) return *i;
  if (auto* d = std::get_if<double>(&v_)) return truncateSaturating(*d);
  if (auto* b = std::get_if<bool>(&v_)) return *b ? 1 : 0;
  return fallback;
}

double Value::doubleValue(double fallback) const {
  if (auto* d = std::get_if<double>(&v_)) return *d;
  if (auto* i = std::get_if<int64_t>(&v_)) return static_cast<double>(*i);
  if (auto* b = std::get_if<bool>(&v_)) return *b ? 1.0 : 0.0;
  return fallback;
}

const std::string& Value::stringValue() const {
  if (auto* s = std::get_if<std::string>(&v_)) return *s;
  return kEmptyString;
}

const tvx::Data& Value::dataValue() const {
  if (auto* d = std::get_if<std::shared_ptr<const tvx::Data>>(&v_)) return **d;
  return kEmptyData;
}

tvx::Date Value::dateValue() const {
  if (auto* d = std::get_if<tvx::Date>(&v_)) return *d;
  return tvx::Date();
}

const tvx::Array& Value::arrayValue() const {
  if (auto* a = std::get_if<std::shared_ptr<const tvx::Array>>(&v_)) return **a;
  return kEmptyArray;
}

const tvx::Dictionary& Value::dictionaryValue() const {
  if (auto* d = std::get_if<std::shared_ptr<const tvx::Dictionary>>(&v_)) return **d;
  return kEmptyDictionary;
}

ObjectRef Value::objectValue() const {
  if (auto* o = std::get_if<ObjectRef>(&v_)) return *o;
  return nullptr;
}

tvx::Array& Value::mutableArray() {
  auto* a = std::get_if<std::shared_ptr<const tvx::Array>>(&v_);
  if (!a) {
    v_ = std::make_shared<const tvx::Array>();
    a = std::get_if<std::shared_ptr<const tvx::Array>>(&v_);
  } else if (a->use_count() > 1) {
    *a = std::make_shared<const tvx::Array>(**a);
  }
  return const_cast<tvx::Array&>(**a);
}

tvx::Dictionary& Value::mutableDictionary() {
  auto* d = std::get_if<std::shared_ptr<const tvx::Dictionary>>(&v_);
  if (!d) {
    v_ = std::make_shared<const tvx::Dictionary>();
    d = std::get_if<std::shared_ptr<const tvx::Dictionary>>(&v_);
  } else if (d->use_count() > 1) {
    *d = std::make_shared<const tvx::Dictionary>(**d);
  }
  return const_cast<tvx::Dictionary&>(**d);
}

const Value& Value::null() {
  static const Value* n = new Value();
  return *n;
}

const Value* Value::find(std::string_view key) const {
  if (!isDictionary()) return nullptr;
  const auto& d = dictionaryValue();
  auto it = d.find(key);
  return it == d.end() ? nullptr : &it->second;
}

const Value& Value::operator[](std::string_view key) const {
  const Value* v = find(key);
  return v ? *v : null();
}

void Value::set(std::string key, Value value) { mutableDictionary()[std::move(key)] = std::move(value); }

void Value::erase(std::string_view key) {
  if (!isDictionary()) return;
  auto& d = mutableDictionary();
  auto it = d.find(key);
  if (it != d.end()) d.erase(it);
}

const Value& Value::operator[](size_t index) const {
  const auto& a = arrayValue();
  return index < a.size() ? a[index] : null();
}

void Value::append(Value value) { mutableArray().push_back(std::move(value)); }

size_t Value::size() const {
  switch (kind()) {
    case Kind::Array: return arrayValue().size();
    case Kind::Dictionary: return dictionaryValue().size();
    case Kind::Data: return dataValue().length();
    default: return 0;
  }
}

bool Value::operator==(const Value& other) const {
  if (kind() != other.kind()) {
    // Numbers of different kinds compare by value: 1, 1.0 and true are equal.
    if (!isNumber() || !other.isNumber()) return false;
    if (isDouble() || other.isDouble()) return doubleValue() == other.doubleValue();
    return integerValue() == other.integerValue();
  }
  switch (kind()) {
    case Kind::Null: return true;
    case Kind::Bool: return boolValue() == other.boolValue();
    case Kind::Integer: return integerValue() == other.integerValue();
    case Kind::Double: return doubleValue() == other.doubleValue();
    case Kind::String: return stringValue() == other.stringValue();
    case Kind::Data: return dataValue() == other.dataValue();
    case Kind::Date: return dateValue() == other.dateValue();
    case Kind::Array: return arrayValue() == other.arrayValue();
    case Kind::Dictionary: return dictionaryValue() == other.dictionaryValue();
    case Kind::Object: return objectValue() == other.objectValue();
  }
  return false;
}

const char* Value::kindName() const {
  static const char* names[] = {"null", "bool", "integer", "double", "string", "data", "date", "array", "dictionary", "object"};
  return names[static_cast<int>(kind())];
}

// JSON ---------------------------------------------------------------------------------------

namespace {
constexpr int kMaxDepth = 512;

bool fromJSON(const nlohmann::json& j, Value& out, int depth) {
  if (depth > kMaxDepth) return false;
  switch (j.type()) {
    case nlohmann::json::value_t::null: out = Value(); return true;
    case nlohmann::json::value_t::boolean: out = Value(j.get<bool>()); return true;
    case nlohmann::json::value_t::number_integer: out = Value(j.get<int64_t>()); return true;
    case nlohmann::json::value_t::number_unsigned: {
      uint64_t u = j.get<uint64_t>();
      out = u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? Value(static_cast<double>(u))
                                                                              : Value(static_cast<int64_t>(u));
      return true;
    }
    case nlohmann::json::value_t::number_float: out = Value(j.get<double>()); return true;
    case nlohmann::json::value_t::string: out = Value(j.get_ref<const std::string&>()); return true;
    case nlohmann::json::value_t::array: {
      tvx::Array a;
      a.reserve(j.size());
      for (const auto& e : j) {
        Value v;
        if (!fromJSON(e, v, depth + 1)) return false;
        a.push_back(std::move(v));
      }
      out = Value(std::move(a));
      return true;
    }
    case nlohmann::json::value_t::object: {
      tvx::Dictionary d;
      for (auto it = j.begin(); it != j.end(); ++it) {
        Value v;
        if (!fromJSON(it.value(), v, depth + 1)) return false;
        d.insert_or_assign(it.key(), std::move(v));
      }
      out = Value(std::move(d));
      return true;
    }
    default: return false;
  }
}

bool toJSON(const Value& v, nlohmann::json& out, bool lenient, int depth, bool wholeDoubles = false) {
  if (depth > kMaxDepth) return false;
  switch (v.kind()) {
    case Value::Kind::Null: out = nullptr; return true;
    case Value::Kind::Bool: out = v.boolValue(); return true;
    case Value::Kind::Integer: out = v.integerValue(); return true;
    case Value::Kind::Double:
      if (!std::isfinite(v.doubleValue())) {
        out = nullptr;
        return lenient;
      }
      out = v.doubleValue();
      if (wholeDoubles) {
        double d = v.doubleValue();
        // Exactly representable as int64: [-2^63, 2^63).
        if (d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0) out = static_cast<int64_t>(d);
      }
      return true;
    case Value::Kind::String: out = v.stringValue(); return true;
    case Value::Kind::Array: {
      out = nlohmann::json::array();
      for (const auto& e : v.arrayValue()) {
        nlohmann::json j;
        if (!toJSON(e, j, lenient, depth + 1, wholeDoubles)) return false;
        out.push_back(std::move(j));
      }
      return true;
    }
    case Value::Kind::Dictionary: {
      out = nlohmann::json::object();
      for (const auto& [k, e] : v.dictionaryValue()) {
        nlohmann::json j;
        if (!toJSON(e, j, lenient, depth + 1, wholeDoubles)) return false;
        out[k] = std::move(j);
      }
      return true;
    }
    default: out = nullptr; return lenient;
  }
}
}  // namespace

std::optional<Value> parseJSON(std::string_view text, std::string* error) {
  // The reader takes a NUL byte for the end of the text, so "123" and a NUL and anything after
  // would pass; JSON allows no NUL byte anywhere (inside strings it must be escaped).
  if (text.find('\0') != std::string_view::npos) {
    if (error) *error = "malformed JSON text";
    return std::nullopt;
  }
  nlohmann::json j = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (j.is_discarded()) {
    if (error) *error = "malformed JSON text";
    return std::nullopt;
  }
  Value v;
  if (!fromJSON(j, v, 0)) {
    if (error) *error = "JSON nested too deeply";
    return std::nullopt;
  }
  return v;
}

std::optional<std::string> writeJSON(const Value& value, const JSONWriteOptions& options, std::string* error) {
  nlohmann::json j;
  if (!toJSON(value, j, options.lenient, 0, options.wholeDoublesAsIntegers)) {
    if (error) *error = "value cannot be written as JSON";
    return std::nullopt;
  }
  std::string text = j.dump(options.pretty ? 2 : -1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (options.escapeSlashes) {
    std::string escaped;
    escaped.reserve(text.size() + 8);
    for (char c : text) {
      if (c == '/') escaped += "\\/";
      else escaped += c;
    }
    text.swap(escaped);
  }
  return text;
}

namespace {
// What toJSON accepts when not lenient, without building the JSON tree.
bool isWritable(const Value& value, int depth) {
  if (depth > kMaxDepth) return false;
  switch (value.kind()) {
    case Value::Kind::Null:
    case Value::Kind::Bool:
    case Value::Kind::Integer:
    case Value::Kind::String: return true;
    case Value::Kind::Double: return std::isfinite(value.doubleValue());
    case Value::Kind::Array:
      return std::all_of(value.arrayValue().begin(), value.arrayValue().end(),
                         [&](const Value& e) { return isWritable(e, depth + 1); });
    case Value::Kind::Dictionary:
      return std::all_of(value.dictionaryValue().begin(), value.dictionaryValue().end(),
                         [&](const auto& entry) { return isWritable(entry.second, depth + 1); });
    default: return false;
  }
}
}  // namespace

bool isValidJSONObject(const Value& value) { return isWritable(value, 0); }

}  // namespace tvx
