// The video media content of a native ad: a web ad view that loads the native video page and
// plays the ad's video configuration through the page's script (or through a native player the
// script drives), with the monitors of a web creative. It finishes its load once: with nil
// after the page has loaded, or with the first error (no video configuration, the time-out of
// media_content_load_timeout_sec, the ad gone, the page or the creative failing). Also the
// parts that the HTML media content shares with it. Main thread; the protocol members any
// thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/TVXAdContent.h"
#include "foundation/TVXEventContext.h"
#include "foundation/TVXObserverCollection.h"
#include "native_ads/TVXMediaContentDisplaying.h"
#include "platform/foundation/Value.h"
#include "web/TVXWebViewController.h"

class TVXAdLoadMonitor;
class TVXViewVisibilityMonitor;
class TVXWebAdView;
class TVXWebViewConfiguration;

// Posted with the content as sender when its video size became known.
inline constexpr char TVXNotificationMediaContentVideoDidLoad[] = "com.tavrix.media-content.video-load.did";
// The page announces that its script is ready ("jsLoaded").
inline constexpr char TVXNotificationMediaContentJSLoaded[] = "com.tavrix.ad.action.received.jsLoaded";

// The completion of a media content's load: the error or nil, and the web ad view's web view
// controller (nil once the view is released).
using TVXMediaContentLoadCompletion = std::function<void(const tvx::ErrorRef& error, const TVXWebViewControllerRef& controller)>;

// The web view configuration of a native media page: the setting native_media_wv_config, the
// MRAID script of mraid_banner_path (when `withMRAID`), no dynamic content size, no scrolling,
// the ad configuration's "custom_user_agent" (refused with an error event when it holds a line
// break or NUL). Main thread.
std::shared_ptr<TVXWebViewConfiguration> TVXNativeMediaWebViewConfiguration(const tvx::Value& adConfiguration, bool withMRAID,
                                                                            const TVXEventContextRef& context);

// What the media contents of web creatives keep of the monitors attached to them.
struct TVXMediaContentMonitors {
  std::shared_ptr<TVXAdVideoController> videoController;
  std::shared_ptr<TVXViewVisibilityMonitor> viewVisibilityMonitor;
  std::shared_ptr<TVXAdLoadMonitor> adLoadMonitor;
};

// The monitors of a media creative in their fixed order; `content` is the owner and the
// visibility message source. The active view monitor is made only with a configuration.
// `loadCompletion` is the ad load monitor's (it may run on any thread). Main thread.
TVXMediaContentMonitors TVXAttachMediaContentMonitors(TVXMonitorOwner& owner, const tvx::ObjectRef& content,
                                                      const std::shared_ptr<TVXAdContent>& ad,
                                                      const std::shared_ptr<TVXWebAdView>& webAdView,
                                                      const TVXEventContextRef& context, const tvx::Value& adConfiguration,
                                                      const std::optional<tvx::Dictionary>& activeViewConfiguration,
                                                      bool shouldCallNativeClickDelegate,
                                                      std::function<void(const tvx::ErrorRef&)> loadCompletion);

class TVXAdMediaContent : public tvx::Object,
                          public TVXMediaContentDisplaying,
                          public TVXEventContextSource,
                          public TVXMonitorOwner {
 public:
  // The ad is held weakly; its context is the parent of the content's.
  static std::shared_ptr<TVXAdMediaContent> create(const std::shared_ptr<TVXAdContent>& internalNativeAd,
                                                   const tvx::Value& adConfiguration);
  ~TVXAdMediaContent() override;

  // Starts the load on the main queue; the completion runs once, on the main thread.
  void loadVideoWithCompletionHandler(TVXMediaContentLoadCompletion completionHandler);
  // Nil is ignored.
  void addMonitor(const tvx::ObjectRef& monitor) override;
  void registerOverlayViewObservers(const tvx::ObjectRef& overlayView);
  TVXEventContextRef context() const override { return context_; }

  tvx::ViewRef mediaView() override;
  std::shared_ptr<TVXAdVideoController> videoController() const override;
  tvx::Size intrinsicContentSize() const override;
  double aspectRatio() const override;
  double duration() const override;
  double currentTime() const override;
  std::shared_ptr<TVXNativeAdImage> mainImage() const override;
  void setMainImage(std::shared_ptr<TVXNativeAdImage> image) override;

  const std::shared_ptr<TVXWebAdView>& adView() const { return adView_; }
  const tvx::Value& videoConfiguration() const { return videoConfiguration_; }
  const std::vector<tvx::ObjectRef>& adViewMonitors() const { return adViewMonitors_; }

  TVXAdMediaContent(const std::shared_ptr<TVXAdContent>& internalNativeAd, const tvx::Value& adConfiguration);

 private:
  void load();
  void renderVideo();
  void adLoadDidFinish(const tvx::ErrorRef& error);
  void finish(const tvx::ErrorRef& error);
  std::shared_ptr<TVXAdMediaContent> self() { return std::static_pointer_cast<TVXAdMediaContent>(shared_from_this()); }

  const tvx::Value adConfiguration_;
  const tvx::Value videoConfiguration_;
  const tvx::Value videoOptions_;
  std::weak_ptr<TVXAdContent> internalNativeAd_;
  TVXEventContextRef context_;
  std::shared_ptr<TVXObserverCollection> observers_;
  std::shared_ptr<TVXWebAdView> adView_;
  std::vector<tvx::ObjectRef> adViewMonitors_;
  TVXMediaContentLoadCompletion completionHandler_;
  mutable std::mutex mutex_;  // the monitors kept, the size and the main image
  TVXMediaContentMonitors monitors_;
  tvx::Size intrinsicVideoSize_;
  std::shared_ptr<TVXNativeAdImage> mainImage_;
};
