/*
 * Resolves a host name and formats the first usable entry of the resolver's list as numeric text.
 * Each entry is a raw socket address that is checked for length and family before its address
 * bytes are read. Failures go through one helper that fills the caller's error and returns
 * nullopt. The asynchronous form runs the same code on a global queue.
 */
#include "foundation/TVXHostResolution.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include "foundation/TVXReporting.h"
#include "foundation/TVXErrors.h"
#include "platform/foundation/Dispatch.h"
#include "platform/network/HostResolver.h"

namespace {
// Returning the empty optional here lets each failure path be a single return statement; `error`
// may be null.
std::optional<std::string> fail(tvx::ErrorRef* error, const std::string& message) {
  if (error) *error = TVXErrorWithRequestCodeAndDescription(12, message);
  return std::nullopt;
}
}  // namespace

std::optional<std::string> TVXSynchronousIPAddressForHostName(const std::optional<std::string>& hostName, tvx::ErrorRef* error) {
  if (!hostName) return fail(error, "Can't resolve a nil hostname.");
  tvx::HostResolution resolution = tvx::HostResolver::resolve(*hostName);
  switch (resolution.status) {
    case tvx::HostResolution::Status::CannotCreate: return fail(error, "Couldn't create CFHost for " + *hostName);
    case tvx::HostResolution::Status::CannotStart: return fail(error, "Couldn't start resolution of " + *hostName);
    case tvx::HostResolution::Status::NotResolved: return fail(error, "Couldn't resolve IP of " + *hostName);
    case tvx::HostResolution::Status::Resolved: break;
  }
  for (const tvx::Data& entry : resolution.addresses) {
    const uint8_t* bytes = entry.bytes();
    long length = static_cast<long>(entry.length());
    // An IPv4 socket address takes 16 bytes, so anything shorter is skipped without an event.
    if (length < 16) continue;
    // 46 characters hold the longest IPv6 text with its terminating zero.
    char buffer[46] = {};
    const char* formatted = nullptr;
    // Byte 1 holds the family. The IPv4 address follows at offset 4, after the length, family and
    // port; the IPv6 one starts at offset 8, as four bytes of flow information come in between.
    if (bytes[1] == tvx::kSocketAddressFamilyIPv4) {
      formatted = inet_ntop(AF_INET, bytes + 4, buffer, sizeof(buffer));
    } else if (bytes[1] == tvx::kSocketAddressFamilyIPv6) {
      if (length <= 27) {
        TVXPostErrorEvent(nullptr, "CFHost address resolution provided a sockaddr_in6 of only %ld bytes", length);
        continue;
      }
      formatted = inet_ntop(AF_INET6, bytes + 8, buffer, sizeof(buffer));
    }
    if (formatted) {
      // Clears whatever an earlier call left in the caller's variable.
      if (error) *error = nullptr;
      return std::string(formatted);
    }
  }
  // The count includes the skipped entries.
  return fail(error, tvx::formatString("Couldn't format any of %@'s %d IPs.", *hostName,
                                       static_cast<int>(resolution.addresses.size())));
}

void TVXIPAddressForHostName(const std::optional<std::string>& hostName,
                             std::function<void(const std::optional<std::string>& address, const tvx::ErrorRef& error)> completion) {
  // The name and the completion are captured by copy, since the block can run after this function
  // has returned.
  tvx::DispatchQueue::global(tvx::QoS::Default)->async([hostName, completion] {
    tvx::ErrorRef error;
    auto address = TVXSynchronousIPAddressForHostName(hostName, &error);
    if (completion) completion(address, error);
  });
}
