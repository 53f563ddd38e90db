#include "foundation/TVXApplicationSeam.h"

#include "platform/uikit/Application.h"
#include "foundation/TVXSettingsSeam.h"

namespace tvx {

bool applicationUsesSceneBasedMainWindow() {
  static const bool value = tvx::setting(tvx::settings::UseSceneBasedMainWindow);
  return value;
}

bool applicationSupportsMultipleScenes() { return Application::sharedApplication()->supportsMultipleScenes(); }

}  // namespace tvx
