/*
 * Runs the start-up phase that reads the adapter map from the configuration and sets up each named
 * adapter. A start call queues a step that takes effect once; it fetches the settings, waiting for
 * a configuration update if needed, and turns each usable adapter into an operation with a
 * timeout. Status is an immutable object replaced on the serial lock queue. A dispatch group holds
 * one entry for the settings wait and one per adapter operation, and completion handlers run when
 * it is empty.
 */
#include "mediation/TVXAdapterInitializer.h"

#include <cmath>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "core/TVXRemoteConfigurationSource.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXEventContext.h"
#include "foundation/TVXEventLogging.h"
#include "foundation/TVXFormat.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXOperation.h"
#include "foundation/TVXSettingsSeam.h"
#include "measurement/TVXPerformanceMetrics.h"
#include "mediation/TVXAdapterVersionSignalSource.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/OnceCallback.h"
#include "platform/foundation/ResetHooks.h"
#include "settings/TVXCLDCache.h"

namespace {

constexpr const char* kSetUpWill = "com.tavrix.qrx-sdk.set-up.will";
constexpr const char* kSetUpDid = "com.tavrix.qrx-sdk.set-up.did";
constexpr const char* kAdapterSetUpWill = "com.tavrix.mediation-adapter.set-up.will";
constexpr const char* kAdapterSetUpDid = "com.tavrix.mediation-adapter.set-up.did";
constexpr const char* kCollectMetricsDid = "com.tavrix.qrx-sdk.set-up.collect-metrics.did";
// These texts end up as the description of the SDK's own status entry or of a fetch error.
constexpr const char* kMissingAppID = "Application is missing a valid TVXApplicationIdentifier.";
constexpr const char* kNoConfiguration = "Could not retrieve application configuration data.";
constexpr const char* kNoAdapterSettings = "Failed to receive adapter initialization settings.";

// Durations come from the integer readings: a difference of two large times in floating point
// is off by their rounding.
uint64_t nanosecondsSinceBoot() { return tvx::Clock::shared().nanosecondsSinceBoot(); }

// The readings are unsigned, so a start at or after the current reading must be caught before
// subtracting, or the difference would wrap to a huge value.
double secondsSince(uint64_t startNanoseconds) {
  uint64_t now = nanosecondsSinceBoot();
  return now > startNanoseconds ? static_cast<double>(now - startNanoseconds) / 1e9 : 0;
}

// Rounds to the nearest millisecond: 1,234,600,000 ns is 1.2346 s and gives 1235.
int64_t elapsedMilliseconds(uint64_t startNanoseconds) { return std::llround(secondsSince(startNanoseconds) * 1000); }

TVXAdapterInitializer::Environment defaultEnvironment() {
  TVXAdapterInitializer::Environment environment;
  // An absent or wrongly typed map gives no value, which the fetch takes as a reason to wait or
  // fail. An empty dictionary is a valid answer with no adapters to set up.
  environment.adapterSettings = []() -> std::optional<tvx::Dictionary> {
    tvx::Value config = TVXObjectForKeyIfIsKindOfClass(TVXCLDInitializerSettings(), "config", TVXClass::Dictionary);
    if (!config.isDictionary()) return std::nullopt;
    return config.dictionaryValue();
  };
  environment.didRefreshRemoteConfigurationSinceAppStart = [] {
    return TVXRemoteConfigurationSource::sharedInstance()->didRefreshSinceAppStart();
  };
  environment.applicationID = []() -> std::optional<std::string> {
    tvx::Value value = tvx::Bundle::main()->objectForInfoDictionaryKey("TVXApplicationIdentifier");
    // An empty identifier counts as missing.
    if (!value.isString() || value.stringValue().empty()) return std::nullopt;
    return value.stringValue();
  };
  return environment;
}

std::mutex gSharedMutex;
std::shared_ptr<TVXAdapterInitializer> gShared;

// Drops the shared instance on a reset, so the next sharedInstance call builds a new one that can
// start again.
const bool kResetRegistered = tvx::registerResetHook("mediation.adapter-initializer", [] {
  std::lock_guard<std::mutex> lock(gSharedMutex);
  gShared.reset();
});

}  // namespace

// Creation happens under the mutex, so threads racing on the first call get the same instance.
std::shared_ptr<TVXAdapterInitializer> TVXAdapterInitializer::sharedInstance() {
  (void)kResetRegistered;
  std::lock_guard<std::mutex> lock(gSharedMutex);
  if (!gShared) gShared = create();
  return gShared;
}

// Instances have to be owned by a shared_ptr, because the asynchronous steps take weak and shared
// references to this.
std::shared_ptr<TVXAdapterInitializer> TVXAdapterInitializer::create() {
  return std::shared_ptr<TVXAdapterInitializer>(new TVXAdapterInitializer());
}

TVXAdapterInitializer::TVXAdapterInitializer()
    : environment_(defaultEnvironment()),
      lockQueue_(TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.adapter-init", TVXDispatchQueueAttributes::Serial,
                                                tvx::QoS::Utility)),
      completionGroup_(std::make_shared<tvx::DispatchGroup>()) {
  // The SDK's own entry exists from the beginning, so a status read before the start already finds
  // it, not ready and with zero latency.
  status_ = std::make_shared<const TVXInitializationStatus>(TVXInitializationStatus::Statuses())->statusWithEntryForKey(
      std::make_shared<const TVXAdapterStatus>(TVXAdapterInitializationStateNotReady, 0, std::nullopt,
                                               TVXAdapterInitializerSDKEntryName),
      TVXAdapterInitializerSDKEntryName);
  // Entered here and not in the start step, so a completion handler registered before that step
  // has run cannot find the group empty and fire early. The matching leave is in startStep when
  // setup is disabled, or else in the completion of the fetch operation.
  completionGroup_->enter();  // the adapter-list wait
}

// Replaces just the functions that are set and keeps the current ones for the rest. A fetch works
// on its own copy, so a change made after it began does not reach it.
void TVXAdapterInitializer::setEnvironment(Environment environment) {
  lockQueue_->sync([&] {
    if (environment.adapterSettings) environment_.adapterSettings = std::move(environment.adapterSettings);
    if (environment.didRefreshRemoteConfigurationSinceAppStart) {
      environment_.didRefreshRemoteConfigurationSinceAppStart =
          std::move(environment.didRefreshRemoteConfigurationSinceAppStart);
    }
    if (environment.applicationID) environment_.applicationID = std::move(environment.applicationID);
  });
}

// May be called repeatedly: later calls start nothing new, but each handler passed in is still
// registered. A handler that comes after the phase has ended finds the group empty and gets the
// status right away.
void TVXAdapterInitializer::startWithMediationInitializationEnabled(bool mediationInitializationEnabled,
                                                                    CompletionHandler completionHandler) {
  tvx::makeSharedEventLogger();  // exists before the phase asks whether it logs
  auto weakSelf = tvx::weakFrom(this);
  lockQueue_->async([weakSelf, mediationInitializationEnabled] {
    if (auto self = weakSelf.lock()) self->startStep(mediationInitializationEnabled);
  });
  if (!completionHandler) return;
  tvx::OnceCallback<TVXInitializationStatusRef> handler(std::move(completionHandler));
  // The block runs on the lock queue behind status changes queued before the last leave, so the
  // snapshot it takes includes them.
  completionGroup_->notify(lockQueue_, [weakSelf, handler] {
    auto self = weakSelf.lock();
    // Without the initializer there is no status to deliver, so the handler is deliberately
    // dropped without being called.
    if (!self) {
      tvx::OnceCallback<TVXInitializationStatusRef>(handler).allowDropping();
      return;
    }
    TVXInitializationStatusRef status = self->status_;  // immutable: later changes replace it
    TVXDispatchAsyncSafeMainQueue([handler, status] { handler(status); });
  });
}

// Goes through the lock queue, so the read waits for status changes already queued there.
TVXInitializationStatusRef TVXAdapterInitializer::status() const {
  return lockQueue_->sync([&] { return status_; });
}

void TVXAdapterInitializer::startStep(bool mediationInitializationEnabled) {
  // Runs on the lock queue, which makes this check and the assignment below one step. The
  // timestamp doubles as the mark that the phase has started.
  if (startTimestamp_) return;
  startTimestamp_ = nanosecondsSinceBoot();
  bool enabled = tvx::setting(tvx::settings::AdapterInitializerShouldSetUpAdapters);
  // Metrics do not depend on whether adapters are set up, so this comes before the early return
  // below.
  if (tvx::setting(tvx::settings::AdapterInitializationShouldCollectMetrics) &&
      tvx::eventLoggerSynchronousEnabled()) {
    collectPerformanceMetrics(tvx::setting(tvx::settings::AdapterInitializationMetricsInterval));
  }
  if (!enabled || !mediationInitializationEnabled) {
    // With setup disabled the SDK still becomes ready and waiting handlers are released, but no
    // set-up notifications are posted.
    setState(TVXAdapterInitializationStateReady, std::nullopt, true, TVXAdapterInitializerSDKEntryName);
    completionGroup_->leave();
    return;
  }
  auto weakSelf = tvx::weakFrom(this);
  // Leaves the lock queue, because fetchSettings enters it with a sync call.
  tvx::DispatchQueue::global()->async([weakSelf] {
    auto self = weakSelf.lock();
    if (!self) return;
    uint64_t start = nanosecondsSinceBoot();
    TVXPostNotification(kSetUpWill, TVXEventContext::rootContext());
    self->fetchSettings();
    // Fires when the settings wait and all adapter operations are over, so this latency spans the
    // whole phase and not just the fetch.
    self->completionGroup_->notify(tvx::DispatchQueue::global(), [start] {
      TVXPostNotification(kSetUpDid, TVXEventContext::rootContext(),
                          tvx::Value(tvx::Dictionary{{"latency", elapsedMilliseconds(start)}}));
    });
  });
}

void TVXAdapterInitializer::collectPerformanceMetrics(double interval) {
  // NaN, infinite and negative intervals become zero, so collection stops at the first chance
  // instead of never.
  if (!std::isfinite(interval) || interval < 0) interval = 0;
  auto metrics = TVXPerformanceMetrics::create();
  TVXDispatchAsyncSafeMainQueue([metrics] { metrics->start(); });
  // The block owns the metrics object and keeps it alive until it has been stopped and reported.
  tvx::DispatchQueue::main()->afterSeconds(interval, [metrics] {
    metrics->stop();
    TVXPostNotification(kCollectMetricsDid, TVXEventContext::rootContext(),
                        tvx::Value(tvx::Dictionary{{"performance_metrics", tvx::Value(metrics->dictionaryRepresentation())}}));
  });
}

void TVXAdapterInitializer::fetchSettings() {
  // Copied out so that the accessors run without occupying the lock queue.
  Environment environment = lockQueue_->sync([&] { return environment_; });
  // A missing identifier does not stop the fetch. It affects the description shown while waiting
  // and after a failure.
  bool appIDMissing = !environment.applicationID();
  auto weakSelf = tvx::weakFrom(this);
  // Reads the adapter map and sets the adapters up; false when there is none.
  auto takeAdapterSettings = [weakSelf, environment]() {
    std::optional<tvx::Dictionary> adapterSettings = environment.adapterSettings();
    if (!adapterSettings) return false;
    if (auto self = weakSelf.lock()) self->initializeAdaptersWithSettings(*adapterSettings);
    return true;
  };
  // The operation ends when the map is found, when a refreshed configuration turns out to have
  // none, or when the timeout passes.
  auto operation = TVXOperation::create(
      "com.tavrix.morvik.n.fetch-settings-from-remote-configuration",
      tvx::timeoutSetting(tvx::settings::AdapterInitializationConfigurationTimeout),
      [weakSelf, environment, appIDMissing, takeAdapterSettings](TVXOperation::FinishBlock finish) {
        auto self = weakSelf.lock();
        if (!self) return;
        // Written without latency because nothing has finished yet. If adapter settings turn up
        // anyway, the ready state replaces this text.
        if (appIDMissing) self->updateDescription(kMissingAppID, TVXAdapterInitializerSDKEntryName, false);
        auto observer = std::make_shared<TVXObserverCollection>();
        // Observing begins before the first check below, so an update arriving between the two is
        // not lost. The settings may then be taken twice; adapterForName turns away names it has
        // already seen.
        observer->addObserverForName(TVXNotificationDidUpdateRemoteConfiguration, TVXObserverCollection::allObjects(), nullptr,
                                     [takeAdapterSettings, finish](const tvx::Notification&) {
                                       if (takeAdapterSettings()) {
                                         finish(tvx::Value(), nullptr);
                                       } else {
                                         finish(tvx::Value(), TVXErrorWithRequestCodeAndDescription(11, kNoAdapterSettings));
                                       }
                                     });
        if (takeAdapterSettings()) {
          finish(tvx::Value(), nullptr);
        } else if (environment.didRefreshRemoteConfigurationSinceAppStart()) {
          // The configuration was already refreshed and still has no adapter map, so the operation
          // fails now instead of waiting out its timeout. If there was no refresh yet, neither
          // branch runs and the observer decides.
          finish(tvx::Value(), TVXErrorWithRequestCodeAndDescription(11, kNoAdapterSettings));
        }
        // The member keeps the observation going after this block returns. It is set on the lock
        // queue like the other shared state.
        self->lockQueue_->async([weakSelf, observer] {
          if (auto self = weakSelf.lock()) self->configurationObserver_ = observer;
        });
      },
      [weakSelf, appIDMissing](tvx::Value, tvx::ErrorRef error) {
        auto self = weakSelf.lock();
        if (!self) return;
        if (error) {
          // Queued on the lock queue before the leave below, so completion handlers see the
          // failure text. The latency then shows how long the failed fetch took.
          self->updateDescription(appIDMissing ? kMissingAppID : kNoConfiguration, TVXAdapterInitializerSDKEntryName,
                                  true);
        }
        // Balances the entry made in the constructor.
        self->completionGroup_->leave();
      });
  operation->start();
}

void TVXAdapterInitializer::initializeAdaptersWithSettings(const tvx::Dictionary& adapterSettings) {
  std::vector<std::shared_ptr<TVXOperation>> operations;
  for (const auto& [className, data] : adapterSettings) {
    // Building an operation also enters the group. All operations are built while the settings
    // wait still holds its own entry, so the group cannot run empty between two adapters.
    if (auto operation = setUpOperationForAdapter(className, data)) operations.push_back(std::move(operation));
  }
  if (!operations.empty()) {
    tvx::DispatchQueue::global(tvx::QoS::Background)->async([operations] {
      for (const auto& operation : operations) operation->start();
    });
  }
  // The SDK entry means that the adapter list was read and handed out. The adapters themselves may
  // still be setting up.
  adapterDidBecomeReady(TVXAdapterInitializerSDKEntryName);
}

// Claims a name and finds its class. A null result means there is no operation to run: the name
// was already taken, has no usable class, or needs no setup.
std::shared_ptr<TVXMediationAdapterClass> TVXAdapterInitializer::adapterForName(const std::string& className) {
  // Lookup and insertion share one sync call, so of two passes over the same settings exactly one
  // gets to set the adapter up.
  bool known = lockQueue_->sync([&] {
    if (status_->adapterStatusForClassName(className)) return true;
    status_ = status_->statusWithEntryForKey(std::make_shared<const TVXAdapterStatus>(TVXAdapterInitializationStateNotReady,
                                                                                0, "Initialization in progress.",
                                                                                className),
                                       className);
    return false;
  });
  if (known) return nullptr;
  // Names from the remote configuration are only looked up in the class registry.
  auto cls = std::dynamic_pointer_cast<TVXMediationAdapterClass>(TVXAdapterClassForName(className));
  if (!cls) {
    // The entry stays not ready with zero latency, since no setup was attempted.
    updateDescription("No such adapter in the application.", className, false);
    return nullptr;
  }
  if (!cls->respondsToSelector("setUpWithConfiguration:completionHandler:")) {
    adapterDidBecomeReady(className);  // nothing to set up
    return nullptr;
  }
  return cls;
}

// Enters the group for the adapter, and the leave sits in the operation's completion. A returned
// operation therefore has to be started, or the completion handlers would wait forever.
std::shared_ptr<TVXOperation> TVXAdapterInitializer::setUpOperationForAdapter(const std::string& className,
                                                                             const tvx::Value& data) {
  auto cls = adapterForName(className);
  if (!cls) return nullptr;
  auto configuration = std::make_shared<TVXMediationServerConfiguration>(data);
  // One context serves both the will and the did notification of this adapter, so both carry its
  // class name.
  TVXEventContextRef context = TVXEventContext::createWithParent(TVXEventContext::rootContext(), "adapter");
  context->setUserInfoObjectForKey(tvx::Value(className), "ancn");
  // Taken before the operation is queued, so the reported latency includes the wait for the
  // background queue.
  uint64_t start = nanosecondsSinceBoot();
  TVXPostNotification(kAdapterSetUpWill, context);
  completionGroup_->enter();

  auto weakSelf = tvx::weakFrom(this);
  auto signalSource = TVXAdapterVersionSignalSource::sharedInstance();
  return TVXOperation::create(
      "com.tavrix.morvik.n.set-up-adapter", tvx::timeoutSetting(tvx::settings::AdapterInitializationTimeout),
      [weakSelf, cls, configuration, className, signalSource](TVXOperation::FinishBlock finish) {
        // Checked when the operation runs. An adapter registered as raising exceptions fails here
        // without being called.
        if (signalSource->doesAdapterClassRaiseExceptions(className)) {
          finish(tvx::Value(), TVXErrorWithInternalCodeAndDescription(
                                   1, tvx::formatString("Adapter previously raised an exception. Not attempting setup. "
                                                        "Adapter Name: %@",
                                                        className)));
          return;
        }
        std::string exceptionText;
        try {
          // The adapter may answer after this call has returned; the operation stays open until
          // then or until its timeout.
          cls->setUpWithConfiguration(configuration, [weakSelf, finish, className](tvx::ErrorRef error) {
            // Ready is recorded before the operation ends, so the completion's snapshot has it.
            if (!error) {
              if (auto self = weakSelf.lock()) self->adapterDidBecomeReady(className);
            }
            finish(tvx::Value(), error);
          });
          // Without an exception the rest of the block is skipped, so the code after the handlers
          // runs just for an adapter that threw.
          return;
        } catch (const std::exception& exception) {
          exceptionText = exception.what();
        } catch (...) {
          exceptionText = "unknown exception";
        }
        // Recorded so that the check at the top of this block turns the adapter away next time.
        signalSource->registerAdapterClassNameRaisingException(className);
        finish(tvx::Value(), TVXErrorWithInternalCodeAndDescription(
                                 1, tvx::formatString("Adapter raised an exception during setup. Adapter: %@, "
                                                      "Exception: %@",
                                                      className, exceptionText)));
      },
      [weakSelf, className, context, start](tvx::Value, tvx::ErrorRef error) {
        auto self = weakSelf.lock();
        tvx::Dictionary userInfo{{"latency", elapsedMilliseconds(start)}};
        if (error) {
          if (self) {
            // Has no effect if the adapter has already become ready.
            self->updateDescription(tvx::formatString("Adapter failed to initialize. %@", error->localizedDescription()),
                                    className, true);
          }
          userInfo["error"] = tvx::Value(error);
          context->setUserInfoObjectForKey(tvx::Value(error), "error");
        }
        // Posted before the leave, so each adapter's did notification precedes the one for the
        // whole phase.
        TVXPostNotification(kAdapterSetUpDid, context, tvx::Value(std::move(userInfo)));
        if (self) self->completionGroup_->leave();
      });
}

void TVXAdapterInitializer::adapterDidBecomeReady(const std::string& className) {
  setState(TVXAdapterInitializationStateReady, std::nullopt, true, className);
}

void TVXAdapterInitializer::updateDescription(const std::string& description, const std::string& className,
                                              bool includingLatency) {
  setState(TVXAdapterInitializationStateNotReady, description, includingLatency, className);
}

// All later status changes except the claim in adapterForName go through here. A class name
// without an entry gets one.
void TVXAdapterInitializer::setState(TVXAdapterInitializationState state, std::optional<std::string> description,
                                     bool updateLatency, const std::string& className) {
  auto apply = [this, state, description = std::move(description), updateLatency, className] {
    TVXAdapterStatusRef current = status_->adapterStatusForClassName(className);
    if (current && current->state() == TVXAdapterInitializationStateReady) return;  // ready is final
    // Worked out when the change is applied, on the lock queue where the start timestamp is
    // written. Without updateLatency any earlier latency is replaced by zero.
    double latency = updateLatency ? timeIntervalSinceInitializationStart() : 0;
    status_ = status_->statusWithEntryForKey(std::make_shared<const TVXAdapterStatus>(state, latency, description, className),
                                       className);
  };
  // A caller already on the lock queue, such as startStep, gets the change at once; others have it
  // queued in call order.
  if (lockQueue_->isCurrent()) {
    apply();
    return;
  }
  // The change captures a bare this, so the queued block holds a shared reference to keep the
  // object alive until it has run.
  auto self = tvx::sharedFrom(this);
  lockQueue_->async([self, apply] { apply(); });
}

// Zero before the start. With a start at 5,000,000,000 ns and a reading of 5,250,000,000 ns the
// result is 0.25 seconds.
double TVXAdapterInitializer::timeIntervalSinceInitializationStart() const {
  if (!startTimestamp_) return 0;
  return secondsSince(*startTimestamp_);
}
