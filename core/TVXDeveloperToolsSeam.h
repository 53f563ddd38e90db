// What the load road and the entry object reach in the developer tools: the ad inspector, the
// debug signals of rendered configurations and the crash reporter's list of live query IDs. The
// developer tools install them at load; an empty member gives the default noted. Setters and
// getters: any thread; each call runs on the caller's thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TavrixMobileAds/TVXResponseInfo.h"
#include "foundation/TVXEventContext.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/ViewController.h"

class TVXServerTransaction;

namespace tvx {

struct DeveloperToolsServices {
  // Hands a finished load to the ad inspector, which keeps it when it records loads; nothing.
  std::function<void(const std::shared_ptr<TVXServerTransaction>& transaction, const std::optional<std::string>& requestOrigin,
                     const TVXResponseInfoRef& responseInfo, const std::vector<ErrorRef>& errors)>
      recordServerTransaction;
  // Whether the ad inspector may open for the application's current test mode; false.
  std::function<bool()> inspectorEnabled;
  // Opens the ad inspector over the view controller for the public API; the completion gets nil
  // or the error of the opening. Main thread. Unset, the inspector counts as not enabled.
  std::function<void(const ViewControllerRef& viewController, std::function<void(const ErrorRef& error)> completion)>
      presentInspector;
  // While troubleshooting, pings the configuration's debug signals (a nil context stands for the
  // application's); nothing.
  std::function<void(const Value& adConfiguration, const TVXEventContextRef& context)> pingDebugSignals;
  // Keeps the query ID listed for the crash reporter while the ad lives; nothing.
  std::function<void(const std::string& queryID, const ObjectRef& ad)> listActiveQueryID;
};
// Changes the installed services in place.
void installDeveloperToolsServices(const std::function<void(DeveloperToolsServices&)>& change);
DeveloperToolsServices developerToolsServices();

}  // namespace tvx
