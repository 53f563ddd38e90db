// Small signal sources: fixed ones (their signal built once, at the factory call, and handed out
// at every collection, on the global queue) and live ones (a new signal at each collection, on
// the main queue). Factories: any thread, unless they say so.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "TavrixMobileAds/TVXAdSize.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/View.h"
#include "platform/uikit/WindowScene.h"
#include "signals/TVXSignalSource.h"

// Fixed source of a static signal of the dictionary.
TVXSignalSourceRef TVXSignalSourceWithDictionary(tvx::Dictionary dictionary);

// "request_id": decimal text of a random unsigned 32-bit number, fixed for the source.
TVXSignalSourceRef TVXRequestIdentifierSignalSource();
// "native_custom_templates": the filtered IDs joined with ","; nothing when there are none.
TVXSignalSourceRef TVXCustomFormatIDsTypeSignalSource(const tvx::Array& ids);
// "native_templates": the names joined with ","; nothing when there are none.
TVXSignalSourceRef TVXTemplateNamesSignalSource(const std::set<std::string>& names);
// "parent_common_config", "parent_ad_config", "parent_signals" (null gives {}).
TVXSignalSourceRef TVXStaticParentAdConfigSignalSource(const tvx::Value& commonConfig, const tvx::Value& adConfig,
                                                       const tvx::Value& parentSignals);
// "ad_bounds": the view's bounds now, as a rectangle dictionary; nothing for the null rectangle.
// Main thread (it reads the view).
TVXSignalSourceRef TVXDisplayAreaSignalSource(const std::shared_ptr<tvx::View>& area);
// "rq_sz": the size's ad-size dictionary; nothing for the invalid size.
TVXSignalSourceRef TVXStaticAdSizeSignalSource(TVXAdSize adSize);
// "valid_ad_sizes": the ad-size dictionaries of the boxed sizes (TVXAdSizeValue), skipping
// invalid sizes and values of another kind; always written, possibly empty.
TVXSignalSourceRef TVXStaticValidAdSizesSignalSource(const tvx::Array& values);
// "inline_adaptive_slot", "interscroller_slot", "is_rewarded_ad": true.
TVXSignalSourceRef TVXInlineAdaptiveSlotSignalSource();
TVXSignalSourceRef TVXInterscrollerSlotSignalSource();
TVXSignalSourceRef TVXRewardedAdSignalSource();

// The scene of a request, asked at each collection (null: none, for example once the request
// is gone). Main thread.
using TVXSceneProvider = std::function<std::shared_ptr<tvx::WindowScene>()>;

// Live, main queue: "scene_size", the scene's coordinate-space bounds; nothing without a scene.
TVXSignalSourceRef TVXSceneSizeSignalSource(TVXSceneProvider scene);
// Live, main queue: "sa_w", "sa_h" (the safe-area layout frame of the root view controller's
// view) and "sam_t", "sam_b", "sam_l", "sam_r" (the window's safe-area insets), for the first
// window of the scene, or the main window without a scene; nothing without a window.
TVXSignalSourceRef TVXSafeAreaDimensionsSignalSource(TVXSceneProvider scene);
// Main thread: "ad_bounds" of the scene when given and the app supports multiple scenes, else of
// the view of the main window's top view controller (or the main window).
TVXSignalSourceRef TVXFullScreenDisplayAreaSignalSource(const std::shared_ptr<tvx::WindowScene>& scene);

// Live, main queue: "cap_noiap", "0" when the device can make payments and "1" when not
// (asked once per process); nothing while the setting tvxs:store:cmp is off.
TVXSignalSourceRef TVXCanMakePaymentsSignalSource();
// Live, main queue: "multi_scene", whether the app supports multiple scenes.
TVXSignalSourceRef TVXSupportsMultipleScenesSignalSource();
// Live, main queue: "consent_form_action_identifier", the application's consent-form action
// identifier.
TVXSignalSourceRef TVXConsentFormSignalSource();
// The one process-wide crash-loop source, made at the first call: "sessions_without_flags",
// "closes_without_flags", "crashes_without_flags" and "did_reset" as they were then.
TVXSignalSourceRef TVXCrashLoopDetectionSignalSource();
// A new fixed source of those values now.
TVXSignalSourceRef TVXCrashLoopDetectionSignalSourceInternal();

// Strings as they are (a console line when one does not read as a number), numbers as decimal
// text; anything else is dropped with a console line.
std::vector<std::string> TVXFilteredCustomFormatIDs(const tvx::Array& ids);
