// The advertising and vendor identifiers, the limit-ad-tracking flag and the upright screen
// bounds. One process-wide instance; identifier reads run on the caller's thread, the cached
// vendor identifier is guarded by the "os-signals" queue.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Dispatch.h"
#include "platform/uikit/Geometry.h"

class TVXOSSignals {
 public:
  static std::shared_ptr<TVXOSSignals> sharedInstance();
  TVXOSSignals();

  // Null while read_vendor_id is off; otherwise the vendor identifier (kept once read, while
  // mem_vendor_id was on at creation).
  std::optional<std::string> vendorString();
  // The device's advertising identifier now, as upper-case UUID text; none when it gives none.
  std::optional<std::string> deviceString() const;
  // All zeros for status 0, 1 or 2 while disable_device_unc was on at creation; otherwise
  // deviceString().
  std::optional<std::string> deviceStringWithATTStatus(int64_t status) const;

 private:
  tvx::DispatchQueueRef lockQueue_;
  const bool useCachedIDFV_;
  const bool disableDeviceString_;
  std::string vendorString_;  // lock queue
};

// On iOS 14 or later always true.
bool TVXIsLimitAdTrackingEnabled();
// "1" when limited, "0" otherwise.
std::string TVXLimitAdTrackingString();
// Main thread: the main screen's bounds at origin (0, 0), turned upright.
tvx::Rect TVXStandardizedMainScreenPortraitBounds();
