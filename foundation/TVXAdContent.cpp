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
  // Both lists, the delayed close's too, with what the subclass handed over: released together,
  // so the last release of a monitor they share happens on the main thread, in one step.
  struct Teardown {
    std::vector<std::shared_ptr<void>> first;
    std::shared_ptr<Monitors> monitors;
    std::shared_ptr<Monitors> monitorsCopy;
    ~Teardown() {
      for (auto& object : first) object.reset();
      monitorsCopy.reset();
      monitors.reset();
    }
  };
  auto teardown = std::make_shared<Teardown>();
  teardown->first.swap(releasedWithMonitors_);
  {
    std::lock_guard lock(mutex_);
    teardown->monitors.swap(monitors_);
    teardown->monitorsCopy.swap(monitorsCopy_);
  }
  releaseOnMainThread(std::move(teardown));
}

void TVXAdContent::releaseWithMonitors(std::shared_ptr<void> object) {
  if (object) releasedWithMonitors_.push_back(std::move(object));
}

void TVXAdContent::addMonitor(const tvx::ObjectRef& monitor) {
  if (!monitor) return;
  std::lock_guard lock(mutex_);
  if (monitors_->empty()) monitors_->reserve(32);  // a web ad makes about thirty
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
