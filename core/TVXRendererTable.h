// The renderer table: from the renderer keys that an ad configuration lists to the renderer
// classes. The keys and the class name each key yields are fixed (TVXRendererTableEntries);
// each renderer class registers itself as its code lands, usually with a static
// TVXRendererRegistration in its source file, and tests register fake classes under keys of their
// own. A key counts only once a class is registered for it. Any thread.
#pragma once

#include <span>
#include <string_view>

#include "core/TVXAdRendering.h"
#include "platform/foundation/Value.h"

// The ad configuration's list of renderer keys, in the order they are to be tried.
inline constexpr char TVXAdConfigKeyRenderers[] = "renderers";

struct TVXRendererTableEntry {
  const char* key;
  const char* className;
};
// The 22 fixed keys; two of them name the same class.
std::span<const TVXRendererTableEntry> TVXRendererTableEntries();

// Registers the class under every fixed key that names its class name; a class that no fixed
// key names posts an error event and is not registered. Replaces an earlier class of those keys.
// True when registered.
bool TVXRegisterRendererClass(TVXAdRendererClassRef rendererClass);
// Registers the class under the key: a fixed key takes only the class it names (else an error
// event and false); any other key takes any class.
bool TVXRegisterRendererClassForKey(std::string_view key, TVXAdRendererClassRef rendererClass);
// Removes the class registered under the key, if any.
void TVXUnregisterRendererKey(std::string_view key);
// The class registered under the key, or null.
TVXAdRendererClassRef TVXRendererClassForKey(std::string_view key);

// The class of the first key in the configuration's "renderers" array that has one; keys
// without a class, and elements that are not strings, are skipped. Without a match (also for a
// missing, wrongly typed or empty array) posts "No renderer available for keys: %@" with the
// array and returns null.
TVXAdRendererClassRef TVXRendererClassFromAdConfiguration(const tvx::Value& adConfiguration);

// Registers a renderer class when its translation unit is loaded:
//   static TVXRendererRegistration reg(TVXAdRendererClass::of<TVXInlineBannerAdRenderer>("TVXInlineBannerAdRenderer"));
struct TVXRendererRegistration {
  explicit TVXRendererRegistration(TVXAdRendererClassRef rendererClass) { TVXRegisterRendererClass(std::move(rendererClass)); }
};
