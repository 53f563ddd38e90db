// Type-safe printf-style formatting for log and event messages. Any thread.
// The template is always a literal of our own code; arguments never act as templates.
// Conversions: %d %i %u %x %X %o %c (integers), %f %F %e %E %g %G (floating), %s %@ (text and
// objects: strings as they are, values and objects by their description), %p, %%. Flags, width,
// precision and length modifiers (h hh l ll q z t j L) are accepted; an argument of another kind
// than its conversion is printed in its own natural form, a missing one as "(null)".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace tvx {

struct FormatArg {
  enum class Kind { Signed, Unsigned, Floating, Text, Pointer };
  Kind kind = Kind::Text;
  int64_t i = 0;
  uint64_t u = 0;
  double d = 0;
  std::string text;
  const void* pointer = nullptr;

  FormatArg(bool v) : kind(Kind::Signed), i(v ? 1 : 0) {}
  template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>, int> = 0>
  FormatArg(T v) : kind(Kind::Signed), i(static_cast<int64_t>(v)) {}
  template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool>, int> = 0>
  FormatArg(T v) : kind(Kind::Unsigned), u(static_cast<uint64_t>(v)) {}
  FormatArg(char c) : kind(Kind::Signed), i(c) {}
  template <class T, std::enable_if_t<std::is_floating_point_v<T>, int> = 0>
  FormatArg(T v) : kind(Kind::Floating), d(static_cast<double>(v)) {}
  template <class T, std::enable_if_t<std::is_enum_v<T>, int> = 0>
  FormatArg(T v) : FormatArg(static_cast<std::underlying_type_t<T>>(v)) {}
  FormatArg(const char* s) : kind(Kind::Text), text(s ? s : "(null)") {}
  FormatArg(const std::string& s) : kind(Kind::Text), text(s) {}
  FormatArg(std::string_view s) : kind(Kind::Text), text(s) {}
  FormatArg(const Value& v);
  FormatArg(const Object* o);
  template <class T, std::enable_if_t<std::is_base_of_v<Object, T>, int> = 0>
  FormatArg(const std::shared_ptr<T>& o) : FormatArg(static_cast<const Object*>(o.get())) {}
  FormatArg(std::nullptr_t) : kind(Kind::Text), text("(null)") {}
  FormatArg(const void* p) : kind(Kind::Pointer), pointer(p) {}
};

std::string formatWithArgs(std::string_view format, const std::vector<FormatArg>& args);

template <class... Args>
std::string formatString(std::string_view format, const Args&... args) {
  return formatWithArgs(format, std::vector<FormatArg>{FormatArg(args)...});
}

// The description that %@ prints for a value ("(null)" for null, JSON-like for collections).
std::string describeValue(const Value& v);

}  // namespace tvx
