// The route table of the URL layer: a host (a test, the demo) sends a host name and port to
// another address, so that the framework's host names reach a local server. The URL, the Host
// header and the TLS host name are unchanged; only the connection goes elsewhere. Any thread.
#pragma once

#include <mutex>
#include <optional>
#include <string>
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
  mutable std::mutex mutex_;
  std::vector<Route> routes_;
  std::string trustedPEM_;
};

}  // namespace tvx
