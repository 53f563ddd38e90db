#include "bench/BenchLoopback.h"

#include <utility>

#include "platform/foundation/Bundle.h"
#include "settings/TVXSettings.h"

namespace tvx::bench {

bool startLoopbackAdServer(tvx::adserver::LocalAdServer& server, std::unique_ptr<tvx::adserver::SDKCorePage>& page,
                           std::unique_ptr<tvx::adserver::AdEndpoint>& endpoint, tvx::adserver::Response answer) {
  tvx::Bundle::setMainInfoDictionaryForTesting({{"CFBundleIdentifier", "com.tavrix.bench"},
                                                {"CFBundleShortVersionString", "1.0"},
                                                {"TVXApplicationIdentifier", "vt-app-pid-3940256099942544~1458002511"}});
  TVXSettings::sharedInstance()->addEntriesFromDictionary({{TVXSettingsKeyAllowNetworkTrafficBeforeSDKInitialized, true}});
  if (!server.start()) return false;
  page = std::make_unique<tvx::adserver::SDKCorePage>(server);
  page->routeFrameworkHosts();
  endpoint = std::make_unique<tvx::adserver::AdEndpoint>(server);
  endpoint->setResponse(std::move(answer));
  return true;
}

}  // namespace tvx::bench
