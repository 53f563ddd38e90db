/*
 * Runs a destruction block at once or hands it to the main queue.
 */
#include "platform/uikit/MainThreadObject.h"

namespace tvx {

void destroyOnMainThread(Block destroy) {
  if (isMainThread() || !isMainThreadDesignated()) {
    destroy();
    return;
  }
  DispatchQueue::main()->async(std::move(destroy));
}

}  // namespace tvx
