// The partner adapter's server parameter text (the JSON under "parameter" in the credentials).
// What must always hold: nothing throws; the text decodes exactly when it is a JSON object whose
// "placement_id" and "endpoint_id" are each absent, null or a text, and then the IDs are those
// texts; read through credentials, text that does not decode gives both IDs absent.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "TavrixMobileAds/TVXMediationAdapter.h"
#include "partner_adapter/ZNTTVXServerParameters.h"
#include "platform/foundation/Value.h"

namespace {

// Whether the key may decode, and the text it gives.
bool expectedText(const tvx::Value& object, const char* key, std::optional<std::string>& out) {
  const tvx::Value* value = object.find(key);
  if (!value || value->isNull()) return true;
  if (!value->isString()) return false;
  out = value->stringValue();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto decoded = ZNTTVXServerParameters::decode(text);
  auto parsed = tvx::parseJSON(text);
  ZNTTVXServerParameters expected;
  bool decodes = parsed && parsed->isDictionary() && expectedText(*parsed, "placement_id", expected.placementID) &&
                 expectedText(*parsed, "endpoint_id", expected.endpointID);
  if (decodes != decoded.has_value()) std::abort();
  if (decoded && (decoded->placementID != expected.placementID || decoded->endpointID != expected.endpointID)) std::abort();

  auto credentials = std::make_shared<TVXMediationCredentials>(
      TVXAdFormatBanner, tvx::Value::dictionary({{"parameter", std::string(text)}}));
  auto read = ZNTTVXServerParameters::fromCredentials(credentials);
  ZNTTVXServerParameters want = decoded.value_or(ZNTTVXServerParameters{});
  if (read.placementID != want.placementID || read.endpointID != want.endpointID) std::abort();
  return 0;
}
