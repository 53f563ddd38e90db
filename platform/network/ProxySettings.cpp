/*
 * Builds the proxy dictionary anew at each call from environment variables and the interface list,
 * unless a test has set an override, which is returned whole. The mutex guards just the override.
 */
#include "platform/network/ProxySettings.h"

#include <ifaddrs.h>

#include <cstdlib>
#include <mutex>
#include <optional>

#include "platform/foundation/URL.h"

namespace tvx {

namespace {
std::mutex gMutex;
std::optional<Value> gOverride;

const char* environment(const char* lower, const char* upper) {
  const char* v = std::getenv(lower);
  // An empty variable counts as unset, so an empty http_proxy falls through to HTTP_PROXY.
  if (!v || !*v) v = std::getenv(upper);
  return v && *v ? v : nullptr;
}

// "http://host:port", "host:port" or "host" into the entries of one protocol.
void addProxy(Dictionary& d, const char* prefix, const char* value, int defaultPort) {
  if (!value) return;
  std::string text = value;
  // The scheme is added just so that the text parses; it does not affect the result. With prefix
  // "HTTPS", "secure.example" still gets the default port 443, as that comes from the caller.
  if (text.find("://") == std::string::npos) text = "http://" + text;
  auto url = URL::parse(text);
  if (!url || !url->host() || url->host()->empty()) return;
  const std::string p = prefix;
  d[p + "Enable"] = Value(1);
  d[p + "Proxy"] = Value(*url->host());
  d[p + "Port"] = Value(url->port().value_or(defaultPort));
}

Dictionary interfaces() {
  Dictionary scoped;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return scoped;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    // getifaddrs lists an interface once per address; emplace ignores the repeats.
    if (a->ifa_name) scoped.emplace(a->ifa_name, Value::dictionary());
  }
  freeifaddrs(list);
  return scoped;
}
}  // namespace

Value ProxySettings::system() {
  {
    std::lock_guard lock(gMutex);
    // Being optional, the override can hold a null Value and still count as set.
    if (gOverride) return *gOverride;
  }
  Dictionary d;
  addProxy(d, "HTTP", environment("http_proxy", "HTTP_PROXY"), 80);
  addProxy(d, "HTTPS", environment("https_proxy", "HTTPS_PROXY"), 443);
  d["__SCOPED__"] = Value(interfaces());
  return Value(std::move(d));
}

void ProxySettings::setSystemForTesting(Value settings) {
  std::lock_guard lock(gMutex);
  gOverride = std::move(settings);
}

void ProxySettings::resetForTesting() {
  std::lock_guard lock(gMutex);
  gOverride.reset();
}

}  // namespace tvx
