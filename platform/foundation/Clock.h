// The one clock behind every delay, timer, time-out and "now" of the platform layer.
// Real time by default; a test may switch to mock time, where time stands still until
// advance() moves it and fires what falls due, in deadline order; entries due at once (a zero
// delay) fire when the main queue is drained. Any thread.
#pragma once

#include <cstdint>
#include <functional>

namespace tvx {

class Clock {
 public:
  using EntryId = uint64_t;

  static Clock& shared();

  // Readings. Since boot counts suspended time too (CLOCK_BOOTTIME).
  uint64_t nanosecondsSinceBoot() const;
  double secondsSinceBoot() const { return static_cast<double>(nanosecondsSinceBoot()) / 1e9; }
  double secondsSince1970() const;
  double secondsSinceReferenceDate() const { return secondsSince1970() - 978307200.0; }

  // Mock time: readings freeze at their current values and move only with advance().
  void useMockTime();
  void useRealTime();
  bool isMockTime() const;

  // Moves mock time forward by `seconds`. Every entry that falls due fires in deadline order
  // with the clock set to its deadline; entries scheduled by fired entries within the window
  // fire too. When called on the main thread, the main queue is drained after each entry, so
  // main-queue work posted by timers has run when advance() returns.
  // REQUIRES: mock time.
  void advance(double seconds);

  // Mock time: fires, in deadline order, the entries already due (a zero delay included) and
  // those they schedule due now, without moving time. The number fired; 0 under real time,
  // where the clock's thread fires them. RunLoop::drain() calls it on the main thread.
  size_t fireDueEntries();
  // Test hook: entries due now that have not fired, and entries firing at this moment.
  size_t dueEntryCount() const;

  // Calls `fire` once the since-boot clock reaches `deadlineNanos` (at once when already
  // past). `fire` runs on the clock's own thread (real time) or on the advancing thread (mock
  // time) and must only hand work on (post to a queue, wake a waiter).
  EntryId schedule(uint64_t deadlineNanos, std::function<void()> fire);
  // False when the entry has fired or was cancelled already.
  bool cancel(EntryId id);

 private:
  Clock();
  struct Impl;
  Impl* impl_;
};

}  // namespace tvx
