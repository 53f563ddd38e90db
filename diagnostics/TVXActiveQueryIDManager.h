// The query IDs of the ads alive in the process, for the crash reporter: the ad source adds the
// ID of each rendered ad and removes it when the ad ends; each change hands the list to the
// issue handler, so a crash file names the IDs. Absent (nullptr) while
// "cr:should_log_query_ids" is off. Any thread; changes run in order on the manager's queue.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Object.h"

class TVXActiveQueryIDManager : public tvx::Object {
 public:
  // One instance for the process, made at the first call while the setting is on.
  static std::shared_ptr<TVXActiveQueryIDManager> sharedInstance();

  TVXActiveQueryIDManager();

  // Appends the ID (an ID may be listed more than once, one entry per ad).
  void addQueryID(const std::string& queryID);
  // Removes one occurrence of the ID.
  void removeQueryID(const std::string& queryID);
  // The IDs in the order they were added, after every change asked for before the call.
  std::vector<std::string> activeQueryIDs() const;

 private:
  tvx::DispatchQueueRef queue_;
  std::vector<std::string> queryIDs_;  // on queue_
};
