/*
 * Guards a list of query IDs with one serial queue: changes are posted as blocks, and a read waits
 * its turn on the same queue.
 */
#include "diagnostics/TVXActiveQueryIDManager.h"

#include <algorithm>

#include "diagnostics/TVXIssueHandler.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXResettableCache.h"
#include "foundation/TVXSettingsSeam.h"

std::shared_ptr<TVXActiveQueryIDManager> TVXActiveQueryIDManager::sharedInstance() {
  // Read on each call and ahead of the cache, so switching the setting off hides an existing
  // manager from new callers.
  if (!tvx::setting(tvx::settings::CrashReportEnableActivePRXQueryIDs)) return nullptr;
  static auto* cache = new tvx::ResettableCache<std::shared_ptr<TVXActiveQueryIDManager>>(
      "diagnostics.query-ids", [] { return std::make_shared<TVXActiveQueryIDManager>(); });
  return cache->get();
}

TVXActiveQueryIDManager::TVXActiveQueryIDManager()
    : queue_(TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.query-manager", tvx::DispatchQueue::Type::Serial,
                                            tvx::QoS::Utility)) {}

void TVXActiveQueryIDManager::addQueryID(const std::string& queryID) {
  auto self = std::static_pointer_cast<TVXActiveQueryIDManager>(shared_from_this());
  // The captured shared_ptr keeps the manager alive until the block has run.
  queue_->async([self, queryID] {
    self->queryIDs_.push_back(queryID);
    TVXIssueHandlerSetQueryIDs(self->queryIDs_);
  });
}

void TVXActiveQueryIDManager::removeQueryID(const std::string& queryID) {
  auto self = std::static_pointer_cast<TVXActiveQueryIDManager>(shared_from_this());
  queue_->async([self, queryID] {
    auto it = std::find(self->queryIDs_.begin(), self->queryIDs_.end(), queryID);
    // Takes out the first match only: removing a from [a, b, a] leaves [b, a], and an unknown ID
    // leaves the list as it was.
    if (it != self->queryIDs_.end()) self->queryIDs_.erase(it);
    TVXIssueHandlerSetQueryIDs(self->queryIDs_);
  });
}

std::vector<std::string> TVXActiveQueryIDManager::activeQueryIDs() const {
  return queue_->sync([this] { return queryIDs_; });
}
