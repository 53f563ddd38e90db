// Hash maps keyed by strings that are looked up by string views without a copy. Any thread
// (not synchronised).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tvx {

struct StringKeyHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <class V>
using StringKeyMap = std::unordered_map<std::string, V, StringKeyHash, std::equal_to<>>;

}  // namespace tvx
