// One per-app identifier: a random UUID string and the date it was made. A value; any thread.
#pragma once

#include <cstddef>
#include <string>

#include "platform/foundation/Value.h"

class TVXPAIDIdentifier {
 public:
  // A new identifier: a random UUID (upper case, 36 characters) made now.
  TVXPAIDIdentifier();
  TVXPAIDIdentifier(std::string identifier, tvx::Date timestamp);

  const std::string& identifier() const { return identifier_; }
  const tvx::Date& timestamp() const { return timestamp_; }

  // Equal when the strings and the dates are equal.
  bool operator==(const TVXPAIDIdentifier& other) const = default;
  // The string's hash XOR the date's.
  size_t hash() const;

 private:
  std::string identifier_;
  tvx::Date timestamp_;
};
