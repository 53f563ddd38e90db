#include "platform/network/URLCookies.h"

namespace tvx {

// Joined to the shared cookie store once it is part of the platform layer.
std::optional<std::string> URLCookies::requestHeader(const std::string&) { return std::nullopt; }

void URLCookies::storeResponseCookies(const std::string&, const std::vector<std::string>&) {}

}  // namespace tvx
