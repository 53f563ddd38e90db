// Where the request configuration reaches services it does not own. The publisher's first-party
// identifier switch belongs to the user preferences, which install the handler when they own
// the per-app identifiers; until then the switch does nothing. Any thread.
#pragma once

#include <functional>

namespace tvx {

// Called with the app's choice on the thread of setPublisherFirstPartyIDEnabled. Empty: none.
using PublisherFirstPartyIDHandler = std::function<void(bool enabled)>;
void setPublisherFirstPartyIDHandler(PublisherFirstPartyIDHandler handler);

}  // namespace tvx
