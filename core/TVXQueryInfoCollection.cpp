/*
 * Pairs two structures: a map that finds a query info by request ID and a deque that remembers the
 * order of arrival. Both are touched only in blocks on the serial lock queue, so they need no
 * mutex. Adding an entry trims first the expired and then the surplus ones from the front; a
 * lookup may consume its entry and then queues an expiry pass behind itself.
 */
#include "core/TVXQueryInfoCollection.h"

#include <algorithm>
#include <mutex>

#include "core/TVXQueryInfoGeneration.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXSettingsSeam.h"
#include "platform/foundation/ResetHooks.h"
#include "platform/foundation/ThreadChecks.h"

namespace {

// Guards only the pointer below; the collection's contents are protected by its own queue.
std::mutex sharedMutex;
std::shared_ptr<TVXQueryInfoCollection> sharedCollection;

const bool kSharedCollectionResetRegistered = tvx::registerResetHook("core.query-info-collection", [] {
  std::lock_guard lock(sharedMutex);
  sharedCollection.reset();
});

void postOnContextOf(const TVXQueryInfoRef& queryInfo, const std::string& message) {
  if (!queryInfo) return TVXPostGeneralEventMessage(nullptr, message);
  TVXUpdateContextWithSourceQueryDictionary(queryInfo->context(), tvx::Value(queryInfo->sourceQueryDictionary()));
  TVXPostGeneralEventMessage(queryInfo->context(), message);
}

}  // namespace

std::shared_ptr<TVXQueryInfoCollection> TVXQueryInfoCollection::sharedInstance() {
  std::lock_guard lock(sharedMutex);
  if (!sharedCollection) sharedCollection = std::make_shared<TVXQueryInfoCollection>();
  return sharedCollection;
}

TVXQueryInfoCollection::TVXQueryInfoCollection()
    : lockQueue_(tvx::DispatchQueue::create("com.tavrix.morvik.n.query-info-collection-lock", tvx::DispatchQueue::Type::Serial,
                                            tvx::QoS::UserInteractive)) {}

void TVXQueryInfoCollection::addQueryInfo(const TVXQueryInfoRef& queryInfo) {
  if (!queryInfo) return;
  // The block owns a reference to the collection, so a reset of the shared pointer cannot destroy
  // it before the block runs.
  lockQueue_->async([self = shared_from_this(), queryInfo] {
    const std::string& requestID = queryInfo->requestIdentifier();
    if (requestID.empty()) return;
    self->queryInfoMap_[requestID] = queryInfo;
    // A repeated ID is appended again while the map keeps one entry: IDs 2 and 3 plus another 3
    // make a length of 3, so a capacity of 2 evicts 2.
    self->requestIDs_.push_back(requestID);
    postOnContextOf(queryInfo, "Added TVXQueryInfo.");
    self->cleanUpExpiredQueryInfos();
    self->cleanUpOverflowingQueryInfos();
  });
}

void TVXQueryInfoCollection::removeRequestID(const std::string& requestID) {
  queryInfoMap_.erase(requestID);
  requestIDs_.erase(std::remove(requestIDs_.begin(), requestIDs_.end(), requestID), requestIDs_.end());
}

void TVXQueryInfoCollection::cleanUpExpiredQueryInfos() {
  TVX_CHECK_ON_QUEUE(lockQueue_);
  while (!requestIDs_.empty()) {
    // Copied because removeRequestID erases from the deque, which would invalidate a reference to
    // its front while still in use.
    std::string requestID = requestIDs_.front();
    auto it = queryInfoMap_.find(requestID);
    TVXQueryInfoRef queryInfo = it == queryInfoMap_.end() ? nullptr : it->second;
    // The first live entry ends the pass, so an expired one queued behind it stays for now.
    if (queryInfo && !queryInfo->isExpired()) return;
    removeRequestID(requestID);
    if (queryInfo) postOnContextOf(queryInfo, "A TVXQueryInfo object expired.");
  }
}

void TVXQueryInfoCollection::cleanUpOverflowingQueryInfos() {
  TVX_CHECK_ON_QUEUE(lockQueue_);
  // A negative setting counts as 0, which evicts even the entry just added; unclamped it would
  // become a huge size_t and disable eviction.
  auto capacity = std::max<int64_t>(0, tvx::setting(tvx::settings::QueryInfoCollectionCapacity));
  while (requestIDs_.size() > static_cast<size_t>(capacity)) {
    std::string requestID = requestIDs_.front();
    auto it = queryInfoMap_.find(requestID);
    TVXQueryInfoRef queryInfo = it == queryInfoMap_.end() ? nullptr : it->second;
    removeRequestID(requestID);
    if (queryInfo) postOnContextOf(queryInfo, "The TVXQueryInfoCollection overflowed and had to evict a TVXQueryInfo object.");
  }
}

TVXQueryInfoRef TVXQueryInfoCollection::queryInfoForRequestID(const std::string& requestID, const std::string& renderID,
                                                              uint64_t maxRenderCount, tvx::ErrorRef* error) {
  TVXQueryInfoRef answer;
  tvx::ErrorRef renderedError;
  lockQueue_->sync([&] {
    auto it = queryInfoMap_.find(requestID);
    TVXQueryInfoRef queryInfo = it == queryInfoMap_.end() ? nullptr : it->second;
    postOnContextOf(queryInfo, "Queried TVXQueryInfo.");
    if (!queryInfo) return;
    if (queryInfo->hasVisitedRenderID(renderID)) {
      renderedError = TVXErrorWithRequestCodeAndDescription(11, "The ad string has already been rendered.");
      TVXPostGeneralEvent(queryInfo->context(), "The ad string has already been rendered %@, %@.", requestID, renderID);
      return;
    }
    if (!renderID.empty() && maxRenderCount != 0) {
      queryInfo->setVisitedRenderID(renderID);
      // With a maximum of 3, render IDs a and b leave counts 1 and 2 and the entry stays; c makes
      // 3, so control falls through to the removal and the query info is still returned.
      if (queryInfo->visitedRenderIDCount() < maxRenderCount) {
        answer = queryInfo;
        return;
      }
    }
    removeRequestID(requestID);
    answer = queryInfo;
  });
  lockQueue_->async([self = shared_from_this()] { self->cleanUpExpiredQueryInfos(); });
  if (renderedError && error) *error = renderedError;
  return answer;
}

void TVXQueryInfoCollection::waitForPendingWork() {
  lockQueue_->sync([] {});
}

size_t TVXQueryInfoCollection::count() {
  return lockQueue_->sync([this] { return queryInfoMap_.size(); });
}
