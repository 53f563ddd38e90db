/*
 * Sheets are counted and their loads logged in one shared record, which also holds the function
 * that decides how a load ends. A load logs its parameters, settles its answer during the call and
 * leaves the completion to the main queue. The reset hook replaces the whole record, so counts,
 * log and chosen answer go together.
 */
#include "platform/storekit/StoreProductViewController.h"


#include "platform/foundation/Dispatch.h"
#include "platform/foundation/ResetHooks.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/MainThreadObject.h"

namespace tvx {

namespace {

struct Records {
  std::function<StoreProductViewController::LoadAnswer(const Dictionary&)> answer;
  std::vector<Dictionary> loads;
  size_t created = 0;
};

// Main-thread state of the stand-in.
Records& records() {
  static Records instance;
  return instance;
}

const bool kResetRegistered = registerResetHook("storekit.product-sheet", [] { records() = Records(); });

}  // namespace

std::shared_ptr<StoreProductViewController> StoreProductViewController::create() {
  TVX_CHECK_MAIN_THREAD();
  ++records().created;
  return adoptMainThreadObject(new StoreProductViewController());
}

void StoreProductViewController::loadProductWithParameters(const Dictionary& parameters, LoadCompletion completion) {
  TVX_CHECK_MAIN_THREAD();
  records().loads.push_back(parameters);
  // With no function set, the default answer has a nil error and no delay, which counts as
  // success.
  LoadAnswer answer = records().answer ? records().answer(parameters) : LoadAnswer{};
  auto finish = [answer, completion = std::move(completion)] {
    if (completion) completion(answer.error == nullptr, answer.error);
  };
  // A zero or negative delay still goes through the queue, so the completion is deferred either
  // way.
  if (answer.delaySeconds > 0) {
    DispatchQueue::main()->afterSeconds(answer.delaySeconds, std::move(finish));
  } else {
    DispatchQueue::main()->async(std::move(finish));
  }
}

void StoreProductViewController::setLoadAnswerForTesting(std::function<LoadAnswer(const Dictionary&)> answer) {
  records().answer = std::move(answer);
}

std::vector<Dictionary> StoreProductViewController::loadedParametersForTesting() { return records().loads; }

size_t StoreProductViewController::createdCountForTesting() { return records().created; }

void StoreProductViewController::finishForTesting() {
  TVX_CHECK_MAIN_THREAD();
  if (auto d = delegate()) d->productViewControllerDidFinish(sharedFrom(this));
}

}  // namespace tvx
