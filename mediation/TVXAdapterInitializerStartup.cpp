// Plugs the mediation adapter initializer into start-up.
#include "core/TVXAdapterInitializerSeam.h"
#include "foundation/TVXStartupSeams.h"
#include "mediation/TVXAdapterInitializer.h"
#include "platform/foundation/ResetHooks.h"

namespace {

// Forwards to the shared initializer of the moment, so a reset of the shared instance is seen.
// The seam hands out mutable pointers; the status is never changed after it is made.
class SharedAdapterInitializer : public tvx::AdapterInitializerSeam {
 public:
  void start(bool mediationInitializationEnabled,
             std::function<void(const std::shared_ptr<TVXInitializationStatus>& status)> completion) override {
    TVXAdapterInitializer::sharedInstance()->startWithMediationInitializationEnabled(
        mediationInitializationEnabled, [completion = std::move(completion)](TVXInitializationStatusRef status) {
          if (completion) completion(std::const_pointer_cast<TVXInitializationStatus>(status));
        });
  }
  std::shared_ptr<TVXInitializationStatus> status() override {
    return std::const_pointer_cast<TVXInitializationStatus>(TVXAdapterInitializer::sharedInstance()->status());
  }
};

// Installed at load and again before each test, since tests replace it.
void install() { tvx::setAdapterInitializer(std::make_shared<SharedAdapterInitializer>()); }

const bool kInstalled = [] {
  install();
  return tvx::registerResetHook("mediation.adapter-initializer-seam", [] { install(); });
}();

}  // namespace
