// What the view and window helpers need of the SDK's application object until it exists: each
// function is rewired to it in one line. Main thread.
#pragma once

namespace tvx {

// Whether the main-window search goes through the connected scenes (setting
// scene_main_window, read at the first call and kept for the process).
bool applicationUsesSceneBasedMainWindow();
// Whether the app supports multiple scenes.
bool applicationSupportsMultipleScenes();

}  // namespace tvx
