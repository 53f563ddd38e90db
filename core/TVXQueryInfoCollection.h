// The process-wide store of handed-out query infos, by request ID, bounded in number
// (query_info_collection_capacity, oldest first out) and age (query_info_ttl). A query info
// without a render ID is used once; with one, under up to maxRenderCount different render IDs,
// never twice under the same one. Any thread: additions run asynchronously and lookups
// synchronously on the collection's serial lock queue (never call from that queue).
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>

#include "TavrixMobileAds/TVXQueryInfo.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Error.h"

class TVXQueryInfoCollection : public std::enable_shared_from_this<TVXQueryInfoCollection> {
 public:
  static std::shared_ptr<TVXQueryInfoCollection> sharedInstance();
  TVXQueryInfoCollection();

  // Returns at once; a query info without a request ID is not stored.
  void addQueryInfo(const TVXQueryInfoRef& queryInfo);
  // The query info stored under the request ID, or null. A render ID seen before gives null and
  // request error 11 "The ad string has already been rendered." in *error (the entry stays);
  // an unknown ID leaves *error untouched.
  TVXQueryInfoRef queryInfoForRequestID(const std::string& requestID, const std::string& renderID, uint64_t maxRenderCount,
                                        tvx::ErrorRef* error);

  // Test hook: waits for the work queued so far.
  void waitForPendingWork();
  size_t count();

 private:
  // On the lock queue.
  void cleanUpExpiredQueryInfos();
  void cleanUpOverflowingQueryInfos();
  void removeRequestID(const std::string& requestID);

  tvx::DispatchQueueRef lockQueue_;
  std::deque<std::string> requestIDs_;
  std::map<std::string, TVXQueryInfoRef, std::less<>> queryInfoMap_;
};
