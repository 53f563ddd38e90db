/*
 * Serves identifiers, a tracking flag and screen bounds to the signal code. The shared instance
 * fixes two settings when it is made, while the switch for reading the vendor identifier is asked
 * on each call. Vendor reads go either straight to the device or through a cache on a serial
 * queue; advertising identifier reads are not cached.
 */
#include "signals/TVXOSSignals.h"

#include <mutex>
#include <utility>

#include "foundation/TVXDispatch.h"
#include "foundation/TVXSettingsSeam.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/ResetHooks.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/InterfaceOrientation.h"
#include "platform/uikit/Screen.h"

namespace {

std::optional<std::string> currentVendorString() {
  auto identifier = tvx::Device::identifierForVendor();
  if (!identifier) return std::nullopt;
  return identifier->uuidString();
}

// The slot is made on first use; callers must hold sharedLock while they touch it.
std::shared_ptr<TVXOSSignals>& sharedSlot() {
  static std::shared_ptr<TVXOSSignals> shared;
  return shared;
}
std::mutex sharedLock;

// The instance reads its settings at creation; each test starts with a fresh one.
const bool kResetRegistered = tvx::registerResetHook("signals.os-signals", [] {
  std::lock_guard guard(sharedLock);
  sharedSlot().reset();
});

}  // namespace

std::shared_ptr<TVXOSSignals> TVXOSSignals::sharedInstance() {
  // The lock covers both the check and the creation, so two threads cannot each make an instance.
  std::lock_guard guard(sharedLock);
  auto& shared = sharedSlot();
  if (!shared) shared = std::make_shared<TVXOSSignals>();
  return shared;
}

TVXOSSignals::TVXOSSignals()
    : lockQueue_(TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.os-signals", tvx::DispatchQueue::Type::Serial,
                                                tvx::QoS::UserInitiated)),
      useCachedIDFV_(tvx::setting(tvx::settings::AllowCachedIDFV)),
      disableDeviceString_(tvx::setting(tvx::settings::DisableIDFAWhenUnconsented)) {}

std::optional<std::string> TVXOSSignals::vendorString() {
  // Asked before the cache, so switching the setting off hides an identifier already kept; it is
  // returned again once the setting is back on.
  if (!tvx::setting(tvx::settings::ReadVendorID)) return std::nullopt;
  if (!useCachedIDFV_) return currentVendorString();
  return lockQueue_->sync([&]() -> std::optional<std::string> {
    // An empty cache means nothing has been read yet. A read that gives nothing is therefore not
    // remembered, and the next call tries again.
    if (vendorString_.empty()) vendorString_ = currentVendorString().value_or("");
    if (vendorString_.empty()) return std::nullopt;
    return vendorString_;
  });
}

std::optional<std::string> TVXOSSignals::deviceString() const {
  auto identifier = tvx::Device::advertisingIdentifier();
  if (!identifier) return std::nullopt;
  return identifier->uuidString();
}

std::optional<std::string> TVXOSSignals::deviceStringWithATTStatus(int64_t status) const {
  // Any other status, such as 3 or -1, goes on to deviceString() even while the flag is on.
  if (status >= 0 && status <= 2 && disableDeviceString_) return "00000000-0000-0000-0000-000000000000";
  return deviceString();
}

bool TVXIsLimitAdTrackingEnabled() {
  // Before iOS 14 the advertising-identifier manager would answer; there is none here.
  return true;
}

std::string TVXLimitAdTrackingString() { return TVXIsLimitAdTrackingEnabled() ? "1" : "0"; }

tvx::Rect TVXStandardizedMainScreenPortraitBounds() {
  tvx::Rect bounds = tvx::Screen::mainScreen()->bounds().standardized();
  tvx::Size size = bounds.size;
  // The sides are swapped by orientation, not by which is longer: 844 by 390 in landscape becomes
  // 390 by 844, while a portrait screen keeps its sides as they are.
  if (tvx::interfaceOrientationIsLandscape(tvx::Application::sharedApplication()->statusBarOrientation())) {
    std::swap(size.width, size.height);
  }
  return tvx::Rect{0, 0, size.width, size.height};
}
