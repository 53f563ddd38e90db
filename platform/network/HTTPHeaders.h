// HTTP header fields: names compare case-insensitively, insertion order is kept. A plain value
// type; not synchronised (share copies across threads).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tvx {

class HTTPHeaders {
 public:
  using Field = std::pair<std::string, std::string>;

  HTTPHeaders() = default;
  HTTPHeaders(std::initializer_list<Field> fields);

  // The value of the field, or nullopt.
  std::optional<std::string> value(std::string_view name) const;
  bool contains(std::string_view name) const { return find(name) != nullptr; }
  // Sets (replaces) the field; the first spelling of the name is kept.
  void set(std::string_view name, std::string_view value);
  // Appends to an existing field with ", ", or adds it.
  void add(std::string_view name, std::string_view value);
  void remove(std::string_view name);

  const std::vector<Field>& fields() const { return fields_; }
  size_t size() const { return fields_.size(); }
  bool empty() const { return fields_.empty(); }
  bool operator==(const HTTPHeaders& other) const = default;

  static bool namesEqual(std::string_view a, std::string_view b);
  // False for an empty name, or a name or value holding CR, LF or NUL (or a name with ':' or
  // white space): such fields could split the request.
  static bool isValidField(std::string_view name, std::string_view value);

 private:
  const Field* find(std::string_view name) const;
  std::vector<Field> fields_;
};

}  // namespace tvx
