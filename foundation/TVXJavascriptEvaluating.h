// What monitors call to send a creative an event: a web ad view or a script context. Any
// thread.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Value.h"

class TVXJavascriptEvaluating {
 public:
  virtual ~TVXJavascriptEvaluating() = default;
  // Calls the page's ZEPH_ReceiveMessage with the name and parameters now.
  virtual void asyncEvaluateFunction(const std::string& name, const std::optional<tvx::Value>& parameters) = 0;
};
