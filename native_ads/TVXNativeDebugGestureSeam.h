// The developer tools' debug gesture on the view a native ad is tracked in. The developer tools
// install both members at load; while either is empty a tracked native ad view gets no debug
// gesture. Setters and getters: any thread; the members are called on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/TVXAdContent.h"
#include "platform/foundation/Object.h"
#include "platform/uikit/View.h"

namespace tvx {

struct NativeDebugGestureServices {
  // Makes the debug gesture monitor of the ad on the view and adds it to the ad; the monitor.
  std::function<ObjectRef(const std::shared_ptr<TVXAdContent>& ad, const ViewRef& adView, const std::optional<std::string>& adUnitID,
                          const std::optional<std::string>& debugDialogString)>
      makeMonitor;
  // Moves the monitor's gesture to the view; nil takes it off.
  std::function<void(const ObjectRef& monitor, const ViewRef& view)> setView;
};
void installNativeDebugGestureServices(NativeDebugGestureServices services);
NativeDebugGestureServices nativeDebugGestureServices();

}  // namespace tvx
