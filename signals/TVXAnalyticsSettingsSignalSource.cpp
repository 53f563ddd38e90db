/*
 * Wraps the read in a main-queue block, so making the source itself reads nothing from the bridge.
 */
#include "signals/TVXAnalyticsSettingsSignalSource.h"

#include "signals/TVXSignalsServices.h"

TVXSignalSourceRef TVXAnalyticsSettingsSignalSource() {
  return std::make_shared<TVXBlockSignalSource>(tvx::DispatchQueue::main(), [] {
    return std::make_shared<TVXStaticSignal>(tvx::analyticsAdRequestDictionary());
  });
}
