/*
 * Fields sit in one vector in insertion order and are found by a linear scan. Both set and add
 * look the name up first and append only when it is missing, so a name is stored once whatever its
 * case. isValidField is a separate check that storing a field does not run.
 */
#include "platform/network/HTTPHeaders.h"

#include <algorithm>

#include "platform/foundation/UTF8.h"

namespace tvx {

HTTPHeaders::HTTPHeaders(std::initializer_list<Field> fields) {
  // Going through set means a repeated name keeps its first place and spelling but takes the last
  // value: {"A","1"}, {"a","2"} ends as A with 2.
  for (const auto& f : fields) set(f.first, f.second);
}

bool HTTPHeaders::namesEqual(std::string_view a, std::string_view b) {
  return equalsIgnoringASCIICase(a, b);
}

bool HTTPHeaders::isValidField(std::string_view name, std::string_view value) {
  if (name.empty()) return false;
  for (char c : name) {
    if (c == '\r' || c == '\n' || c == '\0' || c == ':' || c == ' ' || c == '\t') return false;
  }
  // The explicit length 3 keeps the NUL in the searched set; a view made from the bare literal
  // would end before it.
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

const HTTPHeaders::Field* HTTPHeaders::find(std::string_view name) const {
  for (const auto& f : fields_) {
    if (namesEqual(f.first, name)) return &f;
  }
  return nullptr;
}

std::optional<std::string> HTTPHeaders::value(std::string_view name) const {
  if (const Field* f = find(name)) return f->second;
  return std::nullopt;
}

void HTTPHeaders::set(std::string_view name, std::string_view value) {
  if (const Field* f = find(name)) {
    const_cast<Field*>(f)->second = std::string(value);
  } else {
    fields_.emplace_back(std::string(name), std::string(value));
  }
}

void HTTPHeaders::add(std::string_view name, std::string_view value) {
  if (const Field* f = find(name)) {
    auto& v = const_cast<Field*>(f)->second;
    v += ", ";
    v += value;
  } else {
    fields_.emplace_back(std::string(name), std::string(value));
  }
}

void HTTPHeaders::remove(std::string_view name) {
  std::erase_if(fields_, [&](const Field& f) { return namesEqual(f.first, name); });
}

}  // namespace tvx
