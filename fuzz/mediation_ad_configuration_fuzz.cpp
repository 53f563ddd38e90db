// A mediated ad configuration from an ad response, as an adapter reads it. What must always
// hold: nothing throws; the bid response is the "bid_response" string exactly when there is
// one; a watermark exists only for a non-empty "watermark" string, has the length its base64
// text gives and survives a round trip through the coder; the closest valid size of the
// "sizes" candidates ({"width", "height", "flags"}) is the invalid size or one of the
// candidates, never larger than the "requested" size.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "TavrixMobileAds/TVXMediationAdConfiguration.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = tvx::parseJSON(text);
  if (!parsed || !parsed->isDictionary()) return 0;
  const tvx::Dictionary& dictionary = parsed->dictionaryValue();
  auto credentials = std::make_shared<TVXMediationCredentials>(TVXAdFormatBanner, tvx::Value());
  const tvx::Value* requestedValue = parsed->find("requested");
  TVXAdSize requested = requestedValue ? TVXAdSizeFromDictionary(*requestedValue) : TVXAdSizeBanner;
  TVXMediationBannerAdConfiguration configuration(requested, dictionary, nullptr, credentials, nullptr);

  const tvx::Value* bid = parsed->find("bid_response");
  auto bidResponse = configuration.bidResponse();
  if (bidResponse.has_value() != (bid && bid->isString())) std::abort();
  if (bidResponse && *bidResponse != bid->stringValue()) std::abort();

  const tvx::Value* mark = parsed->find("watermark");
  auto watermark = configuration.watermark();
  if (watermark) {
    if (!mark || !mark->isString() || mark->stringValue().empty()) std::abort();
    const std::string& encoded = mark->stringValue();
    size_t padding = encoded.size() - encoded.find_last_not_of('=') - 1;
    if (watermark->length() != encoded.size() / 4 * 3 - padding) std::abort();
    auto again = tvx::base64Decode(tvx::base64Encode(*watermark));
    if (!again || tvx::Value(*again) != tvx::Value(*watermark)) std::abort();
  }

  std::vector<tvx::Value> boxed;
  std::vector<TVXAdSize> candidates;
  if (const tvx::Value* sizes = parsed->find("sizes"); sizes && sizes->isArray()) {
    for (const tvx::Value& element : sizes->arrayValue()) {
      candidates.push_back(TVXAdSizeFromDictionary(element));
      boxed.push_back(NSValueFromTVXAdSize(candidates.back()));
    }
  }
  TVXAdSize best = TVXClosestValidSizeForAdSizes(requested, boxed);
  bool invalid = best.flags == 0 && best.size.width == -1 && best.size.height == -1;
  if (!invalid) {
    bool found = false;
    for (const TVXAdSize& candidate : candidates) {
      found = found || (candidate.flags == best.flags && candidate.size.width == best.size.width &&
                        candidate.size.height == best.size.height);
    }
    tvx::Size bestPoints = CGSizeFromTVXAdSize(best), requestedPoints = CGSizeFromTVXAdSize(requested);
    if (!found || bestPoints.width > requestedPoints.width || bestPoints.height > requestedPoints.height) std::abort();
  }
  return 0;
}
