/*
 * Describes where an ad view sits: its class, its chain of parents and the view controller on top.
 * The work is split in two. A snapshot is taken on the main thread and holds plain values and type
 * pointers but no views, and a later step, free to run on any thread, turns it into a dictionary
 * with readable class names. The name cache is shared between threads and guarded by a lock.
 */
#include "signals/TVXAdViewHierarchySignals.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXWindowHelpers.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/View.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "platform/uikit/WindowScene.h"

namespace {

// The class name of a type as the signal writes it.
std::string className(const std::type_info& type) {
  // Demangled once per class: every ad request names the view and each of its parents.
  static std::mutex lock;
  // Allocated once and not freed, so a thread still naming classes while the program exits finds
  // the map intact.
  static auto* names = new std::unordered_map<std::type_index, std::string>();
  {
    // The lock is not held while demangling. Two threads may therefore work out the same name, and
    // the emplace below keeps the first and returns it to both.
    std::lock_guard guard(lock);
    auto found = names->find(type);
    if (found != names->end()) return found->second;
  }
  const char* mangled = type.name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  // A name that cannot be demangled is used as it is. The demangled buffer belongs to this
  // function, and freeing null is harmless.
  std::string name = status == 0 && demangled ? demangled : mangled;
  std::free(demangled);
  // Drops the namespaces: "tvx::View" becomes "View".
  size_t colon = name.rfind("::");
  if (colon != std::string::npos) name = name.substr(colon + 2);
  std::lock_guard guard(lock);
  return names->emplace(type, std::move(name)).first->second;
}

// What the main thread reads of the hierarchy; named and written out on any thread.
struct HierarchySnapshot {
  struct Parent {
    // Type information lives until the program ends, so this pointer stays good after the view is
    // gone.
    const std::type_info* type;
    int64_t indexOfChild;
    bool hidden;
    bool clipsToBounds;
  };
  const std::type_info* creator = nullptr;  // null: no view
  std::vector<Parent> parents;
  const std::type_info* activity = nullptr;  // null: no top controller
};

HierarchySnapshot snapshotOfViewAndScene(const std::shared_ptr<tvx::View>& view,
                                         const std::shared_ptr<tvx::WindowScene>& scene) {
  TVX_CHECK_MAIN_THREAD();
  HierarchySnapshot snapshot;
  // Applying typeid to the object gives its dynamic class, so a subclass is reported under its own
  // name. The null test comes first because there is no object to ask without a view.
  if (const tvx::View* shown = view.get()) snapshot.creator = &typeid(*shown);
  const int64_t limit = tvx::setting(tvx::settings::AdKeyParentViewCount);
  std::shared_ptr<tvx::View> child = view;
  std::shared_ptr<tvx::View> parent = view ? view->superview() : nullptr;
  // The nearest parent comes first. A limit of zero or less records no parents.
  while (parent && static_cast<int64_t>(snapshot.parents.size()) < limit) {
    const auto& siblings = parent->subviews();
    // The index counts from 0 in the parent's list, so the third subview gives 2. A child that is
    // not in the list gives the number of subviews.
    auto position = std::find(siblings.begin(), siblings.end(), child);
    const tvx::View& parentView = *parent;
    snapshot.parents.push_back({&typeid(parentView), static_cast<int64_t>(position - siblings.begin()), parent->isHidden(),
                                parent->clipsToBounds()});
    child = parent;
    parent = parent->superview();
  }

  std::shared_ptr<tvx::Window> window;
  // The scene counts only when the application supports several. A scene without windows then
  // leaves the activity empty and does not fall back to the main window.
  if (scene && tvx::Application::sharedApplication()->supportsMultipleScenes()) {
    auto windows = scene->windows();
    if (!windows.empty()) window = windows.front();
  } else {
    window = TVXMainWindow();
  }
  // No container controllers on this platform: follow the presented controllers.
  std::shared_ptr<tvx::ViewController> top = window ? window->rootViewController() : nullptr;
  while (top && top->presentedViewController()) top = top->presentedViewController();
  if (const tvx::ViewController* controller = top.get()) snapshot.activity = &typeid(*controller);
  return snapshot;
}

tvx::Dictionary informationFromSnapshot(const HierarchySnapshot& snapshot) {
  tvx::Dictionary information;
  // A missing view or controller is written as an empty string, so the keys are present either
  // way.
  information["creator_class"] = snapshot.creator ? className(*snapshot.creator) : std::string();
  tvx::Array parents;
  parents.reserve(snapshot.parents.size());
  for (const auto& parent : snapshot.parents) {
    tvx::Dictionary description;
    description["type"] = className(*parent.type);
    description["index_of_child"] = parent.indexOfChild;
    description["is_hidden"] = parent.hidden;
    description["clips_to_bounds"] = parent.clipsToBounds;
    parents.emplace_back(std::move(description));
  }
  information["parents"] = std::move(parents);
  information["activity"] = snapshot.activity ? className(*snapshot.activity) : std::string();
  return information;
}

}  // namespace

// Uses the same naming as the signal, so the result can be compared with the names written there.
std::string TVXViewHierarchyClassName(const tvx::Object& object) { return className(typeid(object)); }

tvx::Dictionary TVXViewHierarchyInformationForViewAndScene(const std::shared_ptr<tvx::View>& view,
                                                          const std::shared_ptr<tvx::WindowScene>& scene) {
  return informationFromSnapshot(snapshotOfViewAndScene(view, scene));
}

TVXSignalSourceRef TVXAdKeySignalSource(const std::shared_ptr<tvx::View>& view, const std::shared_ptr<tvx::WindowScene>& scene) {
  // Read now; the dictionary is made where the signals are collected.
  auto signal = TVXMakeDeferredSignal([snapshot = snapshotOfViewAndScene(view, scene)] {
    return tvx::Dictionary{{"view_hierarchy", informationFromSnapshot(snapshot)}};
  });
  // The block hands out the one deferred signal made above, so it describes the hierarchy as it
  // was when the source was created.
  return std::make_shared<TVXBlockSignalSource>(tvx::DispatchQueue::global(), [signal] { return signal; });
}
