// The common part of the unified mediated renderers (banner, interstitial, native): on every
// render call it looks up which of the configuration's classes exist in the legacy family, the
// current family and as a custom event of its format, chooses the renderer kind they call for,
// makes that renderer through the renderer table by its key and forwards the render unchanged.
// It reports nothing itself; the chosen renderer calls the completion. A cancel is forwarded to
// the renderer last chosen. Render: any thread, one render at a time; cancel: any thread.
#pragma once

#include <mutex>
#include <string_view>

#include "core/TVXAdRendering.h"

// What one format looks up and the renderer keys it chooses among.
struct TVXUnifiedMediationFormat {
  const char* legacyLoadSelector;       // of the legacy interface "TVXMAdNetworkAdapter"
  const char* currentLoadSelector;      // of the current interface "TVXMediationAdapter"
  const char* customEventProtocol;      // the format's custom-event interface
  const char* customEventRendererKey;
  const char* currentRendererKey;
  const char* legacyRendererKey;
};

class TVXUnifiedMediationAdRenderer : public TVXAdRendering {
 public:
  // Chooses, makes and forwards. When the table has no class for the chosen key, or the class
  // makes no renderer, fails with request error 11 "Failed to create renderer.".
  void renderWithServerTransaction(const TVXServerTransactionRef& serverTransaction, const tvx::Value& adConfiguration,
                                   TVXAdRenderingCompletionHandler completionHandler) override;
  void invalidateAndCancel() override;

  // The renderer key the configuration's classes and its "prefer_new_protocol" and
  // "custom_event_response" flags choose for the format.
  static std::string_view rendererKeyForAdConfiguration(const TVXUnifiedMediationFormat& format,
                                                        const tvx::Value& adConfiguration);

 protected:
  explicit TVXUnifiedMediationAdRenderer(const TVXUnifiedMediationFormat& format) : format_(format) {}

 private:
  const TVXUnifiedMediationFormat& format_;
  std::mutex mutex_;
  TVXAdRenderingRef secondaryRenderer_;  // the renderer last chosen; replaced on every render
};
