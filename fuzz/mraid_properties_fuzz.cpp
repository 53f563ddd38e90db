// Resize, expand and orientation properties that MRAID creatives send as vmsg query strings.
// What must always hold: accepted resize properties have a finite, positive size, a finite
// offset and a close position of the seven; a request that fits the window is shifted wholly
// inside it (to within rounding), keeping its size, and is then valid there; an orientation mask has no bit outside
// the four orientations.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzSandbox.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXOrientation.h"
#include "foundation/TVXURLUtilities.h"
#include "platform/foundation/RunLoop.h"
#include "web/TVXMRAIDResizeProperties.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tvx::fuzz::useTemporarySandbox();
  // The orientation reads are main-thread calls: the fuzzing thread is the main thread.
  tvx::RunLoop::designateMainThread();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  auto url = TVXURLFromString("vmsg://tvx/mraid?" + input);
  if (!url) return 0;
  tvx::Dictionary parameters = TVXDictionaryFromURLQueryParameters(url, false);

  if (auto properties = TVXMRAIDResizeProperties::create(parameters)) {
    tvx::Size s = properties->size();
    tvx::Point o = properties->offset();
    if (!std::isfinite(s.width) || !std::isfinite(s.height) || !(s.width > 0) || !(s.height > 0)) std::abort();
    if (!std::isfinite(o.x) || !std::isfinite(o.y)) std::abort();
    if (properties->customClosePosition() < 0 || properties->customClosePosition() > 6) std::abort();
    const tvx::Rect bounds(0, 0, 390, 844);
    tvx::Rect request(o, s);
    tvx::Rect shifted = TVXMRAIDResizeProperties::shiftedIntoBounds(request, bounds);
    if (!(shifted.size == request.size)) std::abort();
    if (s.width <= bounds.size.width && s.height <= bounds.size.height) {
      // Inside the window, to within rounding of the shift (a far offset moves by thousands).
      const double slack = 1e-9 * (std::fabs(o.x) + std::fabs(o.y) + bounds.size.width + bounds.size.height);
      if (shifted.minX() < bounds.minX() - slack || shifted.maxX() > bounds.maxX() + slack ||
          shifted.minY() < bounds.minY() - slack || shifted.maxY() > bounds.maxY() + slack) {
        std::abort();
      }
      if (!TVXMRAIDResizeProperties::isContentFrameValid(shifted, bounds, false, properties->customClosePosition())) {
        std::abort();
      }
    }
    (void)properties->description();
  }

  tvx::Value force = TVXObjectForKeyIfIsKindOfClass(parameters, "forceOrientation", TVXClass::String);
  if (force.isString()) {
    tvx::InterfaceOrientationMask mask = TVXInterfaceOrientationMaskFromString(force.stringValue());
    if (mask & ~tvx::kInterfaceOrientationMaskAll) std::abort();
  }
  tvx::Value o = TVXObjectForKeyIfIsKindOfClass(parameters, "o", TVXClass::String);
  if (o.isString() && (TVXInterfaceOrientationMaskFromString(o.stringValue()) & ~tvx::kInterfaceOrientationMaskAll)) {
    std::abort();
  }
  return 0;
}
