// Plugs the mediation's adapter version data into start-up's status entries and the record of
// adapter classes that raised exceptions into the server request's adapter set-up.
#include "core/TVXAdapterInitializerSeam.h"
#include "foundation/TVXStartupSeams.h"
#include "mediation/TVXAdapterVersionSignalSource.h"
#include "platform/foundation/ResetHooks.h"

namespace {

// Installed at load and again before each test, since tests replace it.
void install() {
  tvx::setAdapterVersionLookup([](const std::string& className) { return TVXVersionDataFromAdapterClassName(className); });
  tvx::setAdapterExceptionLookup([](const std::string& className) {
    return TVXAdapterVersionSignalSource::sharedInstance()->doesAdapterClassRaiseExceptions(className);
  });
}

const bool kInstalled = [] {
  install();
  return tvx::registerResetHook("mediation.adapter-version-seam", [] { install(); });
}();

}  // namespace
