// The app's extras for custom events: one extras dictionary per custom-event label, handed to
// the custom event whose server configuration names that label. Main thread (no lock).
#pragma once

#include "TavrixMobileAds/TVXExport.h"

#include <optional>
#include <string>
#include <string_view>

#include "TavrixMobileAds/TVXAdNetworkExtras.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class TVX_EXPORT TVXCustomEventExtras : public TVXAdNetworkExtras {
 public:
  // Nothing is stored without extras; without a label the console says so.
  void setExtrasForLabel(std::optional<tvx::Dictionary> extras, std::optional<std::string_view> label);
  std::optional<tvx::Dictionary> extrasForLabel(std::string_view label) const;
  void removeAllExtras();
  // The stored dictionary itself (label -> extras), which reflects later changes.
  const tvx::Dictionary& allExtras();

 private:
  tvx::Dictionary extras_;
};
