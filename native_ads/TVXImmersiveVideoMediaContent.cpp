/*
 * Obtains a video's source URL by running a support page in a web view that stays off screen. The
 * load starts a time-out, creates the view, registers observers for the page's messages and then
 * loads the page. Once the page's script is ready it is given the video configuration, and its
 * answer arrives as a set-source notification. Success, failure and time-out all go through
 * finish, where the stored completion handler also marks the load as pending. After a successful
 * load the view is kept, so that later events can reach the script.
 */
#include "native_ads/TVXImmersiveVideoMediaContent.h"

#include "foundation/TVXActionNames.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXURLUtilities.h"
#include "native_ads/TVXAdMediaContent.h"
#include "native_ads/TVXNativeRenderingUtilities.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/ThreadChecks.h"
#include "web/TVXWebAdView.h"

std::shared_ptr<TVXImmersiveVideoMediaContent> TVXImmersiveVideoMediaContent::create(const tvx::Value& adConfiguration,
                                                                                     TVXEventContextRef eventContext) {
  return std::make_shared<TVXImmersiveVideoMediaContent>(adConfiguration, std::move(eventContext));
}

// The video configuration is null when "video" is missing or is not a dictionary. That is not
// reported here but when the page is ready to render it.
TVXImmersiveVideoMediaContent::TVXImmersiveVideoMediaContent(const tvx::Value& adConfiguration, TVXEventContextRef eventContext)
    : adConfiguration_(adConfiguration),
      videoConfiguration_(TVXObjectForKeyIfIsKindOfClass(adConfiguration, "video", TVXClass::Dictionary)),
      eventContext_(std::move(eventContext)),
      observers_(std::make_shared<TVXObserverCollection>()) {}

TVXImmersiveVideoMediaContent::~TVXImmersiveVideoMediaContent() = default;

void TVXImmersiveVideoMediaContent::loadNativeVideoJS(SourceCompletion completionHandler) {
  std::weak_ptr<TVXImmersiveVideoMediaContent> weak = self();
  // The lambda is mutable so that the handler can be moved out of its capture into the object.
  auto start = [weak, completionHandler = std::move(completionHandler)]() mutable {
    auto self = weak.lock();
    if (!self) return;
    self->completionHandler_ = std::move(completionHandler);
    self->load();
  };
  if (tvx::isMainThread()) {
    start();
  } else {
    tvx::DispatchQueue::main()->async(std::move(start));
  }
}

void TVXImmersiveVideoMediaContent::load() {
  TVX_CHECK_MAIN_THREAD();
  std::optional<tvx::URL> url = TVXURLFromString(tvx::setting(tvx::settings::MediaContentVideoSupportURL));
  if (!url) {
    finish(std::nullopt,
           TVXErrorWithInternalCodeAndDescription(22, "Invalid video support URL when loading immersive video media content."));
    return;
  }
  std::weak_ptr<TVXImmersiveVideoMediaContent> weak = self();
  // A page that never answers would hold its web view for the ad's whole life.
  tvx::DispatchQueue::main()->afterSeconds(tvx::timeoutSetting(tvx::settings::MediaContentLoadTimeoutInterval), [weak] {
    auto self = weak.lock();
    // An empty handler means the load has already ended. Returning here is what lets an answered
    // load keep its page for later events.
    if (!self || !self->completionHandler_) return;
    self->observers_ = std::make_shared<TVXObserverCollection>();
    // The view is released before finish, so a completion that asks for it already gets null.
    self->nativeVideoJSAdView_.reset();
    self->finish(std::nullopt, TVXErrorWithInternalCodeAndDescription(17, "Media content load timed out."));
  });

  auto configuration = TVXNativeMediaWebViewConfiguration(adConfiguration_, false, eventContext_);
  nativeVideoJSAdView_ = TVXWebAdView::create(tvx::Rect(), configuration, eventContext_);
  auto mainQueue = tvx::OperationQueue::mainQueue();
  // Both observers are in place before loadURL, so an early message from the page is not missed.
  // They are tied to this view, which keeps other ads' pages out, and hold the object weakly
  // because it owns the collection they live in.
  observers_->addObserverForName(TVXNotificationMediaContentJSLoaded, nativeVideoJSAdView_, mainQueue,
                                 [weak](const tvx::Notification&) {
                                   auto self = weak.lock();
                                   if (!self) return;
                                   // A null error does not end the load; it means that the page
                                   // has the configuration and its answer is awaited.
                                   if (auto error = TVXRenderVideoDictionary(self->nativeVideoJSAdView_, self->videoConfiguration_)) {
                                     self->finish(std::nullopt, error);
                                   }
                                 });
  observers_->addObserverForName(
      TVXNotificationReceivedActionVideoSetSource, nativeVideoJSAdView_, mainQueue, [weak](const tvx::Notification& notification) {
        auto self = weak.lock();
        if (!self) return;
        // Each lookup checks the type, so absent parameters or a "src" that is not a string both
        // lead to the error below.
        tvx::Value parameters = TVXObjectForKeyIfIsKindOfClass(notification.userInfo, TVXActionUserInfoKeyParameters, TVXClass::Dictionary);
        tvx::Value source = TVXObjectForKeyIfIsKindOfClass(parameters, "src", TVXClass::String);
        if (source.isString()) {
          self->finish(source.stringValue(), nullptr);
        } else {
          self->finish(std::nullopt, TVXErrorWithInternalCodeAndDescription(22, "Nil video source URL string."));
        }
      });
  // A page that loads without error is no result yet, so success is ignored here. A failure is
  // passed to the main queue because finish checks for the main thread.
  nativeVideoJSAdView_->loadURL(url->absoluteString(), [weak](const tvx::ErrorRef& error) {
    if (!error) return;
    tvx::DispatchQueue::main()->async([weak, error] {
      if (auto self = weak.lock()) self->finish(std::nullopt, error);
    });
  });
}

// The first caller wins. If the page sends two sources, the second finds no handler and is
// dropped, as is a load error that arrives after a source.
void TVXImmersiveVideoMediaContent::finish(const std::optional<std::string>& sourceURL, const tvx::ErrorRef& error) {
  TVX_CHECK_MAIN_THREAD();
  if (!completionHandler_) return;
  // The handler is taken out and the member cleared before the call, so a completion that leads
  // back here finds nothing pending. The explicit null is needed because a moved-from
  // std::function has an unspecified state. It also frees whatever the handler captured once this
  // call ends.
  auto completion = std::move(completionHandler_);
  completionHandler_ = nullptr;
  completion(sourceURL, error);
}

void TVXImmersiveVideoMediaContent::recordEvent(const tvx::Dictionary& event) {
  if (nativeVideoJSAdView_) nativeVideoJSAdView_->asyncEvaluateFunction("onVideoEvent", tvx::Value(event));
}
