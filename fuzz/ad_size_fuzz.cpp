// Size strings and ad-size dictionaries from servers. What must always hold: a size string
// gives finite dimensions, and the zero size unless it has exactly one "x"; a dictionary gives
// an ad size whose dictionary form (when it has one) reads back to the same flags (the plain
// fluid kind for any fluid size), and whose
// validity agrees with its dimensions.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "TavrixMobileAds/TVXAdSize.h"
#include "platform/foundation/Value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  tvx::Size parsed = TVXSizeFromString(text);
  if (!std::isfinite(parsed.width) || !std::isfinite(parsed.height)) std::abort();
  size_t x = text.find('x');
  bool onePiecePair = x != std::string::npos && text.find('x', x + 1) == std::string::npos;
  if (!onePiecePair && (parsed.width != 0 || parsed.height != 0)) std::abort();

  auto json = tvx::parseJSON(text);
  if (!json) return 0;
  TVXAdSize adSize = TVXAdSizeFromDictionary(*json);
  bool finite = std::isfinite(adSize.size.width) && std::isfinite(adSize.size.height);
  if (IsTVXAdSizeValid(adSize) && (!finite || adSize.size.height < 0)) std::abort();
  // Dictionary forms of sizes that need no screen (full-width sizes read the device).
  if (!(adSize.flags & TVXAdSizeFlagFullWidth) && adSize.flags != TVXAdSizeFlagFluid) {
    tvx::Value again = TVXDictionaryFromTVXAdSize(adSize);
    // A fluid bit reads back as the plain fluid kind.
    uint64_t expected = (adSize.flags & TVXAdSizeFlagFluid) ? uint64_t{TVXAdSizeFlagFluid} : adSize.flags;
    if (!again.isNull() && TVXAdSizeFromDictionary(again).flags != expected) std::abort();
  }
  (void)NSStringFromTVXAdSize(adSize);
  return 0;
}
