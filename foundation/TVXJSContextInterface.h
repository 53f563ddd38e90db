// What the layers below web call on a script context (web's TVXJSContext): scripts and page
// events. Any thread.
#pragma once

#include <memory>
#include <string>

#include "foundation/TVXJavascriptEvaluating.h"

class TVXJSContextInterface : public TVXJavascriptEvaluating {
 public:
  // Runs the script in the page, after the load when it is still loading.
  virtual void evaluateScript(std::string script) = 0;
};
using TVXJSContextInterfaceRef = std::shared_ptr<TVXJSContextInterface>;
