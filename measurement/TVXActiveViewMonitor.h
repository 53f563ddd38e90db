// Feeds one ad's active-view reporter: the ad view's viewability and scroll records, the ad's
// impression, the creative's tracking requests and a sampling tick on the main queue, and asks
// for the final report when the monitor ends (and, for inline interstitials, when the
// intermission ends). Create on any thread; notification blocks run on the poster's thread,
// ticks on the main thread; the monitor may end on any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/TVXObserverCollection.h"
#include "foundation/TVXScheduler.h"
#include "measurement/TVXActiveViewReporter.h"

class TVXWebAdViewInterface;

inline constexpr char TVXActiveViewAdFormatBanner[] = "banner_mb";
inline constexpr char TVXActiveViewAdFormatInterstitial[] = "interstitial_mb";
inline constexpr char TVXActiveViewAdFormatNative[] = "native_advanced";
inline constexpr char TVXActiveViewAdFormatMediaContent[] = "media_content";

class TVXActiveViewMonitor : public tvx::Object {
 public:
  // The ad, the view message source and the web ad view (may be nil) are held weakly; the ad
  // gives the reporter its event-context identifier.
  static std::shared_ptr<TVXActiveViewMonitor> create(const tvx::ObjectRef& ad, const tvx::ObjectRef& viewMessageSource,
                                                      const std::shared_ptr<TVXWebAdViewInterface>& webAdView, std::string adFormat,
                                                      bool analyticsLoggingEnabled,
                                                      std::optional<tvx::Dictionary> activeViewConfiguration);
  ~TVXActiveViewMonitor() override;

  const std::shared_ptr<TVXActiveViewReporter>& activeViewReporter() const { return activeViewReporter_; }
  // Null until made on the main queue. Main thread.
  const std::shared_ptr<TVXScheduler>& updateActiveViewStatusScheduler() const { return scheduler_; }

  TVXActiveViewMonitor(std::shared_ptr<TVXActiveViewReporter> reporter);

 private:
  void registerObservers(const tvx::ObjectRef& ad, const tvx::ObjectRef& viewMessageSource,
                         const std::shared_ptr<TVXWebAdViewInterface>& webAdView, const std::string& adFormat);
  // Main thread.
  void tick();
  void startScheduler();

  std::shared_ptr<TVXObserverCollection> observers_ = std::make_shared<TVXObserverCollection>();
  std::shared_ptr<TVXScheduler> scheduler_;  // main thread
  const std::shared_ptr<TVXActiveViewReporter> activeViewReporter_;
  float lastVolume_ = -1.0f;  // main thread
  const bool enableActiveViewUpdatesWithNoChanges_;
};
