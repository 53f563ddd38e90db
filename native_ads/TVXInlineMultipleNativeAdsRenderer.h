// Renders a configuration that carries several native ads: the native-ads page preprocesses the
// ads JSON, each ad it returns is rendered by the renderer its own list names (each under the
// render time-out of its configuration), and all ads and errors are reported together, in the
// ads' order. Registered in the renderer table as "TVXInlineMultipleNativeAdsRenderer".
// The render may be called on any queue; the completion runs once, on a global queue.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <variant>

#include "core/TVXAdRendering.h"

class TVXInlineMultipleNativeAdsRenderer : public TVXAdRendering {
 public:
  void renderWithServerTransaction(const TVXServerTransactionRef& serverTransaction, const tvx::Value& adConfiguration,
                                   TVXAdRenderingCompletionHandler completionHandler) override;
  // Cancels the sub-renders still running.
  void invalidateAndCancel() override;

 private:
  struct Render;
  std::shared_ptr<Render> render_;
};
