// The render pipeline: turns one server transaction into rendered ads. Each ad configuration of
// the response gets its own renderer (from the renderer table) run as a timed operation; several
// render at once within the response's "max_parallel_renderers", configurations sharing a
// "parallel_key" never overlap, and a "render_serially" one renders alone. The configuration with
// the lowest index that yields ads wins once every configuration before it has ended; the ones
// after it are recorded as not attempted. The fill (or no-fill) URLs are then pinged with their
// statistics macros filled, the response info is built, and the caller hears once.
//
// All state of one pass lives in a TVXRenderingBundle and is touched only on its serial lock
// queue; renderers run and report on any thread, and their reports come back through their
// operations' completions on a global queue, which step onto the lock queue with a sync (in
// place when it is idle) and make the caller's completion call after leaving it.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "TavrixMobileAds/TVXResponseInfo.h"
#include "core/TVXAdRenderResult.h"
#include "core/TVXAdRendering.h"
#include "core/TVXServerTransaction.h"
#include "platform/foundation/Dispatch.h"

// Ads (empty for none), errors (empty for none) and the response info; called exactly once, on a
// global queue.
using TVXRenderServerTransactionCompletion = std::function<void(
    const std::vector<TVXAdContentRef>& ads, const std::vector<tvx::ErrorRef>& errors, const TVXResponseInfoRef& responseInfo)>;

// The winning slot (null without configurations), the network infos and the errors.
using TVXRenderingBundleCompletion = std::function<void(
    const TVXAdRenderResultRef& winner, const std::vector<TVXAdNetworkResponseInfoRef>& networkInfos,
    const std::vector<tvx::ErrorRef>& errors)>;

class TVXRenderingBundle : public tvx::Object {
 public:
  TVXRenderingBundle(TVXServerTransactionRef transaction, TVXRenderingBundleCompletion completion);

  // The rest is for the pipeline's steps, on the lock queue.
  const tvx::DispatchQueueRef& lockQueue() const { return lockQueue_; }
  const TVXServerTransactionRef& transaction() const { return transaction_; }
  const tvx::Array& adConfigurations() const { return adConfigurations_; }
  const tvx::Value& common() const { return common_; }
  TVXNullableRenderResultArray& renderResultArray() { return renderResultArray_; }
  const TVXRenderingBundleCompletion& internalCompletionHandler() const { return completion_; }
  std::set<std::string>& renderOperationsInProgress() { return inProgress_; }
  size_t maxParallelRenderers() const { return maxParallelRenderers_; }
  double startTimeInterval() const { return startTimeInterval_; }
  bool finished() const { return finished_; }
  void setFinished(bool finished) { finished_ = finished; }
  bool renderingSerially() const { return renderingSerially_; }
  void setRenderingSerially(bool serially) { renderingSerially_ = serially; }
  // The completion call that finishing left for the step's caller to make off the lock queue.
  void setFinishedReport(std::function<void()> report) { finishedReport_ = std::move(report); }
  std::function<void()> takeFinishedReport() { return std::exchange(finishedReport_, nullptr); }

 private:
  bool finished_ = false;
  bool renderingSerially_ = false;
  const tvx::DispatchQueueRef lockQueue_;
  const TVXServerTransactionRef transaction_;
  const tvx::Array adConfigurations_;
  const tvx::Value common_;
  TVXNullableRenderResultArray renderResultArray_;
  const TVXRenderingBundleCompletion completion_;
  std::set<std::string> inProgress_;
  size_t maxParallelRenderers_ = 1;
  const double startTimeInterval_;
  std::function<void()> finishedReport_;
};
using TVXRenderingBundleRef = std::shared_ptr<TVXRenderingBundle>;

// Renders the transaction. Any thread; from a block of the default global queue it starts on the
// calling thread.
void TVXRenderServerTransaction(TVXServerTransactionRef transaction, TVXRenderServerTransactionCompletion completion);

// The scan: starts what the guards allow, or finishes. On the bundle's lock queue.
void TVXRenderNextAdConfigurationOrFinish(const TVXRenderingBundleRef& bundle);

// Makes one renderer of the class and runs it as an operation with the configuration's time-out;
// the handler gets the result (internal error 17 on time-out). On a global queue.
void TVXRenderResultForAdConfiguration(const TVXAdRendererClassRef& rendererClass, const TVXServerTransactionRef& transaction,
                                       const tvx::Value& adConfiguration,
                                       std::function<void(const TVXAdRenderResultRef& result)> completionHandler);

// Picks the winner, marks the rest, pings and leaves the report for the step's caller
// (setFinishedReport). On the bundle's lock queue; once.
void TVXFinishRenderingBundle(const TVXRenderingBundleRef& bundle);
