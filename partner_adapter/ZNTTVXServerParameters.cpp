/*
 * Turns the JSON text carried by a mediation credential into two optional IDs. fromCredentials
 * takes the text out of the settings and passes it to decode, which reads each key through
 * readText and gives up on the first bad one.
 */
#include "partner_adapter/ZNTTVXServerParameters.h"

#include "TavrixMobileAds/TVXMediationAdapter.h"
#include "platform/foundation/Value.h"

namespace {

// False when the key holds anything but a text (or null).
bool readText(const tvx::Value& object, const char* key, std::optional<std::string>& out) {
  const tvx::Value* value = object.find(key);
  if (!value || value->isNull()) return true;
  if (!value->isString()) return false;
  out = value->stringValue();
  return true;
}

}  // namespace

std::optional<ZNTTVXServerParameters> ZNTTVXServerParameters::decode(std::string_view json) {
  auto parsed = tvx::parseJSON(json);
  if (!parsed || !parsed->isDictionary()) return std::nullopt;
  ZNTTVXServerParameters parameters;
  // One mistyped ID discards both: {"placement_id": "a", "endpoint_id": 7} decodes to nullopt, not
  // to a half-filled value.
  if (!readText(*parsed, "placement_id", parameters.placementID)) return std::nullopt;
  if (!readText(*parsed, "endpoint_id", parameters.endpointID)) return std::nullopt;
  return parameters;
}

ZNTTVXServerParameters ZNTTVXServerParameters::fromCredentials(const std::shared_ptr<TVXMediationCredentials>& credentials) {
  if (!credentials) return {};
  auto found = credentials->settings().find("parameter");
  if (found == credentials->settings().end() || !found->second.isString()) return {};
  return decode(found->second.stringValue()).value_or(ZNTTVXServerParameters{});
}
