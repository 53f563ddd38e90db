// The TVX_URL_ROUTES text of the URL layer's route table. What must always hold: every route
// read has a host name, an address and ports in range, and reading never fails.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/network/URLRouteTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto& route : tvx::URLRouteTable::parseRoutes(text)) {
    if (route.host.empty() || route.address.empty()) std::abort();
    if (route.port < 0 || route.port > 65535 || route.toPort < 1 || route.toPort > 65535) std::abort();
  }
  return 0;
}
