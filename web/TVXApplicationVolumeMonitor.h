// Tells a creative the audio state it plays in: the app's volume and mute switch for ads, the
// device volume and route, whether other audio plays and whether audio should be silenced, as
// the "volume" event, sent at once (not held for the page's load) whenever the app's volume
// changes. Any thread; the state is read and sent on the main thread.
#pragma once

#include <memory>

#include "foundation/TVXObserverCollection.h"

class TVXWebAdView;

class TVXApplicationVolumeMonitor : public tvx::Object {
 public:
  // The view is held weakly. Its owner calls reportCurrentAudioState once after creating it.
  static std::shared_ptr<TVXApplicationVolumeMonitor> create(const std::shared_ptr<TVXWebAdView>& webAdView);

  // On the main thread sends the event now; elsewhere, from the main queue.
  void reportCurrentAudioState();

 private:
  explicit TVXApplicationVolumeMonitor(const std::shared_ptr<TVXWebAdView>& webAdView) : webAdView_(webAdView) {}

  std::weak_ptr<TVXWebAdView> webAdView_;
  std::shared_ptr<TVXObserverCollection> observers_ = std::make_shared<TVXObserverCollection>();
};
