/*
 * Implements the SDK's shared entry object, which starts the SDK and holds app-wide state. A start
 * goes through background activities, then on the main queue starts the adapters and the
 * publisher-initiated stage; the handler follows when the adapters report. lockQueue_, a serial
 * queue, guards the plug-in name, the creation of the audio state and the buffer that holds API
 * names until the event logger is ready. Signal generation runs the publisher-initiated stage
 * itself rather than relying on an earlier start.
 */
#include "TavrixMobileAds/TVXMobileAds.h"

#include "core/TVXAdapterInitializerSeam.h"
#include "core/TVXApplication.h"
#include "core/TVXApplicationID.h"
#include "core/TVXDeveloperToolsSeam.h"
#include "core/TVXPAWController.h"
#include "core/TVXPAWSignalCollector.h"
#include "core/TVXQueryInfoGeneration.h"
#include "core/TVXRemoteConfigurationSource.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXEventContext.h"
#include "foundation/TVXMinimumVersionSupport.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXResettableCache.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXStartupSeams.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/OnceCallback.h"
#include "platform/foundation/ResetHooks.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/media/AudioSession.h"
#include "settings/TVXRequestConfigurationSeams.h"

namespace {

// Start-up asks the shared request configuration whether this device is a test device.
// Installed at load and again before each test, since start-up tests replace every service.
void installTestDeviceCheck() {
  tvx::installStartupServices([](tvx::StartupServices& services) {
    // Fetches the shared object at call time, so installing the check at load doesn't create it. A
    // null identifier is passed on as an absent one.
    services.isConfiguredTestDevice = [](const std::string* deviceIdentifier) {
      return TVXMobileAds::sharedInstance()->requestConfiguration()->isConfiguredTestDeviceWithDeviceIdentifier(
          deviceIdentifier ? std::optional<std::string>(*deviceIdentifier) : std::nullopt);
    };
  });
}

const bool kTestDeviceCheckInstalled = [] {
  tvx::setSharedRequestConfigurationProvider([] { return TVXMobileAds::sharedInstance()->requestConfiguration(); });
  installTestDeviceCheck();
  return tvx::registerResetHook("core.test-device-check", [] { installTestDeviceCheck(); });
}();

}  // namespace

// The cache itself is never deleted, so calls made late in process exit still reach it.
std::shared_ptr<TVXMobileAds> TVXMobileAds::sharedInstance() {
  static auto* cache =
      new tvx::ResettableCache<std::shared_ptr<TVXMobileAds>>("core.mobile-ads", [] { return std::make_shared<TVXMobileAds>(); });
  return cache->get();
}

TVXMobileAds::TVXMobileAds()
    : lockQueue_(TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.mobile-ads", tvx::DispatchQueue::Type::Serial,
                                                tvx::QoS::UserInitiated)),
      publicAPIUsageLogBuffer_(std::set<std::string>()) {}

TVXMobileAds::~TVXMobileAds() = default;

// On an unsupported system this returns before anything else: no usage is logged and the handler
// is never called. Otherwise each call asks the adapter initializer to start and has its own
// handler call, provided the stages complete.
void TVXMobileAds::startWithCompletionHandler(TVXInitializationCompletionHandler completionHandler) {
  if (!TVXMinimumVersionSupport::OSIsSupported()) return;
  logPublicAPIUsage("-[TVXMobileAds startWithCompletionHandler:]");
  // Called once per start call; never, when the background stage does not finish.
  tvx::OnceCallback<std::shared_ptr<TVXInitializationStatus>> done(
      [handler = std::move(completionHandler)](std::shared_ptr<TVXInitializationStatus> status) {
        if (handler) handler(status);
      });
  // The handler may end up uncalled, for instance if this object is gone by the time the main
  // queue runs the block.
  done.allowDropping();
  std::weak_ptr<TVXMobileAds> weakSelf = std::static_pointer_cast<TVXMobileAds>(shared_from_this());
  TVXApplication::sharedInstance()->runBackgroundEarlyActivitiesWithCompletionHandler([weakSelf, done] {
    tvx::DispatchQueue::main()->async([weakSelf, done] {
      auto self = weakSelf.lock();
      if (!self) return;
      // The mediation flag is read when this block runs, not when the start was called, so a
      // disable call made in between still counts.
      tvx::adapterInitializer()->start(self->shouldInitializeMediation_.load(),
                                       [done](const std::shared_ptr<TVXInitializationStatus>& status) {
                                         TVXDispatchAsyncSafeMainQueue([done, status] { done(status); });
                                       });
      // Follows the start of the adapters without waiting for them to finish.
      TVXApplication::sharedInstance()->runPublisherInitiatedEarlyActivities();
      if (auto refresh = tvx::startupServices().refreshRemoteConfigurationFromPublisherRequest) refresh();
    });
  });
  // Runs on the caller's thread, without waiting for the background stage.
  if (auto makeCrashReporter = tvx::startupServices().makeCrashReporter) makeCrashReporter();
}

std::shared_ptr<TVXInitializationStatus> TVXMobileAds::initializationStatus() {
  logPublicAPIUsage("-[TVXMobileAds initializationStatus]");
  return tvx::adapterInitializer()->status();
}

std::shared_ptr<TVXRequestConfiguration> TVXMobileAds::requestConfiguration() {
  // call_once makes simultaneous first callers wait for and share one configuration.
  std::call_once(requestConfigurationOnce_, [this] { requestConfiguration_ = std::make_shared<TVXRequestConfiguration>(); });
  return requestConfiguration_;
}

// The audio state ads follow; its notifications carry the application object.
std::shared_ptr<tvx::ApplicationAudioSeam> TVXMobileAds::audio() const {
  // Made on first use inside the queue, so two threads can't create separate audio states and lose
  // each other's values.
  return lockQueue_->sync([this] {
    if (!audio_) audio_ = tvx::makeApplicationAudio(TVXApplication::sharedInstance());
    return audio_;
  });
}

// The audio session keeps the values too, for the request signals.
void TVXMobileAds::setApplicationVolume(float volume) {
  tvx::AudioSession::sharedInstance()->setApplicationVolume(volume);
  audio()->setApplicationVolume(volume);
}

float TVXMobileAds::applicationVolume() const { return audio()->applicationVolume(); }

void TVXMobileAds::setApplicationMuted(bool muted) {
  tvx::AudioSession::sharedInstance()->setApplicationMuted(muted);
  audio()->setApplicationMuted(muted);
}

bool TVXMobileAds::applicationMuted() const { return audio()->applicationMuted(); }

std::shared_ptr<TVXAudioVideoManager> TVXMobileAds::audioVideoManager() {
  logPublicAPIUsage("-[TVXMobileAds audioVideoManager]");
  return audio()->manager();
}

bool TVXMobileAds::isSDKVersionAtLeastMajorMinorPatch(int64_t major, int64_t minor, int64_t patch) {
  logPublicAPIUsage("-[TVXMobileAds isSDKVersionAtLeastMajor:minor:patch:]");
  // Compared major first: at 11.8.0, a request for 10.99.99 is met and one for 11.8.1 isn't.
  TVXVersionNumber v = versionNumber();
  return TVXIsAtLeastVersion(v.majorVersion, v.minorVersion, v.patchVersion, major, minor, patch);
}

std::optional<std::string> TVXMobileAds::tavrixMobileAdsAppID() const { return tvx::tavrixMobileAdsAppID(); }

void TVXMobileAds::setPlugin(std::optional<std::string> plugin) {
  // The context gets an empty string for no plug-in, while plugin() still returns no value. This
  // has to come before the next line, which moves the argument away.
  TVXEventContext::rootContext()->setUserInfoObjectForKey(tvx::Value(plugin.value_or("")), "plugin");
  lockQueue_->sync([&] { plugin_ = std::move(plugin); });
}

std::optional<std::string> TVXMobileAds::plugin() const {
  return lockQueue_->sync([this] { return plugin_; });
}

void TVXMobileAds::registerWebView(const std::shared_ptr<tvx::WebView>& webView) {
  TVX_CHECK_MAIN_THREAD();
  logPublicAPIUsage("-[TVXMobileAds registerWebView:]");
  // Usage is logged above even when the setting or a null view ends the call here.
  if (!tvx::setting(tvx::settings::PAWRegisterWebViewEnabled) || !webView) return;
  // Called only to have the shared collector in place before the controller takes the view; the
  // result isn't needed.
  TVXPAWSignalCollector::sharedInstance();
  TVXPAWController::sharedInstance()->registerWebView(webView);
}

void TVXMobileAds::presentAdInspectorFromViewControllerCompletionHandler(
    const std::shared_ptr<tvx::ViewController>& viewController, std::function<void(const tvx::ErrorRef& error)> completionHandler) {
  logPublicAPIUsage("-[TVXMobileAds presentAdInspectorFromViewController:completionHandler:]");
  const tvx::DeveloperToolsServices tools = tvx::developerToolsServices();
  // Both functions are checked before inspectorEnabled is called, because an unset one can't be
  // called.
  if (tools.inspectorEnabled && tools.presentInspector && tools.inspectorEnabled()) {
    TVXDispatchAsyncSafeMainQueue([present = tools.presentInspector, viewController,
                                   completionHandler = std::move(completionHandler)]() mutable {
      present(viewController, std::move(completionHandler));
    });
    return;
  }
  if (completionHandler) {
    // The refusal reaches the handler directly on the calling thread, while a presentation goes
    // through the main queue.
    completionHandler(TVXErrorWithInternalCodeAndDescription(
        22, "Ad Inspector can be launched only when the device is in test mode. To make this device a test device, register "
            "it in your Morvik or Varnel account, or add its identifier to the test device identifiers of the shared request "
            "configuration (TVXMobileAds.sharedInstance.requestConfiguration.testDeviceIdentifiers)."));
  }
}

void TVXMobileAds::disableSDKCrashReporting() {
  logPublicAPIUsage("-[TVXMobileAds disableSDKCrashReporting]");
  if (auto disable = tvx::startupServices().disableCrashReporting) disable();
}

void TVXMobileAds::disableMediationInitialization() {
  logPublicAPIUsage("-[TVXMobileAds disableMediationInitialization]");
  shouldInitializeMediation_.store(false);
}

// Hands the name to lockQueue_ and returns, so logging doesn't hold up the caller.
// shared_from_this needs an object owned by a shared_ptr, so this can't be called from the
// constructor.
void TVXMobileAds::logPublicAPIUsage(const std::string& methodName) {
  std::weak_ptr<TVXMobileAds> weakSelf = std::static_pointer_cast<TVXMobileAds>(shared_from_this());
  lockQueue_->async([weakSelf, methodName] {
    auto self = weakSelf.lock();
    if (!self) return;
    // A missing buffer means a flush has already happened, so names go straight to the log even if
    // the logger was never declared ready. Otherwise the set keeps one copy of each name, however
    // often it was called.
    if (self->eventLoggerReady_ || !self->publicAPIUsageLogBuffer_) {
      TVXLogPublicAPIUsage(methodName, nullptr);
    } else {
      self->publicAPIUsageLogBuffer_->insert(methodName);
    }
  });
}

void TVXMobileAds::setEventLoggerReady() {
  std::weak_ptr<TVXMobileAds> weakSelf = std::static_pointer_cast<TVXMobileAds>(shared_from_this());
  lockQueue_->async([weakSelf] {
    if (auto self = weakSelf.lock()) {
      // Flag and flush share one block, so no name can slip into the buffer between them.
      self->eventLoggerReady_ = true;
      self->flushOnLockQueue();
    }
  });
}

void TVXMobileAds::flushPublicAPIUsageLogBuffer() {
  std::weak_ptr<TVXMobileAds> weakSelf = std::static_pointer_cast<TVXMobileAds>(shared_from_this());
  lockQueue_->async([weakSelf] {
    if (auto self = weakSelf.lock()) self->flushOnLockQueue();
  });
}

// On lockQueue_.
void TVXMobileAds::flushOnLockQueue() {
  // The buffer goes only once; a second flush finds it gone and does nothing.
  if (!publicAPIUsageLogBuffer_) return;
  // Names come out in sorted order, one each, not in the order of the calls.
  std::set<std::string> names = std::move(*publicAPIUsageLogBuffer_);
  publicAPIUsageLogBuffer_.reset();
  for (const std::string& name : names) TVXLogPublicAPIUsage(name, nullptr);
}

void TVXMobileAds::generateSignal(const std::shared_ptr<TVXSignalRequest>& request, TVXSignalCompletionHandler completionHandler) {
  static constexpr char kMethod[] = "+[TVXMobileAds generateSignal:completionHandler:]";
  sharedInstance()->logPublicAPIUsage(kMethod);
  // With no handler there is nobody to return an error to, so the console gets the message.
  if (!completionHandler) {
    tvx::consoleLog(std::string("<Tavrix> Must provide a nonnull completion handler to ") + kMethod + ".");
    return;
  }
  // All later paths share this one wrapper, which keeps the handler to a single call.
  tvx::OnceCallback<const std::shared_ptr<TVXSignal>&, const tvx::ErrorRef&> once(std::move(completionHandler));
  auto refuse = [once](std::string message) {
    TVXDispatchAsyncSafeMainQueue([once, message = std::move(message)] {
      tvx::postSCARError(message);
      once(nullptr, TVXErrorWithRequestCodeAndDescription(0, message));
    });
  };
  // Must come before adType() below, which dereferences the request.
  if (!request) return refuse("Must provide a nonnull subclass of TVXSignalRequest.");
  if (!TVXMinimumVersionSupport::OSIsSupported()) {
    TVXDispatchAsyncSafeMainQueue([once] { once(nullptr, TVXErrorWithRequestCodeAndDescription(4)); });
    return;
  }
  // An ad type of "unknown" marks a request that isn't one of the specific subclasses.
  if (request->adType() == "unknown") return refuse("Must use a subclass of TVXSignalRequest when generating signals.");
  // An app may ask for signals without a start call, so the stage and the configuration refresh
  // are set off here too.
  TVXApplication::sharedInstance()->runPublisherInitiatedEarlyActivities();
  TVXRemoteConfigurationSource::sharedInstance()->refresh();
  auto targeting = TVXTargetingWithSignalRequest(*request);
  std::optional<std::string> signalType;
  // An empty type is passed on as no type.
  if (!request->signalType().empty()) signalType = request->signalType();
  // The signal API keeps its query info whatever should_store_queryinfos says.
  tvx::generateQueryInfo(std::move(targeting), "generateSignal", std::move(signalType), true,
                         [once](const TVXQueryInfoRef& queryInfo, const tvx::ErrorRef& error) {
                           if (!queryInfo) {
                             once(nullptr, error);
                             return;
                           }
                           once(std::make_shared<TVXSignal>(queryInfo->query(), queryInfo->requestIdentifier()), nullptr);
                         });
}
