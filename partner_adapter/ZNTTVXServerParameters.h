// The partner adapter's server parameters: the placement and endpoint IDs, which travel as the
// JSON text under "parameter" in a credential's settings. Plain values; any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

class TVXMediationCredentials;

struct ZNTTVXServerParameters {
  std::optional<std::string> placementID;  // "placement_id"
  std::optional<std::string> endpointID;   // "endpoint_id"

  // The JSON text of an object whose two keys are optional texts (null counts as absent). None
  // for text that is not such an object, or a key of another type.
  static std::optional<ZNTTVXServerParameters> decode(std::string_view json);
  // From the credentials' "parameter" text; both IDs absent when there are no credentials, the
  // value is missing or not a text, or it does not decode.
  static ZNTTVXServerParameters fromCredentials(const std::shared_ptr<TVXMediationCredentials>& credentials);
};
