// What the monitors below web use of a creative's web view controller (web's
// TVXWebViewController): its platform web view, its context and script evaluation. Main thread,
// except asyncEvaluateJavaScriptFromString (any thread); completions arrive on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "foundation/TVXEventContext.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/webkit/WebView.h"

class TVXWebViewControlling : public TVXEventContextSource {
 public:
  using EvaluationCompletion = std::function<void(const tvx::Value& result, const tvx::ErrorRef& error)>;

  virtual const std::shared_ptr<tvx::WebView>& webView() const = 0;
  // Evaluates the script in a later turn of the main queue.
  virtual void asyncEvaluateJavaScriptFromString(std::string script, EvaluationCompletion completion = nullptr) = 0;
};
using TVXWebViewControllingRef = std::shared_ptr<TVXWebViewControlling>;
