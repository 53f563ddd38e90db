// The ads SDK's side of the interaction-signal module: the request signal "ms" and the click
// text appended to the maker's own click URLs. Any thread, but for the source, which runs its
// block on the main queue.
#pragma once

#include <memory>
#include <optional>

#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "signals/TVXSignalSource.h"

namespace tvx {
class View;
}

// {"ms": payload} from the module's request text, or {} when it has no single non-empty
// "ms=payload" form. Starts the module on first use.
tvx::Dictionary TVXGestures();

// A live source on the main queue: a new payload at every collection.
TVXSignalSourceRef TVXStaticGesturesSignalSource();

// Whether the URL's host, lower-cased, is one of the "as_domains" suffixes' domains or lies
// under one of them at a label boundary (".a.com" matches "a.com" and "x.a.com", never
// "banana.com"). False without a host.
bool TVXIsTavrixAdURL(const std::optional<tvx::URL>& url);

// The URL to open or ping for a click on the ad: first the analytics bridge's form of it, which
// logs the ad's "_ac" event (when there is a bridge); then the maker's click URLs gain the
// module's click text as one bare query item (before any "adurl"); any other URL comes back as
// the bridge left it.
std::optional<tvx::URL> TVXGestureClickURLWithURL(const std::optional<tvx::URL>& url, const std::shared_ptr<tvx::View>& adView,
                                                  const tvx::ObjectRef& ad);
