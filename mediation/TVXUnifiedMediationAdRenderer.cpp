/*
 * Picks one of three renderer kinds for a configuration, creates it by key and hands it the whole
 * render. The chosen renderer is kept under a mutex so that a cancel from another thread can reach
 * it, while calls into renderers are made outside that lock. The format is held by reference, so
 * the descriptor a subclass passes must outlive the renderer.
 */
#include "mediation/TVXUnifiedMediationAdRenderer.h"

#include <string>
#include <utility>

#include "core/TVXRendererTable.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXReporting.h"
#include "mediation/TVXMediationClassLookup.h"

std::string_view TVXUnifiedMediationAdRenderer::rendererKeyForAdConfiguration(const TVXUnifiedMediationFormat& format,
                                                                               const tvx::Value& adConfiguration) {
  // Null error outputs are passed since only the existence of each class matters here.
  const bool legacyClassExists = static_cast<bool>(
      TVXAdapterClassFromAdConfiguration(adConfiguration, nullptr, {{"TVXMAdNetworkAdapter", format.legacyLoadSelector}}));
  const bool currentClassExists = static_cast<bool>(
      TVXAdapterClassFromAdConfiguration(adConfiguration, nullptr, {{"TVXMediationAdapter", format.currentLoadSelector}}));
  const bool customEventClassExists = static_cast<bool>(
      TVXCustomEventClassWithProtocolFromAdConfiguration(adConfiguration, format.customEventProtocol, nullptr));
  const bool preferCurrent = TVXBoolForKey(adConfiguration, "prefer_new_protocol");
  const bool customEventResponse = TVXBoolForKey(adConfiguration, "custom_event_response");

  // The order decides. With legacy and current classes both present and no custom-event response,
  // the preference flag selects current when true and legacy when false; with neither present, the
  // current key is returned.
  if (customEventClassExists && customEventResponse) return format.customEventRendererKey;
  if (preferCurrent && currentClassExists) return format.currentRendererKey;
  // A custom-event response without its class goes to the current renderer, whose lookup fails.
  if (!legacyClassExists || customEventResponse) return format.currentRendererKey;
  return format.legacyRendererKey;
}

void TVXUnifiedMediationAdRenderer::renderWithServerTransaction(const TVXServerTransactionRef& serverTransaction,
                                                                const tvx::Value& adConfiguration,
                                                                TVXAdRenderingCompletionHandler completionHandler) {
  std::string_view key = rendererKeyForAdConfiguration(format_, adConfiguration);
  TVXAdRendererClassRef rendererClass = TVXRendererClassForKey(key);
  TVXAdRenderingRef renderer = rendererClass ? rendererClass->createRenderer() : nullptr;
  TVXAdRenderingRef earlier;
  {
    std::lock_guard lock(mutex_);
    // Stored before the render starts, so a cancel during it finds the new renderer. A failed
    // creation stores null, and the earlier renderer can no longer be cancelled from here.
    earlier = std::exchange(secondaryRenderer_, renderer);
  }
  earlier.reset();  // its destructor may call out; not under the lock
  if (!renderer) {
    TVXPostErrorEvent(nullptr, "No renderer available for key: %@", std::string(key));
    completionHandler({}, {TVXErrorWithRequestCodeAndDescription(11, std::string("Failed to create renderer."))}, nullptr);
    return;
  }
  renderer->renderWithServerTransaction(serverTransaction, adConfiguration, std::move(completionHandler));
}

void TVXUnifiedMediationAdRenderer::invalidateAndCancel() {
  TVXAdRenderingRef renderer;
  {
    std::lock_guard lock(mutex_);
    // Taking a reference under the lock keeps the renderer alive through the cancel, even if a new
    // render replaces the member meanwhile.
    renderer = secondaryRenderer_;
  }
  if (renderer) renderer->invalidateAndCancel();
}
