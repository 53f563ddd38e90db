/*
 * Delivers frames on a fixed grid of boundaries, epoch + index * period, where the epoch is the
 * moment the link was added. Each frame uses a one-shot timer: arm() schedules it for nextIndex_,
 * and fire() picks the boundary, re-arms and then runs the block. Computing due times from the
 * epoch keeps timer lateness from adding up.
 */
#include "platform/uikit/DisplayLink.h"

#include <algorithm>

#include "platform/foundation/Clock.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/Screen.h"

namespace tvx {

namespace {
// A timer may fire a rounding step early; a reading this close to a boundary counts as on it.
constexpr uint64_t kSlackNanos = 1000;
}  // namespace

std::shared_ptr<DisplayLink> DisplayLink::create(Block block) {
  TVX_CHECK_MAIN_THREAD();
  return std::shared_ptr<DisplayLink>(new DisplayLink(std::move(block)));
}

DisplayLink::DisplayLink(Block block) : block_(std::move(block)) {
  long fps = std::max(1L, Screen::mainScreen()->maximumFramesPerSecond());
  // Adding 0.5 rounds to the nearest nanosecond: 60 frames per second gives 16666667.
  periodNanos_ = static_cast<uint64_t>(1e9 / static_cast<double>(fps) + 0.5);
}

DisplayLink::~DisplayLink() {
  if (timer_) timer_->invalidate();
}

void DisplayLink::addToMainRunLoop() {
  TVX_CHECK_MAIN_THREAD();
  if (!valid_ || added_) return;
  added_ = true;
  epochNanos_ = Clock::shared().nanosecondsSinceBoot();
  nextIndex_ = 1;
  arm();
}

void DisplayLink::invalidate() {
  TVX_CHECK_MAIN_THREAD();
  valid_ = false;
  if (timer_) timer_->invalidate();
  timer_.reset();
  block_ = nullptr;
}

void DisplayLink::delayNextFrameForTesting(int frames) {
  TVX_CHECK_MAIN_THREAD();
  if (frames <= 0 || !timer_) return;
  nextIndex_ += static_cast<uint64_t>(frames);
  arm();
}

void DisplayLink::arm() {
  if (timer_) timer_->invalidate();
  uint64_t now = Clock::shared().nanosecondsSinceBoot();
  uint64_t due = epochNanos_ + nextIndex_ * periodNanos_;
  double delay = due > now ? static_cast<double>(due - now) / 1e9 : 0;
  std::weak_ptr<DisplayLink> weak = sharedFrom(this);
  timer_ = RunLoopTimer::scheduled(delay, false, [weak](RunLoopTimer&) {
    if (auto self = weak.lock()) self->fire();
  });
}

void DisplayLink::fire() {
  if (!valid_) return;
  // The last boundary passed: later than planned when the main thread was late.
  uint64_t now = Clock::shared().nanosecondsSinceBoot();
  // With a period of 16666667, a reading 49999500 after the epoch plus the slack divides to 3, not
  // 2, so nextIndex_ becomes 4. The max below stops an early timer from repeating a boundary.
  uint64_t index = (now + kSlackNanos - epochNanos_) / periodNanos_;
  index = std::max(index, nextIndex_);
  timestampNanos_ = epochNanos_ + index * periodNanos_;
  nextIndex_ = index + 1;
  arm();
  // The local copy keeps the callable alive if the block calls invalidate(), which clears block_
  // and cancels the timer just armed.
  if (auto block = block_) block(*this);
}

}  // namespace tvx
