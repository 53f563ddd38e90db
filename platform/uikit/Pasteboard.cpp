/*
 * Keeps one process-wide optional string behind a mutex. The getter returns a copy made under the
 * lock, so callers hold no reference into the guarded state.
 */
#include "platform/uikit/Pasteboard.h"

#include "platform/foundation/ResetHooks.h"

namespace tvx {

namespace {
// Each test starts with an empty pasteboard.
const bool kPasteboardResetRegistered =
    registerResetHook("uikit.pasteboard", [] { Pasteboard::generalPasteboard()->setString(std::nullopt); });
}  // namespace

std::shared_ptr<Pasteboard> Pasteboard::generalPasteboard() {
  // The static is initialised once, even with several threads calling.
  static auto pasteboard = std::shared_ptr<Pasteboard>(new Pasteboard());
  return pasteboard;
}

std::optional<std::string> Pasteboard::string() const {
  std::lock_guard lock(mutex_);
  return string_;
}

void Pasteboard::setString(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  string_ = std::move(text);
}

}  // namespace tvx
