// Plugs the request statistics into start-up: the publisher-initiated stage makes the shared
// instance beside the loggers, so that it observes requests and clicks from then on.
#include "foundation/TVXStartupSeams.h"
#include "signals/TVXRequestStatisticsSignals.h"

namespace {

const bool kInstalled = [] {
  tvx::installStartupServices([](tvx::StartupServices& services) {
    services.makeLoggers = [previous = services.makeLoggers] {
      if (previous) previous();
      TVXRequestStatisticsSignals::sharedInstance();
    };
  });
  return true;
}();

}  // namespace
