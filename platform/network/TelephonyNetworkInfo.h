// The cellular radio access technology, overall and per cellular service. A stand-in whose
// values tests set; a change posts the platform's change notification on the default centre
// (SystemNotifications.h) from the setting thread. Any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace tvx {

inline constexpr const char* kRadioAccessTechnologyLTE = "CTRadioAccessTechnologyLTE";
inline constexpr const char* kRadioAccessTechnologyNR = "CTRadioAccessTechnologyNR";
inline constexpr const char* kRadioAccessTechnologyWCDMA = "CTRadioAccessTechnologyWCDMA";

class TelephonyNetworkInfo : public Object {
 public:
  static std::shared_ptr<TelephonyNetworkInfo> create() { return std::make_shared<TelephonyNetworkInfo>(); }

  // Null while there is no cellular service.
  std::optional<std::string> currentRadioAccessTechnology() const;
  // Service identifier -> technology; nullopt while there is none.
  std::optional<Dictionary> serviceCurrentRadioAccessTechnology() const;

  // ---- Test hooks (process-wide) ----
  static void setCurrentRadioAccessTechnologyForTesting(std::optional<std::string> technology);
  static void setServiceCurrentRadioAccessTechnologyForTesting(std::optional<Dictionary> technologies);
};

}  // namespace tvx
