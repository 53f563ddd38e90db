// Host name resolution over getaddrinfo. Addresses come as socket-address structures in the BSD
// layout (byte 0 the length, byte 1 the family: 2 for IPv4, 30 for IPv6), in the resolver's
// order. Tests may replace the resolver with a fixed answer. Any thread; blocking.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace tvx {

inline constexpr uint8_t kSocketAddressFamilyIPv4 = 2;
inline constexpr uint8_t kSocketAddressFamilyIPv6 = 30;

struct HostResolution {
  enum class Status { Resolved, CannotCreate, CannotStart, NotResolved };
  Status status = Status::NotResolved;
  std::vector<Data> addresses;
};

class HostResolver {
 public:
  using Resolver = std::function<HostResolution(const std::string& hostName)>;

  static HostResolution resolve(const std::string& hostName);

  // A replacement for every later lookup; null restores getaddrinfo.
  static void setResolverForTesting(Resolver resolver);
  // BSD-layout structures: IPv4 of 16 bytes, IPv6 of `length` bytes (28 normally).
  static Data ipv4SocketAddress(const std::string& dottedAddress);
  static Data ipv6SocketAddress(const std::string& address, size_t length = 28);
};

}  // namespace tvx
