#include "signals/TVXAnalyticsSettingsSignalSource.h"

#include "diagnostics/TVXAnalytics.h"

TVXSignalSourceRef TVXAnalyticsSettingsSignalSource() {
  return std::make_shared<TVXBlockSignalSource>(tvx::DispatchQueue::main(), [] {
    return std::make_shared<TVXStaticSignal>(TVXAnalyticsAdRequestDictionary());
  });
}
