#include "foundation/TVXAdContent.h"

#include "foundation/TVXDispatch.h"
#include "foundation/TVXRootViewControllerProvider.h"

namespace {

// Monitors belong to the main thread: their last release happens there (at once when on it).
template <class List>
void releaseOnMainThread(std::shared_ptr<List> monitors) {
  if (monitors) TVXDispatchAsyncSafeMainQueue([monitors = std::move(monitors)]() mutable { monitors.reset(); });
}

}  // namespace

TVXAdContent::TVXAdContent(TVXEventContextRef context)
    : TVXAdContent(std::move(context), std::make_shared<TVXRootViewControllerProvider>()) {}

TVXAdContent::TVXAdContent(TVXEventContextRef context, std::shared_ptr<TVXRootViewControllerProvider> provider)
    : context_(std::move(context)), provider_(std::move(provider)), monitors_(std::make_shared<Monitors>()) {}

TVXAdContent::~TVXAdContent() {
  // Both lists, the delayed close's too: released together, so the last release of a monitor
  // they share happens on the main thread.
  auto lists = std::make_shared<std::pair<std::shared_ptr<Monitors>, std::shared_ptr<Monitors>>>();
  {
    std::lock_guard lock(mutex_);
    lists->first.swap(monitors_);
    lists->second.swap(monitorsCopy_);
  }
  releaseOnMainThread(std::move(lists));
}

void TVXAdContent::addMonitor(const tvx::ObjectRef& monitor) {
  if (!monitor) return;
  std::lock_guard lock(mutex_);
  monitors_->push_back(monitor);
}

void TVXAdContent::nilOutMonitors() {
  std::shared_ptr<Monitors> old;
  {
    std::lock_guard lock(mutex_);
    old = std::exchange(monitors_, std::make_shared<Monitors>());
  }
  releaseOnMainThread(std::move(old));
}

void TVXAdContent::startDelayPageClose() {
  std::lock_guard lock(mutex_);
  monitorsCopy_ = monitors_;
}

void TVXAdContent::endDelayPageClose() {
  std::shared_ptr<Monitors> old;
  {
    std::lock_guard lock(mutex_);
    old.swap(monitorsCopy_);
  }
  releaseOnMainThread(std::move(old));
}

size_t TVXAdContent::monitorCount() const {
  std::lock_guard lock(mutex_);
  return monitors_ ? monitors_->size() : 0;
}
