/*
 * Implements the variant value type and its conversion to and from JSON text. Accessors answer a
 * kind mismatch with a fallback or a shared empty object, and containers sit behind shared
 * pointers that are copied only when a shared one is about to change. For reading, parseJSON hands
 * the JSON library's parse events to ValueBuilder, which keeps a stack of the open containers. For
 * writing, JSONWriter walks the value recursively and appends to a single string. The reader, the
 * writer and isValidJSONObject apply the same depth limit.
 */
#include "platform/foundation/Value.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/foundation/Clock.h"

namespace tvx {

Date Date::now() { return fromTimeIntervalSince1970(Clock::shared().secondsSince1970()); }

namespace {
// Accessors that return references hand these out on a kind mismatch; a local object would be gone
// once the accessor returned.
const std::string kEmptyString;
const tvx::Data kEmptyData;
const tvx::Array kEmptyArray;
const tvx::Dictionary kEmptyDictionary;

// Clamps instead of wrapping: 2^63 becomes 9223372036854775807, not a negative number. The
// comparison is made unsigned so that neither side changes sign.
int64_t saturate(unsigned long long i) {
  return i > static_cast<unsigned long long>(std::numeric_limits<int64_t>::max())
             ? std::numeric_limits<int64_t>::max()
             : static_cast<int64_t>(i);
}

// Casting a double outside the int64 range is undefined, so everything that does not fit is dealt
// with first. NaN needs its own test because every ordered comparison with it is false. The rest
// is cut toward zero: 1.9 gives 1 and -1.9 gives -1.
int64_t truncateSaturating(double d) {
  if (std::isnan(d)) return 0;
  // As a double this literal rounds up to 2^63, the first value that does not fit, hence >= and
  // not >.
  if (d >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}
}  // namespace

Value::Value(unsigned long i) : v_(saturate(i)) {}
Value::Value(unsigned long long i) : v_(saturate(i)) {}
Value::Value(ObjectRef o) {
  // A null reference leaves the value in its default state, the same as Value(), so no object
  // value ever starts out holding a null pointer.
  if (o) v_ = std::move(o);
}

// Only bools and numbers convert. A string such as "YES" gives the fallback here, so code that
// wants text read as a bool must do that itself.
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
  // Beyond 2^53 not every integer has a double of its own: 9007199254740993 comes out as
  // 9007199254740992.
  if (auto* i = std::get_if<int64_t>(&v_)) return static_cast<double>(*i);
  if (auto* b = std::get_if<bool>(&v_)) return *b ? 1.0 : 0.0;
  return fallback;
}

// The reference points into this value, so it holds only until the value is changed or destroyed.
const std::string& Value::stringValue() const {
  if (auto* s = std::get_if<std::string>(&v_)) return *s;
  return kEmptyString;
}

// Callable only on an expiring value, as the string is moved out. The value stays of string kind
// afterwards, with unspecified contents.
std::string Value::takeStringValue() && {
  if (auto* s = std::get_if<std::string>(&v_)) return std::move(*s);
  return std::string();
}

const tvx::Data& Value::dataValue() const {
  // Dereferences the variant's pointer and then the shared one without a null check, so a data
  // value must never hold a null pointer. The same goes for arrays and dictionaries.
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

// Copy on write. A value of another kind is replaced by an empty array and its old content is
// lost; an array shared with other values is copied first, so they keep theirs; a sole owner is
// changed in place. Appending to a value that shares its two elements with another leaves that one
// at two and makes this one three.
tvx::Array& Value::mutableArray() {
  auto* a = std::get_if<std::shared_ptr<const tvx::Array>>(&v_);
  if (!a) {
    v_ = std::make_shared<const tvx::Array>();
    a = std::get_if<std::shared_ptr<const tvx::Array>>(&v_);
  } else if (a->use_count() > 1) {
    *a = std::make_shared<const tvx::Array>(**a);
  }
  // Don't hold this reference across a copy of the value: the copy shares the same array, and a
  // later write through the reference would show in both.
  return const_cast<tvx::Array&>(**a);
}

// Follows the same steps as mutableArray(), which is what lets set() turn a null value into a
// dictionary with one entry.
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
  // Allocated once and never freed, so references to it stay valid even while static objects are
  // being destroyed at exit.
  static const Value* n = new Value();
  return *n;
}

// Unlike operator[], this tells a missing key (nullptr) from a key that is present and holds null.
const Value* Value::find(std::string_view key) const {
  if (!isDictionary()) return nullptr;
  const auto& d = dictionaryValue();
  auto it = d.find(key);
  return it == d.end() ? nullptr : &it->second;
}

// Never inserts. A missing key or a value that is no dictionary gives null, so lookups can be
// chained: v["a"]["b"] is null when "a" is absent.
const Value& Value::operator[](std::string_view key) const {
  const Value* v = find(key);
  return v ? *v : null();
}

void Value::set(std::string key, Value value) { mutableDictionary()[std::move(key)] = std::move(value); }

// Leaves a value of another kind alone, whereas set() would replace it by a dictionary.
void Value::erase(std::string_view key) {
  if (!isDictionary()) return;
  // The lookup must be made in the dictionary returned here: it may be a fresh copy, and an
  // iterator from the shared one would not belong to it.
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
    // Strings land here too: their size is 0, not their length.
    default: return 0;
  }
}

bool Value::operator==(const Value& other) const {
  if (kind() != other.kind()) {
    // Numbers of different kinds compare by value: 1, 1.0 and true are equal.
    if (!isNumber() || !other.isNumber()) return false;
    // One double is enough to compare both sides as doubles, so large integers are rounded:
    // 9007199254740993 equals 9007199254740992.0. Two integers are compared exactly.
    if (isDouble() || other.isDouble()) return doubleValue() == other.doubleValue();
    return integerValue() == other.integerValue();
  }
  switch (kind()) {
    case Kind::Null: return true;
    case Kind::Bool: return boolValue() == other.boolValue();
    case Kind::Integer: return integerValue() == other.integerValue();
    // NaN differs from itself, so a container holding one is not equal to a separate copy of
    // itself.
    case Kind::Double: return doubleValue() == other.doubleValue();
    case Kind::String: return stringValue() == other.stringValue();
    case Kind::Data: return dataValue() == other.dataValue();
    case Kind::Date: return dateValue() == other.dateValue();
    case Kind::Array: return arrayValue() == other.arrayValue();
    case Kind::Dictionary: return dictionaryValue() == other.dictionaryValue();
    // Compares the references: two objects are equal only when they are the same one.
    case Kind::Object: return objectValue() == other.objectValue();
  }
  return false;
}

const char* Value::kindName() const {
  // Indexed by the numeric value of Kind, so a new kind needs its name at the matching place.
  static const char* names[] = {"null", "bool", "integer", "double", "string", "data", "date", "array", "dictionary", "object"};
  return names[static_cast<int>(kind())];
}

// JSON ---------------------------------------------------------------------------------------

namespace {
// The root is at depth 0. A value inside 512 containers is accepted, one inside 513 is not.
constexpr int kMaxDepth = 512;

// Builds the value while the JSON library reads the text, with no tree of the library's own in
// between. Duplicate keys keep the last value. A value inside more than kMaxDepth containers
// makes the value too deep; the text is still read to its end, as malformed text is reported
// first.
class ValueBuilder {
 public:
  using json = nlohmann::json;

  bool null() { return add(Value()); }
  bool boolean(bool b) { return add(Value(b)); }
  bool number_integer(json::number_integer_t i) { return add(Value(static_cast<int64_t>(i))); }
  bool number_unsigned(json::number_unsigned_t u) {
    // Integers above the int64 range turn into doubles, so 18446744073709551615 reads as about
    // 1.8e19. Value's own unsigned constructors clamp instead.
    return add(u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? Value(static_cast<double>(u))
                                                                              : Value(static_cast<int64_t>(u)));
  }
  bool number_float(json::number_float_t d, const json::string_t&) { return add(Value(d)); }
  bool string(json::string_t& s) { return add(Value(std::move(s))); }
  bool binary(json::binary_t&) { return false; }  // not in JSON text
  bool start_object(std::size_t) { return open(true); }
  bool key(json::string_t& k) {
    // Inside a skipped container the top frame belongs to an outer one, whose key must not be
    // overwritten.
    if (skipped_ == 0) frames_.back().key = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(false); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  bool tooDeep() const { return tooDeep_; }
  // Moves the result out, so it is good for one call, after a parse that succeeded.
  Value take() { return std::move(root_); }

 private:
  // A container still being read. `object` says which of the two containers is filled; `key` holds
  // the latest key until its value arrives.
  struct Frame {
    bool object = false;
    tvx::Array array;
    tvx::Dictionary dictionary;
    std::string key;
  };

  // Once a container has been skipped, all that lies inside it is skipped too, whatever the size
  // of the stack.
  bool deeper() {
    if (skipped_ > 0 || frames_.size() > static_cast<size_t>(kMaxDepth)) {
      tooDeep_ = true;
      return true;
    }
    return false;
  }
  bool add(Value v) {
    // Returns true although the value is dropped, because false would stop the parser before the
    // end of the text.
    if (deeper()) return true;
    if (frames_.empty()) {
      root_ = std::move(v);
    } else if (Frame& top = frames_.back(); top.object) {
      top.dictionary.insert_or_assign(std::move(top.key), std::move(v));
    } else {
      top.array.push_back(std::move(v));
    }
    return true;
  }
  bool open(bool object) {
    if (deeper()) {
      // Counted so that close() can match the end of a skipped container to it and not pop a frame
      // that was built.
      ++skipped_;
      return true;
    }
    frames_.emplace_back().object = object;
    return true;
  }
  // The innermost container ends first, so skipped ones are used up before a frame is popped. The
  // frame is popped before add() so that the result goes to its parent. For [1,{"a":2}] the
  // object's frame takes 2 under "a", is closed and appended after 1; then the array closes with
  // no frame left and becomes the root.
  bool close() {
    if (skipped_ > 0) {
      --skipped_;
      return true;
    }
    Frame top = std::move(frames_.back());
    frames_.pop_back();
    return add(top.object ? Value(std::move(top.dictionary)) : Value(std::move(top.array)));
  }

  std::vector<Frame> frames_;
  size_t skipped_ = 0;  // containers opened too deep, not built
  bool tooDeep_ = false;
  Value root_;
};

// Writes values straight into text, with the writing rules of the JSON library (compact or
// indented by two, keys in the dictionaries' order, strings escaped as it escapes them, doubles
// in its shortest round-trip form) plus the options. A string that is not valid UTF-8 is left to
// the library, which writes U+FFFD for its bad bytes.
class JSONWriter {
 public:
  JSONWriter(const JSONWriteOptions& options, std::string& out) : options_(options), out_(out) {}

  // On false, `out_` is left with the text written so far, so the caller has to discard it.
  bool write(const Value& v, int depth) {
    if (depth > kMaxDepth) return false;
    switch (v.kind()) {
      case Value::Kind::Null: out_.append("null", 4); return true;
      case Value::Kind::Bool:
        if (v.boolValue()) out_.append("true", 4);
        else out_.append("false", 5);
        return true;
      case Value::Kind::Integer: writeInteger(v.integerValue()); return true;
      case Value::Kind::Double: return writeDouble(v.doubleValue());
      case Value::Kind::String: writeString(v.stringValue()); return true;
      case Value::Kind::Array: return writeArray(v.arrayValue(), depth);
      case Value::Kind::Dictionary: return writeDictionary(v.dictionaryValue(), depth);
      // Data, dates and objects have no JSON form. They are written as null, which counts as
      // success only when lenient.
      default:
        out_.append("null", 4);
        return options_.lenient;
    }
  }

 private:
  void writeInteger(int64_t i) {
    // The longest int64, -9223372036854775808, takes 20 characters, so the conversion cannot run
    // out of room.
    char buffer[24];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, i).ptr;
    out_.append(buffer, static_cast<size_t>(end - buffer));
  }

  bool writeDouble(double d) {
    if (!std::isfinite(d)) {
      out_.append("null", 4);
      return options_.lenient;
    }
    // Exactly representable as int64: [-2^63, 2^63).
    if (options_.wholeDoublesAsIntegers && d == std::trunc(d) && d >= -9223372036854775808.0 &&
        d < 9223372036854775808.0) {
      // With the option 2.0 is written as 2, without it as 2.0. Negative zero also passes the test
      // above and becomes 0, without its sign.
      writeInteger(static_cast<int64_t>(d));
      return true;
    }
    char buffer[64];
    // This library function requires a finite number, which the check at the top ensures. It
    // writes no terminator, so the length comes from the returned pointer.
    char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, d);
    out_.append(buffer, static_cast<size_t>(end - buffer));
    return true;
  }

  // The length of the well-formed UTF-8 sequence at s[i] (a lead byte of 0x80 or more), or 0.
  static size_t utf8SequenceLength(std::string_view s, size_t i) {
    // Plain char may be signed, which would turn bytes from 0x80 up into negative numbers and
    // break the range tests.
    auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = at(i);
    size_t length;
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms. A stray
    // continuation byte, 0x80 to 0xBF, matches no branch and gives 0.
    if (c >= 0xC2 && c <= 0xDF) length = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;   // no overlong forms
      if (c == 0xED) high = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
      return 0;
    }
    // The size test comes first, so a sequence cut off by the end of the string is never read past
    // it: E2 82 AC gives 3, E2 82 alone gives 0.
    if (i + length > s.size() || at(i + 1) < low || at(i + 1) > high) return 0;
    for (size_t k = 2; k < length; ++k) {
      if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
    }
    return length;
  }

  // Copies unescaped stretches in one go and stops only at bytes that need an escape. For a"b, the
  // quote at index 1 makes it copy the a, append the escape and set `run` to 2; the b is copied
  // after the loop.
  void writeString(std::string_view s) {
    // What each ASCII byte needs: 0 nothing, 1 an escape.
    static constexpr auto kEscape = [] {
      std::array<bool, 128> table{};
      for (int c = 0; c < 0x20; ++c) table[c] = true;
      table['"'] = table['\\'] = true;
      return table;
    }();
    const size_t mark = out_.size();
    out_.push_back('"');
    size_t run = 0;  // start of the bytes not yet copied
    for (size_t i = 0; i < s.size();) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (c < 0x80) {
        if (!kEscape[c] && !(c == '/' && options_.escapeSlashes)) {
          ++i;
          continue;
        }
        out_.append(s.data() + run, i - run);
        appendEscape(c);
        run = ++i;
        continue;
      }
      const size_t length = utf8SequenceLength(s, i);
      if (length == 0) {
        // Takes back the opening quote and all that was copied, as the library writes the whole
        // string again with quotes of its own.
        out_.resize(mark);
        writeStringThroughLibrary(s);
        return;
      }
      i += length;
    }
    out_.append(s.data() + run, s.size() - run);
    out_.push_back('"');
  }

  void appendEscape(unsigned char c) {
    switch (c) {
      case '"': out_.append("\\\"", 2); return;
      case '\\': out_.append("\\\\", 2); return;
      case '/': out_.append("\\/", 2); return;
      case '\b': out_.append("\\b", 2); return;
      case '\f': out_.append("\\f", 2); return;
      case '\n': out_.append("\\n", 2); return;
      case '\r': out_.append("\\r", 2); return;
      case '\t': out_.append("\\t", 2); return;
      default: {
        static constexpr char kHex[] = "0123456789abcdef";
        const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out_.append(escape, sizeof escape);
      }
    }
  }

  void writeStringThroughLibrary(std::string_view s) {
    std::string text =
        nlohmann::json(std::string(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (!options_.escapeSlashes) {
      out_ += text;
      return;
    }
    // The library leaves slashes unescaped and uses none in its own escapes, so each slash found
    // here is one from the string.
    for (char c : text) {
      if (c == '/') out_.append("\\/", 2);
      else out_.push_back(c);
    }
  }

  // `depth` is that of what comes next on the new line: the elements pass one more than their
  // container, the closing bracket the container's own.
  void newline(int depth) {
    out_.push_back('\n');
    out_.append(static_cast<size_t>(depth) * 2, ' ');
  }

  bool writeArray(const tvx::Array& array, int depth) {
    if (array.empty()) {
      out_.append("[]", 2);
      return true;
    }
    out_.push_back('[');
    bool first = true;
    for (const Value& e : array) {
      if (!first) out_.push_back(',');
      first = false;
      if (options_.pretty) newline(depth + 1);
      if (!write(e, depth + 1)) return false;
    }
    if (options_.pretty) newline(depth);
    out_.push_back(']');
    return true;
  }

  bool writeDictionary(const tvx::Dictionary& dictionary, int depth) {
    if (dictionary.empty()) {
      out_.append("{}", 2);
      return true;
    }
    out_.push_back('{');
    bool first = true;
    for (const auto& [key, e] : dictionary) {
      if (!first) out_.push_back(',');
      first = false;
      if (options_.pretty) newline(depth + 1);
      // Keys get the same escaping as string values, slashes and bad UTF-8 included.
      writeString(key);
      if (options_.pretty) out_.append(": ", 2);
      else out_.push_back(':');
      if (!write(e, depth + 1)) return false;
    }
    if (options_.pretty) newline(depth);
    out_.push_back('}');
    return true;
  }

  // Held by reference, so the options and the output string must outlive the writer.
  const JSONWriteOptions& options_;
  std::string& out_;
};
}  // namespace

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a "\uXXXX" escape at `at`, or -1.
int escapedUnit(std::string_view text, size_t at) {
  // The size is tested before any character is read, so callers may pass a position at or past the
  // end.
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  int unit = 0;
  for (size_t i = at + 2; i < at + 6; i++) {
    int digit = hexDigit(text[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

// The text with every escaped lone surrogate written as U+FFFD, as script engines' strings turn
// them into UTF-8; nullopt when it has none.
std::optional<std::string> withLoneSurrogatesReplaced(std::string_view text) {
  std::optional<std::string> out;
  size_t copied = 0;
  for (size_t at = text.find('\\'); at != std::string_view::npos && at + 1 < text.size(); at = text.find('\\', at)) {
    int unit = escapedUnit(text, at);
    if (unit < 0xD800 || unit > 0xDFFF) {
      // Skipping the backslash together with the character after it keeps an escaped backslash
      // followed by the plain text ud800 from being taken for a surrogate.
      at += 2;  // any other escape, "\\" included
      continue;
    }
    if (unit <= 0xDBFF) {
      int low = escapedUnit(text, at + 6);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        at += 12;
        continue;
      }
    }
    // The copy is made at the first hit, so text with nothing to replace costs no allocation. The
    // replacement is six characters like the escape it stands for, so the reserved size is enough.
    if (!out) out.emplace().reserve(text.size());
    out->append(text.substr(copied, at - copied)).append("\\ufffd");
    at += 6;
    copied = at;
  }
  if (out) out->append(text.substr(copied));
  return out;
}

}  // namespace

std::optional<Value> parseJSON(std::string_view text, std::string* error) {
  // The reader takes a NUL byte for the end of the text, so "123" and a NUL and anything after
  // would pass; JSON allows no NUL byte anywhere (inside strings it must be escaped).
  if (text.find('\0') != std::string_view::npos) {
    if (error) *error = "malformed JSON text";
    return std::nullopt;
  }
  ValueBuilder builder;
  bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
  if (!ok) {
    // The reader refuses escaped lone surrogates, which JSON's grammar allows.
    if (auto repaired = withLoneSurrogatesReplaced(text)) {
      // The failed attempt left half-built frames behind, so the second one needs a fresh builder.
      builder = ValueBuilder();
      ok = nlohmann::json::sax_parse(repaired->begin(), repaired->end(), &builder);
    }
  }
  if (!ok) {
    if (error) *error = "malformed JSON text";
    return std::nullopt;
  }
  // Looked at only once the text has proved well formed, so text that is both malformed and too
  // deep is reported as malformed.
  if (builder.tooDeep()) {
    if (error) *error = "JSON nested too deeply";
    return std::nullopt;
  }
  return builder.take();
}

std::optional<std::string> writeJSON(const Value& value, const JSONWriteOptions& options, std::string* error) {
  std::string text;
  if (!JSONWriter(options, text).write(value, 0)) {
    if (error) *error = "value cannot be written as JSON";
    return std::nullopt;
  }
  return text;
}

namespace {
// What the writer accepts when not lenient, without writing.
bool isWritable(const Value& value, int depth) {
  // This check and the kinds below must stay in step with JSONWriter::write(), or a value accepted
  // here could fail to be written.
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

// Any writable value passes, a bare string or number included; the top level need not be a
// container.
bool isValidJSONObject(const Value& value) { return isWritable(value, 0); }

}  // namespace tvx
