// Impression and click URLs that an app hands to reporting info (from the ad server, through
// the app), with the native ad signal the native-ads script answers. What must always hold: an
// updated URL parses, carries the view signal's payload under "ms" once more and the native
// signal under "nas" unchanged, keeps every parameter it had, and adds before "adurl".
#include <algorithm>
#include <cstdint>
#include <string>

#include "foundation/TVXURLUtilities.h"
#include "fuzz/FuzzSandbox.h"
#include "fuzz/FuzzURLQuery.h"
#include "measurement/TVXReportingInfoNativeSignal.h"
#include "platform/foundation/UTF8.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tvx::fuzz::useTemporarySandbox();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tvx::fuzz::parameterValues;
  using tvx::fuzz::require;
  auto texts = tvx::fuzz::splitInput(data, size);
  if (!texts) return 0;
  const auto& [url, nas] = *texts;
  if (!tvx::isValidUTF8(url) || !tvx::isValidUTF8(nas)) return 0;  // text from the app is UTF-8
  const std::string payload = "AbC_-12.x";
  const bool withNative = (data[0] & 1) != 0;

  auto updated = TVXReportingInfoURLWithSignals(url, "ms=" + payload, withNative ? std::optional<std::string>(nas) : std::nullopt);
  if (!updated) return 0;
  auto before = TVXURLFromString(url);
  auto after = TVXURLFromString(*updated);
  require(after && before);
  auto ms = parameterValues(after, "ms");
  auto hadMS = parameterValues(before, "ms");
  require(ms.size() == hadMS.size() + 1);
  require(std::count(ms.begin(), ms.end(), payload) == std::count(hadMS.begin(), hadMS.end(), payload) + 1);
  if (withNative) {
    auto values = parameterValues(after, "nas");
    require(!values.empty());
    require(nas.empty() || std::find(values.begin(), values.end(), nas) != values.end());
  }
  // Nothing the URL had is lost.
  for (const auto& [key, unused] : TVXDictionaryFromURLQueryParameters(before, false)) {
    if (key == "ms" || key == "nas") continue;
    require(TVXURLParameterValuesForKey(after, key) == TVXURLParameterValuesForKey(before, key));
  }
  // The additions go before the landing page's "adurl".
  if (TVXURLParameterValueForKey(before, "adurl")) {
    require(after->query().has_value());
    auto pieces = tvx::fuzz::queryPieces(*after);
    auto added = std::find(pieces.begin(), pieces.end(), "ms=" + payload);
    auto landing = std::find_if(pieces.begin(), pieces.end(), [](const std::string& p) { return p.rfind("adurl=", 0) == 0; });
    require(added != pieces.end() && landing != pieces.end() && added < landing);
  }
  return 0;
}
