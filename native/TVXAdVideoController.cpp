/*
 * Keeps the playback facts of a web creative and turns changes of them into notifications, while
 * commands travel the other way. A command is packed as a dictionary and handed to the main queue,
 * which calls the creative's function if the web view still exists. Mute and playback setters
 * compare old and new values in one atomic step, so a repeated report posts nothing. Custom
 * controls and click-to-expand each combine an app request with a permission, stored separately
 * and joined when read.
 */
#include "native/TVXAdVideoController.h"

#include "TavrixMobileAds/TVXAdLoaderOptions.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXWebAdViewInterface.h"
#include "native/TVXVideoMetadataMonitor.h"

std::shared_ptr<TVXAdVideoController> TVXAdVideoController::create(const tvx::ObjectRef& messageSource,
                                                                   const std::shared_ptr<TVXWebAdViewInterface>& webAdView) {
  auto controller = std::make_shared<TVXAdVideoController>();
  controller->adView_ = webAdView;
  // The monitor takes the controller's shared pointer, which does not exist while the constructor
  // runs; this is why creation goes through this function. The web view is set first and held
  // weakly.
  controller->videoMetadataMonitor_ = TVXVideoMetadataMonitor::create(messageSource, controller);
  return controller;
}

TVXAdVideoController::TVXAdVideoController() = default;

TVXAdVideoController::~TVXAdVideoController() = default;

void TVXAdVideoController::sendCommand(tvx::Dictionary parameters) const {
  // The block captures the weak view and the parameters, not the controller, so a queued command
  // still goes out after the controller is destroyed. The view is locked when the block runs: one
  // that died in the meantime drops the command. `mutable` allows the dictionary to be moved out.
  tvx::DispatchQueue::main()->async([adView = adView_, parameters = std::move(parameters)]() mutable {
    if (auto view = adView.lock()) view->asyncEvaluateFunction(TVXVideoCommandFunctionName, tvx::Value(std::move(parameters)));
  });
}

void TVXAdVideoController::play() { sendCommand({{"action", "play"}}); }
void TVXAdVideoController::pause() { sendCommand({{"action", "pause"}}); }
void TVXAdVideoController::stop() { sendCommand({{"action", "stop"}}); }
void TVXAdVideoController::setMute(bool muted) { sendCommand({{"action", muted ? "mute" : "unmute"}}); }

void TVXAdVideoController::setInitialStateWithConfigurations(const tvx::Value& configurations) {
  if (configurations.isNull()) return;
  // Parsing through the options class applies its defaults, so an empty configuration still sends
  // the command, with "muteStart" true and both requests false.
  const TVXVideoOptions options(configurations.dictionaryValue());
  videoOptionsCustomControlsRequested_ = options.customControlsRequested();
  videoOptionsClickToExpandRequested_ = options.clickToExpandRequested();
  sendCommand({{"action", "initialState"},
               {"muteStart", options.startMuted()},
               {"customControlsRequested", options.customControlsRequested()},
               {"clickToExpandRequested", options.clickToExpandRequested()}});
}

double TVXAdVideoController::duration() const {
  std::lock_guard lock(mutex_);
  return videoDuration_;
}
double TVXAdVideoController::currentTime() const {
  std::lock_guard lock(mutex_);
  return currentPlaybackTime_;
}
bool TVXAdVideoController::isMuted() const {
  std::lock_guard lock(mutex_);
  return videoMuted_;
}

void TVXAdVideoController::setDuration(double duration) {
  std::lock_guard lock(mutex_);
  videoDuration_ = duration;
}
void TVXAdVideoController::setCurrentTime(double time) {
  std::lock_guard lock(mutex_);
  currentPlaybackTime_ = time;
}
void TVXAdVideoController::setIsMuted(bool muted) {
  std::lock_guard lock(mutex_);
  videoMuted_ = muted;
}

void TVXAdVideoController::setVideoMuted(bool muted) {
  bool changed = false;
  {
    // Comparing and storing under one lock means that of two threads setting the same new value
    // just one sees a change. The inner scope ends before posting, because an observer calling
    // isMuted() would block on the mutex.
    std::lock_guard lock(mutex_);
    changed = videoMuted_ != muted;
    videoMuted_ = muted;
  }
  if (changed) TVXPostNotification(muted ? TVXNotificationVideoMuted : TVXNotificationVideoUnmuted, tvx::sharedFrom(this));
}

void TVXAdVideoController::setVideoPlaybackState(int64_t state) {
  // exchange() stores the state and returns the old one in a single step, so a state reported
  // twice is announced once.
  if (videoPlaybackState_.exchange(state) == state) return;
  const char* name = nullptr;
  switch (state) {
    case TVXVideoPlaybackStatePlaying:
    // Both playing values share a notification but remain different states, so going from 1 to 2
    // posts it again.
    case TVXVideoPlaybackStatePlayingAlt: name = TVXNotificationVideoStartedPlaying; break;
    case TVXVideoPlaybackStatePaused: name = TVXNotificationVideoPaused; break;
    case TVXVideoPlaybackStateEnded: name = TVXNotificationVideoEnded; break;
    // Other values, 0 included, are stored without a notification.
    default: break;
  }
  if (name) TVXPostNotification(name, tvx::sharedFrom(this));
}

int64_t TVXAdVideoController::videoPlaybackState() const { return videoPlaybackState_; }

bool TVXAdVideoController::customControlsEnabled() const {
  return customControlsAllowed_ && videoOptionsCustomControlsRequested_;
}
bool TVXAdVideoController::clickToExpandEnabled() const {
  // Custom controls win: with every request and permission set, custom controls are on and this is
  // false.
  return !customControlsEnabled() && videoOptionsClickToExpandRequested_ && clickToExpandAllowed_;
}
// Stores the permission alone; customControlsEnabled() stays false until the app's request is
// stored too.
void TVXAdVideoController::setCustomControlsEnabled(bool allowed) { customControlsAllowed_ = allowed; }
void TVXAdVideoController::setClickToExpandEnabled(bool allowed) { clickToExpandAllowed_ = allowed; }
bool TVXAdVideoController::hasVideoContent() const { return hasVideoContent_; }
void TVXAdVideoController::setHasVideoContent(bool hasContent) { hasVideoContent_ = hasContent; }
double TVXAdVideoController::aspectRatio() const { return aspectRatio_; }
void TVXAdVideoController::setAspectRatio(double ratio) { aspectRatio_ = ratio; }

TVXEventContextRef TVXAdVideoController::context() const {
  auto view = adView_.lock();
  return view ? view->context() : nullptr;
}
