// Renders one native ad configuration (the server's native JSON after preprocessing) into a
// TVXInternalNativeAd: the text assets, the icon, custom assets, mute reasons, images, the media
// content, the verification page and the attribution, then the native script context and the
// ad's monitors. Registered in the renderer table as "TVXInlineSingleNativeAdRenderer".
// The render may be called on any queue. Every write to the asset dictionary runs on the
// renderer's own serial queue while assets load; the final step and the monitors run on the main
// queue once nothing is loading. The completion runs once, on the main queue.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/TVXAdRendering.h"
#include "foundation/TVXURLSession.h"
#include "native_ads/TVXInternalNativeAd.h"
#include "native_ads/TVXNativeAdAssets.h"
#include "platform/foundation/Dispatch.h"
#include "web/TVXWebViewController.h"

class TVXNativeAdContext;
class TVXJSContext;

// Posted with the internal native ad as object around the load of its verification page.
inline constexpr char TVXNotificationServerRequestWillLoadOMID[] = "com.tavrix.ad.load.omid.will";
inline constexpr char TVXNotificationServerRequestDidLoadOMID[] = "com.tavrix.ad.load.omid.did";

// Internal error 16, reported for a required asset that did not load.
inline constexpr int TVXNativeRequiredAssetErrorCode = 16;

class TVXInlineSingleNativeAdRenderer : public TVXAdRendering {
 public:
  TVXInlineSingleNativeAdRenderer();
  // Cancels the image downloads; the render's web view controllers are released on the main
  // queue when the render's last reference goes.
  ~TVXInlineSingleNativeAdRenderer() override;

  void renderWithServerTransaction(const TVXServerTransactionRef& serverTransaction, const tvx::Value& adConfiguration,
                                   TVXAdRenderingCompletionHandler completionHandler) override;
  // Cancels the image downloads.
  void invalidateAndCancel() override;

  // The configuration has a "video" dictionary.
  bool isVideo() const;

  // The session the images download through (its resource time-out is the setting
  // native_image_asset_load_timeout_interval).
  const std::shared_ptr<TVXURLSession>& session() const { return session_; }

  // The web view controller of the verification page while it lives. Main thread.
  TVXWebViewControllerRef adVerificationWebViewController() const;

  // The state of the render (internal to the renderer's source).
  struct Render;

 private:
  std::shared_ptr<Render> render_;
  std::shared_ptr<TVXURLSession> session_;
};
