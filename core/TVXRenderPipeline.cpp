/*
 * Drives one pass from a server transaction to the caller's completion as a chain of short steps
 * on the bundle's serial lock queue. The scan picks the next configuration and reserves its key,
 * startConfiguration gives it a slot and sends the renderer off to a global queue, and the report
 * returns through copyReport, which fills the slot and scans again. A configuration that fails
 * before rendering closes its slot within the same scan loop instead. Once a winner is settled or
 * nothing is left to run, the finishing step sends the pings and leaves a report, which is called
 * after the lock queue is left. The scan decides from the slots, the reserved keys and the serial
 * flag, so these have to be up to date before it runs again.
 */
#include "core/TVXRenderPipeline.h"

#include <cmath>

#include "core/TVXAdConfigurationHelpers.h"
#include "core/TVXAdConfigurationRenderStatistics.h"
#include "core/TVXDeveloperToolsSeam.h"
#include "core/TVXRendererTable.h"
#include "core/TVXResponseInfoForTransaction.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXEventContext.h"
#include "foundation/TVXFormat.h"
#include "foundation/TVXOperation.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXServerTransactionKeys.h"
#include "foundation/TVXTime.h"
#include "foundation/TVXURLUtilities.h"
#include "platform/foundation/ThreadChecks.h"

namespace {

constexpr char kRenderOperationName[] = "com.tavrix.morvik.n.render-ad";
// Compared with the code of an operation's error to tell a time-out from other failures, and given
// again to the error that the slot reports.
constexpr long kInternalTimeoutCode = 17;

// A missing or empty "parallel_key" is the index, so such a configuration shares it with nobody.
std::string parallelKey(const tvx::Value& configuration, size_t index) {
  const auto& key = configuration["parallel_key"];
  if (key.isString() && !key.stringValue().empty()) return key.stringValue();
  return std::to_string(index);
}

bool rendersSerially(const tvx::Value& configuration) {
  return configuration[TVXAdConfigKeyShouldRenderSerially].boolValue(false);
}

// A non-empty error string in the configuration means it is to fail without rendering. Null means
// there is no such text and the configuration may go ahead.
tvx::ErrorRef configurationError(const tvx::Value& configuration) {
  const auto& text = configuration[TVXAdConfigKeyErrorString];
  if (!text.isString() || text.stringValue().empty()) return nullptr;
  return TVXErrorWithRequestCodeAndDescription(1, text.stringValue());
}

// Milliseconds to seconds, so 500 gives 0.5. A missing value gives 0, which startConfiguration
// rejects.
double renderTimeout(const tvx::Value& configuration) { return configuration["render_timeout_ms"].doubleValue(0) / 1000; }

// Null when the transaction has no server request, so a caller that uses the context itself has to
// check it.
TVXEventContextRef requestContext(const TVXRenderingBundle& bundle) {
  const auto& request = bundle.transaction()->serverRequest();
  return request ? request->context() : nullptr;
}

// Marks the slot finished and frees its key; the configuration's debug signals go out.
void closeSlot(const TVXRenderingBundleRef& bundle, size_t index) {
  bundle->renderResultArray().renderResultAtIndex(index)->setFinished(true);
  if (auto ping = tvx::developerToolsServices().pingDebugSignals) {
    ping(bundle->adConfigurations()[index], requestContext(*bundle));
  }
  // Clearing the flag without asking who set it is correct: a serial configuration starts with
  // nothing in progress and blocks further starts, so if the flag is set, the slot closing now is
  // the serial one.
  bundle->setRenderingSerially(false);
  // The key is computed again from the same configuration and index as in the scan, so it matches
  // the one reserved there. Leaving it in the set would block its sharers and use up one place of
  // the parallel limit for the rest of the pass.
  bundle->renderOperationsInProgress().erase(parallelKey(bundle->adConfigurations()[index], index));
}

void failSlotAtOnce(const TVXRenderingBundleRef& bundle, size_t index, const TVXAdRenderResultRef& slot, int64_t status,
                    tvx::ErrorRef error) {
  // The statistics get the error first, because the next line moves it into the slot.
  slot->renderStatistics()->endTimingWithExitStatus(status, error);
  slot->setErrors({std::move(error)});
  // The scan that started the configuration goes on from here.
  closeSlot(bundle, index);
}

// Copies into the slot that startConfiguration registered rather than replacing it, since that
// slot holds the running statistics and the fill URLs that the finishing step reads.
void copyReport(const TVXRenderingBundleRef& bundle, size_t index, const TVXAdRenderResultRef& slot,
                const TVXAdRenderResultRef& report) {
  slot->setAds(report->ads());
  slot->setErrors(report->errors());
  slot->setMetadata(report->metadata());
  const auto& statistics = slot->renderStatistics();
  // Runs after the ads and errors are copied, so the slot describes this render when its status is
  // read. The statistics take the first error, or null if there is none.
  statistics->endTimingWithExitStatus(slot->exitStatus(), slot->errors().empty() ? nullptr : slot->errors().front());
  if (slot->metadata() && !slot->metadata()->adNetworkClassName().value_or("").empty()) {
    statistics->updateAdNetworkClassName(*slot->metadata()->adNetworkClassName());
  }
  for (const auto& ad : slot->ads()) {
    if (!ad || !ad->context()) continue;
    ad->context()->setUserInfoObjectForKey(statistics->allocationIdentifier(), TVXEventContextInfoKeyAllocationID);
    auto version = statistics->adapterVersion();
    if (!version.empty()) ad->context()->setUserInfoObjectForKey(version, TVXEventContextInfoKeyAdapterVersion);
  }
  // Here the pass ended while this render was still running, so its ads can no longer win. The
  // ping comes after the timing has ended, so that it carries the real status and duration instead
  // of "not attempted".
  if (bundle->finished()) statistics->pingLateLoadConversionURLs();
  closeSlot(bundle, index);
  // The freed key and place may let a waiting configuration start, or this may have been the last
  // render the pass waited for. After a finished pass the scan returns at once.
  TVXRenderNextAdConfigurationOrFinish(bundle);
}

// Runs the step on the lock queue from a global queue's block (on this thread when the queue is
// idle), then the caller's completion here if the step finished the bundle: one thread wake
// fewer each than posting both.
template <class Step>
void runOnLockQueueThenReport(const TVXRenderingBundleRef& bundle, const Step& step) {
  std::function<void()> report;
  bundle->lockQueue()->sync([&] {
    step();
    // Taken while still on the lock queue, as the report is bundle state. Taking it also clears
    // it, so a render that reports after the finish finds nothing here and the caller is not told
    // twice.
    report = bundle->takeFinishedReport();
  });
  if (report) report();
}

// Expects the scan to have reserved the key, and the serial flag if needed. Each early return goes
// through failSlotAtOnce, which releases them again. The other path releases them in copyReport.
void startConfiguration(const TVXRenderingBundleRef& bundle, size_t index) {
  const auto& configuration = bundle->adConfigurations()[index];
  auto slot = std::make_shared<TVXAdRenderResult>();
  // Registered before anything can fail: closeSlot looks the slot up by index, and the scan takes
  // a configuration without a slot as not yet started.
  bundle->renderResultArray().setRenderResultAtIndex(slot, index);
  auto statistics = std::make_shared<TVXAdConfigurationRenderStatistics>(configuration, requestContext(*bundle));
  slot->setRenderStatistics(statistics);
  statistics->startTiming();
  slot->setFillURLStrings(TVXStringsFromArrayValue(configuration["fill_urls"]));

  // Checked before the time-out and the renderer, so a configuration that holds nothing but an
  // error string reports that text and not an invalid time-out.
  if (auto error = configurationError(configuration)) {
    failSlotAtOnce(bundle, index, slot, TVXAdRenderExitStatusFailed, std::move(error));
    return;
  }
  double timeout = renderTimeout(configuration);
  // The negated comparison also catches NaN, for which every ordered comparison is false. Infinity
  // passes it and is caught by the second test.
  if (!(timeout > 0) || !std::isfinite(timeout)) {
    std::string message = tvx::formatString("Invalid render timeout: %f", timeout);
    TVXPostErrorEvent(nullptr, "%@", message);
    failSlotAtOnce(bundle, index, slot, TVXAdRenderExitStatusNoAds, TVXErrorWithRequestCodeAndDescription(5, message));
    return;
  }
  auto rendererClass = TVXRendererClassFromAdConfiguration(configuration);
  if (!rendererClass) {
    failSlotAtOnce(bundle, index, slot, TVXAdRenderExitStatusNoAds,
                   TVXErrorWithRequestCodeAndDescription(11, "Failed to create renderer."));
    return;
  }
  // Set once a renderer class is known, so the list of renderer names built at the finish leaves
  // out configurations that failed before this point.
  slot->setRendererClassString(rendererClass->className());
  statistics->context()->setUserInfoObjectForKey(rendererClass->className(), TVXEventContextInfoKeyRenderers);
  auto transaction = bundle->transaction();
  // The renderer is made and run off the lock queue, so slow adapter code does not hold up the
  // reports of others. The captured references keep the bundle and slot alive until the report,
  // even if the pass has finished by then.
  tvx::DispatchQueue::global(tvx::QoS::Default)->async([bundle, index, slot, rendererClass, transaction, configuration] {
    TVXRenderResultForAdConfiguration(rendererClass, transaction, configuration,
                                      [bundle, index, slot](const TVXAdRenderResultRef& report) {
                                        runOnLockQueueThenReport(bundle, [&] { copyReport(bundle, index, slot, report); });
                                      });
  });
}

}  // namespace

// The initializers depend on the order in which the header declares the members: the
// configurations and common values are read from transaction_, and the result array takes its size
// from adConfigurations_. A transaction without a response gives empty ones, and the first scan
// then finishes at once.
TVXRenderingBundle::TVXRenderingBundle(TVXServerTransactionRef transaction, TVXRenderingBundleCompletion completion)
    : lockQueue_(tvx::DispatchQueue::create("com.tavrix.morvik.n.ad-rendering", tvx::DispatchQueue::Type::Serial,
                                            tvx::QoS::UserInitiated)),
      transaction_(std::move(transaction)),
      adConfigurations_(transaction_->serverResponse() ? transaction_->serverResponse()->adConfigurations() : tvx::Array{}),
      common_(transaction_->serverResponse() ? tvx::Value(transaction_->serverResponse()->common()) : tvx::Value(tvx::Dictionary{})),
      renderResultArray_(adConfigurations_.size()),
      completion_(std::move(completion)),
      startTimeInterval_(TVXTimeIntervalSinceBoot()) {
  // Zero or less becomes 1. With a limit of 0 the scan would return before looking at any
  // configuration and the pass would never end, and a negative value such as -2 would turn into a
  // huge limit when cast to size_t.
  int64_t maxParallel = common_["max_parallel_renderers"].integerValue(1);
  maxParallelRenderers_ = maxParallel <= 0 ? 1 : static_cast<size_t>(maxParallel);
}

void TVXRenderServerTransaction(TVXServerTransactionRef transaction, TVXRenderServerTransactionCompletion completion) {
  auto start = [transaction, completion] {
    // The completion given to the bundle captures the transaction and the caller's handler but not
    // the bundle, so the bundle does not keep itself alive.
    auto bundle = std::make_shared<TVXRenderingBundle>(
        transaction, [transaction, completion](const TVXAdRenderResultRef& winner,
                                               const std::vector<TVXAdNetworkResponseInfoRef>& networkInfos,
                                               const std::vector<tvx::ErrorRef>& errors) {
          std::vector<TVXAdContentRef> ads = winner ? winner->ads() : std::vector<TVXAdContentRef>{};
          auto responseInfo = TVXResponseInfoForTransactionAndMetadata(
              transaction, ads, winner ? winner->metadata() : nullptr,
              winner && winner->renderStatistics() ? winner->renderStatistics()->networkResponseInfo() : nullptr,
              networkInfos);
          const auto& request = transaction->serverRequest();
          // The class name goes into the request's context before the caller is told, so it is
          // already there when the completion runs.
          if (responseInfo && responseInfo->loadedAdNetworkResponseInfo() && request && request->context()) {
            if (auto name = responseInfo->loadedAdNetworkResponseInfo()->adNetworkClassName()) {
              request->context()->setUserInfoObjectForKey(*name, TVXEventContextInfoKeyAdNetworkClassName);
            }
          }
          if (completion) completion(ads, errors, responseInfo);
        });
    // Without configurations, or if they all fail at once, this first scan finishes the pass, and
    // the caller's completion then runs right here.
    runOnLockQueueThenReport(bundle, [&] { TVXRenderNextAdConfigurationOrFinish(bundle); });
  };
  // A caller in a default global queue's own block (the ad source's) starts here, not a turn later.
  const auto global = tvx::DispatchQueue::global(tvx::QoS::Default);
  if (!tvx::isMainThread() && tvx::DispatchQueue::current() == global) {
    start();
  } else {
    global->async(std::move(start));
  }
}

void TVXRenderNextAdConfigurationOrFinish(const TVXRenderingBundleRef& bundle) {
  TVX_CHECK_ON_QUEUE(bundle->lockQueue());
  auto& inProgress = bundle->renderOperationsInProgress();
  const auto& configurations = bundle->adConfigurations();
  // Each start scans again from the first configuration; a loop rather than a nested call, so a
  // long list of configurations that fail at once cannot exhaust the stack.
  for (;;) {
    // Asked again after each start, since a configuration either took a place and perhaps the
    // serial flag, or failed at once and gave both back.
    if (bundle->finished() || inProgress.size() >= bundle->maxParallelRenderers() || bundle->renderingSerially()) return;
    bool earlierStillRendering = false;
    std::optional<size_t> toStart;
    for (size_t i = 0;; ++i) {
      if (i >= configurations.size()) {
        // Nothing is left to start and no slot holds ads. If a render is still running, its report
        // will scan again and get here.
        if (!earlierStillRendering) TVXFinishRenderingBundle(bundle);
        return;
      }
      const auto& configuration = configurations[i];
      auto slot = bundle->renderResultArray().renderResultAtIndex(i);
      if (slot) {
        if (!slot->finished()) {
          earlierStillRendering = true;
          continue;
        }
        // Ads at this index make starting anything after it pointless, so the scan stops here in
        // either case. The pass ends now if all earlier slots have ended; otherwise one of them
        // may still win, and its report brings the scan back.
        if (!slot->ads().empty()) {
          if (!earlierStillRendering) TVXFinishRenderingBundle(bundle);
          return;
        }
        continue;
      }
      std::string key = parallelKey(configuration, i);
      bool serially = rendersSerially(configuration);
      // Returns rather than continues, so that later configurations do not overtake the waiting
      // serial one and keep it waiting.
      if (serially && !inProgress.empty()) return;
      // The flag needs no change here. Scans go upwards, so the key's holder has a lower index,
      // and as it is unfinished it has already set earlierStillRendering.
      if (inProgress.count(key)) continue;
      // The key and the serial flag are set before the start, because a configuration that fails
      // at once clears both inside startConfiguration. Set afterwards, they would stay set with
      // nothing running.
      inProgress.insert(key);
      if (serially) bundle->setRenderingSerially(true);
      toStart = i;
      break;
    }
    startConfiguration(bundle, *toStart);
  }
}

void TVXRenderResultForAdConfiguration(const TVXAdRendererClassRef& rendererClass, const TVXServerTransactionRef& transaction,
                                       const tvx::Value& adConfiguration,
                                       std::function<void(const TVXAdRenderResultRef& result)> completionHandler) {
  // Created outside the operation's blocks because both need the same instance: the first one runs
  // it, the second cancels it on a time-out.
  auto renderer = rendererClass ? rendererClass->createRenderer() : nullptr;
  double timeout = renderTimeout(adConfiguration);
  auto operation = TVXOperation::create(
      kRenderOperationName, timeout,
      [renderer, transaction, adConfiguration](TVXOperation::FinishBlock finish) {
        if (!renderer) {
          finish(tvx::Value(), TVXErrorWithRequestCodeAndDescription(11, "Failed to create renderer."));
          return;
        }
        renderer->renderWithServerTransaction(
            transaction, adConfiguration,
            TVXAdRenderingCompletionHandler([finish](const std::vector<TVXAdContentRef>& ads,
                                                     const std::vector<tvx::ErrorRef>& errors,
                                                     const TVXAdRenderingMetadataRef& metadata) {
              auto result = std::make_shared<TVXAdRenderResult>();
              result->setAds(ads);
              result->setErrors(errors);
              result->setMetadata(metadata);
              // The operation's own error stays null even when the renderer reported errors, as
              // those travel inside the result. An error here means that the operation gave no
              // result.
              finish(tvx::Value(result), nullptr);
            }));
      },
      [renderer, completionHandler](tvx::Value value, tvx::ErrorRef error) {
        auto result = value.objectAs<TVXAdRenderResult>();
        // No result object means a time-out or a missing renderer. An empty result is made to
        // carry the error, so the handler does not get null.
        if (!result) {
          result = std::make_shared<TVXAdRenderResult>();
          if (error && error->domain() == TVXErrorDomainInternal && error->code() == kInternalTimeoutCode) {
            // The renderer may still be working at this point, so it is told to stop before the
            // slot is reported as failed.
            if (renderer) renderer->invalidateAndCancel();
            result->setErrors({TVXErrorWithInternalCodeAndDescription(kInternalTimeoutCode, error->localizedDescription())});
          } else if (error) {
            result->setErrors({error});
          }
        }
        completionHandler(result);
      });
  operation->start();
}

void TVXFinishRenderingBundle(const TVXRenderingBundleRef& bundle) {
  TVX_CHECK_ON_QUEUE(bundle->lockQueue());
  if (bundle->finished()) return;
  // Set before the rest, so that reports queued behind this step are treated as late ones.
  bundle->setFinished(true);
  auto& slots = bundle->renderResultArray();
  const auto& configurations = bundle->adConfigurations();
  auto context = requestContext(*bundle);

  std::vector<TVXAdNetworkResponseInfoRef> networkInfos;
  std::vector<TVXAdConfigurationRenderStatisticsRef> allocated;
  std::string rendererNames;
  std::optional<size_t> winnerIndex;
  // Goes by index, so the list of allocated statistics grows in that order. A failed slot's
  // no-fill ping carries itself and those before it: with c0 and c1 both failed, c0 sends c0 and
  // c1 sends c0 and c1.
  for (size_t i = 0; i < slots.count(); ++i) {
    auto slot = slots.renderResultAtIndex(i);
    if (!slot) continue;
    const auto& statistics = slot->renderStatistics();
    if (!slot->rendererClassString().value_or("").empty()) {
      if (!rendererNames.empty()) rendererNames += ",";
      rendererNames += *slot->rendererClassString();
    }
    // Read before this slot can become the winner, so the test further down still takes the
    // winner's own network info and leaves out the slots after it.
    bool wonBefore = winnerIndex.has_value();
    if (!slot->ads().empty()) {
      if (wonBefore) {
        statistics->updateExitStatusToLoadedButLostIfNecessary();
      } else {
        winnerIndex = i;
      }
    }
    if (!statistics->allocationIdentifier().empty()) allocated.push_back(statistics);
    if (!slot->errors().empty()) statistics->pingNoFillConversionURLsWithPreviousAdNetworks(allocated);
    if (!wonBefore || winnerIndex == i) {
      auto override = slot->metadata() ? slot->metadata()->responseInfoOverride() : nullptr;
      // A non-empty override from the renderer's metadata replaces this slot's own info, and may
      // add several entries in its place.
      if (override && !override->adNetworkInfoArray().empty()) {
        for (const auto& info : override->adNetworkInfoArray()) networkInfos.push_back(info);
      } else if (statistics->networkResponseInfo()) {
        networkInfos.push_back(statistics->networkResponseInfo());
      }
    }
  }
  if (context) context->setUserInfoObjectForKey(rendererNames, TVXEventContextInfoKeyRenderers);

  // Without a winner the last slot stands in, and nothing counts as after it.
  size_t standIn = winnerIndex.value_or(slots.count() == 0 ? 0 : slots.count() - 1);
  TVXAdRenderResultRef winner = slots.count() == 0 ? nullptr : slots.renderResultAtIndex(standIn);
  if (winnerIndex) {
    for (size_t i = *winnerIndex + 1; i < configurations.size(); ++i) {
      // The response info describes a configuration after the winner with a fresh record, even if
      // it has already rendered. Its slot's own statistics are closed separately below and go into
      // the ping macros.
      auto fresh = std::make_shared<TVXAdConfigurationRenderStatistics>(configurations[i], context);
      networkInfos.push_back(fresh->networkResponseInfo());
      auto slot = slots.renderResultAtIndex(i);
      auto statistics = slot ? slot->renderStatistics() : nullptr;
      if (auto error = configurationError(configurations[i])) {
        if (statistics) statistics->endTimingWithExitStatus(TVXAdRenderExitStatusFailed, error);
        fresh->endTimingWithExitStatus(TVXAdRenderExitStatusFailed, error);
      }
      if (statistics) {
        // Closes the timing of a slot that is still rendering. Its later report ends the timing
        // again with the real status in copyReport.
        statistics->endTimingWithExitStatus(TVXAdRenderExitStatusNotAttempted, nullptr);
        statistics->pingNoFillConversionURLsWithPreviousAdNetworks(allocated);
      }
    }
  }

  std::vector<std::string> urls;
  std::vector<tvx::ErrorRef> errors;
  if (winner && !winner->ads().empty()) {
    urls = winner->fillURLStrings();
    errors = winner->errors();
  } else {
    urls = TVXStringsFromArrayValue(bundle->common()["nofill_urls"]);
    // Nothing was allocated although there were configurations, so the last slot's errors explain
    // the failure best. In the other case the error of the common configuration comes first, with
    // plain code 1 as the fallback.
    if (allocated.empty() && !configurations.empty()) {
      if (winner && !winner->errors().empty()) {
        errors = winner->errors();
      } else {
        errors = {TVXErrorWithRequestCodeAndDescription(11, "Renderer cannot render ad or no renderer available.")};
      }
    } else {
      auto error = TVXErrorForCommonConfiguration(bundle->common());
      errors = {error ? error : TVXErrorWithRequestCodeAndDescription(1)};
    }
  }
  // The elapsed time is that of the whole pass, from the bundle's creation, not that of the
  // winner's render.
  auto replaced = TVXFillAndNoFillURLsWithReplacedMacros(urls, allocated, TVXTimeIntervalSinceBoot() - bundle->startTimeInterval());
  for (const auto& url : TVXURLsFromStrings(replaced.value_or(std::vector<std::string>{}))) {
    TVXPingRenderConversionURL(url, context);
  }
  // Called by the step's caller once it has left the lock queue.
  bundle->setFinishedReport([completion = bundle->internalCompletionHandler(), winner, networkInfos, errors] {
    completion(winner, networkInfos, errors);
  });
}
