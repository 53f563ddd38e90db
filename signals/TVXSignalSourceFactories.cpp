/*
 * Builds the small sources that each add a few entries to a request. Fixed values become one
 * signal, wrapped in a block source on the global queue; live values are read by a block on the
 * main queue at each collection. Where making the dictionary can wait, the facts are captured by
 * value in a deferred signal and become entries only when that signal is written. A null signal or
 * an empty dictionary adds nothing.
 */
#include "signals/TVXSignalSourceFactories.h"

#include "foundation/TVXApplicationSeam.h"
#include "foundation/TVXFormat.h"
#include "foundation/TVXGeometry.h"
#include "foundation/TVXResettableCache.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXStartupSeams.h"
#include "foundation/TVXWindowHelpers.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Random.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "settings/TVXApplicationHooks.h"
#include "settings/TVXSQLStorage.h"
#include "settings/TVXSettings.h"
#include "signals/TVXSignalsServices.h"

#include <cstdlib>
#include <mutex>

namespace {

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const auto& item : items) {
    // The comma goes in only once there is text before it, so {"123", "456"} gives "123,456".
    if (!text.empty()) text += ",";
    text += item;
  }
  return text;
}

// Whether the whole text reads as a decimal number.
bool readsAsNumber(const std::string& text) {
  // On empty text strtod consumes nothing and leaves end at the start, which is also the end, so
  // without this test "" would pass as a number.
  if (text.empty()) return false;
  char* end = nullptr;
  std::strtod(text.c_str(), &end);
  // The whole text must be consumed: for "12a" end stops at the "a" and the answer is false. Forms
  // such as "1e3" pass, since strtod takes them.
  return end == text.c_str() + text.size();
}

TVXSignalSourceRef liveMainQueueSource(TVXSignalCreationBlock block) {
  return std::make_shared<TVXBlockSignalSource>(tvx::DispatchQueue::main(), std::move(block));
}

// A global-queue source that hands out one signal.
TVXSignalSourceRef sourceOfSignal(TVXSignalRef signal) {
  return std::make_shared<TVXBlockSignalSource>(tvx::DispatchQueue::global(), [signal = std::move(signal)] { return signal; });
}

}  // namespace

TVXSignalSourceRef TVXSignalSourceWithDictionary(tvx::Dictionary dictionary) {
  // Made once, here; the block captures the pointer, so every collection gets this same immutable
  // signal.
  auto signal = std::make_shared<TVXStaticSignal>(std::move(dictionary));
  return std::make_shared<TVXBlockSignalSource>(tvx::DispatchQueue::global(), [signal] { return signal; });
}

TVXSignalSourceRef TVXRequestIdentifierSignalSource() {
  // Drawn on the first collection, on the global queue: the secure generator costs tens of
  // microseconds, too much for the thread that sets up the request.
  struct Drawn {
    std::once_flag once;
    TVXSignalRef signal;
  };
  // A std::function must be copyable and a once_flag is not, so both live behind a shared pointer;
  // copies of the block then share one draw.
  auto drawn = std::make_shared<Drawn>();
  return std::make_shared<TVXBlockSignalSource>(tvx::DispatchQueue::global(), [drawn] {
    // Collections may overlap on the global queue: the first one draws, the others wait here and
    // then read the same signal, so the identifier never changes for this source.
    std::call_once(drawn->once, [&] {
      drawn->signal = std::make_shared<TVXStaticSignal>(
          tvx::Dictionary{{"request_id", std::to_string(static_cast<uint32_t>(tvx::randomUInt64()))}});
    });
    return drawn->signal;
  });
}

std::vector<std::string> TVXFilteredCustomFormatIDs(const tvx::Array& ids) {
  std::vector<std::string> filtered;
  for (const auto& id : ids) {
    if (id.isString()) {
      // The text only triggers a warning; the ID is kept either way, so "abc" still goes out.
      if (!readsAsNumber(id.stringValue())) {
        tvx::consoleLog(tvx::formatString(
            "<Tavrix> Received non-numeric custom template ID. The template ID may be invalid: %@", id.stringValue()));
      }
      filtered.push_back(id.stringValue());
    } else if (id.isNumber()) {
      // Integers are written through integerValue, so 456 becomes "456"; doubles take the
      // formatter's text instead.
      filtered.push_back(id.isDouble() ? tvx::formatString("%@", id) : std::to_string(id.integerValue()));
    } else {
      tvx::consoleLog(tvx::formatString("<Tavrix> Received non-string custom template ID: %@", id));
    }
  }
  return filtered;
}

TVXSignalSourceRef TVXCustomFormatIDsTypeSignalSource(const tvx::Array& ids) {
  tvx::Dictionary d;
  auto filtered = TVXFilteredCustomFormatIDs(ids);
  if (!filtered.empty()) d["native_custom_templates"] = joined(filtered);
  return TVXSignalSourceWithDictionary(std::move(d));
}

TVXSignalSourceRef TVXTemplateNamesSignalSource(const std::set<std::string>& names) {
  tvx::Dictionary d;
  // The set is ordered and free of duplicates, so the same names always give the same text: "b"
  // and "a" become "a,b".
  if (!names.empty()) d["native_templates"] = joined({names.begin(), names.end()});
  return TVXSignalSourceWithDictionary(std::move(d));
}

TVXSignalSourceRef TVXStaticParentAdConfigSignalSource(const tvx::Value& commonConfig, const tvx::Value& adConfig,
                                                       const tvx::Value& parentSignals) {
  // A value of any other kind, not just null, is replaced by an empty dictionary, so the three
  // keys are always present.
  auto orEmpty = [](const tvx::Value& v) { return tvx::Value(v.isDictionary() ? v.dictionaryValue() : tvx::Dictionary()); };
  return TVXSignalSourceWithDictionary({{"parent_common_config", orEmpty(commonConfig)},
                                        {"parent_ad_config", orEmpty(adConfig)},
                                        {"parent_signals", orEmpty(parentSignals)}});
}

namespace {

TVXSignalSourceRef displayAreaSource(std::optional<tvx::Rect> bounds) {
  // The bounds are read now; their dictionary is made where the signals are collected.
  return sourceOfSignal(TVXMakeDeferredSignal([bounds] {
    tvx::Dictionary d;
    if (bounds && !bounds->isNull()) d["ad_bounds"] = TVXDictionaryFromCGRect(*bounds);
    return d;
  }));
}

}  // namespace

TVXSignalSourceRef TVXDisplayAreaSignalSource(const std::shared_ptr<tvx::View>& area) {
  return displayAreaSource(area ? std::optional(area->bounds()) : std::nullopt);
}

TVXSignalSourceRef TVXFullScreenDisplayAreaSignalSource(const std::shared_ptr<tvx::WindowScene>& scene) {
  // The scene counts only when the app supports multiple scenes. Otherwise the main window
  // decides: first its top controller's view, then the window itself, and with no window at all
  // the source writes nothing.
  if (scene && tvx::applicationSupportsMultipleScenes()) return displayAreaSource(scene->coordinateSpaceBounds());
  auto window = TVXMainWindow();
  auto top = TVXTopViewControllerForWindow(window);
  if (top && top->view()) return TVXDisplayAreaSignalSource(top->view());
  return TVXDisplayAreaSignalSource(window);
}

TVXSignalSourceRef TVXSceneSizeSignalSource(TVXSceneProvider scene) {
  return liveMainQueueSource([scene = std::move(scene)]() -> TVXSignalRef {
    // The provider is asked inside the block, so each collection sees the scene of that moment. An
    // empty provider is treated like one that answers null.
    auto current = scene ? scene() : nullptr;
    if (!current) return nullptr;
    // The bounds are read here, on the main queue; the deferred signal carries only the rectangle
    // and never touches the scene.
    return TVXMakeDeferredSignal([bounds = current->coordinateSpaceBounds()] {
      return tvx::Dictionary{{"scene_size", TVXDictionaryFromCGRect(bounds)}};
    });
  });
}

TVXSignalSourceRef TVXSafeAreaDimensionsSignalSource(TVXSceneProvider scene) {
  return liveMainQueueSource([scene = std::move(scene)]() -> TVXSignalRef {
    tvx::WindowRef window = TVXMainWindow();
    // A scene replaces the main window even when it has no windows. The result is then null,
    // rather than the insets of a window that belongs elsewhere.
    if (auto current = scene ? scene() : nullptr) {
      auto windows = current->windows();
      window = windows.empty() ? nullptr : windows.front();
    }
    if (!window) return nullptr;
    tvx::Rect frame;
    auto root = window->rootViewController();
    // Without a root view the frame keeps its default value, and the insets are still written.
    if (root && root->view()) frame = root->view()->safeAreaLayoutGuide()->layoutFrame();
    return TVXMakeDeferredSignal([size = frame.size, insets = window->safeAreaInsets()] {
      return tvx::Dictionary{{"sa_w", size.width},   {"sa_h", size.height},  {"sam_t", insets.top},
                             {"sam_b", insets.bottom}, {"sam_l", insets.left}, {"sam_r", insets.right}};
    });
  });
}

TVXSignalSourceRef TVXStaticAdSizeSignalSource(TVXAdSize adSize) {
  auto entries = [adSize] {
    tvx::Dictionary d;
    tvx::Value size = TVXDictionaryFromTVXAdSize(adSize);
    // An invalid size converts to null and leaves the key out.
    if (!size.isNull()) d["rq_sz"] = std::move(size);
    return d;
  };
  // A size that resolves against the screen or the window is resolved now; any other's
  // dictionary is made where the signals are collected.
  if ((adSize.flags & TVXAdSizeFlagFullWidth) || adSize.flags == TVXAdSizeFlagFluid) {
    // Calling entries() here fixes the result at the factory call; deferring it could resolve the
    // size against a screen or window that has changed since. Full width is tested as a bit and
    // may be combined with other flags, while fluid must be the only flag.
    return TVXSignalSourceWithDictionary(entries());
  }
  return sourceOfSignal(TVXMakeDeferredSignal(std::move(entries)));
}

TVXSignalSourceRef TVXStaticValidAdSizesSignalSource(const tvx::Array& values) {
  tvx::Array sizes;
  for (const auto& value : values) {
    tvx::Value size = TVXDictionaryFromTVXAdSize(TVXAdSizeFromNSValue(value));
    if (!size.isNull()) sizes.push_back(std::move(size));
  }
  return TVXSignalSourceWithDictionary({{"valid_ad_sizes", std::move(sizes)}});
}

TVXSignalSourceRef TVXInlineAdaptiveSlotSignalSource() { return TVXSignalSourceWithDictionary({{"inline_adaptive_slot", true}}); }
TVXSignalSourceRef TVXInterscrollerSlotSignalSource() { return TVXSignalSourceWithDictionary({{"interscroller_slot", true}}); }
TVXSignalSourceRef TVXRewardedAdSignalSource() { return TVXSignalSourceWithDictionary({{"is_rewarded_ad", true}}); }

TVXSignalSourceRef TVXCanMakePaymentsSignalSource() {
  // Holds no state: every request shares it.
  static const TVXSignalSourceRef source =
      std::make_shared<TVXPreparedSignalSource>(tvx::DispatchQueue::main(), []() -> TVXSignalCreationBlock {
        // Read in the preparation, so on the collecting thread and at each collection: a change of
        // the setting takes effect at the next one, although the source itself is shared by the
        // whole process.
        if (!tvx::setting(tvx::settings::StoreKitCanMakePurchasesEnabled)) return [] { return nullptr; };
        return [] {
          // Asked of the device once per process.
          static auto* canMakePayments = new tvx::ResettableCache<bool>("signals.can-make-payments", [] {
            return tvx::Device::canMakePayments();
          });
          return TVXMakeDeferredSignal(
              [can = canMakePayments->get()] { return tvx::Dictionary{{"cap_noiap", can ? "0" : "1"}}; });
        };
      });
  return source;
}

TVXSignalSourceRef TVXSupportsMultipleScenesSignalSource() {
  return liveMainQueueSource([] {
    return TVXMakeDeferredSignal(
        [multiple = tvx::applicationSupportsMultipleScenes()] { return tvx::Dictionary{{"multi_scene", multiple}}; });
  });
}

TVXSignalSourceRef TVXConsentFormSignalSource() {
  return liveMainQueueSource([] {
    return TVXMakeDeferredSignal([identifier = tvx::consentFormActionIdentifier()] {
      return tvx::Dictionary{{"consent_form_action_identifier", identifier}};
    });
  });
}

TVXSignalSourceRef TVXCrashLoopDetectionSignalSourceInternal() {
  auto storage = TVXSQLStorage::sharedInstance();
  // The service may be unset; the count is then written as 0.
  auto crashCount = tvx::startupServices().consecutiveCrashCount;
  return TVXSignalSourceWithDictionary({
      {"sessions_without_flags", static_cast<int64_t>(storage->integerForKey(TVXStorageKeyConsecutiveAppStartsWithoutFlagUpdates))},
      {"closes_without_flags",
       static_cast<int64_t>(storage->integerForKey(TVXStorageKeyConsecutiveAppSessionsWithUnfinishedAppLifeCycle))},
      {"crashes_without_flags", static_cast<int64_t>(crashCount ? crashCount() : 0)},
      {"did_reset", tvx::shouldResetPersistentState(TVXSettings::sharedInstance())},
  });
}

TVXSignalSourceRef TVXCrashLoopDetectionSignalSource() {
  // The cache holds the source, not the numbers, so callers get the same pointer with the values
  // read when it was filled.
  static auto* cache = new tvx::ResettableCache<TVXSignalSourceRef>("signals.crash-loop", [] {
    return TVXCrashLoopDetectionSignalSourceInternal();
  });
  return cache->get();
}
