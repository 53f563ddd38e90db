/*
 * Makes a fresh identifier dated now, or restores one from its stored text and date.
 */
#include "signals/TVXPAIDIdentifier.h"

#include <functional>

#include "platform/foundation/UUID.h"

TVXPAIDIdentifier::TVXPAIDIdentifier() : identifier_(tvx::UUID().uuidString()), timestamp_(tvx::Date::now()) {}

TVXPAIDIdentifier::TVXPAIDIdentifier(std::string identifier, tvx::Date timestamp)
    : identifier_(std::move(identifier)), timestamp_(timestamp) {}

size_t TVXPAIDIdentifier::hash() const {
  // Both compared fields enter the hash, so equal identifiers hash alike.
  return std::hash<std::string>()(identifier_) ^ std::hash<double>()(timestamp_.timeIntervalSince1970());
}
