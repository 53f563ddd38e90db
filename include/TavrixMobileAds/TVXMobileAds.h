// The ads SDK's public entry object: starts the SDK, answers the initialization status and
// holds the process-wide options (the request configuration every request reads, application
// volume and mute, plugin name, the switches that turn off crash reporting and mediation
// start-up). One shared instance.
// Any thread: every method may be called from any thread. The start call's completion handler
// runs once per start call, on the main thread.
#pragma once

#include "TavrixMobileAds/TVXExport.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "TavrixMobileAds/TVXAudioVideoManager.h"
#include "TavrixMobileAds/TVXInitializationStatus.h"
#include "TavrixMobileAds/TVXRequestConfiguration.h"
#include "TavrixMobileAds/TVXSignalRequest.h"
#include "foundation/TVXVersionNumber.h"
#include "platform/foundation/Object.h"

namespace tvx {
class ApplicationAudioSeam;
class DispatchQueue;
class ViewController;
class WebView;
}  // namespace tvx

using TVXSignalCompletionHandler = std::function<void(const std::shared_ptr<TVXSignal>& signal, const tvx::ErrorRef& error)>;
using TVXInitializationCompletionHandler = std::function<void(const std::shared_ptr<TVXInitializationStatus>& status)>;

class TVX_EXPORT TVXMobileAds : public tvx::Object {
 public:
  static std::shared_ptr<TVXMobileAds> sharedInstance();

  // Starts the SDK; `completionHandler` (may be empty) gets the status once every mediation
  // adapter's set-up has finished or timed out. On an unsupported OS nothing happens at all and
  // the handler is never called.
  void startWithCompletionHandler(TVXInitializationCompletionHandler completionHandler);
  std::shared_ptr<TVXInitializationStatus> initializationStatus();

  // The configuration that every request reads: made at the first call, never replaced.
  std::shared_ptr<TVXRequestConfiguration> requestConfiguration();

  // Ads follow these. Any float is kept. A set is seen by a later read from the same thread; a
  // change (only a change) is announced to the SDK's components.
  void setApplicationVolume(float volume);
  float applicationVolume() const;
  void setApplicationMuted(bool muted);
  bool applicationMuted() const;
  // The process's one arbiter of ad players and the audio session, made on first use.
  std::shared_ptr<TVXAudioVideoManager> audioVideoManager();

  TVXVersionNumber versionNumber() const { return {11, 8, 0}; }
  bool isSDKVersionAtLeastMajorMinorPatch(int64_t major, int64_t minor, int64_t patch);

  // Info.plist TVXApplicationIdentifier when it is well formed; read once per process.
  std::optional<std::string> tavrixMobileAdsAppID() const;

  // The plugin or wrapper the app uses the SDK through.
  void setPlugin(std::optional<std::string> plugin);
  std::optional<std::string> plugin() const;

  // Turns the signal request into a signal for another bidding channel and keeps its query info
  // for the ad string that comes back. Any thread; the completion runs once, on the main queue,
  // with the signal or an error: request code 0 for a null request or the base class, 4 on an
  // unsupported OS, else the script's error in public form (11 when it has none).
  static void generateSignal(const std::shared_ptr<TVXSignalRequest>& request, TVXSignalCompletionHandler completionHandler);

  // Lets the pages of the app's own web view ask for bidding, view and click signals and report
  // touches (and receive app-level signals when the server turns them on). Does nothing when
  // the server turned registration off or for a null web view. Main thread only, as web views.
  void registerWebView(const std::shared_ptr<tvx::WebView>& webView);

  // Opens the ad inspector over `viewController` (null: the top one) when the device is in test
  // mode or is a linked debug device; the completion (may be empty) runs once, on the main
  // thread, when the inspector closes. Otherwise the completion gets internal error 22 at once,
  // on the calling thread.
  void presentAdInspectorFromViewControllerCompletionHandler(const std::shared_ptr<tvx::ViewController>& viewController,
                                                             std::function<void(const tvx::ErrorRef& error)> completionHandler);

  // Crash handling and reporting stay off for the process.
  void disableSDKCrashReporting();
  // Mediation adapters are not set up by start calls made afterwards.
  void disableMediationInitialization();

  // Internal: public-API usage is held back until the event logger is ready, then logged once
  // per name.
  void logPublicAPIUsage(const std::string& methodName);
  void setEventLoggerReady();
  void flushPublicAPIUsageLogBuffer();

  TVXMobileAds();  // sharedInstance() only
  ~TVXMobileAds() override;

 private:
  void flushOnLockQueue();
  std::shared_ptr<tvx::ApplicationAudioSeam> audio() const;

  std::shared_ptr<tvx::DispatchQueue> lockQueue_;
  std::once_flag requestConfigurationOnce_;
  std::shared_ptr<TVXRequestConfiguration> requestConfiguration_;  // set once
  // On lockQueue_.
  mutable std::shared_ptr<tvx::ApplicationAudioSeam> audio_;  // made on first use
  bool eventLoggerReady_ = false;
  std::optional<std::set<std::string>> publicAPIUsageLogBuffer_;
  std::optional<std::string> plugin_;
  std::atomic<bool> shouldInitializeMediation_{true};
};
