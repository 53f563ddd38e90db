// The app's remote configuration: fetched through the SDK core page, checked, stored in the
// remote-configuration cache with its lifetime, kept in memory, and announced after every
// refresh with "com.tavrix.cld.update.did" (user info "latency" in ms and, on failure, "error").
// A refresh does nothing while the last successful fetch is younger than
// tvxs:app_settings_stale_time; at most one runs at a time, except that a publisher-initiated
// refresh whose app ID differs from the stored one starts another alongside.
// Any thread; fields live on the source's lock queue; completions run on global queues.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/TVXObserverCollection.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

inline constexpr char TVXNotificationDidUpdateRemoteConfiguration[] = "com.tavrix.cld.update.did";

// The configuration that a fetch result holds once it passed every check (error message, success
// flag, the appSettingsJson text, its JSON, "status" 1, a number "cache_ttl_sec"); else null and
// the error of the first check that failed (internal 19, 20 or 21, or the decoding error).
tvx::Value TVXRemoteConfigurationFromFetchResult(const tvx::Value& result, tvx::ErrorRef* error);

class TVXRemoteConfigurationSource : public tvx::Object {
 public:
  using Completion = std::function<void(const tvx::ErrorRef& error)>;

  static std::shared_ptr<TVXRemoteConfigurationSource> sharedInstance();
  // A source that refreshes when the cache expires (when refresh_cld_on_expiration is on).
  static std::shared_ptr<TVXRemoteConfigurationSource> create();

  // Refreshes when stale.
  void refresh();
  // Refreshes now; the next fetch says "is_init".
  void refreshFromPublisherRequest();
  // Starts a refresh unless one runs; a changed app ID starts one even then. On the lock queue.
  void refreshIfNeededWithAppIDChanged(bool appIDChanged);
  // One fetch; the completion gets nil or the error, once.
  void refreshWithCompletionHandler(Completion completion);
  // Checks a fetch result and stores it; the completion gets nil or the error.
  void processRemoteConfigurationResult(const tvx::Value& result, const tvx::ErrorRef& error, Completion completion);
  // Without an app ID, remembers the ad unit as the one the next fetch names.
  void saveLastRequestedAdUnitIDIfNeeded(const std::string& adUnitID);

  bool didRefreshSinceAppStart() const;
  // The last configuration decoded, as the server sent it (null when none or store_cld is off).
  tvx::Value appSettingsJSON() const;

  const tvx::DispatchQueueRef& lockQueue() const { return lockQueue_; }
  std::string description() const override { return "<TVXRemoteConfigurationSource>"; }

  TVXRemoteConfigurationSource();  // create() only

 private:
  // The fetch signals without "fwd_info".
  tvx::Dictionary fetchSignals(const std::string& appID, const std::string& adUnitID);

  tvx::DispatchQueueRef lockQueue_;
  std::shared_ptr<TVXObserverCollection> observers_;
  // Lock queue.
  bool isConfigurationUpdatePublisherInitiated_ = false;
  bool refreshIsInProgress_ = false;
  bool didRefreshSinceAppStart_ = false;
  tvx::Value appSettingsJSON_;
  std::optional<double> lastConfigurationRefreshTimestamp_;  // since boot
};
