/*
 * Owns the process-wide application object and drives the SDK's start-up in stages. Loading the
 * library installs a launch observer, the store hooks and the network gate; the launch event then
 * runs background work, which hands over to a main-thread stage. A separate publisher-initiated
 * stage makes sure the main-thread stage has run, then adds loggers, remote configuration,
 * debug-device checks and performance sampling. One-shot flags keep a stage from repeating,
 * whichever path reaches it first. The plain functions at the end decide on a valid integration,
 * network use and the crash-loop reset of stored state.
 */
#include "core/TVXApplication.h"

#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <new>
#include <thread>

#include <pthread.h>

#include "TavrixMobileAds/TavrixMobileAds.h"
#include "core/TVXApplicationID.h"
#include "foundation/TVXApplicationSeam.h"
#include "foundation/TVXApplicationStateEvents.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXEventLogging.h"
#include "foundation/TVXMinimumVersionSupport.h"
#include "foundation/TVXNetwork.h"
#include "foundation/TVXNetworkGate.h"
#include "foundation/TVXNetworkPath.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXNumberConversion.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXResettableCache.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXVersionString.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Random.h"
#include "platform/foundation/ResetHooks.h"
#include "platform/foundation/SystemNotifications.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/Application.h"
#include "settings/TVXAdapterSettings.h"
#include "settings/TVXApplicationHooks.h"
#include "settings/TVXCLDCache.h"
#include "settings/TVXSQLStorage.h"
#include "settings/TVXSettings.h"

namespace {

constexpr char kCollectMetricsNotification[] = "com.tavrix.app.collect-metrics.did";
constexpr char kDebugDevicePageURL[] = "https://varnel.example/debug-devices";

// Flags are kept in the store as text, written as "1" or "0" by the setters below.
bool storedBool(std::string_view key) { return tvx::boolFromString(TVXSQLStorage::sharedInstance()->stringForKey(key)); }

// A simulator reports the processor architecture of its host, where a device reports its model.
bool isSimulator() {
  std::string machine = tvx::Device::machineName();
  return machine == "i386" || machine == "x86_64" || machine == "arm64";
}

// The absent argument covers only a missing key. A value of another type reads as false even when
// absent is true, so the string "YES" switches a default-on feature off.
bool infoPlistBool(const char* key, bool absent) {
  tvx::Value value = tvx::Bundle::main()->objectForInfoDictionaryKey(key);
  if (value.isNull()) return absent;
  if (!value.isNumber()) return false;
  return tvx::boolFromValue(value).value_or(false);
}

// Runs on a global queue when the app has finished launching.
void launchStartUp() {
  // With this key set, launch does neither the early activities nor the app ID check.
  if (infoPlistBool("TVXDelayInitialization", false)) return;
  TVXApplication::sharedInstance()->runEarlyActivities();
  TVXApplicationVerifyPublisherInitializedCorrectly(tvx::tavrixMobileAdsAppID());
}

// The crash-loop decision, kept once made.
struct ResetDecision {
  std::mutex mutex;
  std::optional<bool> answer;
};

ResetDecision& resetDecision() {
  static auto* decision = new ResetDecision();
  return *decision;
}

// The application object as made so far (never made here), else a process-wide stand-in: the
// stores' notifications may be posted while the process exits, when making the object (which
// reads the main bundle) is no longer safe. Every store asks the decision when it is made, and
// that makes the object, so their posts carry it.
std::weak_ptr<TVXApplication>& madeApplication() {
  static auto* made = new std::weak_ptr<TVXApplication>();
  return *made;
}
std::mutex& madeApplicationMutex() {
  static auto* mutex = new std::mutex();
  return *mutex;
}

void installStoreHooks() {
  tvx::setPersistentStateResetDecision([](const std::shared_ptr<TVXSettings>& settings) {
    TVXApplication::sharedInstance();
    return TVXApplication::shouldResetPersistentStateWithSettings(settings);
  });
  tvx::setApplicationObjectProvider([]() -> tvx::ObjectRef {
    {
      std::lock_guard lock(madeApplicationMutex());
      if (auto application = madeApplication().lock()) return application;
    }
    // Made once, so posts that fall back to it all carry the same object.
    static auto* standIn = new tvx::ObjectRef(std::make_shared<tvx::Object>());
    return *standIn;
  });
}

// The framework starts itself: the launch observer on the system centre (never removed), the
// stores' hooks and the networking gate are installed when the library is loaded.
const bool kStartUpRegistered = [] {
  // The handler only queues the work, so reading the property list and opening stores does not
  // hold up the thread that posts the launch event.
  static auto* token = new tvx::NotificationObserverTokenRef(tvx::NotificationCenter::defaultCenter()->addObserver(
      tvx::kApplicationDidFinishLaunchingNotification, nullptr, nullptr,
      [](const tvx::Notification&) { tvx::DispatchQueue::global(tvx::QoS::Default)->async([] { launchStartUp(); }); }));
  (void)token;
  installStoreHooks();
  tvx::setNetworkUseDecision(&TVXCanUseNetwork);
  tvx::registerResetHook("core.start-up", [] {
    installStoreHooks();  // a test may have replaced them
    // Forgetting the answer makes the next store ask the rule again with the settings of that
    // time.
    std::lock_guard lock(resetDecision().mutex);
    resetDecision().answer.reset();
  });
  return true;
}();

// The factory only constructs. Set-up is left to sharedInstance(), because it needs a shared owner
// for shared_from_this(), which does not exist inside the constructor.
tvx::ResettableCache<std::shared_ptr<TVXApplication>>& sharedApplicationCache() {
  static auto* cache = new tvx::ResettableCache<std::shared_ptr<TVXApplication>>(
      "core.application", [] { return std::make_shared<TVXApplication>(); });
  return *cache;
}

}  // namespace

// ---- Creation ---------------------------------------------------------------------------------

std::shared_ptr<TVXApplication> TVXApplication::sharedInstance() {
  auto application = sharedApplicationCache().get();
  // The exchange lets exactly one caller per object run setUp(). Another thread may receive the
  // object while that set-up is still going on. An object made after a cache reset has its own
  // flag and so is set up afresh.
  if (!application->setUpStarted_.exchange(true)) {
    {
      std::lock_guard lock(madeApplicationMutex());
      madeApplication() = application;
    }
    application->setUp();
  }
  return application;
}

TVXApplication::TVXApplication() : observers_(std::make_shared<TVXObserverCollection>()) {
  auto bundle = tvx::Bundle::main();
  mainBundleIdentifier_ = bundle->bundleIdentifier();
  // A value that is missing or not a string becomes nullopt, which leaves the normalizing function
  // to choose the result.
  auto plistString = [&](const char* key) -> std::optional<std::string> {
    tvx::Value value = bundle->objectForInfoDictionaryKey(key);
    if (!value.isString()) return std::nullopt;
    return value.stringValue();
  };
  std::optional<std::string> version = plistString(tvx::kBundleShortVersionKey);
  std::optional<std::string> build = plistString(tvx::kBundleVersionKey);
  version_ = TVXNormalizedVersionNumberStringForString(version ? std::optional<std::string_view>(*version) : std::nullopt);
  buildNumber_ = TVXNormalizedVersionNumberStringForString(build ? std::optional<std::string_view>(*build) : std::nullopt);
}

// Registrations that hand out this object: after construction, outside the shared cache's lock.
void TVXApplication::setUp() {
  // Foreground and background tracking starts on the main thread, where its events arrive.
  TVXDispatchAsyncSafeMainQueue([] { TVXApplicationStateEvents::sharedInstance(); });
  // The handlers hold the object weakly because it owns the observer collection; a strong capture
  // would keep both alive for good.
  std::weak_ptr<TVXApplication> weakSelf = std::static_pointer_cast<TVXApplication>(shared_from_this());
  observers_->addObserverForName(TVXNotificationApplicationWillEnterForeground, TVXObserverCollection::allObjects(), nullptr,
                                 [weakSelf](const tvx::Notification&) {
                                   if (auto self = weakSelf.lock()) self->handleAppForegrounded();
                                 });
  // Reaching termination counts as a finished life cycle, so the count compared in
  // TVXShouldResetPersistentStateInternal() goes back to zero. The write is synchronous because
  // the process may end before a queued one is carried out.
  observers_->addObserverForName(tvx::kApplicationWillTerminateNotification, TVXObserverCollection::allObjects(), nullptr,
                                 [](const tvx::Notification&) {
                                   TVXSQLStorage::sharedInstance()->setSynchronousStringForKey(
                                       "0", TVXStorageKeyConsecutiveAppSessionsWithUnfinishedAppLifeCycle);
                                 });
  auto root = TVXEventContext::rootContext();
  root->setUserInfoObjectForKey(tvx::Value(TVXSDKVersionString), "js");
  root->setUserInfoObjectForKey(tvx::Value(mainBundleIdentifier_), "app_name");
}

TVXApplication::~TVXApplication() = default;

// ---- Stages -----------------------------------------------------------------------------------

void TVXApplication::runEarlyActivities() {
  // The flag is taken before the system version check, so a later call does nothing even if the
  // first one stopped there.
  if (hasRunEarlyActivities_.test_and_set()) return;
  if (!TVXMinimumVersionSupport::OSIsSupported()) return;
  std::weak_ptr<TVXApplication> weakSelf = std::static_pointer_cast<TVXApplication>(shared_from_this());
  // Two hops: the stores are made on a global queue, then the completion moves to the main queue,
  // as the next stage checks that it is on the main thread.
  runBackgroundEarlyActivitiesWithCompletionHandler([weakSelf] {
    tvx::DispatchQueue::main()->async([weakSelf] {
      if (auto self = weakSelf.lock()) self->runMainThreadEarlyActivities();
    });
  });
}

void TVXApplication::runBackgroundEarlyActivitiesWithCompletionHandler(std::function<void()> completion) {
  tvx::DispatchQueue::global(tvx::QoS::Default)->async([completion = std::move(completion)] {
    // On an unsupported system the completion is not called, so the main-thread stage does not
    // follow from here.
    if (!TVXMinimumVersionSupport::OSIsSupported()) return;
    // These calls are made for their effect: they create the shared stores off the main thread,
    // before the completion lets the main-thread stage use them.
    TVXSettings::sharedInstance();
    TVXAdapterSettings::sharedInstance();
    TVXSQLStorage::sharedInstance();
    if (completion) completion();
    // Warming comes after the completion so that the main-thread stage is not held back by it.
    if (auto warm = tvx::startupServices().warmDeviceFacts) warm();
  });
}

void TVXApplication::runMainThreadEarlyActivities() {
  TVX_CHECK_MAIN_THREAD();
  // Both the launch path and the publisher-initiated path come here, in either order; the first
  // does the work and the second returns.
  if (hasRunMainThreadEarlyActivities_.test_and_set()) return;
  mainThreadCalled_.store(true);
  if (!TVXMinimumVersionSupport::OSIsSupported()) return;
  // Services are optional hooks, so each is tested before its call and an unset one is simply
  // skipped.
  tvx::StartupServices services = tvx::startupServices();
  if (services.makeSharedMonitors) services.makeSharedMonitors();
  TVXNetwork::sharedInstance();
  TVXNetworkPath::sharedInstance();
  tvx::makeSharedEventLogger();
  updateMutableRootEventContext();
}

void TVXApplication::runPublisherInitiatedEarlyActivities() {
  if (hasRunPublisherInitiatedEarlyActivities_.test_and_set()) return;
  // Stored on the calling thread, before the version check and before the main-queue work, so it
  // records that the stage was asked for, not that it has finished.
  publisherInitiatedCalled_.store(true);
  if (!TVXMinimumVersionSupport::OSIsSupported()) return;
  std::weak_ptr<TVXApplication> weakSelf = std::static_pointer_cast<TVXApplication>(shared_from_this());
  TVXDispatchAsyncSafeMainQueue([weakSelf] {
    if (auto self = weakSelf.lock()) self->runPublisherInitiatedWork();
  });
}

void TVXApplication::runPublisherInitiatedWork() {
  TVX_CHECK_MAIN_THREAD();
  // The launch path may not have got this far, or may have been switched off by the property list.
  // Running the stage here makes the network and event logger exist before the steps below; if it
  // already ran, this returns at once.
  runMainThreadEarlyActivities();
  std::weak_ptr<TVXApplication> weakSelf = std::static_pointer_cast<TVXApplication>(shared_from_this());
  // New settings can bring other experiment IDs, so the joined list in the root event context is
  // rebuilt on each update.
  observers_->addObserverForName(TVXNotificationDidUpdateSettings, TVXObserverCollection::allObjects(), nullptr,
                                 [weakSelf](const tvx::Notification&) {
                                   if (auto self = weakSelf.lock()) self->updateMutableRootEventContext();
                                 });
  tvx::StartupServices services = tvx::startupServices();
  if (services.makeLoggers) services.makeLoggers();
  if (tvx::setting(tvx::settings::ContentURLEnabled) && services.startContentHashing) services.startContentHashing();
  TVXCreateCLDCacheDidExpireNotifier();
  if (services.refreshRemoteConfiguration) services.refreshRemoteConfiguration();
  if (tvx::setting(tvx::settings::EarlyActivitiesAlwaysLoadSDKCore) && services.preloadSDKCoreContext)
    services.preloadSDKCoreContext();
  // Only the presence of a stored gesture matters here; its value is not interpreted.
  if (!TVXSQLStorage::sharedInstance()->stringForKey(TVXStorageKeyInspectorGesture).empty() && services.startInspectorGesture)
    services.startInspectorGesture();
  validateLinkedDevice();
  if (tvx::eventLoggerSynchronousEnabled()) initializePerformanceAnalysis();
  allocateMemoryBallast();
  makeMainThreadScheduler();
}

void TVXApplication::validateLinkedDevice() {
  // Either condition writes the flag as unlinked. A linked device therefore loses its link at this
  // stage when the validation setting is off, without the validator being asked.
  if (!tvx::setting(tvx::settings::ValidateLinkedDeviceOnSDKInit) || !debugDeviceIsLinked()) {
    setDebugDeviceIsLinked(false);
    return;
  }
  auto validate = tvx::startupServices().validateLinkedDevice;
  if (!validate) return;  // no validator linked in: the stored flag stands
  std::weak_ptr<TVXApplication> weakSelf = std::static_pointer_cast<TVXApplication>(shared_from_this());
  validate(TVXSQLStorage::sharedInstance()->stringForKey(TVXStorageKeyLinkedAdUnitID), [weakSelf](std::optional<bool> answer) {
    // The flag changes only on a definite reply: a failed check keeps the device linked.
    if (!answer) return;
    bool stillLinked = *answer;
    if (stillLinked) {
      tvx::consoleLog(std::string("<Tavrix> Your device is linked to Varnel as a debug device. To manage your linked debug "
                                  "devices, visit ") +
                      kDebugDevicePageURL + ".");
    } else {
      tvx::consoleLog(
          "<Tavrix> Your device is no longer linked to Varnel as a debug device. Open the debug menu to relink your device.");
    }
    if (auto self = weakSelf.lock()) self->setDebugDeviceIsLinked(stillLinked);
  });
}

// Holds a block of memory for the life of this object, or until it is replaced. A size below 1
// means no ballast, and a size over the maximum is reported and cut: one byte above the limit
// gives exactly the limit.
void TVXApplication::allocateMemoryBallast() {
  int64_t size = tvx::integerFromString(TVXSettings::sharedInstance()->stringForKey(tvx::settings::GlobalMemoryBufferSize.name));
  if (size < 1) return;
  if (size > kTVXMemoryBallastMaximumBytes) {
    TVXPostErrorEvent(nullptr, "Memory ballast of %lld bytes cut to %lld bytes.", static_cast<long long>(size),
                      static_cast<long long>(kTVXMemoryBallastMaximumBytes));
    size = kTVXMemoryBallastMaximumBytes;
  }
  // Filled as a local first, so a failed allocation leaves dataBuffer_ as it was and start-up goes
  // on without a ballast.
  std::vector<uint8_t> buffer;
  try {
    buffer.resize(static_cast<size_t>(size));  // zero-filled, so the pages are committed
  } catch (const std::bad_alloc&) {
    TVXPostErrorEvent(nullptr, "Could not allocate a memory ballast of %lld bytes.", static_cast<long long>(size));
    return;
  }
  dataBuffer_ = std::move(buffer);
}

void TVXApplication::makeMainThreadScheduler() {
  double interval = tvx::setting(tvx::settings::MainThreadCPUTimeInterval);
  double sleep = tvx::setting(tvx::settings::AdditionalMainThreadCPUTimePerInterval);
  // The sleep must be positive and shorter than the interval: 1.0 with 0.25 passes, while 0.5 with
  // 0.5 or any sleep of 0 makes no scheduler. Written as a negated test so that a NaN also
  // returns.
  if (!(interval > sleep && sleep > 0)) return;
  // Created and kept, never started.
  mainThreadScheduler_ = TVXScheduler::create(interval, tvx::DispatchQueue::main(), [sleep] {
    std::this_thread::sleep_for(std::chrono::duration<double>(sleep));
  });
}

size_t TVXApplication::memoryBallastSize() const { return dataBuffer_.size(); }
bool TVXApplication::hasMainThreadScheduler() const { return mainThreadScheduler_ != nullptr; }

// ---- Performance analysis ---------------------------------------------------------------------

void TVXApplication::initializePerformanceAnalysis() {
  TVX_CHECK_MAIN_THREAD();
  double probability = tvx::setting(tvx::settings::ApplicationPerformanceMetricsCollectionProbability);
  double interval = tvx::setting(tvx::settings::ApplicationPerformanceMetricsInterval);
  // Both must be positive; the negated form turns a NaN away as well.
  if (!(probability > 0 && interval > 0)) return;
  auto make = tvx::startupServices().makePerformanceMetrics;
  // An existing scheduler means sampling is already set up, and a second one would double the
  // ticks.
  if (!make || metricsCollectionScheduler_) return;
  performanceMetrics_ = make();
  if (!performanceMetrics_) return;
  std::weak_ptr<TVXApplication> weakSelf = std::static_pointer_cast<TVXApplication>(shared_from_this());
  // This object owns the scheduler, so the tick holds it weakly to avoid a cycle.
  metricsCollectionScheduler_ = TVXScheduler::create(interval, tvx::DispatchQueue::main(), [weakSelf] {
    if (auto self = weakSelf.lock()) self->startPerformanceMetricsCollection();
  });
  metricsCollectionScheduler_->start();
}

void TVXApplication::startPerformanceMetricsCollection() {
  TVX_CHECK_MAIN_THREAD();
  auto metrics = performanceMetrics_;
  // A tick that finds the measurement already started leaves it alone, so runs do not overlap.
  if (!metrics || metrics->hasStarted()) return;
  double probability = tvx::setting(tvx::settings::ApplicationPerformanceMetricsCollectionProbability);
  auto draw = static_cast<int64_t>(tvx::randomUniform(1000));
  // The probability is scaled to thousandths and truncated. At 0.25 the threshold is 250: a draw
  // of 250 goes on, while 251 skips this tick and leaves the next one to draw again.
  if (static_cast<int64_t>(probability * 1000) < draw) return;
  // Read again because the setting may have changed since the scheduler was made; a non-positive
  // value would give no measuring time.
  double interval = tvx::setting(tvx::settings::ApplicationPerformanceMetricsInterval);
  if (interval <= 0) return;
  metrics->start();
  auto context = this->context();
  // The block captures the metrics and context rather than this object, so a started measurement
  // is stopped and posted even if the application object has gone by then.
  tvx::DispatchQueue::main()->afterSeconds(interval, [metrics, context] {
    metrics->stop();
    tvx::Dictionary info;
    info["performance_metrics"] = tvx::Value(metrics->dictionaryRepresentation());
    TVXPostNotification(kCollectMetricsNotification, context, tvx::Value(std::move(info)));
  });
}

// ---- Facts ------------------------------------------------------------------------------------

void TVXApplication::handleAppForegrounded() {
  // Marks the return to the foreground twice: in the root event context, and on the platform
  // application, which is where appSwitched() reads it back.
  TVXEventContext::rootContext()->setUserInfoObjectForKey(tvx::Value("1"), "app_switched");
  tvx::Application::sharedApplication()->setAppSwitched(true);
}

bool TVXApplication::appSwitched() const { return tvx::Application::sharedApplication()->appSwitched(); }

void TVXApplication::updateMutableRootEventContext() {
  // Entries that are not strings are left out: "12", the number 7 and "34" give "12,34". With no
  // IDs the text is empty and still replaces the previous value, so stale IDs do not stay in the
  // context.
  std::string joined;
  for (const tvx::Value& id : tvx::setting(tvx::settings::ExperimentIDs)) {
    if (!id.isString()) continue;
    if (!joined.empty()) joined += ",";
    joined += id.stringValue();
  }
  TVXEventContext::rootContext()->setUserInfoObjectForKey(tvx::Value(joined), "eid");
}

TVXEventContextRef TVXApplication::context() const { return TVXEventContext::rootContext(); }

std::string TVXApplication::inAppPreviewCreativeToken() const {
  // Returned as a copy made under the lock, so a concurrent setter cannot change the string while
  // the caller reads it.
  std::lock_guard lock(tokenMutex_);
  return inAppPreviewCreativeToken_;
}

void TVXApplication::setInAppPreviewCreativeToken(std::string token) {
  std::lock_guard lock(tokenMutex_);
  inAppPreviewCreativeToken_ = std::move(token);
}

bool TVXApplication::publisherlessIntegration() const {
  tvx::Value manager = tvx::Bundle::main()->objectForInfoDictionaryKey("TVXIntegrationManager");
  // A named manager is not enough: an app ID that is present makes this an ordinary integration.
  return manager.isString() && !manager.stringValue().empty() && !tvx::tavrixMobileAdsAppID();
}

bool TVXApplication::nativeAdValidatorAllowedByPublisher() const {
  // On unless the property list turns it off, since a missing key reads as true.
  return infoPlistBool("TVXNativeAdValidatorEnabled", true);
}

TVXTestMode TVXApplication::testModeWithDeviceIdentifier(const std::string* deviceIdentifier) const {
  // The first match decides: a configured test device, then a simulator, then the stored app-level
  // flag. Only the configured device sets the second field. The identifier may be null and is
  // passed on as it is.
  auto configured = tvx::startupServices().isConfiguredTestDevice;
  if (configured && configured(deviceIdentifier)) return {true, true};
  if (isSimulator()) return {true, false};
  return {storedBool(TVXStorageKeyTestModeEnabled), false};
}

void TVXApplication::setAppLevelTestMode(bool enabled) {
  TVXSQLStorage::sharedInstance()->setStringForKey(enabled ? "1" : "0", TVXStorageKeyTestModeEnabled);
}

bool TVXApplication::debugDeviceIsLinked() const { return storedBool(TVXStorageKeyIsDeviceLinked); }

void TVXApplication::setDebugDeviceIsLinked(bool linked) {
  TVXSQLStorage::sharedInstance()->setStringForKey(linked ? "1" : "0", TVXStorageKeyIsDeviceLinked);
}

bool TVXApplication::enableSSLVerification() const {
  // Worked out once and kept until the cache is reset, so a later change of setting or region does
  // not alter the answer midway. Both the setting and the country must match.
  static auto* cache = new tvx::ResettableCache<bool>("core.ssl-verification", [] {
    return tvx::setting(tvx::settings::EnableSDKCoreSSLVerification) && tvx::Locale::current().countryCode() == "CN";
  });
  return cache->get();
}

bool TVXApplication::useSceneBasedMainWindow() const { return tvx::applicationUsesSceneBasedMainWindow(); }

bool TVXApplication::supportsMultipleScenes() const {
  // Multiple scenes exist from system version 13, so older systems answer false without asking the
  // application.
  if (tvx::Device::operatingSystemVersion() < tvx::OperatingSystemVersion{13, 0, 0}) return false;
  return tvx::applicationSupportsMultipleScenes();
}

bool TVXApplication::shouldResetPersistentStateWithSettings(const std::shared_ptr<TVXSettings>& settings) {
  {
    std::lock_guard lock(resetDecision().mutex);
    if (resetDecision().answer) return *resetDecision().answer;
  }
  // Decided outside the lock: the rule reads the storage, which may be opening now.
  bool answer = TVXShouldResetPersistentStateInternal(settings);
  std::lock_guard lock(resetDecision().mutex);
  // Two threads may both reach this point with their own result. The first one stored wins and
  // both return it, so all stores act on the same decision.
  if (!resetDecision().answer) resetDecision().answer = answer;
  return *resetDecision().answer;
}

// ---- Plain functions --------------------------------------------------------------------------

void TVXApplicationVerifyPublisherInitializedCorrectly(const std::optional<std::string>& appID) {
  // An ID that is present but empty does not count as an ID here. Without a usable one, only a
  // publisherless integration gets past; otherwise this function does not return.
  if ((appID && !appID->empty()) || TVXApplication::sharedInstance()->publisherlessIntegration()) return;
  // A misconfigured integration stops here, in the open, rather than failing every load later.
  std::string reason = TVXErrorWithRequestCodeAndDescription(20)->localizedDescription();
  tvx::consoleLog("<Tavrix> TVXInvalidInitializationException: " + reason);
  std::fprintf(stderr, "TVXInvalidInitializationException: %s\n", reason.c_str());
  // Ending by a signal does not flush the standard streams, so the message is pushed out first.
  std::fflush(stderr);
  // Not abort(): the script engine's allocator library replaces it with a deliberate crash, so the
  // app would end by SIGSEGV, as if the SDK had crashed. SIGABRT's default action, raised here on
  // a thread that does not block it, ends the process as an uncaught exception does.
  std::signal(SIGABRT, SIG_DFL);
  sigset_t abortSignal;
  sigemptyset(&abortSignal);
  sigaddset(&abortSignal, SIGABRT);
  // A blocked signal would stay pending instead of ending the process, and the mask is per thread,
  // so it is cleared on the very thread that raises.
  pthread_sigmask(SIG_UNBLOCK, &abortSignal, nullptr);
  std::raise(SIGABRT);
  // Reached only if raise() comes back. Exits without running static destructors or exit handlers.
  std::_Exit(EXIT_FAILURE);
}

// The system version is checked first, so an unsupported system reports code 4 whatever the
// integration. The error pointer may be null when the caller wants only the answer. A
// publisherless integration needs a request ad string; one that is present but empty satisfies
// this check.
bool TVXEnvironmentIsSupported(const std::optional<std::string>& requestAdString, tvx::ErrorRef* error) {
  if (!TVXMinimumVersionSupport::OSIsSupported()) {
    if (error) *error = TVXErrorWithRequestCodeAndDescription(4);
    return false;
  }
  if (TVXApplication::sharedInstance()->publisherlessIntegration() && !requestAdString) {
    if (error) *error = TVXErrorWithRequestCodeAndDescription(20);
    return false;
  }
  return true;
}

bool TVXCanUseNetwork() {
  // The setting is tested first, so when it allows early traffic the application object is not
  // created just to answer.
  return tvx::setting(tvx::settings::AllowNetworkTrafficBeforeSDKInitialized) ||
         TVXApplication::sharedInstance()->publisherInitiatedEarlyActivitiesCalled();
}

// Three independent rules, any of which asks for a reset; each is switched off by a threshold
// below 1. With a threshold of 3 for starts without flag updates, a count of 2 keeps the state and
// 3 resets it. Null settings never reset.
bool TVXShouldResetPersistentStateInternal(const std::shared_ptr<TVXSettings>& settings) {
  if (!settings) return false;
  long crashes = settings->integerForKey(tvx::settings::CrashesWithoutFlagsBeforeReset.name);
  if (crashes >= 1) {
    // With no crash counter installed this rule is passed over and the two stored counts still
    // decide.
    auto count = tvx::startupServices().consecutiveCrashCount;
    if (count && count() >= crashes) return true;
  }
  long withoutFlags = settings->integerForKey(tvx::settings::AppSessionsWithoutFlagsBeforeReset.name);
  if (withoutFlags >= 1 &&
      TVXSQLStorage::sharedInstance()->integerForKey(TVXStorageKeyConsecutiveAppStartsWithoutFlagUpdates) >= withoutFlags)
    return true;
  long withoutClose = settings->integerForKey(tvx::settings::AppSessionsWithUnfinishedAppLifeCycleBeforeReset.name);
  return withoutClose >= 1 &&
         TVXSQLStorage::sharedInstance()->integerForKey(TVXStorageKeyConsecutiveAppSessionsWithUnfinishedAppLifeCycle) >=
             withoutClose;
}
