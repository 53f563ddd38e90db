/*
 * Makes one entry of the request's "rtb" array from one bidding adapter. The signal block moves to
 * a global queue, where the adapter is called inside an operation with a timeout; its signals,
 * error or exception become an entry with latency and versions. An object that is no bidding
 * adapter gets a failing source instead, whose entry is ready from the start. Both kinds yield the
 * same signal type, which appends on one shared serial queue, so adapters finishing together do
 * not change the array at the same time.
 */
#include "mediation/TVXRTBAdapterSignalSource.h"

#include <atomic>
#include <exception>

#include "core/TVXTargeting.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXFormat.h"
#include "foundation/TVXOperation.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXTime.h"
#include "mediation/TVXAdapterVersionSignalSource.h"
#include "mediation/TVXRTBAdapterManager.h"
#include "platform/foundation/OnceCallback.h"

namespace {

constexpr char kRTBKey[] = "rtb";

// The entry of one adapter; appended to "rtb" on the shared queue.
class RTBAdapterEntrySignal : public TVXSignalProtocol {
 public:
  explicit RTBAdapterEntrySignal(tvx::Dictionary entry) : entry_(std::move(entry)) {}
  void addSignalEntriesToMutableDictionary(tvx::Dictionary& dictionary) override {
    auto append = [&] { dictionary[kRTBKey].mutableArray().push_back(tvx::Value(entry_)); };
    auto queue = TVXSharedRTBSignalsDispatchQueue();
    // A sync onto the serial queue from itself would deadlock, so the entry is appended directly
    // there. This case is real: the failing source names this very queue for its updates.
    if (queue->isCurrent()) {
      append();
    } else {
      // Synchronous because the block refers to the caller's dictionary, and the entry must be in
      // it on return.
      queue->sync(append);
    }
  }
  std::string description() const override { return "<TVXRTBAdapterEntrySignal>"; }

 private:
  const tvx::Dictionary entry_;
};

void addAdapterInformation(tvx::Dictionary& entry, const std::string& className) {
  entry["name"] = tvx::Value(className);
  tvx::Dictionary versions = TVXVersionDataFromAdapterClassName(className);
  for (const char* key : {"adapter_version", "sdk_version"}) {
    auto found = versions.find(key);
    // A version that is missing or not a string leaves its key out of the entry.
    if (found != versions.end() && found->second.isString()) entry[key] = found->second;
  }
}

}  // namespace

// One queue for the whole process; its being serial is what protects the "rtb" array.
tvx::DispatchQueueRef TVXSharedRTBSignalsDispatchQueue() {
  static const tvx::DispatchQueueRef queue = TVXDispatchQueueCreateInternal(
      "com.tavrix.morvik.n.rtb-signals", tvx::DispatchQueue::Type::Serial, tvx::QoS::Default);
  return queue;
}

// Null means that the adapter cannot be asked, and the source then completes with a null signal.
// This needs both no credentials in the registry and no known format for the first ad type.
std::shared_ptr<TVXRTBRequestParameters> TVXRTBRequestParametersWithTargeting(
    const std::shared_ptr<TVXTargeting>& targeting, const std::string& adapterClassName) {
  const std::vector<std::string> adTypes =
      targeting && targeting->adTypes() ? *targeting->adTypes() : std::vector<std::string>();
  const std::string adUnitID = targeting && targeting->adUnitID() ? *targeting->adUnitID() : std::string();
  std::shared_ptr<TVXRTBMediationSignalsConfiguration> configuration;
  if (!adUnitID.empty() && !adTypes.empty()) {
    configuration = TVXRTBAdapterManager::sharedInstance()->credentialsForAdapterClassNameAdUnitIDAdTypes(
        adapterClassName, adUnitID, adTypes);
  }
  // Only null gets the substitute; a configuration found with an empty list is used as it is. For
  // a class unknown to the registry and the types banner and native, the substitute is one
  // credentials object with the banner format and empty settings.
  if (!configuration) {
    int64_t format = TVXAdFormatForAdType(adTypes.empty() ? std::nullopt : std::optional<std::string_view>(adTypes[0]));
    if (format == TVXAdFormatUnknown) return nullptr;
    configuration = std::make_shared<TVXRTBMediationSignalsConfiguration>(
        TVXRTBAdapterManager::CredentialsList{std::make_shared<TVXMediationCredentials>(format, tvx::Value(tvx::Dictionary{}))});
  }
  // Without targeting the size is the default one and there are no extras.
  TVXAdSize adSize = targeting ? targeting->adSize() : TVXAdSize{};
  std::shared_ptr<TVXAdNetworkExtras> extras =
      targeting ? targeting->networkExtrasForAdapterClass(TVXAdapterClassForName(adapterClassName)) : nullptr;
  return std::make_shared<TVXRTBRequestParameters>(std::move(configuration), std::move(extras), adSize);
}

// The parameters are made from the member adapterClassName_, since the argument has been moved
// from; the member must therefore be declared before requestParameters_. The registry is asked
// here, so a later configuration update does not reach this source.
TVXRTBAdapterSignalSource::TVXRTBAdapterSignalSource(std::shared_ptr<TVXRTBAdapter> adapter, std::string adapterClassName,
                                                     const std::shared_ptr<TVXTargeting>& targeting,
                                                     bool shouldCollectSignals)
    : adapter_(std::move(adapter)),
      adapterClassName_(std::move(adapterClassName)),
      requestParameters_(TVXRTBRequestParametersWithTargeting(targeting, adapterClassName_)),
      shouldCollectSignals_(shouldCollectSignals) {}

// Tells the collector which creation method to call; this source offers only the asynchronous one.
bool TVXRTBAdapterSignalSource::respondsToSelector(std::string_view selector) const {
  return selector == kTVXAsynchronousSignalSelector;
}

void TVXRTBAdapterSignalSource::getAsynchronousSignalCreationBlock(TVXAsynchronousSignalCreationBlock& block) {
  // A strong reference, so the source lives until its block has run even if the collector lets go
  // of it.
  auto self = std::static_pointer_cast<TVXRTBAdapterSignalSource>(shared_from_this());
  block = [self](TVXSignalCompletion completion) {
    tvx::DispatchQueue::global(tvx::QoS::Default)->async(
        [self, completion = std::move(completion)]() mutable { self->adapterSignalsWithCompletionHandler(std::move(completion)); });
  };
}

void TVXRTBAdapterSignalSource::adapterSignalsWithCompletionHandler(TVXSignalCompletion completion) {
  tvx::OnceCallback<TVXSignalRef> done(std::move(completion));
  // The source gives up its adapter, so it can collect once: a second call finds none and
  // completes with a null signal. From here the operation's blocks keep the adapter alive.
  std::shared_ptr<TVXRTBAdapter> adapter = std::move(adapter_);
  adapter_ = nullptr;
  if (!adapter || !requestParameters_) {
    done(nullptr);
    return;
  }
  const std::string className = adapterClassName_;
  // The entry then has just the name and versions, with no latency, because the adapter is not
  // called.
  if (!shouldCollectSignals_) {
    tvx::Dictionary entry;
    addAdapterInformation(entry, className);
    done(std::make_shared<RTBAdapterEntrySignal>(std::move(entry)));
    return;
  }
  // -1 until the adapter is called.
  auto start = std::make_shared<std::atomic<int64_t>>(-1);
  auto parameters = requestParameters_;
  auto operation = TVXOperation::create(
      "com.tavrix.morvik.n.generate-signals-from-adapter",
      tvx::timeoutSetting(tvx::settings::RTBAdapterSignalCollectionTimeout),
      [adapter, parameters, className, start](TVXOperation::FinishBlock finish) {
        auto call = [adapter, parameters, className, start, finish] {
          // Set right before the call, so time spent waiting for a queue does not count as the
          // adapter's latency. It is atomic because the completion may read it on another thread.
          start->store(TVXTimeSinceBootMilliseconds());
          std::string exceptionText;
          try {
            adapter->collectSignalsForRequestParameters(
                parameters, [finish](std::optional<std::string> signals, tvx::ErrorRef error) {
                  // Missing signals become a null value, which the completion recognises by its
                  // not being a string.
                  finish(signals ? tvx::Value(*signals) : tvx::Value(), std::move(error));
                });
            // A call that returns normally leaves the result to the adapter's callback; the lines
            // below run only after an exception.
            return;
          } catch (const std::exception& exception) {
            exceptionText = exception.what();
          } catch (...) {
            exceptionText = "unknown exception";
          }
          // Remembered by class name, so that the adapter set-up of a server request can report
          // it.
          TVXAdapterVersionSignalSource::sharedInstance()->registerAdapterClassNameRaisingException(className);
          finish(tvx::Value(), TVXErrorWithInternalCodeAndDescription(
                                   1, tvx::formatString("Adapter raised an exception during signal collection. "
                                                        "Adapter: %@, Exception: %@",
                                                        className, exceptionText)));
        };
        // The signal block already runs on the default global queue; other callers hop there.
        auto queue = tvx::DispatchQueue::global(tvx::QoS::Default);
        if (queue->isCurrent()) {
          call();
        } else {
          queue->async(std::move(call));
        }
      },
      [className, start, done](tvx::Value signals, tvx::ErrorRef error) {
        tvx::Dictionary entry;
        const int64_t started = start->load();
        // A timeout can come before the adapter was called; the start is then still -1 and the
        // latency 0. A call at 1000 that finishes at 1250 gives 250.
        entry["latency"] =
            tvx::Value(started < 0 ? int64_t{0} : TVXElapsedMilliseconds(started, TVXTimeSinceBootMilliseconds()));
        if (error) {
          entry["signal_error_domain"] = tvx::Value(error->domain());
          entry["signal_error_code"] = tvx::Value(static_cast<int64_t>(error->code()));
          entry["signal_error"] = tvx::Value(error->description());
        }
        addAdapterInformation(entry, className);
        // Tested apart from the error, so an entry can hold both or neither.
        if (signals.isString()) entry["signals"] = signals;
        // Failures and timeouts deliver an entry as well, so the adapter is still named in the
        // request.
        done(std::make_shared<RTBAdapterEntrySignal>(std::move(entry)));
      });
  operation->start();
}

// The whole entry is fixed here, without versions or latency.
TVXFailingRTBAdapterSignalSource::TVXFailingRTBAdapterSignalSource(const std::string& failedAdapterName, long reason)
    : adapterSignals_{{"name", tvx::Value(failedAdapterName)},
                      {"signal_error_domain", tvx::Value(TVXFailingSignalSourceErrorDomain)},
                      {"signal_error_code", tvx::Value(static_cast<int64_t>(reason))}} {}

bool TVXFailingRTBAdapterSignalSource::respondsToSelector(std::string_view selector) const {
  return selector == kTVXSignalUpdateQueueSelector;
}

void TVXFailingRTBAdapterSignalSource::getSignalUpdateQueueSignalCreationBlock(tvx::DispatchQueueRef& queue,
                                                                              TVXSignalCreationBlock& block) {
  queue = TVXSharedRTBSignalsDispatchQueue();
  // The block takes a copy of the entry, so it does not need the source to be alive when it runs.
  auto entry = adapterSignals_;
  block = [entry]() -> TVXSignalRef { return std::make_shared<RTBAdapterEntrySignal>(entry); };
}

std::shared_ptr<TVXSignalSource> TVXSignalSourceForRTBAdapterObject(const tvx::ObjectRef& adapter,
                                                                    const std::string& adapterClassName,
                                                                    const std::shared_ptr<TVXTargeting>& targeting,
                                                                    bool shouldCollectSignals) {
  // The cast gives null for a null object as well as for one of another type, so both end in the
  // failing source with the same reason.
  auto biddingAdapter = std::dynamic_pointer_cast<TVXRTBAdapter>(adapter);
  if (!biddingAdapter) {
    return std::make_shared<TVXFailingRTBAdapterSignalSource>(adapterClassName,
                                                             TVXFailingRTBAdapterReasonNotBiddingAdapter);
  }
  return std::make_shared<TVXRTBAdapterSignalSource>(std::move(biddingAdapter), adapterClassName, targeting,
                                                     shouldCollectSignals);
}
