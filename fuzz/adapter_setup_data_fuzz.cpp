// One adapter's set-up data from the remote configuration ({"data": [credentials...]}) through
// the set-up configuration. What must always hold: nothing throws; the credentials keep the
// order of the buildable elements, one per dictionary element with a known format; each has
// that element's format number and its "data" dictionary as settings (empty otherwise); equal
// credentials hash alike.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "mediation/TVXMediationAdapter.h"
#include "platform/foundation/Value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = tvx::parseJSON(text);
  if (!parsed) return 0;
  TVXMediationServerConfiguration configuration(*parsed);

  size_t next = 0;
  const tvx::Value* elements = parsed->isDictionary() ? parsed->find("data") : nullptr;
  if (elements && elements->isArray()) {
    for (const tvx::Value& element : elements->arrayValue()) {
      if (!element.isDictionary()) continue;
      const tvx::Value* adType = element.find("format");
      int64_t format = TVXAdFormatForAdType(adType && adType->isString() ? std::optional<std::string_view>(adType->stringValue())
                                                                         : std::nullopt);
      if (format == TVXAdFormatUnknown) continue;
      if (next >= configuration.credentials().size()) std::abort();
      const auto& credentials = configuration.credentials()[next++];
      if (credentials->format() != format || format == 5 || format < 0 || format > 6) std::abort();
      const tvx::Value* settings = element.find("data");
      tvx::Dictionary expected = settings && settings->isDictionary() ? settings->dictionaryValue() : tvx::Dictionary();
      if (tvx::Value(credentials->settings()) != tvx::Value(expected)) std::abort();
      TVXMediationCredentials copy(credentials->format(), tvx::Value(credentials->settings()));
      if (!copy.isEqual(*credentials) || copy.hash() != credentials->hash()) std::abort();
    }
  }
  if (next != configuration.credentials().size()) std::abort();
  return 0;
}
