/*
 * Plays a bidding network whose answers come from a script held by the adapter class, not by its
 * instances. An instance forwards its signal call to the class, which counts it, keeps the
 * parameters, and then throws, parks the handler, or answers at once or after a delay. The script,
 * last parameters and parked handler share one mutex, while handlers are called with it released.
 */
#include "testing/TVXFakeBiddingAdapter.h"

#include <utility>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Error.h"

namespace tvx::testing {

namespace {

// Holds its class strongly, so the script and the records outlive any instance still in use.
class FakeBiddingAdapter : public TVXRTBAdapter {
 public:
  explicit FakeBiddingAdapter(std::shared_ptr<FakeBiddingAdapterClass> cls) : class_(std::move(cls)) {}
  void collectSignalsForRequestParameters(std::shared_ptr<TVXRTBRequestParameters> params,
                                          TVXRTBSignalCompletionHandler completionHandler) override {
    class_->collectSignals(std::move(params), std::move(completionHandler));
  }

 private:
  std::shared_ptr<FakeBiddingAdapterClass> class_;
};

}  // namespace

FakeBiddingAdapterClass::FakeBiddingAdapterClass(std::string name, Script script, TVXVersionNumber adapterVersion,
                                                 TVXVersionNumber sdkVersion)
    : TVXAdapterClass(std::move(name)), adapterVersion_(adapterVersion), sdkVersion_(sdkVersion), script_(std::move(script)) {}

void FakeBiddingAdapterClass::setScript(Script script) {
  std::lock_guard lock(mutex_);
  script_ = std::move(script);
}

FakeBiddingAdapterClass::Script FakeBiddingAdapterClass::script() const {
  std::lock_guard lock(mutex_);
  return script_;
}

std::shared_ptr<TVXRTBRequestParameters> FakeBiddingAdapterClass::lastParameters() const {
  std::lock_guard lock(mutex_);
  return lastParameters_;
}

void FakeBiddingAdapterClass::collectSignals(std::shared_ptr<TVXRTBRequestParameters> parameters,
                                             TVXRTBSignalCompletionHandler handler) {
  signalCalls_.fetch_add(1);
  // The script is copied under the lock and used outside it, so a handler may call setScript() or
  // lastParameters() without deadlock.
  Script script;
  {
    std::lock_guard lock(mutex_);
    lastParameters_ = std::move(parameters);
    script = script_;
    if (script.signals == Signals::NeverAnswer) {
      // Only one handler is parked: a second unanswered call replaces the first, which
      // answerLate() can then no longer reach.
      pending_ = std::move(handler);
      return;
    }
  }
  if (script.signals == Signals::Throw) {
    throw tvx::Exception(tvx::kInternalInconsistencyException, "fake bidder exploded");
  }
  // Captures its own copy of the script, so a setScript() during the delay does not alter an
  // answer already under way.
  auto answer = [handler = std::move(handler), script] {
    if (script.signals == Signals::Fail) {
      handler(std::nullopt, tvx::Error::withDescription(kFakeBiddingErrorDomain, script.errorCode, "The fake bidder has no bid."));
    } else {
      handler(script.signalsString, nullptr);
    }
  };
  if (script.delay > 0) {
    tvx::DispatchQueue::global()->afterSeconds(script.delay, answer);
  } else {
    // With a delay of 0 or less the handler runs before collectSignals returns, on the caller's
    // thread.
    answer();
  }
}

void FakeBiddingAdapterClass::answerLate() {
  TVXRTBSignalCompletionHandler handler;
  std::string signals;
  {
    std::lock_guard lock(mutex_);
    // Taking the handler out under the lock makes a second answerLate() do nothing. The string is
    // the one scripted now, not the one in force when the call arrived.
    handler = std::move(pending_);
    pending_ = nullptr;
    signals = script_.signalsString;
  }
  if (handler) handler(signals, nullptr);
}

std::shared_ptr<FakeBiddingAdapterClass> registerFakeBiddingAdapter(const std::string& name,
                                                                    FakeBiddingAdapterClass::Script script) {
  auto cls = std::make_shared<FakeBiddingAdapterClass>(name, std::move(script));
  TVXRegisterAdapterClass(cls, [cls]() -> tvx::ObjectRef { return std::make_shared<FakeBiddingAdapter>(cls); });
  return cls;
}

}  // namespace tvx::testing
