// URL strings through the one URL parser and the http(s)-only check. What must hold: a parsed
// URL written back (as its text and through its components) parses to the same parts; a URL
// that passes the check has a host that libcurl, reading the same text, takes for the same host
// and port (so a check of the host tests the host that is reached), and never a host that an
// address parser would widen.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <uriparser/Uri.h>

#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/foundation/URL.h"
#include "platform/foundation/UTF8.h"

#include "fuzz/FuzzCheck.h"

namespace tvx::fuzz {

inline bool sameParts(const URL& a, const URL& b) {
  return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port() &&
         a.percentEncodedPath() == b.percentEncodedPath() && a.query() == b.query() && a.fragment() == b.fragment() &&
         a.percentEncodedUserInfo() == b.percentEncodedUserInfo();
}

// libcurl's reading of the host and port of `text`, or nullopt when it refuses the text.
inline std::optional<std::pair<std::string, int>> curlHostAndPort(const std::string& text) {
  CURLU* u = curl_url();
  std::optional<std::pair<std::string, int>> result;
  char* host = nullptr;
  char* port = nullptr;
  if (curl_url_set(u, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK && curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    result.emplace(host, std::atoi(port));
  }
  curl_free(host);
  curl_free(port);
  curl_url_cleanup(u);
  return result;
}

// Whether the URI parser reads all of `text` as a URI reference.
inline bool uriParserReads(const std::string& text) {
  UriUriA uri;
  const char* errorPos = nullptr;
  int rc = uriParseSingleUriExA(&uri, text.data(), text.data() + text.size(), &errorPos);
  uriFreeUriMembersA(&uri);
  return rc == URI_SUCCESS;
}

inline int checkURLInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto url = URL::parse(std::string_view(text));
  // The text taken over parses the same; a text refused is left as it was.
  std::string owned = text;
  auto taken = URL::parse(std::move(owned));
  TVX_FUZZ_CHECK(taken.has_value() == url.has_value());
  if (taken) TVX_FUZZ_CHECK(url && sameParts(*url, *taken));
  if (!taken) TVX_FUZZ_CHECK(owned == text);
  // The parser reads a query and a fragment by itself: it accepts only references that the URI
  // parser reads, and refuses one of those only for what comes before them (host and port).
  if (text.empty() || !uriParserReads(text)) {
    TVX_FUZZ_CHECK(!url);
  } else if (size_t mark = text.find_first_of("?#"); !url && mark != std::string::npos) {
    TVX_FUZZ_CHECK(mark > 0 && !URL::parse(text.substr(0, mark)));
  }
  if (!url) return 0;
  auto again = URL::parse(url->absoluteString());
  TVX_FUZZ_CHECK(again && sameParts(*url, *again));
  if (auto rebuilt = URLComponents(*url).url()) TVX_FUZZ_CHECK(sameParts(*url, *rebuilt));

  if (!url->isHTTPURL()) return 0;
  const std::string& host = url->percentEncodedHost();
  TVX_FUZZ_CHECK(!host.empty() && host.find('%') == std::string::npos);
  auto curl = curlHostAndPort(text);
  if (curl) {
    std::string curlHost = curl->first;
    if (curlHost.size() > 1 && curlHost.front() == '[') {
      // libcurl writes IPv6 addresses in their shortest form: compare the addresses.
      curlHost = curlHost.substr(1, curlHost.size() - 2);
      in6_addr mine{}, theirs{};
      TVX_FUZZ_CHECK(inet_pton(AF_INET6, host.c_str(), &mine) == 1 && inet_pton(AF_INET6, curlHost.c_str(), &theirs) == 1 &&
                     std::memcmp(&mine, &theirs, sizeof(mine)) == 0);
    } else {
      TVX_FUZZ_CHECK(equalsIgnoringASCIICase(curlHost, host));
    }
    int port = url->port().value_or(equalsIgnoringASCIICase(url->scheme(), "https") ? 443 : 80);
    TVX_FUZZ_CHECK(curl->second == port);
  }
  return 0;
}

}  // namespace tvx::fuzz

#ifndef TVX_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return tvx::fuzz::checkURLInput(data, size); }
#endif
