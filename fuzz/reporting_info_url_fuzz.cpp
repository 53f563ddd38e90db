// Impression and click URLs that an app hands to reporting info (from the ad server, through
// the app), with the native ad signal the native-ads script answers. What must always hold: an
// updated URL parses, carries the view signal's payload under "ms" once more and the native
// signal under "nas" unchanged, keeps every parameter it had, and adds before "adurl".
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/TVXURLUtilities.h"
#include "fuzz/FuzzSandbox.h"
#include "measurement/TVXReportingInfoNativeSignal.h"
#include "platform/foundation/UTF8.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tvx::fuzz::useTemporarySandbox();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t split = 1 + data[0] % (size - 1);
  std::string url(input.substr(1, split - 1));
  std::string nas(input.substr(split));
  if (!tvx::isValidUTF8(url) || !tvx::isValidUTF8(nas)) return 0;  // text from the app is UTF-8
  const std::string payload = "AbC_-12.x";
  const bool withNative = (data[0] & 1) != 0;

  auto updated = TVXReportingInfoURLWithSignals(url, "ms=" + payload, withNative ? std::optional<std::string>(nas) : std::nullopt);
  if (!updated) return 0;
  auto before = TVXURLFromString(url);
  auto after = TVXURLFromString(*updated);
  if (!after || !before) std::abort();
  auto ms = TVXURLParameterValuesForKey(after, "ms");
  auto hadMS = TVXURLParameterValuesForKey(before, "ms");
  if (!ms || ms->size() != (hadMS ? hadMS->size() : 0) + 1) std::abort();
  if (std::count(ms->begin(), ms->end(), payload) != std::count(hadMS ? hadMS->begin() : ms->end(), hadMS ? hadMS->end() : ms->end(), payload) + 1) std::abort();
  if (withNative) {
    auto values = TVXURLParameterValuesForKey(after, "nas");
    if (!values || values->empty()) std::abort();
    bool found = false;
    for (const auto& v : *values) found = found || v == nas;
    if (!found && !nas.empty()) std::abort();
  }
  // Nothing the URL had is lost.
  for (const auto& [key, unused] : TVXDictionaryFromURLQueryParameters(before, false)) {
    if (key == "ms" || key == "nas") continue;
    if (TVXURLParameterValuesForKey(after, key) != TVXURLParameterValuesForKey(before, key)) std::abort();
  }
  // The additions go before the landing page's "adurl".
  if (TVXURLParameterValueForKey(before, "adurl")) {
    auto query = after->query();
    if (!query) std::abort();
    size_t added = std::string::npos, landing = std::string::npos, index = 0;
    for (size_t start = 0; start <= query->size(); index++) {
      size_t end = query->find('&', start);
      if (end == std::string::npos) end = query->size();
      std::string piece = query->substr(start, end - start);
      if (piece == "ms=" + payload && added == std::string::npos) added = index;
      if (piece.rfind("adurl=", 0) == 0 && landing == std::string::npos) landing = index;
      start = end + 1;
    }
    if (added == std::string::npos || landing == std::string::npos || added > landing) std::abort();
  }
  return 0;
}
