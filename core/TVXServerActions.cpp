/*
 * Turns a list of server actions into a plan and then carries the plan out. Planning only reads
 * its input and sorts each recognised action into an ordered effect or a settings entry. Handling
 * runs the effects against the application, the user preferences and the inspector hooks, then
 * pushes the settings in one call. The hooks are process-wide state behind a mutex and are copied
 * out before use, so they run unlocked.
 */
#include "core/TVXServerActions.h"

#include <mutex>

#include "core/TVXApplication.h"
#include "foundation/TVXCollections.h"
#include "settings/TVXSettings.h"
#include "settings/TVXSettingsValueConversion.h"
#include "signals/TVXUserPreferences.h"
#include "foundation/TVXSeamRegistry.h"

const char* const TVXServerActionStoreSetting = "storeSetting";
const char* const TVXServerActionContentURLOptedOutSetting = "contentUrlOptedOutSetting";
const char* const TVXServerActionSetTestMode = "setTestMode";
const char* const TVXServerActionSetAppMeasurementConsentConfig = "setAppMeasurementConsentConfig";
const char* const TVXServerActionSetInspectorGesture = "setInspectorGesture";
const char* const TVXServerActionSetInspectorServerData = "setInspectorServerData";

namespace {

std::mutex gHooksMutex;
// Created on first use and never deleted, so it stays valid during static destruction. The
// reference itself is unguarded: hold gHooksMutex for as long as it is used.
TVXServerActionInspectorHooks& hooks() {
  static auto* installed = new TVXServerActionInspectorHooks();
  return *installed;
}

// Returns a copy so that a hook may itself install new hooks without deadlocking. A run that
// copied the old hooks can still call them after a replacement, so what they capture must outlive
// such a run.
TVXServerActionInspectorHooks installedHooks() {
  std::lock_guard lock(gHooksMutex);
  return hooks();
}

}  // namespace

void TVXSetServerActionInspectorHooks(TVXServerActionInspectorHooks newHooks) {
  std::lock_guard lock(gHooksMutex);
  hooks() = std::move(newHooks);
}

TVXServerActionPlan TVXServerActionPlanForActions(const tvx::Value& actions) {
  using Kind = TVXServerActionEffect::Kind;
  TVXServerActionPlan plan;
  for (const tvx::Value& action : actions.arrayValue()) {
    const tvx::Value name = TVXObjectForKeyIfIsKindOfClass(action, "name", TVXClass::String);
    // An action without an "info" dictionary still runs, reading every info key as missing.
    const tvx::Value info = TVXObjectForKeyIfIsKindOfClass(action, "info", TVXClass::Dictionary);
    if (!name.isString()) continue;
    // Keeps a missing dictionary (nullopt) apart from an empty one, because the consent
    // configuration is handed on with that difference intact.
    const std::optional<tvx::Dictionary> infoDictionary =
        info.isDictionary() ? std::optional<tvx::Dictionary>(info.dictionaryValue()) : std::nullopt;
    const std::string& actionName = name.stringValue();
    if (actionName == TVXServerActionStoreSetting) {
      const tvx::Value key = TVXObjectForKeyIfIsKindOfClass(info, "key", TVXClass::String);
      const auto text = tvx::settingsStringValue(info["value"]);
      if (key.isString() && text) plan.settings[key.stringValue()] = *text;
    } else if (actionName == TVXServerActionContentURLOptedOutSetting) {
      const tvx::Value& optedOut = info["content_url_opted_out"];
      // The sense is inverted, opted out to enabled, and only the text "false" enables: a boolean
      // false or a missing key gives "0". A storeSetting action with the same key writes the same
      // entry, so the later of the two wins.
      plan.settings[TVXSettingsKeyContentURLEnabled] = optedOut.isString() && optedOut.stringValue() == "false" ? "1" : "0";
    } else if (actionName == TVXServerActionSetTestMode) {
      // A missing key reads as false, so a bare setTestMode switches test mode off instead of
      // leaving it alone.
      plan.effects.push_back({Kind::SetTestMode, TVXBoolForKey(info, "test_mode_enabled"), std::nullopt, {}});
    } else if (actionName == TVXServerActionSetAppMeasurementConsentConfig) {
      plan.effects.push_back({Kind::SetAppMeasurementConsentConfig, false, std::nullopt, infoDictionary});
    } else if (actionName == TVXServerActionSetInspectorGesture) {
      const tvx::Value gesture = TVXObjectForKeyIfIsKindOfClass(info, "gesture", TVXClass::String);
      // A gesture that is not text still queues the effect, and the hook is then called with
      // nullopt.
      plan.effects.push_back({Kind::SetInspectorGesture, false,
                              gesture.isString() ? std::optional<std::string>(gesture.stringValue()) : std::nullopt, {}});
    } else if (actionName == TVXServerActionSetInspectorServerData) {
      plan.effects.push_back({Kind::SetInspectorServerData, false, std::nullopt, infoDictionary});
    }
  }
  return plan;
}

void TVXHandleServerActions(const tvx::Value& actions, double timestamp) {
  using Kind = TVXServerActionEffect::Kind;
  const TVXServerActionPlan plan = TVXServerActionPlanForActions(actions);
  // One copy serves the whole run, so both hooks come from the same installation even if another
  // thread replaces them meanwhile.
  const TVXServerActionInspectorHooks inspector = installedHooks();
  for (const auto& effect : plan.effects) {
    switch (effect.kind) {
      case Kind::SetTestMode: TVXApplication::sharedInstance()->setAppLevelTestMode(effect.testModeEnabled); break;
      case Kind::SetAppMeasurementConsentConfig:
        TVXUserPreferences::sharedInstance()->setPreferencesConfigurationTimestamp(effect.info, timestamp);
        break;
      case Kind::SetInspectorGesture:
        if (inspector.setInspectorGesture) inspector.setInspectorGesture(effect.gesture);
        break;
      case Kind::SetInspectorServerData:
        if (inspector.setInspectorServerData) inspector.setInspectorServerData(effect.info.value_or(tvx::Dictionary()));
        break;
    }
  }
  // Stays after the loop: a hook that reads a setting sees its value from before this list.
  TVXSettings::sharedInstance()->addEntriesFromDictionary(plan.settings);
}

namespace {
// Defined for the side effect of its initialiser, which registers the probe during static
// initialisation. The probe holds only when both hooks are set.
const bool kSeamProbe = tvx::registerSeamProbe("serverActions.inspectorHooks", [] {
  auto hooks = installedHooks();
  return hooks.setInspectorGesture && hooks.setInspectorServerData;
});
}  // namespace
