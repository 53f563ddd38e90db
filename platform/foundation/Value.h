// The dynamic value type of JSON-like data: null, bool, integer, double, string, data, date,
// array, dictionary and an object reference. Booleans are numbers, as in the framework's JSON
// data model: a bool keeps its kind (and writes back to JSON as true/false), but it answers
// isNumber(), reads as 1 or 0 and equals 1 or 0. Arrays and dictionaries are copy-on-write, so
// copies are cheap. A Value is not synchronised: share
// copies across threads, not one instance.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/foundation/Object.h"

namespace tvx {

class Value;
using Array = std::vector<Value>;
using Dictionary = std::map<std::string, Value, std::less<>>;

// Byte data.
class Data {
 public:
  Data() = default;
  explicit Data(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  Data(const void* bytes, size_t length)
      : bytes_(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + length) {}
  static Data fromString(std::string_view s) { return Data(s.data(), s.size()); }

  const uint8_t* bytes() const { return bytes_.data(); }
  size_t length() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  const std::vector<uint8_t>& vector() const { return bytes_; }
  std::vector<uint8_t>& mutableVector() { return bytes_; }
  std::string toString() const { return std::string(bytes_.begin(), bytes_.end()); }
  void append(const void* bytes, size_t length) {
    bytes_.insert(bytes_.end(), static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + length);
  }
  bool operator==(const Data& other) const = default;

 private:
  std::vector<uint8_t> bytes_;
};

// A point in time, as seconds since 1970-01-01 00:00:00 UTC.
class TVX_EXPORT Date {
 public:
  static constexpr double kReferenceDateOffset = 978307200.0;  // 1970 -> 2001-01-01

  Date() = default;
  static Date fromTimeIntervalSince1970(double s) { Date d; d.since1970_ = s; return d; }
  static Date fromTimeIntervalSinceReferenceDate(double s) { return fromTimeIntervalSince1970(s + kReferenceDateOffset); }
  static Date now();  // from the platform clock (mock time aware)

  double timeIntervalSince1970() const { return since1970_; }
  double timeIntervalSinceReferenceDate() const { return since1970_ - kReferenceDateOffset; }
  double timeIntervalSinceNow() const { return since1970_ - now().since1970_; }
  Date addingTimeInterval(double s) const { return fromTimeIntervalSince1970(since1970_ + s); }
  auto operator<=>(const Date&) const = default;

 private:
  double since1970_ = 0;
};

class TVX_EXPORT Value {
 public:
  enum class Kind { Null, Bool, Integer, Double, String, Data, Date, Array, Dictionary, Object };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(int i) : v_(int64_t{i}) {}
  Value(long i) : v_(int64_t{i}) {}
  Value(long long i) : v_(int64_t{i}) {}
  Value(unsigned i) : v_(int64_t{i}) {}
  Value(unsigned long i);       // saturates to INT64_MAX
  Value(unsigned long long i);  // saturates to INT64_MAX
  Value(double d) : v_(d) {}
  Value(float d) : v_(double{d}) {}
  Value(const char* s) : v_(std::string(s ? s : "")) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(tvx::Data d) : v_(std::make_shared<const tvx::Data>(std::move(d))) {}
  Value(tvx::Date d) : v_(d) {}
  Value(tvx::Array a) : v_(std::make_shared<const tvx::Array>(std::move(a))) {}
  Value(tvx::Dictionary d) : v_(std::make_shared<const tvx::Dictionary>(std::move(d))) {}
  Value(ObjectRef o);  // an empty pointer gives null
  template <class T, class = std::enable_if_t<std::is_base_of_v<Object, T>>>
  Value(std::shared_ptr<T> o) : Value(std::static_pointer_cast<Object>(std::move(o))) {}
  // No value from any other pointer: it would become the bool "pointer is set" (an object is
  // held by its shared_ptr, text is a char pointer or a string).
  template <class T>
    requires(!std::is_same_v<std::remove_cv_t<T>, char>)
  Value(T*) = delete;
  Value(char* s) : Value(static_cast<const char*>(s)) {}

  static Value array(std::initializer_list<Value> items = {}) { return Value(tvx::Array(items)); }
  static Value dictionary(std::initializer_list<std::pair<const std::string, Value>> items = {}) {
    return Value(tvx::Dictionary(items));
  }

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool isNull() const { return kind() == Kind::Null; }
  bool isBool() const { return kind() == Kind::Bool; }
  bool isInteger() const { return kind() == Kind::Integer; }
  bool isDouble() const { return kind() == Kind::Double; }
  bool isNumber() const { return isBool() || isInteger() || isDouble(); }  // bools are numbers
  bool isString() const { return kind() == Kind::String; }
  bool isData() const { return kind() == Kind::Data; }
  bool isDate() const { return kind() == Kind::Date; }
  bool isArray() const { return kind() == Kind::Array; }
  bool isDictionary() const { return kind() == Kind::Dictionary; }
  bool isObject() const { return kind() == Kind::Object; }
  explicit operator bool() const { return !isNull(); }

  // Accessors: the value when of that kind, else the fallback. The numeric ones read any
  // number, a bool as 1 or 0.
  bool boolValue(bool fallback = false) const;       // bools; other numbers: non-zero
  int64_t integerValue(int64_t fallback = 0) const;  // doubles truncate (saturating)
  double doubleValue(double fallback = 0) const;
  const std::string& stringValue() const;             // empty string unless a string
  // The string moved out of a value that is done with (empty unless a string).
  std::string takeStringValue() &&;
  const tvx::Data& dataValue() const;
  tvx::Date dateValue() const;
  const tvx::Array& arrayValue() const;              // empty unless an array
  const tvx::Dictionary& dictionaryValue() const;    // empty unless a dictionary
  ObjectRef objectValue() const;
  template <class T>
  std::shared_ptr<T> objectAs() const { return std::dynamic_pointer_cast<T>(objectValue()); }

  // Mutable access; converts a non-array (non-dictionary) value into an empty one first.
  tvx::Array& mutableArray();
  tvx::Dictionary& mutableDictionary();

  // Dictionary conveniences: null when missing or not a dictionary.
  const Value& operator[](std::string_view key) const;
  const Value* find(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  void set(std::string key, Value value);  // makes this a dictionary when it is not
  void erase(std::string_view key);
  // Array conveniences.
  const Value& operator[](size_t index) const;
  void append(Value value);  // makes this an array when it is not
  size_t size() const;       // elements of an array or dictionary, bytes of data, else 0

  bool operator==(const Value& other) const;
  bool operator!=(const Value& other) const { return !(*this == other); }

  static const Value& null();
  const char* kindName() const;

 private:
  using Storage = std::variant<std::monostate, bool, int64_t, double, std::string,
                               std::shared_ptr<const tvx::Data>, tvx::Date,
                               std::shared_ptr<const tvx::Array>, std::shared_ptr<const tvx::Dictionary>,
                               ObjectRef>;
  Storage v_;
};

// JSON text <-> Value. Parsing fails (nullopt, message in *error) on malformed text. Writing
// fails on data, dates, objects and non-finite doubles unless lenient is set, in which case
// they are written as null. Integers past int64 become doubles.
std::optional<Value> parseJSON(std::string_view text, std::string* error = nullptr);
struct JSONWriteOptions {
  bool pretty = false;
  bool escapeSlashes = false;  // write "/" as "\/"
  bool sortKeys = true;        // dictionaries are ordered maps; kept for clarity
  bool lenient = false;
  bool wholeDoublesAsIntegers = false;  // write a finite whole double such as 3.0 as 3
};
std::optional<std::string> writeJSON(const Value& value, const JSONWriteOptions& options = {},
                                     std::string* error = nullptr);
// True when the value can be written as JSON (no data, dates, objects, non-finite doubles).
bool isValidJSONObject(const Value& value);

}  // namespace tvx
