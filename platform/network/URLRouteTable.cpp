/*
 * Keeps a locked list of routes that the URL layer consults before connecting. Both public add
 * methods and the environment loader go through add, so one pair of host and port holds one route.
 * Reads load the environment first and take the mutex second; the loader locks the same mutex
 * itself, so that order cannot be swapped.
 */
#include "platform/network/URLRouteTable.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>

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
  // Port 0 is a key of its own here: adding or removing h with port 0 leaves a route for h and 443
  // in place.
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

namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// "name:port" or, when `portOptional`, "name"; the port within 1...65535.
bool splitHostPort(std::string_view text, bool portOptional, std::string& name, int& port) {
  // The last colon divides name and port, so ::1:9 gives the name ::1 and port 9.
  size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) {
    if (!portOptional || text.empty()) return false;
    name = std::string(text);
    port = 0;
    return true;
  }
  std::string_view digits = text.substr(colon + 1);
  int value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The digits must be used up to the end: 80x is refused, and so are an empty name, 0 and 70000.
  if (colon == 0 || digits.empty() || error != std::errc() || end != digits.data() + digits.size() || value < 1 ||
      value > 65535) {
    return false;
  }
  name = std::string(text.substr(0, colon));
  port = value;
  return true;
}

}  // namespace

std::vector<URLRouteTable::ParsedRoute> URLRouteTable::parseRoutes(std::string_view text) {
  std::vector<ParsedRoute> routes;
  while (!text.empty()) {
    size_t comma = text.find(',');
    std::string_view entry = trimmed(text.substr(0, comma));
    // Moves past the entry before a check can skip it, which keeps the loop advancing.
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    size_t equals = entry.find('=');
    if (equals == std::string_view::npos) continue;
    ParsedRoute route;
    if (!splitHostPort(trimmed(entry.substr(0, equals)), true, route.host, route.port)) continue;
    if (!splitHostPort(trimmed(entry.substr(equals + 1)), false, route.address, route.toPort)) continue;
    routes.push_back(std::move(route));
  }
  return routes;
}

void URLRouteTable::loadEnvironment() const {
  std::call_once(environmentLoaded_, [this] {
    // Runs during a const lookup, hence the cast. An environment route replaces one that code
    // added earlier for the same host and port.
    auto* self = const_cast<URLRouteTable*>(this);
    if (const char* routes = std::getenv("TVX_URL_ROUTES")) {
      for (auto& route : parseRoutes(routes)) self->add(route.host, route.port, {route.address, route.toPort});
    }
    if (const char* path = std::getenv("TVX_URL_ROUTES_CA_FILE")) {
      std::ifstream file(path);
      std::stringstream pem;
      pem << file.rdbuf();
      // A missing or empty file leaves the certificates as they were.
      if (file && !pem.str().empty()) self->setTrustedCertificatesForRoutedConnections(pem.str());
    }
  });
}

std::optional<URLRouteTable::Target> URLRouteTable::lookup(const std::string& host, int port) const {
  loadEnvironment();
  std::lock_guard lock(mutex_);
  std::string key = lowercased(host);
  // Remembered while the search goes on, since an exact match may come later in the list. It
  // points into routes_, which the lock keeps unchanged.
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
  loadEnvironment();
  std::lock_guard lock(mutex_);
  return trustedPEM_;
}

}  // namespace tvx
