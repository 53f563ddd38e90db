// A creative's App Store parameters: they are kept exactly when the text is a JSON object, and
// what the store then sees never holds the cache key, holds the nonce only as a canonical UUID
// and keeps every other entry as the creative gave it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/FuzzSandbox.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/Value.h"
#include "web/TVXInAppStoreMonitor.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tvx::fuzz::useTemporarySandbox();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto creative = TVXCreativeAppStoreParameters(tvx::Value::dictionary({{TVXActionParamAppStoreParameters, text}}));
  auto parsed = text.empty() ? std::nullopt : tvx::parseJSON(text);
  const bool isObject = parsed && parsed->isDictionary();
  if (creative.has_value() != isObject) std::abort();
  if (!creative) return 0;
  if (*creative != parsed->dictionaryValue()) std::abort();

  const tvx::Dictionary cleaned = TVXCleanedProductParameters(*creative);
  if (cleaned.count(TVXActionParamAppStoreUniqueIdentifier)) std::abort();
  const char* nonceKey = tvx::kStoreProductParameterAdNetworkNonce;
  if (auto nonce = cleaned.find(nonceKey); nonce != cleaned.end()) {
    if (!nonce->second.isString()) std::abort();
    auto uuid = tvx::UUID::parse(nonce->second.stringValue());
    if (!uuid || uuid->uuidString() != nonce->second.stringValue()) std::abort();
  }
  for (const auto& [key, value] : *creative) {
    if (key == TVXActionParamAppStoreUniqueIdentifier || key == nonceKey) continue;
    auto kept = cleaned.find(key);
    if (kept == cleaned.end() || !(kept->second == value)) std::abort();
  }
  return 0;
}
