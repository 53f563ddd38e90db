/*
 * Turns a host name into BSD-layout address structures. resolve first asks the replacement
 * resolver, if one is set; otherwise it calls getaddrinfo and passes each IPv4 or IPv6 result, as
 * text, to the matching builder. The builders write the bytes by hand because the platform's own
 * sockaddr layout and family numbers may differ.
 */
#include "platform/network/HostResolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstring>
#include <mutex>

namespace tvx {
namespace {
std::mutex gMutex;
HostResolver::Resolver gResolver;
}  // namespace

Data HostResolver::ipv4SocketAddress(const std::string& dottedAddress) {
  std::vector<uint8_t> bytes(16, 0);
  bytes[0] = 16;
  bytes[1] = kSocketAddressFamilyIPv4;
  inet_pton(AF_INET, dottedAddress.c_str(), bytes.data() + 4);
  return Data(std::move(bytes));
}

Data HostResolver::ipv6SocketAddress(const std::string& address, size_t length) {
  // inet_pton writes 16 bytes from offset 8, so the buffer needs at least 24 even when a shorter
  // length is asked for; the resize below then cuts it to size.
  std::vector<uint8_t> bytes(std::max<size_t>(length, 24), 0);
  bytes[0] = static_cast<uint8_t>(length);
  bytes[1] = kSocketAddressFamilyIPv6;
  inet_pton(AF_INET6, address.c_str(), bytes.data() + 8);
  bytes.resize(length);
  return Data(std::move(bytes));
}

void HostResolver::setResolverForTesting(Resolver resolver) {
  std::lock_guard lock(gMutex);
  gResolver = std::move(resolver);
}

HostResolution HostResolver::resolve(const std::string& hostName) {
  Resolver resolver;
  {
    // The resolver is copied out and called after the lock is released, so a slow one does not
    // hold up other threads.
    std::lock_guard lock(gMutex);
    resolver = gResolver;
  }
  if (resolver) return resolver(hostName);

  HostResolution result;
  // c_str() would end at an embedded NUL and a different, shorter name would be looked up.
  if (hostName.empty() || hostName.find('\0') != std::string::npos) {
    result.status = HostResolution::Status::CannotCreate;
    return result;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo may list the same address once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(hostName.c_str(), nullptr, &hints, &list) != 0 || !list) {
    result.status = HostResolution::Status::NotResolved;
    return result;
  }
  result.status = HostResolution::Status::Resolved;
  for (addrinfo* a = list; a; a = a->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    if (a->ai_family == AF_INET) {
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr, text, sizeof(text));
      result.addresses.push_back(ipv4SocketAddress(text));
    } else if (a->ai_family == AF_INET6) {
      inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr, text, sizeof(text));
      result.addresses.push_back(ipv6SocketAddress(text));
    }
  }
  freeaddrinfo(list);
  return result;
}

}  // namespace tvx
