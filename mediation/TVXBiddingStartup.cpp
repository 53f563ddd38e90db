// Plugs the bidding services into the server request: the adapter manager's registered names
// and signal adapter entries, and the bidding signal sources of each adapter.
#include <string>
#include <vector>

#include "core/TVXServerRequest.h"
#include "mediation/TVXRTBAdapterManager.h"
#include "mediation/TVXRTBAdapterSignalSource.h"

namespace {

// The constant exists for its initializer, which installs the services during static
// initialization. This object file must therefore be linked in, even though no other code refers
// to it.
const bool kInstalled = [] {
  tvx::installServerRequestAdapterServices([](tvx::ServerRequestAdapterServices& services) {
    services.registeredAdapterNames = [](const std::string& adUnitID, const std::vector<std::string>& adTypes) {
      // A missing list becomes an empty one, so the request code sees no difference between the
      // two.
      return TVXRTBAdapterManager::sharedInstance()->registeredAdapterNamesForAdUnitIDAdTypes(adUnitID, adTypes).value_or(
          std::vector<std::string>());
    };
    services.registeredSignalAdapterBundles = [] {
      // As with the names, no bundles and an empty array look the same to the caller.
      return TVXRTBAdapterManager::sharedInstance()->registeredSignalAdapterBundles().value_or(tvx::Array());
    };
    services.makeRTBAdapterSignalSource = [](const std::string& adapterName, const tvx::ObjectRef& adapter,
                                             const std::shared_ptr<TVXTargeting>& targeting,
                                             bool collectSignals) -> tvx::ObjectRef {
      return TVXSignalSourceForRTBAdapterObject(adapter, adapterName, targeting, collectSignals);
    };
    // The reason ends up as the entry's signal_error_code, for example 1 for an adapter without a
    // class.
    services.makeFailingSignalSource = [](const std::string& adapterName, long reason) -> tvx::ObjectRef {
      return std::make_shared<TVXFailingRTBAdapterSignalSource>(adapterName, reason);
    };
  });
  return true;
}();

}  // namespace
