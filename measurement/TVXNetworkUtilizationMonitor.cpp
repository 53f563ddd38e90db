/*
 * Adds up the bytes moved between a start reading and an end reading, with initialStatistics_
 * serving both as the baseline and as the sign that a period runs. Public methods go through a
 * synchronous call onto lockQueue_ and leave the work to the OnQueue helpers, which call one
 * another directly because a nested sync on a serial queue would deadlock. Asking for a total
 * closes and reopens the running period first, so the getters change state. Only create() hooks
 * the monitor up to the application's state; a directly constructed one measures when start() is
 * called.
 */
#include "measurement/TVXNetworkUtilizationMonitor.h"

#include <limits>

#include "foundation/TVXApplicationStateEvents.h"
#include "platform/uikit/Application.h"

namespace {

// substr stops at the end of a short name instead of throwing, so "e" compared with "en" is simply
// unequal, and an empty name matches none of the prefixes used below.
bool hasPrefix(std::string_view name, std::initializer_list<std::string_view> prefixes) {
  for (std::string_view prefix : prefixes) {
    if (name.substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}

}  // namespace

TVXNetworkUtilizationMonitor::TVXNetworkUtilizationMonitor()
    : lockQueue_(tvx::DispatchQueue::create("com.tavrix.morvik.n.network-utilization-monitor")),
      observers_(std::make_shared<TVXObserverCollection>()) {}

std::shared_ptr<TVXNetworkUtilizationMonitor> TVXNetworkUtilizationMonitor::create() {
  auto monitor = std::make_shared<TVXNetworkUtilizationMonitor>();
  // The handlers hold the monitor weakly because it owns the collection they are registered with;
  // a strong capture could keep it alive for as long as the registration lasts.
  std::weak_ptr<TVXNetworkUtilizationMonitor> weak = monitor;
  monitor->observers_->addObserverForName(TVXNotificationApplicationDidEnterBackground,
                                          TVXObserverCollection::allObjects(), nullptr,
                                          [weak](const tvx::Notification&) {
                                            // stop() waits for the queue, so the end reading is
                                            // taken before this handler returns and later
                                            // background traffic stays out of the period.
                                            if (auto self = weak.lock()) self->stop();
                                          });
  monitor->observers_->addObserverForName(TVXNotificationApplicationWillEnterForeground,
                                          TVXObserverCollection::allObjects(), nullptr,
                                          [weak](const tvx::Notification&) {
                                            auto self = weak.lock();
                                            if (!self) return;
                                            // Doesn't hold up the notification for a reading. The
                                            // block locks the weak pointer again because the
                                            // monitor may be gone by then, and calls startOnQueue
                                            // since start() would sync onto the queue it is
                                            // already running on.
                                            self->lockQueue_->async([weak] {
                                              if (auto again = weak.lock()) again->startOnQueue();
                                            });
                                          });
  // The application state belongs to the main thread, while create() may run elsewhere. If the app
  // isn't active yet, the foreground notification does the starting.
  tvx::DispatchQueue::main()->async([weak] {
    auto self = weak.lock();
    if (!self) return;
    if (tvx::Application::sharedApplication()->applicationState() != tvx::ApplicationState::Active) return;
    self->lockQueue_->async([weak] {
      if (auto again = weak.lock()) again->startOnQueue();
    });
  });
  return monitor;
}

void TVXNetworkUtilizationMonitor::start() {
  lockQueue_->sync([this] { startOnQueue(); });
}

void TVXNetworkUtilizationMonitor::stop() {
  lockQueue_->sync([this] { stopOnQueue(); });
}

void TVXNetworkUtilizationMonitor::updateByteCounts() {
  lockQueue_->sync([this] { updateOnQueue(); });
}

void TVXNetworkUtilizationMonitor::updateOnQueue() {
  // Keeps a total requested in the background from opening a period.
  if (!initialStatistics_) return;
  // Stop must come first: startOnQueue does nothing while a baseline exists, so the reverse order
  // would leave the monitor not measuring.
  stopOnQueue();
  startOnQueue();
}

bool TVXNetworkUtilizationMonitor::isMeasuring() const {
  return lockQueue_->sync([this] { return initialStatistics_.has_value(); });
}

void TVXNetworkUtilizationMonitor::startOnQueue() {
  if (initialStatistics_) return;
  // A failed reading assigns nullopt, which is the same state as not measuring, so a later start
  // can try again.
  initialStatistics_ = TVXNetworkUtilizationStatistics::currentStatistics();
}

// A failed reading ends the period with nothing added: its bytes are unknown.
void TVXNetworkUtilizationMonitor::stopOnQueue() {
  if (!initialStatistics_) return;
  std::optional<TVXNetworkUtilizationStatistics> current = TVXNetworkUtilizationStatistics::currentStatistics();
  // The aggregate keeps its entries for interfaces missing from the end reading; those interfaces
  // just gain nothing.
  if (current) aggregatedStatistics_ = aggregatedStatistics_.plusStatistics(current->incrementSince(*initialStatistics_));
  initialStatistics_.reset();
}

int64_t TVXNetworkUtilizationMonitor::total(bool cellular, bool transmitted) {
  // Update and summation share one queue block, so no other caller's start or stop can fall
  // between them.
  return lockQueue_->sync([&] {
    updateOnQueue();
    const auto& counts =
        transmitted ? aggregatedStatistics_.transmittedByteCounts() : aggregatedStatistics_.receivedByteCounts();
    int64_t sum = 0;
    for (const auto& [name, count] : counts) {
      // Interfaces in neither class, such as "lo", are held in the aggregate but skipped by every
      // total.
      if (cellular ? !isCellularInterface(name) : !isWiFiInterface(name)) continue;
      // Compares before adding, since signed overflow is undefined. Counts here are never
      // negative, so max - count can't overflow itself: with sum at max - 1 and count 5, the
      // result is max.
      sum = sum > std::numeric_limits<int64_t>::max() - count ? std::numeric_limits<int64_t>::max() : sum + count;
    }
    return sum;
  });
}

int64_t TVXNetworkUtilizationMonitor::cellularTransmittedByteCount() { return total(true, true); }
int64_t TVXNetworkUtilizationMonitor::cellularReceivedByteCount() { return total(true, false); }
int64_t TVXNetworkUtilizationMonitor::wifiTransmittedByteCount() { return total(false, true); }
int64_t TVXNetworkUtilizationMonitor::wifiReceivedByteCount() { return total(false, false); }

bool TVXNetworkUtilizationMonitor::isCellularInterface(std::string_view name) {
  return hasPrefix(name, {"pdp_ip", "wwan", "rmnet"});
}

// "wl" covers "wlan0" and "wlp2s0" but not the cellular "wwan0", so the two classes don't overlap.
bool TVXNetworkUtilizationMonitor::isWiFiInterface(std::string_view name) { return hasPrefix(name, {"en", "wl", "eth"}); }
