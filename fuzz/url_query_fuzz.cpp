// Query parsing of arbitrary text, and adding an arbitrary parameter that must read back as
// itself and nothing more, leaving a fragment alone.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/FuzzSandbox.h"
#include "fuzz/FuzzURLQuery.h"
#include "foundation/TVXURLUtilities.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UTF8.h"

// The settings store that query parsing reads lives in a sandbox of this run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tvx::fuzz::useTemporarySandbox();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto url = tvx::URL::parse("http://h.example/p?" + std::string(input))) {
    // A look-up of one name answers what the dictionary holds for it.
    tvx::Dictionary query = TVXDictionaryFromURLQueryParameters(url, false);
    for (const char* name : {"a", "id", "result", ""}) {
      auto it = query.find(name);
      auto found = TVXURLQueryParameterForKey(*url, name);
      if (found.has_value() != (it != query.end()) || (found && *found != it->second.stringValue())) std::abort();
    }
    TVXDictionaryFromURLQueryParameters(url, true);
    TVXURLParameterValuesForKey(url, "a");
    TVXCanonicalURL(url);
    TVXURLByAddingQueryParameters(url, {{"k", tvx::Value("v")}});
  }

  // The first byte splits the rest into a key and a value.
  auto texts = tvx::fuzz::splitInput(data, size);
  if (!texts) return 0;
  const auto& [key, value] = *texts;
  if (key.empty() || value.empty() || !tvx::isValidUTF8(key) || !tvx::isValidUTF8(value)) return 0;
  // Added before a fragment, the parameter reads back the same and the fragment stays as it was.
  for (const char* base : {"http://h.example/p", "http://h.example/p#f?x=1&adurl=y"}) {
    auto added = TVXURLByAddingQueryParameters(tvx::URL::parse(base), {{key, tvx::Value(value)}});
    if (!added) std::abort();
    tvx::Dictionary query = TVXDictionaryFromURLQueryParameters(added, false);
    if (query.size() != 1 || query.begin()->first != key || query.begin()->second.stringValue() != value) std::abort();
    if (added->fragment() != tvx::URL::parse(base)->fragment()) std::abort();
  }
  return 0;
}
