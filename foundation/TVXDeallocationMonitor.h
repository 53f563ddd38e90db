// Runs blocks when an object is destroyed: on the thread that destroyed it, or on the monitor's
// queue when an addition was still queued then. Any thread.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/foundation/Dispatch.h"

class TVXDeallocationMonitor : public tvx::Object {
 public:
  // Attaches a new monitor to the object (a nil object: to nothing), with the block when given.
  static std::shared_ptr<TVXDeallocationMonitor> createWithAssociatedObject(const tvx::ObjectRef& object,
                                                                            tvx::Block completionHandler);
  // The monitor attached to the object, or nullptr.
  static std::shared_ptr<TVXDeallocationMonitor> monitorForObject(const tvx::ObjectRef& object);

  // Adds the block on the monitor's queue; nil is ignored.
  void addCompletionHandler(tvx::Block completionHandler);

  TVXDeallocationMonitor();
  // Calls every block, in the order added.
  ~TVXDeallocationMonitor() override;

 private:

  tvx::DispatchQueueRef lockQueue_;
  std::vector<tvx::Block> completionBlocks_;
};

// Runs the block when the object is destroyed (at once for a nil object); nothing for a nil block.
void TVXAttachCompletionHandlerForObjectDeallocation(const tvx::ObjectRef& object, tvx::Block block);
