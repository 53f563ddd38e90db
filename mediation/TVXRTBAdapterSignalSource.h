// The bidding signal sources of a request, registered in its targeting under the adapter class
// name: one that asks a bidding adapter for its signals under the "tvxs:rtb_signal_timeout"
// time-out, and one that reports an adapter that could not be used. Each adds one entry to the
// array under the request parameter "rtb". Also the request parameters an adapter is given.
// A source serves one request and is not locked. The adapter is called on a default global
// queue and may answer from any thread; every write into the "rtb" array runs on the shared
// bidding-signals queue.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "TavrixMobileAds/TVXMediationAdConfiguration.h"
#include "TavrixMobileAds/TVXMediationAdapter.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Value.h"
#include "signals/TVXSignalSource.h"

class TVXTargeting;

inline constexpr char TVXFailingSignalSourceErrorDomain[] = "com.tavrix.morvik.failingSignalSource";
// Reasons of a failing source.
inline constexpr long TVXFailingRTBAdapterReasonClassAbsent = 1;
inline constexpr long TVXFailingRTBAdapterReasonNotBiddingAdapter = 5;

// The one serial queue "com.tavrix.morvik.n.rtb-signals", made on first use.
tvx::DispatchQueueRef TVXSharedRTBSignalsDispatchQueue();

// What the adapter class gets for the targeting: the registry's credentials for the ad unit and
// ad types, else one credentials object of the first ad type's format with empty settings; the
// targeting's ad size and the extras the class names. Null when there is no ad type of a known
// format and the registry has nothing.
std::shared_ptr<TVXRTBRequestParameters> TVXRTBRequestParametersWithTargeting(
    const std::shared_ptr<TVXTargeting>& targeting, const std::string& adapterClassName);

class TVXRTBAdapterSignalSource : public TVXSignalSource {
 public:
  // Builds the request parameters now. With shouldCollectSignals off the entry names the adapter
  // and its versions only, and the adapter is never called.
  TVXRTBAdapterSignalSource(std::shared_ptr<TVXRTBAdapter> adapter, std::string adapterClassName,
                            const std::shared_ptr<TVXTargeting>& targeting, bool shouldCollectSignals);

  // Asynchronous: the block runs the collection on a default global queue.
  bool respondsToSelector(std::string_view selector) const override;
  void getAsynchronousSignalCreationBlock(TVXAsynchronousSignalCreationBlock& block) override;

  // Makes the entry and calls the completion once, with the signal or, when there is nothing to
  // report (no request parameters, or a second call), with null. Any thread.
  void adapterSignalsWithCompletionHandler(TVXSignalCompletion completion);

  const std::shared_ptr<TVXRTBRequestParameters>& requestParameters() const { return requestParameters_; }
  std::string description() const override { return "<TVXRTBAdapterSignalSource " + adapterClassName_ + ">"; }

 private:
  std::shared_ptr<TVXRTBAdapter> adapter_;  // dropped by the first collection
  const std::string adapterClassName_;
  const std::shared_ptr<TVXRTBRequestParameters> requestParameters_;
  const bool shouldCollectSignals_;
};

class TVXFailingRTBAdapterSignalSource : public TVXSignalSource {
 public:
  // The entry {"name", "signal_error_domain", "signal_error_code": reason}.
  TVXFailingRTBAdapterSignalSource(const std::string& failedAdapterName, long reason);

  // Queued: the shared bidding-signals queue and a block giving the entry's signal.
  bool respondsToSelector(std::string_view selector) const override;
  void getSignalUpdateQueueSignalCreationBlock(tvx::DispatchQueueRef& queue, TVXSignalCreationBlock& block) override;
  std::string description() const override { return "<TVXFailingRTBAdapterSignalSource>"; }

 private:
  const tvx::Dictionary adapterSignals_;
};

// The source the server request registers for an adapter instance: a bidding source when the
// object is a bidding adapter, else (checked by type, never called) a failing source with
// reason 5.
std::shared_ptr<TVXSignalSource> TVXSignalSourceForRTBAdapterObject(const tvx::ObjectRef& adapter,
                                                                    const std::string& adapterClassName,
                                                                    const std::shared_ptr<TVXTargeting>& targeting,
                                                                    bool shouldCollectSignals);
