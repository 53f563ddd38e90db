/*
 * Ties blocks to an object's lifetime: a monitor is attached to the object, and the monitor's
 * destructor runs the blocks collected so far. Later additions go through a serial queue, while
 * the destructor reads the list directly.
 */
#include "foundation/TVXDeallocationMonitor.h"

#include "foundation/TVXDispatch.h"

namespace {
// The address serves as the key; the value is not used.
const char kMonitorKey = 0;
}  // namespace

TVXDeallocationMonitor::TVXDeallocationMonitor()
    : lockQueue_(TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.dealloc-monitor", TVXDispatchQueueAttributes::Serial,
                                                tvx::QoS::Utility)) {}

TVXDeallocationMonitor::~TVXDeallocationMonitor() {
  // Needs no queue: a pending addition owns a reference to the monitor, so none is left once this
  // runs.
  for (auto& block : completionBlocks_) block();
}

std::shared_ptr<TVXDeallocationMonitor> TVXDeallocationMonitor::createWithAssociatedObject(
    const tvx::ObjectRef& object, tvx::Block completionHandler) {
  auto monitor = std::make_shared<TVXDeallocationMonitor>();
  if (object) object->setAttachment(&kMonitorKey, monitor);
  if (completionHandler) monitor->completionBlocks_.push_back(std::move(completionHandler));
  return monitor;
}

std::shared_ptr<TVXDeallocationMonitor> TVXDeallocationMonitor::monitorForObject(const tvx::ObjectRef& object) {
  // The unchecked cast relies on this file storing nothing but monitors under the key.
  return object ? std::static_pointer_cast<TVXDeallocationMonitor>(object->attachment(&kMonitorKey)) : nullptr;
}

void TVXDeallocationMonitor::addCompletionHandler(tvx::Block completionHandler) {
  if (!completionHandler) return;
  lockQueue_->async([self = tvx::sharedFrom(this), block = std::move(completionHandler)]() mutable {
    self->completionBlocks_.push_back(std::move(block));
  });
}

void TVXAttachCompletionHandlerForObjectDeallocation(const tvx::ObjectRef& object, tvx::Block block) {
  if (!block) return;
  if (!object) {
    // Attached to nothing: the monitor ends, and runs the block, before this returns.
    TVXDeallocationMonitor::createWithAssociatedObject(nullptr, std::move(block));
    return;
  }
  // Reuses an attached monitor, so blocks from repeated calls collect in one list.
  auto monitor = std::static_pointer_cast<TVXDeallocationMonitor>(
      object->attachmentOrInsert(&kMonitorKey, [] { return std::make_shared<TVXDeallocationMonitor>(); }));
  monitor->addCompletionHandler(std::move(block));
}
