// Plugs the developer tools' services into start-up and the request: the main-thread stage makes
// the shared analytics bridge and the crash reporter (which the start call makes as well), the
// publisher-initiated stage the network and console loggers; disableSDKCrashReporting turns crash
// handling off, start-up reads the consecutive-crash count from the issue handler, and the server
// request learns an ad unit's platform from the ad unit ID patterns.
#include <string>

#include "core/TVXServerRequest.h"
#include "diagnostics/TVXAnalytics.h"
#include "diagnostics/TVXCrashReporter.h"
#include "diagnostics/TVXEventConsoleLogger.h"
#include "diagnostics/TVXNetworkLogger.h"
#include "foundation/TVXStartupSeams.h"

namespace {

const bool kInstalled = [] {
  tvx::installStartupServices([](tvx::StartupServices& services) {
    services.makeSharedMonitors = [previous = services.makeSharedMonitors] {
      if (previous) previous();
      TVXAnalytics::sharedInstance();
      TVXCrashReporter::sharedInstance();
    };
    services.makeLoggers = [previous = services.makeLoggers] {
      TVXNetworkLogger::sharedInstance();
      TVXEventConsoleLogger::sharedInstance();
      if (previous) previous();
    };
    services.makeCrashReporter = [] { TVXCrashReporter::sharedInstance(); };
    services.disableCrashReporting = [] { TVXCrashReporterDisableHandlingAndReporting(); };
    services.consecutiveCrashCount = [] { return static_cast<long>(TVXCrashReporterConsecutiveCrashCount()); };
  });
  tvx::installServerRequestAdapterServices([](tvx::ServerRequestAdapterServices& services) {
    services.platformForAdUnitID = [](const std::string& adUnitID) -> std::string {
      if (TVXIsMorvikAdUnitID(adUnitID)) return "MORVIK";
      if (TVXIsVarnelAdUnitID(adUnitID)) return "VARNEL";
      return "UNKNOWN";
    };
  });
  return true;
}();

}  // namespace
