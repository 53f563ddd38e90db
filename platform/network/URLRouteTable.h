// The route table of the URL layer: a host (a test, the demo) sends a host name and port to
// another address, so that the framework's host names reach a local server. The URL, the Host
// header and the TLS host name are unchanged; only the connection goes elsewhere. Any thread.
//
// A host app over the installed library sets the device's routes from outside, as a hosts file
// would: the environment variable TVX_URL_ROUTES ("host[:port]=address:port", comma separated;
// no port on the left means every port) and TVX_URL_ROUTES_CA_FILE (a PEM file of the
// authority that routed TLS connections trust) are read once, at the first lookup.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tvx {

class URLRouteTable {
 public:
  struct Target {
    std::string address;
    int port = 0;
    // The target speaks plain HTTP: https URLs of the host are fetched without TLS (a hook for
    // hosts that route https names to the local server).
    bool plainHTTP = false;
  };

  static URLRouteTable& shared();

  // Connections to `host`:`port` go to `address`:`toPort`. Port 0 matches every port of the
  // host. Host names compare case-insensitively; a later route for the same key replaces it.
  void addRoute(const std::string& host, int port, const std::string& address, int toPort);
  // The same for a target without TLS (Target::plainHTTP).
  void addPlainHTTPRoute(const std::string& host, int port, const std::string& address, int toPort);
  void removeRoute(const std::string& host, int port);
  void removeAllRoutes();
  // The exact port's route first, then the host's any-port route.
  std::optional<Target> lookup(const std::string& host, int port) const;

  struct ParsedRoute {
    std::string host;
    int port = 0;  // 0: every port
    std::string address;
    int toPort = 0;
  };
  // The routes of a TVX_URL_ROUTES text; a malformed entry is skipped.
  static std::vector<ParsedRoute> parseRoutes(std::string_view text);

  // Root certificates (PEM) that TLS connections sent elsewhere by a route trust instead of the
  // system's: the local server's own authority. Peer and host checks stay on. Empty: the system's.
  void setTrustedCertificatesForRoutedConnections(std::string pem);
  std::string trustedCertificatesForRoutedConnections() const;

 private:
  struct Route {
    std::string host;  // lower case
    int port;
    Target target;
  };
  // Adds the route, replacing the one for the same host and port.
  void add(const std::string& host, int port, Target target);
  // Takes the environment's routes, once.
  void loadEnvironment() const;
  mutable std::once_flag environmentLoaded_;
  mutable std::mutex mutex_;
  std::vector<Route> routes_;
  std::string trustedPEM_;
};

}  // namespace tvx
