#include "signals/TVXAdViewHierarchySignals.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXWindowHelpers.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/View.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "platform/uikit/WindowScene.h"
#include "signals/TVXSignalSourceFactories.h"

std::string TVXViewHierarchyClassName(const tvx::Object& object) {
  // Demangled once per class: every ad request names the view and each of its parents.
  static std::mutex lock;
  static auto* names = new std::unordered_map<std::type_index, std::string>();
  const std::type_info& type = typeid(object);
  {
    std::lock_guard guard(lock);
    auto found = names->find(type);
    if (found != names->end()) return found->second;
  }
  const char* mangled = type.name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : mangled;
  std::free(demangled);
  size_t colon = name.rfind("::");
  if (colon != std::string::npos) name = name.substr(colon + 2);
  std::lock_guard guard(lock);
  return names->emplace(type, std::move(name)).first->second;
}

tvx::Dictionary TVXViewHierarchyInformationForViewAndScene(const std::shared_ptr<tvx::View>& view,
                                                          const std::shared_ptr<tvx::WindowScene>& scene) {
  TVX_CHECK_MAIN_THREAD();
  tvx::Dictionary information;
  information["creator_class"] = view ? TVXViewHierarchyClassName(*view) : std::string();

  const int64_t limit = tvx::setting(tvx::settings::AdKeyParentViewCount);
  tvx::Array parents;
  std::shared_ptr<tvx::View> child = view;
  std::shared_ptr<tvx::View> parent = view ? view->superview() : nullptr;
  while (parent && static_cast<int64_t>(parents.size()) < limit) {
    const auto& siblings = parent->subviews();
    auto position = std::find(siblings.begin(), siblings.end(), child);
    tvx::Dictionary description;
    description["type"] = TVXViewHierarchyClassName(*parent);
    description["index_of_child"] = static_cast<int64_t>(position - siblings.begin());
    description["is_hidden"] = parent->isHidden();
    description["clips_to_bounds"] = parent->clipsToBounds();
    parents.emplace_back(std::move(description));
    child = parent;
    parent = parent->superview();
  }
  information["parents"] = std::move(parents);

  std::shared_ptr<tvx::Window> window;
  if (scene && tvx::Application::sharedApplication()->supportsMultipleScenes()) {
    auto windows = scene->windows();
    if (!windows.empty()) window = windows.front();
  } else {
    window = TVXMainWindow();
  }
  // No container controllers on this platform: follow the presented controllers.
  std::shared_ptr<tvx::ViewController> top = window ? window->rootViewController() : nullptr;
  while (top && top->presentedViewController()) top = top->presentedViewController();
  information["activity"] = top ? TVXViewHierarchyClassName(*top) : std::string();
  return information;
}

TVXSignalSourceRef TVXAdKeySignalSource(const std::shared_ptr<tvx::View>& view, const std::shared_ptr<tvx::WindowScene>& scene) {
  return TVXSignalSourceWithDictionary(tvx::Dictionary{{"view_hierarchy", TVXViewHierarchyInformationForViewAndScene(view, scene)}});
}
