#include "foundation/TVXApplicationSeam.h"

#include "platform/uikit/Application.h"
#include "settings/TVXSettings.h"
#include "settings/TVXSettingsDefaults.h"

namespace tvx {

bool applicationUsesSceneBasedMainWindow() {
  static const bool value = TVXSettings::sharedInstance()->boolForKey(TVXSettingsKeyUseSceneBasedMainWindow);
  return value;
}

bool applicationSupportsMultipleScenes() { return Application::sharedApplication()->supportsMultipleScenes(); }

}  // namespace tvx
