// The process-wide sources of the registry.
#include "foundation/TVXNetwork.h"
#include "foundation/TVXNetworkPath.h"
#include "signals/TVXContentHashing.h"
#include "signals/TVXDevice.h"
#include "signals/TVXDeviceAudioSignals.h"
#include "signals/TVXDeviceOrientationSignals.h"
#include "signals/TVXForwardedSignalSource.h"
#include "signals/TVXGestureSignals.h"
#include "signals/TVXSignalSourceFactories.h"
#include "signals/TVXSignalSourceKeys.h"
#include "signals/TVXSignals.h"
#include "signals/TVXSystemSignalSources.h"
#include "signals/TVXUserPreferences.h"

void TVXSignals::registerBuiltInSignalSources() {
  auto global = tvx::DispatchQueue::global();
  registerSignalSource(TVXSignalSourceKeyDevice, TVXDevice::sharedInstance()->signalSource());
  if (auto network = TVXNetwork::sharedInstance()) {
    registerSignalSource(TVXSignalSourceKeyNetwork, std::make_shared<TVXBlockSignalSource>(global, [network] {
                           return std::make_shared<TVXForwardingSignal<TVXNetwork>>(network);
                         }));
  }
  registerSignalSource(TVXSignalSourceKeyNetworkPath, std::make_shared<TVXBlockSignalSource>(global, []() -> TVXSignalRef {
                         auto path = TVXNetworkPath::sharedInstance();
                         if (!path) return nullptr;
                         return std::make_shared<TVXForwardingSignal<TVXNetworkPath>>(path);
                       }));
  registerSignalSource(TVXSignalSourceKeyForwardedSignals, TVXForwardedSignalSource::sharedInstance());
  registerSignalSource(TVXSignalSourceKeySupportsMultipleScenes, TVXSupportsMultipleScenesSignalSource());
  registerSignalSource(TVXSignalSourceKeyDeviceAudio, TVXDeviceAudioSignals::signalSource());
  registerSignalSource(TVXSignalSourceKeyDeviceOrientation, TVXDeviceOrientationSignals::signalSource());
  registerSignalSource(TVXSignalSourceKeyStorageCapacity, TVXStorageCapacitySignalSource());
  registerSignalSource(TVXSignalSourceKeyDeviceInterfaceStyle, TVXUserInterfaceStyleSignalSource());
  registerSignalSource(TVXSignalSourceKeyBattery, TVXBatterySignalSource());
  registerSignalSource(TVXSignalSourceKeyContentInformation, TVXContentHashingController::sharedInstance());
  registerSignalSource(TVXSignalSourceKeyGesture, TVXStaticGesturesSignalSource());
  registerSignalSource(TVXSignalSourceKeyUserPreferences, TVXUserPreferences::sharedInstance());
}
