/*
 * Maps renderer keys to renderer classes through one process-wide map, beside a constant table
 * that says which class name each fixed key accepts. Registration checks a class against the table
 * and then writes the map. Lookup reads the map alone, so a fixed key yields nothing until its
 * class has been registered. An ad configuration is resolved by trying its keys in order and
 * taking the first hit. Writers hold the mutex exclusively and lookups share it; error events are
 * posted outside the lock.
 */
#include "core/TVXRendererTable.h"

#include <array>
#include <cstring>
#include <map>
#include <shared_mutex>
#include <string>

#include "foundation/TVXCollections.h"
#include "foundation/TVXReporting.h"

namespace {

constexpr std::array<TVXRendererTableEntry, 22> kEntries = {{
    {"FirstPartyRendererBanner", "TVXInlineBannerAdRenderer"},
    {"CustomEventRendererBanner", "TVXCustomEventBannerAdRenderer"},
    {"ThirdPartyRendererBanner", "TVXMediationBannerAdRenderer"},
    {"ThirdPartyUnifiedRendererBanner", "TVXUnifiedMediationBannerAdRenderer"},
    {"RtbRendererBanner", "TVXRTBMediationBannerAdRenderer"},
    {"FirstPartyRendererInterstitial", "TVXInlineInterstitialAdRenderer"},
    {"CustomEventRendererInterstitial", "TVXCustomEventInterstitialAdRenderer"},
    {"ThirdPartyRendererInterstitial", "TVXMediationInterstitialAdRenderer"},
    {"ThirdPartyUnifiedRendererInterstitial", "TVXUnifiedMediationInterstitialAdRenderer"},
    {"RtbRendererInterstitial", "TVXRTBMediationInterstitialAdRenderer"},
    {"FirstPartyRendererSingleNative", "TVXInlineSingleNativeAdRenderer"},
    {"FirstPartyRendererMultipleNative", "TVXInlineMultipleNativeAdsRenderer"},
    {"CustomEventRendererNative", "TVXCustomEventNativeAdRenderer"},
    {"ImmersiveVideoRendererNative", "TVXImmersiveVideoNativeAdRenderer"},
    {"ThirdPartyRendererNative", "TVXMediationNativeAdRenderer"},
    {"ThirdPartyUnifiedRendererNative", "TVXUnifiedMediationNativeAdRenderer"},
    {"RtbRendererNative", "TVXRTBMediationNativeAdRenderer"},
    {"ThirdPartyRendererRewardedAd", "TVXMediationRewardedAdRenderer"},
    {"ThirdPartyRendererRewarded", "TVXMediationRewardedAdRenderer"},
    {"RtbRendererRewarded", "TVXRTBMediationRewardBasedVideoAdRenderer"},
    {"RecursiveRenderer", "TVXRecursiveAdRenderer"},
    {"ThirdPartyRendererAppOpen", "TVXMediationAppOpenAdRenderer"},
}};

// Null means that the key is not a fixed one and so may take any class. A hit points into the
// constant table and stays valid for the life of the program.
const TVXRendererTableEntry* fixedEntry(std::string_view key) {
  for (const auto& entry : kEntries) {
    if (key == entry.key) return &entry;
  }
  return nullptr;
}

// Filled at static initialisation by the renderer classes, later by tests.
struct Registry {
  std::shared_mutex mutex;
  // The transparent comparator std::less<> lets find() take a string_view without building a
  // std::string first.
  std::map<std::string, TVXAdRendererClassRef, std::less<>> classes;
};

// Built on the first call, so a static registration in another source file finds the map ready
// whatever order the files are initialised in.
Registry& registry() {
  static Registry* shared = new Registry();  // outlives every static registration
  return *shared;
}

void store(std::string_view key, TVXAdRendererClassRef rendererClass) {
  auto& r = registry();
  std::unique_lock lock(r.mutex);
  r.classes.insert_or_assign(std::string(key), std::move(rendererClass));
}

}  // namespace

std::span<const TVXRendererTableEntry> TVXRendererTableEntries() { return kEntries; }

bool TVXRegisterRendererClass(TVXAdRendererClassRef rendererClass) {
  if (!rendererClass) return false;
  bool registered = false;
  // The loop goes on after a match because a class name can stand under more than one key:
  // TVXMediationRewardedAdRenderer is stored under both ThirdPartyRendererRewardedAd and
  // ThirdPartyRendererRewarded.
  for (const auto& entry : kEntries) {
    if (rendererClass->className() != entry.className) continue;
    store(entry.key, rendererClass);
    registered = true;
  }
  if (!registered) TVXPostErrorEvent(nullptr, "No renderer key names the renderer class %@.", rendererClass->className());
  return registered;
}

bool TVXRegisterRendererClassForKey(std::string_view key, TVXAdRendererClassRef rendererClass) {
  if (!rendererClass) return false;
  // For a key outside the table entry is null, the condition ends there, and the class is stored
  // unchecked.
  if (const auto* entry = fixedEntry(key); entry && rendererClass->className() != entry->className) {
    TVXPostErrorEvent(nullptr, "Renderer key %@ takes only the class %@, not %@.", key, entry->className,
                      rendererClass->className());
    return false;
  }
  store(key, std::move(rendererClass));
  return true;
}

void TVXUnregisterRendererKey(std::string_view key) {
  auto& r = registry();
  std::unique_lock lock(r.mutex);
  if (auto it = r.classes.find(key); it != r.classes.end()) r.classes.erase(it);
}

TVXAdRendererClassRef TVXRendererClassForKey(std::string_view key) {
  auto& r = registry();
  std::shared_lock lock(r.mutex);
  auto it = r.classes.find(key);
  // The result is returned by value while the shared lock is held, so a later replacement of the
  // entry does not change what the caller got.
  return it == r.classes.end() ? nullptr : it->second;
}

TVXAdRendererClassRef TVXRendererClassFromAdConfiguration(const tvx::Value& adConfiguration) {
  // A missing or wrongly typed list gives a null value, which loops zero times and prints as
  // (null) in the event; an empty array prints as ().
  tvx::Value keys = TVXObjectForKeyIfIsKindOfClass(adConfiguration, TVXAdConfigKeyRenderers, TVXClass::Array);
  for (const tvx::Value& key : keys.arrayValue()) {
    if (!key.isString()) continue;
    if (auto rendererClass = TVXRendererClassForKey(key.stringValue())) return rendererClass;
  }
  TVXPostErrorEvent(nullptr, "No renderer available for keys: %@", keys);
  return nullptr;
}
