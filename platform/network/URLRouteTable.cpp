#include "platform/network/URLRouteTable.h"

#include "platform/foundation/UTF8.h"

namespace tvx {

URLRouteTable& URLRouteTable::shared() {
  static URLRouteTable* table = new URLRouteTable();
  return *table;
}

void URLRouteTable::addRoute(const std::string& host, int port, const std::string& address, int toPort) {
  add(host, port, {address, toPort});
}

void URLRouteTable::addPlainHTTPRoute(const std::string& host, int port, const std::string& address, int toPort) {
  add(host, port, {address, toPort, true});
}

void URLRouteTable::add(const std::string& host, int port, Target target) {
  std::lock_guard lock(mutex_);
  std::string key = lowercased(host);
  std::erase_if(routes_, [&](const Route& r) { return r.host == key && r.port == port; });
  routes_.push_back({key, port, std::move(target)});
}

void URLRouteTable::removeRoute(const std::string& host, int port) {
  std::lock_guard lock(mutex_);
  std::string key = lowercased(host);
  std::erase_if(routes_, [&](const Route& r) { return r.host == key && r.port == port; });
}

void URLRouteTable::removeAllRoutes() {
  std::lock_guard lock(mutex_);
  routes_.clear();
}

std::optional<URLRouteTable::Target> URLRouteTable::lookup(const std::string& host, int port) const {
  std::lock_guard lock(mutex_);
  std::string key = lowercased(host);
  const Route* any = nullptr;
  for (const auto& r : routes_) {
    if (r.host != key) continue;
    if (r.port == port) return r.target;
    if (r.port == 0) any = &r;
  }
  if (any) return any->target;
  return std::nullopt;
}

void URLRouteTable::setTrustedCertificatesForRoutedConnections(std::string pem) {
  std::lock_guard lock(mutex_);
  trustedPEM_ = std::move(pem);
}

std::string URLRouteTable::trustedCertificatesForRoutedConnections() const {
  std::lock_guard lock(mutex_);
  return trustedPEM_;
}

}  // namespace tvx
