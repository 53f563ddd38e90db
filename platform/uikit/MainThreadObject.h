// Objects of the user-interface layer (views, windows, view controllers, gesture recognisers)
// belong to the main thread, and so does their destruction: adoptMainThreadObject() gives a new
// one its shared_ptr with a deleter that destroys it at once when the last reference drops on
// the main thread, and in a block posted to the main queue when it drops elsewhere. Before a
// host designated a main thread, objects are destroyed where they drop. Any thread.
#pragma once

#include <memory>

#include "platform/foundation/Dispatch.h"

namespace tvx {

// Runs `destroy` now on the main thread (or when none is designated), else on the main queue.
void destroyOnMainThread(Block destroy);

// Takes ownership of a new object. Subclasses outside this layer use it in their create().
template <class T>
std::shared_ptr<T> adoptMainThreadObject(T* object) {
  return std::shared_ptr<T>(object, [](T* dropped) { destroyOnMainThread([dropped] { delete dropped; }); });
}

}  // namespace tvx
