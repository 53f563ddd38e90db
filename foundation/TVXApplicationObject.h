// The object that framework notifications are posted from: the application object once it
// exists, a process-wide stand-in before. Any thread.
#pragma once

#include <functional>

#include "platform/foundation/Object.h"

namespace tvx {

// Replaces the provider (an empty function restores the stand-in).
void setApplicationObjectProvider(std::function<ObjectRef()> provider);
ObjectRef applicationObject();

}  // namespace tvx
