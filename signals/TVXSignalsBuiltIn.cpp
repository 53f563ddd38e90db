// The process-wide sources of the registry.
#include "signals/TVXAnalyticsSettingsSignalSource.h"
#include "signals/TVXContentHashing.h"
#include "signals/TVXDevice.h"
#include "signals/TVXDeviceAudioSignals.h"
#include "signals/TVXDeviceOrientationSignals.h"
#include "signals/TVXForwardedSignalSource.h"
#include "signals/TVXGestureSignals.h"
#include "signals/TVXNetworkSignalSources.h"
#include "signals/TVXSignalSourceFactories.h"
#include "signals/TVXSignalSourceKeys.h"
#include "signals/TVXSignals.h"
#include "signals/TVXSignalsServices.h"
#include "signals/TVXSystemSignalSources.h"
#include "signals/TVXUserPreferences.h"

// Fills a registry with its process-wide sources; sharedInstance() runs this before it hands the
// new registry out, while one from create() starts empty. Each source is obtained before
// registerSignalSource takes the registry's lock, so no factory runs under it. The results are
// ignored: a key that is already taken keeps its earlier source.
void TVXSignals::registerBuiltInSignalSources() {
  registerSignalSource(TVXSignalSourceKeyDevice, TVXDevice::sharedInstance()->signalSource());
  registerSignalSource(TVXSignalSourceKeyNetwork, TVXNetworkSignalSource());
  registerSignalSource(TVXSignalSourceKeyNetworkPath, TVXNetworkPathSignalSource());
  // The maker is asked while the registry is being filled, so one installed later does not change
  // this registry. With no source the key stays free, and a later registration under it can still
  // succeed.
  if (auto adapters = tvx::adapterVersionSignalSource()) registerSignalSource(TVXSignalSourceKeyAdapters, adapters);
  registerSignalSource(TVXSignalSourceKeyForwardedSignals, TVXForwardedSignalSource::sharedInstance());
  registerSignalSource(TVXSignalSourceKeySupportsMultipleScenes, TVXSupportsMultipleScenesSignalSource());
  registerSignalSource(TVXSignalSourceKeyConsentForm, TVXConsentFormSignalSource());
  registerSignalSource(TVXSignalSourceKeyCrashLoopDetection, TVXCrashLoopDetectionSignalSource());
  registerSignalSource(TVXSignalSourceKeyDeviceAudio, TVXDeviceAudioSignals::signalSource());
  registerSignalSource(TVXSignalSourceKeyDeviceOrientation, TVXDeviceOrientationSignals::signalSource());
  registerSignalSource(TVXSignalSourceKeyStorageCapacity, TVXStorageCapacitySignalSource());
  registerSignalSource(TVXSignalSourceKeyDeviceInterfaceStyle, TVXUserInterfaceStyleSignalSource());
  registerSignalSource(TVXSignalSourceKeyBattery, TVXBatterySignalSource());
  registerSignalSource(TVXSignalSourceKeyContentInformation, TVXContentHashingController::sharedInstance());
  // A request's own gesture source stands in for this one during that collection only, since
  // merging works on a copy of the map.
  registerSignalSource(TVXSignalSourceKeyGesture, TVXStaticGesturesSignalSource());
  registerSignalSource(TVXSignalSourceKeyUserPreferences, TVXUserPreferences::sharedInstance());
  // Registration order does not set the order in which signals write: the maps sort by key, so
  // "analytics", added last, still comes before "bat".
  registerSignalSource(TVXSignalSourceKeyAnalytics, TVXAnalyticsSettingsSignalSource());
}
