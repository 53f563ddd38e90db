/*
 * A snapshot of the app's and the device's audio state is sent to the creative, on each volume
 * notification and whenever reportCurrentAudioState is called directly. Calls from other threads
 * are moved to the main queue and start over there, so the view and the audio state are touched on
 * the main thread alone.
 */
#include "web/TVXApplicationVolumeMonitor.h"

#include "foundation/TVXDispatch.h"
#include "TavrixMobileAds/TVXAudioVideoManager.h"
#include "measurement/TVXMeasurementServices.h"
#include "platform/foundation/Dispatch.h"
#include "signals/TVXDeviceAudioSignals.h"
#include "web/TVXWebAdView.h"

std::shared_ptr<TVXApplicationVolumeMonitor> TVXApplicationVolumeMonitor::create(
    const std::shared_ptr<TVXWebAdView>& webAdView) {
  std::shared_ptr<TVXApplicationVolumeMonitor> monitor(new TVXApplicationVolumeMonitor(webAdView));
  std::weak_ptr<TVXApplicationVolumeMonitor> weakSelf = monitor;
  // The volume belongs to the app and not to one ad, so the notification is accepted from any
  // sender.
  monitor->observers_->addObserverForName(TVXNotificationApplicationVolumeDidChange, TVXObserverCollection::allObjects(),
                                          tvx::OperationQueue::mainQueue(), [weakSelf](const tvx::Notification&) {
                                            if (auto self = weakSelf.lock()) self->reportCurrentAudioState();
                                          });
  return monitor;
}

void TVXApplicationVolumeMonitor::reportCurrentAudioState() {
  // Nothing is read before the hop, so the event describes the audio state at the time of sending,
  // not at the time of the call.
  if (!tvx::isMainThread()) {
    std::weak_ptr<TVXApplicationVolumeMonitor> weakSelf = tvx::weakFrom(this);
    TVXDispatchAsyncSafeMainQueue([weakSelf] {
      if (auto self = weakSelf.lock()) self->reportCurrentAudioState();
    });
    return;
  }
  auto view = webAdView_.lock();
  if (!view) return;
  const tvx::ApplicationAudioState audio = tvx::applicationAudioState();
  TVXDeviceAudioSignals device;
  const auto& ports = device.audioRoutePortNames();
  // Switches are sent as the numbers 1 and 0, not as booleans: a muted app at half volume gives
  // "app_volume" 0.5 and "app_muted" 1.
  tvx::Dictionary parameters{
      {"app_volume", static_cast<double>(audio.volume)},
      {"app_muted", audio.muted ? 1 : 0},
      {"device_volume", static_cast<double>(device.audioVolume())},
      {"port_names", tvx::Array(ports.begin(), ports.end())},
      {"is_other_audio_playing", device.isOtherAudioPlaying() ? 1 : 0},
  };
  // The key is left out when the device gives no value, so the creative can tell unknown from 0.
  if (auto silence = device.shouldSilenceAudioValue()) parameters["should_silence_audio"] = *silence ? 1 : 0;
  view->asyncEvaluateFunction("volume", tvx::Value(std::move(parameters)));
}
