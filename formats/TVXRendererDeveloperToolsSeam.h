// The developer tools' monitors that the web renderers attach to an ad: the safe-browsing
// monitor and the debug gesture. The developer tools install them at load; an empty member adds
// nothing. Setters and getters: any thread; each call runs on the caller's thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "core/TVXServerTransaction.h"
#include "foundation/TVXAdContent.h"
#include "foundation/TVXEventContext.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/View.h"

namespace tvx {

struct RendererDeveloperToolsServices {
  // The safe-browsing monitor of an ad whose configuration's "safe_browsing" map is given, to be
  // kept with the ad; null when the map has no valid report URL.
  std::function<ObjectRef(const TVXServerTransactionRef& adRequestTransaction, const std::optional<URL>& baseURL,
                          const TVXEventContextRef& monitoredContext, const Value& configuration)>
      makeSafeBrowsingMonitor;
  // Adds the debug gesture to the ad and its view when the ad configuration asks for it.
  std::function<void(const std::shared_ptr<TVXAdContent>& ad, const Value& adConfiguration, const std::shared_ptr<View>& adView)>
      addDebugGestureMonitor;
};
// Changes the installed services in place.
void installRendererDeveloperToolsServices(const std::function<void(RendererDeveloperToolsServices&)>& change);
RendererDeveloperToolsServices rendererDeveloperToolsServices();

}  // namespace tvx
