// Server actions: instructions for the SDK that an ad response carries beside its ads, as the
// SDK core script's normalised "actions" array of {"name": text, "info": dictionary}. They store
// settings, switch content-URL hashing, switch the app-level test mode, set the privacy
// configuration and configure the ad inspector. An action that is not a dictionary, whose name
// is not text or whose info is not a dictionary is skipped; the others still apply. Plain
// functions; any thread (the caller's queue; each effect runs on its own object's queues).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

extern const char* const TVXServerActionStoreSetting;                    // "storeSetting"
extern const char* const TVXServerActionContentURLOptedOutSetting;       // "contentUrlOptedOutSetting"
extern const char* const TVXServerActionSetTestMode;                     // "setTestMode"
extern const char* const TVXServerActionSetAppMeasurementConsentConfig;  // "setAppMeasurementConsentConfig"
extern const char* const TVXServerActionSetInspectorGesture;             // "setInspectorGesture"
extern const char* const TVXServerActionSetInspectorServerData;          // "setInspectorServerData"

// One action applied at once, in array order.
struct TVXServerActionEffect {
  enum class Kind { SetTestMode, SetAppMeasurementConsentConfig, SetInspectorGesture, SetInspectorServerData };
  Kind kind;
  bool testModeEnabled = false;       // SetTestMode: "test_mode_enabled" read as a boolean
  std::optional<std::string> gesture;  // SetInspectorGesture: "gesture" when it is text
  // The consent configuration or the inspector's server data; nullopt when the action has no
  // "info" dictionary.
  std::optional<tvx::Dictionary> info;
};

// What a list of actions asks for, read without side effects.
struct TVXServerActionPlan {
  std::vector<TVXServerActionEffect> effects;
  // Pushed once, after every effect: "storeSetting" values as the text the settings keep
  // (strings as they are, numbers as decimal text, booleans "1"/"0", arrays and objects as
  // JSON; a null or a value of another kind adds nothing), the last action of a key winning,
  // and "content_url_enabled".
  tvx::Dictionary settings;
};

// Names are compared exactly; unknown names are ignored. A non-array gives an empty plan.
TVXServerActionPlan TVXServerActionPlanForActions(const tvx::Value& actions);

// Applies the actions: the effects in order, then one push of the settings (also when empty).
// `timestamp` is the signal-generation time of the request whose response carried them (its
// "start_signals_timestamp", 0 when missing); the privacy configuration is applied with it.
void TVXHandleServerActions(const tvx::Value& actions, double timestamp);

// How the two inspector actions reach the ad inspector, which installs them; unset, they do
// nothing. Called on the caller's queue of TVXHandleServerActions.
struct TVXServerActionInspectorHooks {
  std::function<void(const std::optional<std::string>& gesture)> setInspectorGesture;
  std::function<void(const tvx::Dictionary& serverData)> setInspectorServerData;
};
void TVXSetServerActionInspectorHooks(TVXServerActionInspectorHooks hooks);
