#include "foundation/TVXApplicationSeam.h"

#include "foundation/TVXResettableCache.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/Application.h"
#include "foundation/TVXSettingsSeam.h"

namespace tvx {

bool applicationUsesSceneBasedMainWindow() {
  TVX_CHECK_MAIN_THREAD();
  // Read once per process (once per test under the reset hooks).
  static auto* value = new ResettableCache<bool>("foundation.scene-based-main-window", [] {
    return tvx::setting(tvx::settings::UseSceneBasedMainWindow);
  });
  return value->get();
}

bool applicationSupportsMultipleScenes() {
  TVX_CHECK_MAIN_THREAD();
  return Application::sharedApplication()->supportsMultipleScenes();
}

}  // namespace tvx
