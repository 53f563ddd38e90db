#include "platform/foundation/Clock.h"

#include <sys/prctl.h>
#include <time.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"

namespace tvx {

namespace {
uint64_t readNanos(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}
}  // namespace

struct Clock::Impl {
  mutable std::mutex mutex;
  std::condition_variable cv;
  bool mock = false;
  uint64_t mockBoot = 0;    // since-boot nanoseconds under mock time
  double mockWallBase = 0;  // since-1970 seconds at mockBootBase
  uint64_t mockBootBase = 0;
  EntryId nextId = 1;
  struct Entry {
    EntryId id;
    std::function<void()> fire;
  };
  std::multimap<uint64_t, Entry> entries;
  std::unordered_map<EntryId, std::multimap<uint64_t, Entry>::iterator> byId;
  bool threadStarted = false;
  size_t firing = 0;  // entries taken off the list whose fire has not returned yet
  // The deadline the clock's thread sleeps to (kAwake while it looks at the entries, kForever
  // while it waits without one): an entry due no earlier than it needs no wake-up.
  static constexpr uint64_t kAwake = 0;
  static constexpr uint64_t kForever = ~uint64_t{0};
  uint64_t sleepsUntil = kAwake;

  uint64_t bootNowLocked() const { return mock ? mockBoot : readNanos(CLOCK_BOOTTIME); }

  void startThreadLocked() {
    if (threadStarted) return;
    threadStarted = true;
    std::thread([this] { loop(); }).detach();
  }

  void loop() {
    // The kernel may otherwise put a timed wait's end off by 50 us to batch wake-ups.
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    std::unique_lock lock(mutex);
    for (;;) {
      if (mock || entries.empty()) {
        sleepsUntil = kForever;
        cv.wait(lock);
        sleepsUntil = kAwake;
        continue;
      }
      uint64_t now = readNanos(CLOCK_BOOTTIME);
      auto first = entries.begin();
      if (first->first > now) {
        sleepsUntil = first->first;
        cv.wait_for(lock, std::chrono::nanoseconds(first->first - now));
        sleepsUntil = kAwake;
        continue;
      }
      auto fire = std::move(first->second.fire);
      byId.erase(first->second.id);
      entries.erase(first);
      ++firing;
      lock.unlock();
      fire();
      fire = nullptr;  // its captures go before the lock is taken again
      lock.lock();
      --firing;
      lock.unlock();
      noteDispatchActivity();
      lock.lock();
    }
  }

  // Takes the first entry due by `limit`, counted as firing, or returns an empty function.
  std::function<void()> takeDue(uint64_t limit) {
    std::lock_guard lock(mutex);
    auto first = entries.begin();
    if (first == entries.end() || first->first > limit) return nullptr;
    if (mock) mockBoot = std::max(mockBoot, first->first);
    auto fire = std::move(first->second.fire);
    byId.erase(first->second.id);
    entries.erase(first);
    ++firing;
    return fire;
  }

  void fired() {
    {
      std::lock_guard lock(mutex);
      --firing;
    }
    noteDispatchActivity();
  }
};

Clock& Clock::shared() {
  static Clock* clock = new Clock();  // lives for the process; its thread outlives statics
  return *clock;
}

Clock::Clock() : impl_(new Impl) {}

uint64_t Clock::nanosecondsSinceBoot() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->bootNowLocked();
}

double Clock::secondsSince1970() const {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->mock) return static_cast<double>(readNanos(CLOCK_REALTIME)) / 1e9;
  return impl_->mockWallBase + static_cast<double>(impl_->mockBoot - impl_->mockBootBase) / 1e9;
}

void Clock::useMockTime() {
  std::lock_guard lock(impl_->mutex);
  if (impl_->mock) return;
  impl_->mockBoot = impl_->mockBootBase = readNanos(CLOCK_BOOTTIME);
  impl_->mockWallBase = static_cast<double>(readNanos(CLOCK_REALTIME)) / 1e9;
  impl_->mock = true;
  impl_->cv.notify_all();
}

void Clock::useRealTime() {
  std::lock_guard lock(impl_->mutex);
  impl_->mock = false;
  impl_->cv.notify_all();
}

bool Clock::isMockTime() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->mock;
}

void Clock::advance(double seconds) {
  if (!(seconds > 0)) seconds = 0;
  uint64_t target;
  {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->mock) return;
    target = impl_->mockBoot + static_cast<uint64_t>(seconds * 1e9);
  }
  const bool onMain = isMainThread();
  for (;;) {
    std::function<void()> fire = impl_->takeDue(target);
    if (!fire) {
      std::lock_guard lock(impl_->mutex);
      impl_->mockBoot = std::max(impl_->mockBoot, target);
      break;
    }
    fire();
    fire = nullptr;
    impl_->fired();
    if (onMain) RunLoop::main().drain();
  }
  if (onMain) RunLoop::main().drain();
}

size_t Clock::fireDueEntries() {
  uint64_t now;
  {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->mock) return 0;
    now = impl_->mockBoot;
  }
  size_t count = 0;
  while (auto fire = impl_->takeDue(now)) {
    fire();
    fire = nullptr;
    impl_->fired();
    ++count;
  }
  return count;
}

size_t Clock::dueEntryCount() const {
  std::lock_guard lock(impl_->mutex);
  const uint64_t now = impl_->bootNowLocked();
  size_t due = impl_->firing;
  for (auto it = impl_->entries.begin(); it != impl_->entries.end() && it->first <= now; ++it) ++due;
  return due;
}

Clock::EntryId Clock::schedule(uint64_t deadlineNanos, std::function<void()> fire) {
  EntryId id;
  bool wake;
  {
    std::lock_guard lock(impl_->mutex);
    id = impl_->nextId++;
    auto it = impl_->entries.emplace(deadlineNanos, Impl::Entry{id, std::move(fire)});
    impl_->byId.emplace(id, it);
    impl_->startThreadLocked();
    // A thread that is awake looks at the entries before it sleeps again; one asleep is woken
    // only for an entry due before it would wake anyway.
    wake = deadlineNanos < impl_->sleepsUntil;
  }
  // After the unlock, so that the woken thread does not run into the held lock.
  if (wake) impl_->cv.notify_one();
  return id;
}

bool Clock::cancel(EntryId id) {
  std::function<void()> dropped;  // released outside the lock
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->byId.find(id);
  if (it == impl_->byId.end()) return false;
  dropped = std::move(it->second->second.fire);
  impl_->entries.erase(it->second);
  impl_->byId.erase(it);
  return true;
}

}  // namespace tvx
