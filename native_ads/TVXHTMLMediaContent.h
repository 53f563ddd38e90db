// The media content of a native ad whose creative is HTML: the "html_config" dictionary's
// creative ("html", "width", "height", "base_url") in a web ad view with the monitors of a web
// creative, laid out at the configured size. Loads like the video media content, without the
// render-video call; its finish is guarded so that a time-out and a result arriving together
// complete once. The base URL is used only when it is http, https or about:blank. Main thread;
// the protocol members any thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "native_ads/TVXAdMediaContent.h"
#include "platform/foundation/Dispatch.h"

class TVXHTMLMediaContent : public tvx::Object,
                            public TVXMediaContentDisplaying,
                            public TVXEventContextSource,
                            public TVXMonitorOwner {
 public:
  // The ad is held weakly; its context is the parent of the content's.
  static std::shared_ptr<TVXHTMLMediaContent> create(const std::shared_ptr<TVXAdContent>& internalNativeAd,
                                                     const tvx::Value& adConfiguration, const tvx::Value& mediaConfiguration);
  ~TVXHTMLMediaContent() override;

  // Whether the ad configuration holds a "video" dictionary.
  bool isVideo() const;
  // Starts the load on the main queue; the completion runs once, on the main thread.
  void loadMediaContentWithCompletionHandler(TVXMediaContentLoadCompletion completionHandler);
  void addMonitor(const tvx::ObjectRef& monitor) override;
  void registerOverlayViewObservers(const tvx::ObjectRef& overlayView);
  TVXEventContextRef context() const override { return context_; }

  tvx::ViewRef mediaView() override;
  std::shared_ptr<TVXAdVideoController> videoController() const override;
  // ("width", "height") of the media configuration.
  tvx::Size intrinsicContentSize() const override;
  // Width over height; 0 for a height of 0 or below.
  double aspectRatio() const override;
  double duration() const override;
  double currentTime() const override;
  std::shared_ptr<TVXNativeAdImage> mainImage() const override;
  void setMainImage(std::shared_ptr<TVXNativeAdImage> image) override;

  const std::shared_ptr<TVXWebAdView>& adView() const { return adView_; }
  const std::vector<tvx::ObjectRef>& adViewMonitors() const { return adViewMonitors_; }

  TVXHTMLMediaContent(const std::shared_ptr<TVXAdContent>& internalNativeAd, const tvx::Value& adConfiguration,
                      const tvx::Value& mediaConfiguration);

 private:
  void load();
  void adLoadDidFinish(const tvx::ErrorRef& error);
  void finish(const tvx::ErrorRef& error);
  std::shared_ptr<TVXHTMLMediaContent> self() { return std::static_pointer_cast<TVXHTMLMediaContent>(shared_from_this()); }

  const tvx::Value adConfiguration_;
  const tvx::Value mediaConfiguration_;
  const tvx::Value videoOptions_;
  std::weak_ptr<TVXAdContent> internalNativeAd_;
  TVXEventContextRef context_;
  tvx::DispatchQueueRef lockQueue_;
  std::shared_ptr<TVXWebAdView> adView_;
  std::vector<tvx::ObjectRef> adViewMonitors_;
  TVXMediaContentMonitors monitors_;  // videoController read on lockQueue_
  TVXMediaContentLoadCompletion completionHandler_;
  std::atomic<bool> completionHandlerExecuted_{false};
  mutable std::mutex mutex_;  // the main image
  std::shared_ptr<TVXNativeAdImage> mainImage_;
};
