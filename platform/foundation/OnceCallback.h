// A completion handler that runs at most once: the first call runs the wrapped function,
// later calls (also through copies, from any thread) do nothing. Copies share one state, so it
// can travel inside std::function.
// A handler that must run exactly once and is destroyed uncalled (its last copy gone, never
// run) is a lost completion: in debug and sanitizer builds (kOnceCallbackChecksEnabled) it is
// reported to the drop handler with the place where it was made; a line on stderr unless a test
// installed a handler. Where dropping is legal, say so with allowDropping(). Any thread; the
// report runs on the thread that dropped the last copy.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include "platform/foundation/SourceLocation.h"
#include <utility>

namespace tvx {

#if !defined(NDEBUG) || defined(TVX_THREAD_CHECKS)
inline constexpr bool kOnceCallbackChecksEnabled = true;
#else
inline constexpr bool kOnceCallbackChecksEnabled = false;
#endif

// Called with where the dropped handler was made.
using OnceCallbackDropHandler = std::function<void(const tvx::SourceLocation& madeAt)>;
// Test hook: installs the handler for dropped handlers (null: the stderr line). The test
// fixture's reset hooks restore the stderr line.
void setOnceCallbackDropHandler(OnceCallbackDropHandler handler);
// Internal: reports one dropped handler.
void reportDroppedOnceCallback(const tvx::SourceLocation& madeAt);

template <class... Args>
class OnceCallback {
 public:
  OnceCallback() = default;
  OnceCallback(std::function<void(Args...)> function,  // NOLINT: converts like a block
               tvx::SourceLocation madeAt = tvx::SourceLocation::current())
      : state_(function ? std::make_shared<State>(std::move(function), madeAt) : nullptr) {}

  // Runs the function the first time; true when this call ran it.
  bool operator()(Args... args) const {
    if (!state_ || state_->called.exchange(true)) return false;
    auto function = std::move(state_->function);
    state_->function = nullptr;
    function(std::forward<Args>(args)...);
    return true;
  }

  // Destroying this handler (every copy) uncalled is legal: no report.
  OnceCallback& allowDropping() {
    if (state_) state_->mayDrop.store(true);
    return *this;
  }

  // True while a function waits to be called.
  explicit operator bool() const { return state_ && !state_->called.load(); }
  bool hasBeenCalled() const { return state_ && state_->called.load(); }

 private:
  struct State {
    State(std::function<void(Args...)> f, tvx::SourceLocation where) : function(std::move(f)), madeAt(where) {}
    ~State() {
      if (kOnceCallbackChecksEnabled && !called.load() && !mayDrop.load()) reportDroppedOnceCallback(madeAt);
    }
    std::atomic<bool> called{false};
    std::atomic<bool> mayDrop{false};
    std::function<void(Args...)> function;
    tvx::SourceLocation madeAt;
  };
  std::shared_ptr<State> state_;
};

}  // namespace tvx
