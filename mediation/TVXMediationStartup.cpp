// Plugs the mediation's adapter version data into start-up's status entries.
#include "core/TVXStartupSeams.h"
#include "mediation/TVXAdapterVersionSignalSource.h"

namespace {

const bool kInstalled = [] {
  tvx::setAdapterVersionLookup([](const std::string& className) { return TVXVersionDataFromAdapterClassName(className); });
  return true;
}();

}  // namespace
