// Where an ad view sits in the app's views: its class, its ancestors (nearest first, at most
// the setting ad_key_parent_view_count) and the top view controller's class. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "signals/TVXSignalSource.h"

namespace tvx {
class View;
class WindowScene;
}

// The class name of an object as the signal writes it: the type without its namespace.
std::string TVXViewHierarchyClassName(const tvx::Object& object);

// {"creator_class", "parents": [{"type", "index_of_child", "is_hidden", "clips_to_bounds"}],
// "activity"}.
tvx::Dictionary TVXViewHierarchyInformationForViewAndScene(const std::shared_ptr<tvx::View>& view,
                                                          const std::shared_ptr<tvx::WindowScene>& scene);

// A source of {"view_hierarchy": the description above}, taken now.
TVXSignalSourceRef TVXAdKeySignalSource(const std::shared_ptr<tvx::View>& view, const std::shared_ptr<tvx::WindowScene>& scene);
