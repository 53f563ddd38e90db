// The media content of an immersive-video native ad: it shows nothing itself; it loads the
// native video page in a web ad view that is never displayed, lets the page's script work out
// the video's source URL from the video configuration, hands it to the renderer, and later
// passes the app's video events to the script. The load finishes once: with the source of the
// first "video.src" action, or with an error (the page failing, an unusable configuration or
// source, or the time-out of media_content_load_timeout_sec, which also releases the web view).
// Main thread; the protocol members any thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/TVXEventContext.h"
#include "foundation/TVXObserverCollection.h"
#include "native_ads/TVXMediaContentDisplaying.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

class TVXWebAdView;

class TVXImmersiveVideoMediaContent : public tvx::Object, public TVXMediaContentDisplaying {
 public:
  using SourceCompletion = std::function<void(const std::optional<std::string>& sourceURL, const tvx::ErrorRef& error)>;

  static std::shared_ptr<TVXImmersiveVideoMediaContent> create(const tvx::Value& adConfiguration, TVXEventContextRef eventContext);
  ~TVXImmersiveVideoMediaContent() override;

  // Starts the load on the main queue (at once when called there); the completion runs once,
  // on the main thread.
  void loadNativeVideoJS(SourceCompletion completionHandler);
  // Sends the page "onVideoEvent" with the event. Nothing without a web view.
  void recordEvent(const tvx::Dictionary& event);

  // Nil, zero and 0 throughout; the main image cannot be set.
  tvx::ViewRef mediaView() override { return nullptr; }
  std::shared_ptr<TVXAdVideoController> videoController() const override { return nullptr; }
  tvx::Size intrinsicContentSize() const override { return {}; }
  double aspectRatio() const override { return 0; }
  double duration() const override { return 0; }
  double currentTime() const override { return 0; }
  std::shared_ptr<TVXNativeAdImage> mainImage() const override { return nullptr; }
  void setMainImage(std::shared_ptr<TVXNativeAdImage>) override {}

  const std::shared_ptr<TVXWebAdView>& nativeVideoJSAdView() const { return nativeVideoJSAdView_; }
  const TVXEventContextRef& eventContext() const { return eventContext_; }

  TVXImmersiveVideoMediaContent(const tvx::Value& adConfiguration, TVXEventContextRef eventContext);

 private:
  void load();
  void finish(const std::optional<std::string>& sourceURL, const tvx::ErrorRef& error);
  std::shared_ptr<TVXImmersiveVideoMediaContent> self() {
    return std::static_pointer_cast<TVXImmersiveVideoMediaContent>(shared_from_this());
  }

  const tvx::Value adConfiguration_;
  const tvx::Value videoConfiguration_;
  const TVXEventContextRef eventContext_;
  std::shared_ptr<TVXObserverCollection> observers_;
  std::shared_ptr<TVXWebAdView> nativeVideoJSAdView_;
  SourceCompletion completionHandler_;
};
