/*
 * Finds dropped frames by comparing a display link tick with the one before it. Adding an observer
 * starts the link, and a removal that leaves none stops it. The first tick after a start only
 * records the baseline; later ticks measure their gap against it, notify the observers and move it
 * forward.
 */
#include "measurement/TVXFramerateMonitor.h"

#include <algorithm>
#include <cmath>

#include "foundation/TVXResettableCache.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/Screen.h"

std::shared_ptr<TVXFramerateMonitor> TVXFramerateMonitor::sharedInstance() {
  static auto* cache = new tvx::ResettableCache<std::shared_ptr<TVXFramerateMonitor>>(
      "measurement.framerate-monitor", [] { return std::make_shared<TVXFramerateMonitor>(); });
  return cache->get();
}

std::vector<std::shared_ptr<TVXFramerateObserver>> TVXFramerateMonitor::liveObservers() {
  std::vector<std::shared_ptr<TVXFramerateObserver>> live;
  // Expired entries are dropped from observers_ in the same pass that collects the strong
  // references.
  std::erase_if(observers_, [&](const std::weak_ptr<TVXFramerateObserver>& weak) {
    auto observer = weak.lock();
    if (!observer) return true;
    live.push_back(std::move(observer));
    return false;
  });
  return live;
}

void TVXFramerateMonitor::addFramerateObserver(const std::shared_ptr<TVXFramerateObserver>& observer) {
  TVX_CHECK_MAIN_THREAD();
  if (!observer) return;
  auto live = liveObservers();
  if (std::find(live.begin(), live.end(), observer) == live.end()) observers_.push_back(observer);
  startIfNeeded();
}

void TVXFramerateMonitor::removeFramerateObserver(const std::shared_ptr<TVXFramerateObserver>& observer) {
  TVX_CHECK_MAIN_THREAD();
  if (!observer) return;
  auto live = liveObservers();
  if (std::find(live.begin(), live.end(), observer) != live.end()) {
    // Converts the boot clock to display link time. If the first tick read 5 s at 105 s since
    // boot, the offset is 100, and 107.5 s becomes 7.5.
    double now = tvx::Clock::shared().secondsSinceBoot() - secondsSinceBootAtDisplayLinkReferenceDate_;
    int64_t dropped = droppedFrameCountBetweenLastRenderAndTimestamp(now);
    if (dropped > 0) observer->framerateMonitorDidDetectDroppedFrames(dropped);
    std::erase_if(observers_, [&](const std::weak_ptr<TVXFramerateObserver>& weak) { return weak.lock() == observer; });
  }
  stopIfNeeded();
}

void TVXFramerateMonitor::startIfNeeded() {
  if (displayLink_ || observers_.empty()) return;
  // Forces a new baseline, so the time the link was stopped is not counted as dropped frames.
  hasFirstFrameInfo_ = false;
  // The monitor owns the link, so a strong capture here would form a cycle.
  std::weak_ptr<TVXFramerateMonitor> weak = tvx::sharedFrom(this);
  displayLink_ = tvx::DisplayLink::create([weak](tvx::DisplayLink& link) {
    if (auto self = weak.lock()) self->handleRenderForDisplayLink(link);
  });
  displayLink_->addToMainRunLoop();
}

void TVXFramerateMonitor::stopIfNeeded() {
  if (!displayLink_ || !liveObservers().empty()) return;
  displayLink_->invalidate();
  displayLink_.reset();
}

int64_t TVXFramerateMonitor::droppedFrameCountBetweenLastRenderAndTimestamp(double timestamp) const {
  if (!hasFirstFrameInfo_ || !(frameDuration_ > 0)) return 0;
  // At 60 frames per second a gap of 0.05 s is 3 frames, so 2 were dropped; 0.03 s is 1.8, rounds
  // to 2 and gives 1.
  double frames = std::round((timestamp - lastDrawTimestamp_) / frameDuration_);
  if (!std::isfinite(frames) || frames < 2) return 0;
  // The cap keeps the conversion to int64_t within range.
  return static_cast<int64_t>(std::min(frames, 1e12)) - 1;
}

void TVXFramerateMonitor::handleRenderForDisplayLink(tvx::DisplayLink& link) {
  TVX_CHECK_MAIN_THREAD();
  if (!hasFirstFrameInfo_) {
    lastDrawTimestamp_ = link.timestamp();
    long fps = tvx::Screen::mainScreen()->maximumFramesPerSecond();
    frameDuration_ = fps > 0 ? 1.0 / static_cast<double>(fps) : link.duration();
    secondsSinceBootAtDisplayLinkReferenceDate_ = tvx::Clock::shared().secondsSinceBoot() - link.timestamp();
    hasFirstFrameInfo_ = true;
    return;
  }
  int64_t dropped = droppedFrameCountBetweenLastRenderAndTimestamp(link.timestamp());
  if (dropped > 0) {
    // The loop runs over a separate list of strong references, so a change to observers_ during a
    // callback does not disturb it.
    for (const auto& observer : liveObservers()) observer->framerateMonitorDidDetectDroppedFrames(dropped);
  }
  lastDrawTimestamp_ = link.timestamp();
}
