// The process-wide Open Measurement factory. So far it answers the version of the measurement
// service the framework carries, which requests send along. Any thread.
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Object.h"

// The version string of the Open Measurement service built into the framework.
extern const char* const TVXOMIDServiceVersionString;  // "1.5.2"

class TVXAdVerification : public tvx::Object {
 public:
  // Null while the setting "tvxs:omid:enabled" is off (read on every call); otherwise the one
  // instance, made on first use.
  static std::shared_ptr<TVXAdVerification> sharedInstance();

  std::string OMIDVersion() const { return TVXOMIDServiceVersionString; }

  TVXAdVerification() = default;
};
