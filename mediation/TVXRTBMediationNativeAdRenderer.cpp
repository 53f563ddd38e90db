#include "mediation/TVXRTBMediationNativeAdRenderer.h"

#include "foundation/TVXErrors.h"

class TVXRTBMediationNativeAdRenderer::Relay : public TVXMediationNativeAdEventDelegate {};
struct TVXRTBMediationNativeAdRenderer::Render {};

void TVXRTBMediationNativeAdRenderer::renderWithServerTransaction(const TVXServerTransactionRef&, const tvx::Value&,
                                                                  TVXAdRenderingCompletionHandler completionHandler) {
  completionHandler({}, {TVXErrorWithInternalCodeAndDescription(1, std::string("Mediation error."))}, nullptr);
}

void TVXRTBMediationNativeAdRenderer::reportImpression() {}
void TVXRTBMediationNativeAdRenderer::reportClick() {}
void TVXRTBMediationNativeAdRenderer::willPresentFullScreenView() {}
void TVXRTBMediationNativeAdRenderer::willDismissFullScreenView() {}
void TVXRTBMediationNativeAdRenderer::didDismissFullScreenView() {}
void TVXRTBMediationNativeAdRenderer::didFailToPresentWithError(const tvx::ErrorRef&) {}
void TVXRTBMediationNativeAdRenderer::didPlayVideo() {}
void TVXRTBMediationNativeAdRenderer::didPauseVideo() {}
void TVXRTBMediationNativeAdRenderer::didEndVideo() {}
void TVXRTBMediationNativeAdRenderer::didMuteVideo() {}
void TVXRTBMediationNativeAdRenderer::didUnmuteVideo() {}
TVXInternalNativeAdRef TVXRTBMediationNativeAdRenderer::internalNativeAd() const { return internalNativeAd_.lock(); }
