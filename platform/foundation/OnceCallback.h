// A completion handler that runs at most once: the first call runs the wrapped function,
// later calls (also through copies, from any thread) do nothing. Destroying it uncalled is
// allowed. Copies share one state, so it can travel inside std::function.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

namespace tvx {

template <class... Args>
class OnceCallback {
 public:
  OnceCallback() = default;
  OnceCallback(std::function<void(Args...)> function)  // NOLINT: converts like a block
      : state_(function ? std::make_shared<State>(std::move(function)) : nullptr) {}

  // Runs the function the first time; true when this call ran it.
  bool operator()(Args... args) const {
    if (!state_ || state_->called.exchange(true)) return false;
    auto function = std::move(state_->function);
    state_->function = nullptr;
    function(std::forward<Args>(args)...);
    return true;
  }

  // True while a function waits to be called.
  explicit operator bool() const { return state_ && !state_->called.load(); }
  bool hasBeenCalled() const { return state_ && state_->called.load(); }

 private:
  struct State {
    explicit State(std::function<void(Args...)> f) : function(std::move(f)) {}
    std::atomic<bool> called{false};
    std::function<void(Args...)> function;
  };
  std::shared_ptr<State> state_;
};

}  // namespace tvx
