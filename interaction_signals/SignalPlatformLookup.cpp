/*
 * Answers which platform classes and methods exist, from a fixed table compiled in here. Both
 * lookups try the caller's slot first, then decode the scrambled name, search by clear text and
 * free that text again. Classes come from the constant table, selectors from a set that grows on
 * demand under a mutex. Returned pointers stay valid for the life of the process, which is what
 * lets callers keep them in slots.
 */
#include "interaction_signals/SignalPlatformLookup.h"

#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "interaction_signals/SignalNameScrambler.h"

// Handles are addresses of kClasses entries, so one class always gives the same pointer.
struct ggs_class {
  const char* name;
  const char* const* methods;  // null-terminated
};

namespace {

// What the platform layer provides for each class the module names.
constexpr const char* kDeviceMethods[] = {"currentDevice", "model", "userInterfaceIdiom", "systemVersion",
                                          "batteryLevel", nullptr};
constexpr const char* kProcessInfoMethods[] = {"processInfo", "activeProcessorCount", "systemUptime",
                                               "physicalMemory", nullptr};
// The colon is part of the name; matching is by exact text.
constexpr const char* kTouchMethods[] = {"locationInView:", "tapCount", "majorRadius", "force",
                                         "maximumPossibleForce", nullptr};
constexpr const char* kScreenMethods[] = {"mainScreen", "scale", "coordinateSpace", "bounds", nullptr};
constexpr const char* kViewMethods[] = {"superview", "alpha", "frame", "bounds", "window", "subviews",
                                        "clipsToBounds", "isHidden", nullptr};
constexpr const char* kWindowMethods[] = {"screen", "frame", "bounds", nullptr};
constexpr const char* kApplicationMethods[] = {"sharedApplication", "applicationState", "statusBarOrientation",
                                               nullptr};

// Each method list must end in nullptr, because ggs_tvx_rs has no other way to find its end.
constexpr ggs_class kClasses[] = {
    {"UIDevice", kDeviceMethods},   {"NSProcessInfo", kProcessInfoMethods},
    {"UITouch", kTouchMethods},     {"UIScreen", kScreenMethods},
    {"UIView", kViewMethods},       {"UIWindow", kWindowMethods},
    {"UIApplication", kApplicationMethods},
};

std::mutex gSelectorMutex;

// Set nodes do not move when others are inserted, so a selector's c_str() stays valid. The table
// is never destroyed, which keeps selectors usable during shutdown. std::less<> allows searching
// by string_view without building a string.
std::set<std::string, std::less<>>& selectorTable() {
  static auto* table = new std::set<std::string, std::less<>>();
  return *table;
}

// The result belongs to the caller, who releases it with ggs_tvx_fds. Null for a null name or one
// that does not decode.
char* decode(const char* scrambledName) {
  if (!scrambledName) return nullptr;
  return gasf(ggs_mk, ggs_mkl, scrambledName, std::strlen(scrambledName), gasf_decode_hex);
}

}  // namespace

ggs_cls ggs_tvx_gcl(const char* scrambledName, std::atomic<ggs_cls>* slot) {
  if (slot) {
    // Acquire pairs with the release store below. Two threads may both find the slot empty and
    // search; they then store the same pointer.
    if (ggs_cls cached = slot->load(std::memory_order_acquire)) return cached;
  }
  char* clear = decode(scrambledName);
  if (!clear) return nullptr;
  ggs_cls found = nullptr;
  for (const auto& c : kClasses) {
    if (std::strcmp(c.name, clear) == 0) {
      found = &c;
      break;
    }
  }
  ggs_tvx_fds(clear);
  // Only a hit is stored, so an unknown name is decoded and searched again at each call.
  if (slot && found) slot->store(found, std::memory_order_release);
  return found;
}

ggs_sel ggs_tvx_gsl(const char* scrambledName, std::atomic<ggs_sel>* slot) {
  if (slot) {
    if (ggs_sel cached = slot->load(std::memory_order_acquire)) return cached;
  }
  char* clear = decode(scrambledName);
  if (!clear) return nullptr;
  ggs_sel selector;
  {
    std::lock_guard<std::mutex> lock(gSelectorMutex);
    auto& table = selectorTable();
    auto it = table.find(std::string_view(clear));
    if (it == table.end()) it = table.emplace(clear).first;
    selector = it->c_str();
  }
  // The set holds its own copy of the text, so the selector does not point into this buffer.
  ggs_tvx_fds(clear);
  if (slot) slot->store(selector, std::memory_order_release);
  return selector;
}

bool ggs_tvx_rs(ggs_cls cls, ggs_sel selector) {
  if (!cls || !selector) return false;
  // Only the class's own list counts, with no inheritance: for UIWindow, "alpha" passes screen,
  // frame and bounds and gives false although UIView lists it.
  for (const char* const* m = cls->methods; *m; ++m) {
    if (std::strcmp(*m, selector) == 0) return true;
  }
  return false;
}

const char* ggs_tvx_cn(ggs_cls cls) { return cls ? cls->name : ""; }
