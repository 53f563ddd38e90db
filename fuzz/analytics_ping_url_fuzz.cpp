// Ping URLs from ad responses through the analytics macro substitution, with an arbitrary ad
// event ID: a URL without the macro comes back unchanged, and one with it comes back with the
// ID as its "nqv_aeid" value.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "diagnostics/TVXAnalytics.h"
#include "foundation/TVXURLUtilities.h"
#include "fuzz/FuzzSandbox.h"
#include "fuzz/FuzzURLQuery.h"
#include "platform/analytics/AppAnalytics.h"
#include "platform/foundation/UTF8.h"
#include "settings/TVXSettings.h"

namespace {
tvx::analytics::AppAnalytics* framework = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tvx::fuzz::useTemporarySandbox();
  framework = new tvx::analytics::AppAnalytics();
  tvx::analytics::registerAppAnalytics(*framework);
  // The settings store answers the bridge's switch (and links with this target).
  TVXSettings::sharedInstance();
  if (!TVXAnalytics::sharedInstance()) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte splits the rest into the ad event ID and the URL's query.
  auto texts = tvx::fuzz::splitInput(data, size);
  if (!texts) return 0;
  const auto& [adEventID, query] = *texts;
  if (adEventID.empty() || !tvx::isValidUTF8(adEventID)) return 0;
  auto url = tvx::URL::parse("https://ads.tavrix.example/imp?" + query);
  if (!url) return 0;
  framework->identifiers->setValuesForTesting({std::nullopt, "1:app", "instance", adEventID, std::nullopt});
  auto ad = std::make_shared<tvx::Object>();

  auto out = TVXAnalyticsURLArrayAfterLoggingAnalyticsEvent("_ai", {*url, *url}, ad);
  if (out.size() > 1) std::abort();  // duplicates collapse
  bool hasMacro = TVXURLParameterValueForKey(url, "nqv_aeid") == std::optional<std::string>("[qz_nqvaeid]");
  if (!hasMacro) {
    if (out.size() != 1 || out[0].absoluteString() != url->absoluteString()) std::abort();
    return 0;
  }
  // With the macro written the usual way as the only ad event ID parameter, the ID must come
  // back as that parameter's value, whatever it holds.
  std::string wrapped = "&" + url->query().value_or("") + "&";
  size_t first = wrapped.find("nqv_aeid=");
  bool usual = wrapped.find("&nqv_aeid=%5Bqz_nqvaeid%5D&") != std::string::npos &&
               wrapped.find("nqv_aeid=", first + 1) == std::string::npos;
  if (!usual) return 0;
  if (out.size() != 1) std::abort();
  if (TVXURLParameterValueForKey(out[0], "nqv_aeid") != adEventID) std::abort();
  // The macro is replaced throughout the text, so a fragment that holds it gets the ID too, and
  // nothing else in it changes.
  std::optional<std::string> fragment = url->fragment();
  if (fragment) {
    const std::string macro = "%5Bqz_nqvaeid%5D";
    const std::string escapedID = tvx::percentEncode(adEventID, tvx::CharacterSet::unreserved());
    for (size_t at = fragment->find(macro); at != std::string::npos; at = fragment->find(macro, at + escapedID.size())) {
      fragment->replace(at, macro.size(), escapedID);
    }
  }
  if (out[0].fragment() != fragment) std::abort();
  return 0;
}
