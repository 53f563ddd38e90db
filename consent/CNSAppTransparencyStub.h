// The App Tracking Transparency manager as the consent SDK uses it: found at run time by the
// class name "ATTrackingManager" (tvx::ClassRegistry), never linked. Any thread; the
// authorisation completion may arrive on any thread.
#pragma once

#include <functional>
#include <string_view>

#include "platform/foundation/Object.h"

namespace tvx {
inline constexpr const char* kCNSTrackingManagerClassName = "ATTrackingManager";
}  // namespace tvx

class CNSAppTransparencyStub : public tvx::Object {
 public:
  // Answers true for "trackingAuthorizationStatus" and
  // "requestTrackingAuthorizationWithCompletionHandler:" when implemented.
  virtual bool respondsToSelector(std::string_view /*selector*/) const { return false; }
  // 0 not determined, 1 restricted, 2 denied, 3 authorized.
  virtual unsigned long trackingAuthorizationStatus() const { return 0; }
  virtual void requestTrackingAuthorizationWithCompletionHandler(std::function<void(unsigned long status)> /*completion*/) {}
};
