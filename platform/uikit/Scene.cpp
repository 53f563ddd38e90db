/*
 * Turns the scene's state, whose numbering starts at -1, into a readable description.
 */
#include "platform/uikit/Scene.h"

namespace tvx {

std::string Scene::description() const {
  static const char* names[] = {"unattached", "foreground-active", "foreground-inactive", "background"};
  return std::string("<Scene ") + names[static_cast<long>(state_) + 1] + ">";
}

}  // namespace tvx
