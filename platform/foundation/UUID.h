// UUIDs (random version 4, from the secure random source) and their upper-case string form.
// Values; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tvx {

class UUID {
 public:
  // A new random (version 4) UUID.
  UUID();
  explicit UUID(const std::array<uint8_t, 16>& bytes) : bytes_(bytes) {}
  // "E621E1F8-C36C-495A-93FC-0C247A3E6E5F" in either case; none otherwise.
  static std::optional<UUID> parse(std::string_view text);

  // Upper case, 8-4-4-4-12.
  std::string uuidString() const;
  const std::array<uint8_t, 16>& bytes() const { return bytes_; }
  auto operator<=>(const UUID&) const = default;

 private:
  std::array<uint8_t, 16> bytes_{};
};

}  // namespace tvx
