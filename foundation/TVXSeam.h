// One seam: a function (or a struct of functions) that an upper layer installs and a lower layer
// calls. It registers its probe for the seam check on construction; `get` hands out a copy taken
// under the lock, so a call never runs with the lock held and an install may race a call.
// Hold a seam in a function-local leaked static, so installers running at static initialisation
// in other files find it built:
//   Seam<Reader>& readerSeam() { static auto* seam = new Seam<Reader>("owner.reader"); return *seam; }
//   const bool kSeams = (readerSeam(), true);   // registers the probe even when nothing installs
// Any thread.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#include "foundation/TVXSeamRegistry.h"

namespace tvx {

template <class Function>
class Seam {
 public:
  // `isFilled` answers whether an installed value counts as filled (default: it converts to true).
  explicit Seam(std::string name, std::function<bool(const Function&)> isFilled = nullptr) {
    addProbe(std::move(name), std::move(isFilled));
  }
  // A seam of several members gives each its own probe.
  Seam() = default;
  void addProbe(std::string name, std::function<bool(const Function&)> isFilled = nullptr) {
    if constexpr (std::is_constructible_v<bool, const Function&>) {
      if (!isFilled) isFilled = [](const Function& value) { return static_cast<bool>(value); };
    }
    registerSeamProbe(std::move(name), [this, isFilled = std::move(isFilled)] { return isFilled && isFilled(get()); });
  }
  Seam(const Seam&) = delete;
  Seam& operator=(const Seam&) = delete;

  void set(Function value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

  Function get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

 private:
  mutable std::mutex mutex_;
  Function value_{};
};

}  // namespace tvx
