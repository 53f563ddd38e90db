#include "platform/network/NetworkThread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <csignal>
#include <deque>
#include <limits>
#include <unordered_map>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <sched.h>

#include "platform/foundation/Dispatch.h"

namespace tvx {

struct NetworkThread::Impl {
  CURLM* multi = nullptr;
  std::thread::id threadId;
  std::mutex mutex;
  std::deque<std::function<void()>> posted;
  std::atomic<bool> hasPosted{false};
  // False while the thread sleeps in (or is about to enter) curl_multi_poll: only then does
  // post() need to wake it. Under `mutex`.
  bool awake = true;
  struct Transfer {
    std::function<void(CURLcode)> onDone;
    std::string host;
    bool answersOnPool = false;
  };
  std::unordered_map<CURL*, Transfer> handlers;
  // Transfers among `handlers` whose answers go on to the worker pool.
  long poolBound = 0;
  // Drops the transfer from `handlers`; returns its done handler and host.
  std::pair<std::function<void(CURLcode)>, std::string> forget(std::unordered_map<CURL*, Transfer>::iterator it) {
    if (it->second.answersOnPool) --poolBound;
    std::pair<std::function<void(CURLcode)>, std::string> out{std::move(it->second.onDone), std::move(it->second.host)};
    handlers.erase(it);
    return out;
  }
  struct Host {
    long running = 0;
    std::deque<CURL*> queued;
  };
  std::unordered_map<std::string, Host> hosts;
  // A transfer to `host` left the multi handle (or its queue): the next queued one goes out.
  void release(const std::string& host) {
    auto it = hosts.find(host);
    if (it == hosts.end()) return;
    Host& h = it->second;
    if (!h.queued.empty()) {
      CURL* next = h.queued.front();
      h.queued.pop_front();
      curl_multi_add_handle(multi, next);
      return;
    }
    if (--h.running == 0) hosts.erase(it);
  }
  std::atomic<bool> exiting{false};
  // Under `mutex`: the thread has left its loop.
  bool stopped = false;
  std::condition_variable stoppedChanged;
  std::thread thread;
};

namespace {

// The longest poll after work: an answer on loopback under load can take a few hundred
// microseconds, and the window shrinks by itself when answers come later than this.
constexpr uint64_t kSpinMaximumNanoseconds = 500'000;
// How far ahead the pool is told of an answer, renewed while the thread polls.
constexpr uint64_t kPoolExpectationNanoseconds = 40'000;

uint64_t steadyNanoseconds() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

// Polls `ready` until it holds (true) or `window` nanoseconds passed (false). The first polls
// keep the core (an answer on a fast link comes within them, and a yield on a busy machine hands
// the core to another process for a whole time slice); later ones yield it between polls, so
// that a thread woken onto this core runs.
template <class Ready>
bool pollFor(uint64_t window, Ready&& ready) {
  constexpr uint64_t kKeepCoreNanoseconds = 30'000;
  if (ready()) return true;
  if (window == 0) return false;
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (ready()) return true;
    uint64_t spent = static_cast<uint64_t>(std::chrono::nanoseconds(std::chrono::steady_clock::now() - start).count());
    if (spent >= window) return false;
    if (spent >= kKeepCoreNanoseconds) sched_yield();
  }
}

}  // namespace

NetworkThread& NetworkThread::shared() {
  // Lives for the process: transfers may still end while static objects are destroyed.
  static NetworkThread* thread = new NetworkThread();
  return *thread;
}

NetworkThread::NetworkThread() : impl_(new Impl) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  // Registered after the TLS library's own exit handler, so it runs before it.
  std::atexit([] { NetworkThread::shared().stopForExit(); });
  impl_->multi = curl_multi_init();
  impl_->thread = std::thread([this] { run(); });
  impl_->threadId = impl_->thread.get_id();
}

void NetworkThread::post(std::function<void()> work) {
  bool asleep;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->posted.push_back(std::move(work));
    impl_->hasPosted.store(true, std::memory_order_release);
    asleep = !impl_->awake;
  }
  if (asleep) curl_multi_wakeup(impl_->multi);
}

void NetworkThread::stopForExit() {
  if (isCurrent()) return;
  impl_->exiting.store(true, std::memory_order_release);
  curl_multi_wakeup(impl_->multi);
  bool stopped;
  {
    std::unique_lock lock(impl_->mutex);
    stopped = impl_->stoppedChanged.wait_for(lock, std::chrono::seconds(2), [this] { return impl_->stopped; });
  }
  // Joined, so that the thread's own exit work (the TLS library's per-thread state) is over
  // before the TLS library cleans up; a thread stuck in a callback is left to the exit.
  if (!impl_->thread.joinable()) return;
  if (stopped) {
    impl_->thread.join();
  } else {
    impl_->thread.detach();
  }
}

bool NetworkThread::isCurrent() const { return std::this_thread::get_id() == impl_->threadId; }

void NetworkThread::add(CURL* easy, const std::string& host, std::function<void(CURLcode)> onDone, bool answersOnPool) {
  auto& transfer = impl_->handlers[easy];
  if (transfer.answersOnPool) --impl_->poolBound;
  transfer = {std::move(onDone), host, answersOnPool};
  if (answersOnPool) ++impl_->poolBound;
  auto& h = impl_->hosts[host];
  if (h.running >= kMaximumConnectionsPerHost) {
    h.queued.push_back(easy);
    return;
  }
  ++h.running;
  curl_multi_add_handle(impl_->multi, easy);
}

void NetworkThread::remove(CURL* easy) {
  auto it = impl_->handlers.find(easy);
  if (it == impl_->handlers.end()) return;
  std::string host = impl_->forget(it).second;
  auto h = impl_->hosts.find(host);
  if (h != impl_->hosts.end()) {
    auto& queued = h->second.queued;
    if (auto q = std::find(queued.begin(), queued.end(), easy); q != queued.end()) {
      queued.erase(q);
      return;
    }
  }
  curl_multi_remove_handle(impl_->multi, easy);
  impl_->release(host);
}

void NetworkThread::run() {
  // A peer that closes early must not kill the process through a write on its socket.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  pthread_setname_np(pthread_self(), "tvx.network");
  IdleSpin spin(kSpinMaximumNanoseconds);
  uint64_t expectedUntil = 0;  // the pool was told of an answer until then
  while (!impl_->exiting.load(std::memory_order_acquire)) {
    std::deque<std::function<void()>> work;
    {
      std::lock_guard lock(impl_->mutex);
      work.swap(impl_->posted);
      impl_->hasPosted.store(false, std::memory_order_relaxed);
    }
    for (auto& w : work) w();
    int running = 0;
    curl_multi_perform(impl_->multi, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(impl_->multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      CURL* easy = msg->easy_handle;
      CURLcode code = msg->data.result;
      auto it = impl_->handlers.find(easy);
      if (it == impl_->handlers.end()) continue;
      auto [done, host] = impl_->forget(it);
      curl_multi_remove_handle(impl_->multi, easy);
      impl_->release(host);
      done(code);
    }
    // Polls for a short while first (the answer to a request just sent, or the next request,
    // often comes within it), then sleeps until a socket is ready, a libcurl timer is due
    // (curl_multi_poll waits no longer than libcurl's own next time-out) or post() wakes it:
    // no periodic wake-up.
    // While it polls with answers for the pool on their way, the pool's polling thread polls on
    // too, so that the answer's delegate operation does not wait for a thread to wake.
    bool ready = pollFor(spin.window(), [this, &expectedUntil] {
      if (impl_->hasPosted.load(std::memory_order_acquire) || impl_->exiting.load(std::memory_order_acquire)) return true;
      if (impl_->poolBound > 0) {
        uint64_t now = steadyNanoseconds();
        if (now + kPoolExpectationNanoseconds / 2 >= expectedUntil) {
          dispatchPoolExpectWorkWithin(kPoolExpectationNanoseconds);
          expectedUntil = now + kPoolExpectationNanoseconds;
        }
      }
      long timeout = -1;
      int events = 0;
      curl_multi_timeout(impl_->multi, &timeout);
      curl_multi_poll(impl_->multi, nullptr, 0, 0, &events);
      return timeout == 0 || events > 0;
    });
    if (ready) continue;
    spin.gaveUp();
    {
      std::lock_guard lock(impl_->mutex);
      if (!impl_->posted.empty() || impl_->exiting.load(std::memory_order_acquire)) {
        spin.workArrived();
        continue;
      }
      impl_->awake = false;
    }
    curl_multi_poll(impl_->multi, nullptr, 0, std::numeric_limits<int>::max(), nullptr);
    {
      std::lock_guard lock(impl_->mutex);
      impl_->awake = true;
    }
    spin.workArrived();
  }
  std::lock_guard lock(impl_->mutex);
  impl_->stopped = true;
  impl_->stoppedChanged.notify_all();
}

}  // namespace tvx
