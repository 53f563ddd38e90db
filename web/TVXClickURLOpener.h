// Where the in-app browser and the store monitor send a click's URL that leaves the app. The
// URL-opening module installs its TVXOpenURLFromClickEvent here when it loads; until then the
// click is recorded and the URL handed to the application's opener on the main queue. Any
// thread; the open itself always happens later, on the main queue.
#pragma once

#include <functional>

#include "platform/foundation/Object.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

namespace tvx {

using ClickURLOpener = void (*)(const URL& url, const ObjectRef& ad, const Value& parameters);

// Replaces the opener (nullptr restores the default). Meant for static initialisation.
void setClickURLOpener(ClickURLOpener opener);

// Records the click for `ad` with the parameters and opens the URL outside the app.
void openURLFromClickEvent(const URL& url, const ObjectRef& ad, const Value& parameters);

}  // namespace tvx
