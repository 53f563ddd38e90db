/*
 * Records started and ended impressions in shared main-thread state and answers each completion
 * later on the main queue. A call takes the failure planted for its kind, if there is one, and a
 * null error means success. The reset hook replaces the whole state, dropping the records and any
 * unused failures.
 */
#include "platform/storekit/AdNetwork.h"

#include <utility>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/ResetHooks.h"
#include "platform/foundation/ThreadChecks.h"

namespace tvx {

namespace {

// Main-thread state of the stand-in.
struct Impressions {
  // These are the callers' own objects, so later changes to an impression show in the record too.
  std::vector<std::shared_ptr<AdImpression>> started, ended;
  ErrorRef nextStartFailure, nextEndFailure;
};

Impressions& impressions() {
  static Impressions instance;
  return instance;
}

const bool kResetRegistered = registerResetHook("storekit.ad-network", [] { impressions() = Impressions(); });

void answerLater(ErrorRef error, AdNetwork::Completion completion) {
  DispatchQueue::main()->async([error = std::move(error), completion = std::move(completion)] {
    // Calling an empty std::function would throw, so a caller may pass none.
    if (completion) completion(error);
  });
}

}  // namespace

void AdNetwork::startImpression(const std::shared_ptr<AdImpression>& impression, Completion completion) {
  TVX_CHECK_MAIN_THREAD();
  impressions().started.push_back(impression);
  // The exchange leaves null behind: after one planted error, the first start reports it and the
  // second succeeds.
  answerLater(std::exchange(impressions().nextStartFailure, nullptr), std::move(completion));
}

void AdNetwork::endImpression(const std::shared_ptr<AdImpression>& impression, Completion completion) {
  TVX_CHECK_MAIN_THREAD();
  impressions().ended.push_back(impression);
  answerLater(std::exchange(impressions().nextEndFailure, nullptr), std::move(completion));
}

void AdNetwork::failNextStartForTesting(ErrorRef error) { impressions().nextStartFailure = std::move(error); }
void AdNetwork::failNextEndForTesting(ErrorRef error) { impressions().nextEndFailure = std::move(error); }
std::vector<std::shared_ptr<AdImpression>> AdNetwork::startedForTesting() { return impressions().started; }
std::vector<std::shared_ptr<AdImpression>> AdNetwork::endedForTesting() { return impressions().ended; }

}  // namespace tvx
