// The base of every rendered ad: its event context, the monitors that live as long as it does,
// and the provider of the view controller it presents from. Monitors are added on the main
// queue; the ad may end on any thread, and its monitors are then released on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/TVXEventContext.h"
#include "platform/foundation/Object.h"

class TVXRootViewControllerProvider;

// Keeps each monitor alive until the owner ends.
class TVXMonitorOwner {
 public:
  virtual ~TVXMonitorOwner() = default;
  // Nil is ignored.
  virtual void addMonitor(const tvx::ObjectRef& monitor) = 0;
};

class TVXAdContent : public tvx::Object, public TVXEventContextSource, public TVXMonitorOwner {
 public:
  // With a new root view controller provider.
  explicit TVXAdContent(TVXEventContextRef context);
  TVXAdContent(TVXEventContextRef context, std::shared_ptr<TVXRootViewControllerProvider> provider);
  // Hands the monitors to the main thread (at once when ending there) and releases them there.
  ~TVXAdContent() override;

  TVXEventContextRef context() const override { return context_; }
  const std::shared_ptr<TVXRootViewControllerProvider>& rootViewControllerProvider() const { return provider_; }
  // -1 in the base; banner 0, native 3, full-screen content its own format.
  virtual int64_t adFormat() const { return -1; }

  void addMonitor(const tvx::ObjectRef& monitor) override;
  // Releases the monitors, unless a delayed page close holds them: at once on the main thread,
  // from the main queue when called elsewhere.
  virtual void nilOutMonitors();
  // A second hold on the monitors of this moment, until endDelayPageClose() (which releases it
  // as nilOutMonitors does).
  virtual void startDelayPageClose();
  virtual void endDelayPageClose();

  size_t monitorCount() const;

 protected:
  // For a subclass's destructor: `object` is released on the main thread in the same step as the
  // monitors and before them, after any object given earlier. Nil is ignored.
  void releaseWithMonitors(std::shared_ptr<void> object);

 private:
  using Monitors = std::vector<tvx::ObjectRef>;
  const TVXEventContextRef context_;
  const std::shared_ptr<TVXRootViewControllerProvider> provider_;
  mutable std::mutex mutex_;
  std::shared_ptr<Monitors> monitors_;
  std::shared_ptr<Monitors> monitorsCopy_;
  std::vector<std::shared_ptr<void>> releasedWithMonitors_;
};
