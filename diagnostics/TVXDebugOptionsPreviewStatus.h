// Reading the creative preview status endpoint's reply for the debug options menu. Plain
// function; any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/Error.h"

enum class TVXInAppPreviewStatus {
  Linked,      // a creative token came ("gct"): the device is linked for creative preview
  LinkDevice,  // "status" "1": the device must be linked first
  NoCreative,  // "status" "2": nothing was pushed to the device
  Failed,      // a status outside 200-299, or a reply that says none of the above
  NotJSON,     // the body is no JSON object
};

struct TVXInAppPreviewStatusReply {
  TVXInAppPreviewStatus status = TVXInAppPreviewStatus::Failed;
  std::string creativeToken;    // Linked only
  tvx::ErrorRef decodingError;  // NotJSON only
};

// A "gct" string wins over any "status"; "status" counts only as a string.
TVXInAppPreviewStatusReply TVXInAppPreviewStatusForReply(long statusCode, std::string_view body);
