// The general pasteboard: the text the app last copied, in memory for the process. Any thread.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Object.h"

namespace tvx {

class Pasteboard : public Object {
 public:
  static std::shared_ptr<Pasteboard> generalPasteboard();

  // Nil when nothing was copied; setting nil empties it.
  std::optional<std::string> string() const;
  void setString(std::optional<std::string> text);

 private:
  Pasteboard() = default;
  mutable std::mutex mutex_;
  std::optional<std::string> string_;
};

}  // namespace tvx
