// The custom domain of a search request, from arbitrary text. What must always hold: the page's
// URL parses, is https, and has the search page's path, no query and a fragment; its host is the
// domain (without its port) when the domain is accepted, else the built-in host; an accepted
// domain is made only of letters, digits, "-", "." and one ":" before a port.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "formats/TVXDynamicHeightSearchRequest.h"
#include "fuzz/FuzzSandbox.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tvx::fuzz::useTemporarySandbox();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string domain(reinterpret_cast<const char*>(data), size);
  const bool accepted = tvx::isAcceptableSearchAdsCustomDomain(domain);
  if (accepted) {
    size_t colons = 0;
    for (char c : domain) {
      bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
      if (c == ':') ++colons;
      else if (!allowed) std::abort();
    }
    if (colons > 1) std::abort();
  }
  TVXDynamicHeightSearchRequest request;
  request.setAdvancedOptionValueForKey(tvx::Value(domain), "customDomain");
  const std::string host = request.searchPageHost();
  auto url = tvx::URL::parse("https://" + host + "/" + tvx::kSearchAdsPagePath + "#pubId=p");
  if (!url || url->scheme() != "https" || url->path() != std::string("/") + tvx::kSearchAdsPagePath || url->query() ||
      url->fragment() != std::optional<std::string>("pubId=p")) {
    std::abort();
  }
  const std::string expected = accepted && !domain.empty() ? domain.substr(0, domain.find(':')) : tvx::kSearchAdsHost;
  if (url->host() != expected) std::abort();
  return 0;
}
