/*
 * Drives one ad's measurement through either a native session, made when measurement begins, or a
 * JavaScript service, fetched at creation. A stack of weakly held views decides what is measured:
 * setting the view rewrites the bottom, an expanded view goes on top, and a dismissal or an ended
 * view cuts the stack and returns to the new top. These changes pass through makeCurrent, which
 * tells the session or service and remembers the view. Ending takes the controller out of the
 * reporter and holds it for a set delay or until the service reports back.
 */
#include "measurement/TVXAdVerificationReporter.h"

#include <algorithm>

#include "foundation/TVXCloseButtonPresenting.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXPresenting.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXSettingsSeam.h"
#include "measurement/TVXAdVerification.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/ThreadChecks.h"

namespace {
std::string describe(const tvx::ErrorRef& error) { return error ? error->description() : std::string("(null)"); }
}  // namespace

// eventContext_ is read from the member, not from the parameter, which is empty after the move;
// this works because webViewController_ is declared first. Keeping the context apart lets errors
// still be posted after endAdSession has given up the controller.
TVXAdVerificationReporter::TVXAdVerificationReporter(TVXWebViewControllingRef webViewController, int64_t mediaType,
                                                     const tvx::ViewRef& friendlyObstructionView,
                                                     std::optional<std::string> contentURL, uint64_t impressionType,
                                                     std::string adType, bool useJavaScriptSessionService)
    : friendlyObstructionView_(friendlyObstructionView),
      mediaType_(mediaType),
      webViewController_(std::move(webViewController)),
      eventContext_(webViewController_ ? webViewController_->context() : nullptr),
      contentURL_(std::move(contentURL)),
      adType_(std::move(adType)),
      impressionType_(impressionType),
      useJavaScriptSessionService_(useJavaScriptSessionService) {}

std::shared_ptr<TVXAdVerificationReporter> TVXAdVerificationReporter::create(
    const TVXWebViewControllingRef& webViewController, int64_t mediaType, const tvx::ViewRef& friendlyObstructionView,
    std::optional<std::string> contentURL, uint64_t impressionType, std::string adType, bool useJavaScriptSessionService) {
  TVX_CHECK_MAIN_THREAD();
  auto reporter = std::make_shared<TVXAdVerificationReporter>(webViewController, mediaType, friendlyObstructionView,
                                                              std::move(contentURL), impressionType, std::move(adType),
                                                              useJavaScriptSessionService);
  if (useJavaScriptSessionService) {
    if (auto factory = TVXAdVerification::sharedInstance()) {
      reporter->javaScriptSessionService_ =
          factory->javaScriptSessionServiceForWebViewController(webViewController, reporter->adType_);
    }
  }
  tvx::ViewRef webView = webViewController ? webViewController->webView() : nullptr;
  // The bottom entry exists even without a web view, so setMonitoredView has an entry to rewrite.
  // It does not make the view current: until setMonitoredView is called, expanded views are
  // refused.
  reporter->monitoredViews_.push_back(std::make_shared<TVXAdVerificationMonitoredView>(webView));
  std::weak_ptr<TVXAdVerificationReporter> weak = reporter;
  // Any presenter's end triggers the check, not just one of this ad; the check itself looks for
  // views that have ended.
  reporter->observers_->addObserverForName(TVXNotificationPresenterDidDeallocate, TVXObserverCollection::allObjects(),
                                           tvx::OperationQueue::mainQueue(), [weak](const tvx::Notification&) {
                                             if (auto self = weak.lock()) self->cleanUpDeallocatedMonitoredViews();
                                           });
  return reporter;
}

TVXEventContextRef TVXAdVerificationReporter::context() const { return eventContext_; }

void TVXAdVerificationReporter::beginAdSession() {
  TVX_CHECK_MAIN_THREAD();
  if (!useJavaScriptSessionService_) {
    if (adSession_) {
      TVXPostErrorEvent(context(), "Ad session already exists. Current ad session: %@", adSession_->description());
      // The replaced session ends before the new one starts, so the service never sees two
      // sessions running for one ad.
      adSession_->finish();
      adSession_.reset();
    }
    if (auto factory = TVXAdVerification::sharedInstance()) {
      adSession_ = factory->adSessionForWebViewController(webViewController_, mediaType_, contentURL_, impressionType_, adType_);
    }
  }
  // Declared after the session is created and before it starts, so the session knows it from the
  // outset.
  if (auto obstruction = friendlyObstructionView_.lock()) {
    addFriendlyObstructionInSession(obstruction, tvx::om::FriendlyObstructionPurpose::Other, "Other", nullptr);
    friendlyObstructionView_.reset();
  }
  if (!useJavaScriptSessionService_ && adSession_) adSession_->start();
}

bool TVXAdVerificationReporter::addFriendlyObstructionInSession(const tvx::ViewRef& view,
                                                                tvx::om::FriendlyObstructionPurpose purpose,
                                                                const std::string& detailedReason, tvx::ErrorRef* error) {
  TVX_CHECK_MAIN_THREAD();
  if (useJavaScriptSessionService_) {
    return javaScriptSessionService_ && javaScriptSessionService_->addFriendlyObstruction(view, purpose, detailedReason, error);
  }
  return adSession_ && adSession_->addFriendlyObstruction(view, purpose, detailedReason, error);
}

void TVXAdVerificationReporter::setOMSessionView(const tvx::ViewRef& view) {
  if (useJavaScriptSessionService_) {
    // The service is told of views for native ads only; for a web ad this returns quietly, though
    // makeCurrent still records the view.
    if (adType_ != "native" || !javaScriptSessionService_) return;
    tvx::ErrorRef error;
    if (!javaScriptSessionService_->setAdView(view, &error)) {
      TVXPostErrorEvent(context(), "Failed to set monitored ad view. Error: %@", describe(error));
    }
  } else if (adSession_) {
    adSession_->setMainAdView(view);
  }
}

void TVXAdVerificationReporter::makeCurrent(const tvx::ViewRef& view) {
  setOMSessionView(view);
  currentMonitoredView_ = view;
}

void TVXAdVerificationReporter::setMonitoredView(const tvx::ViewRef& view) {
  TVX_CHECK_MAIN_THREAD();
  makeCurrent(view);
  // Expanded views above stay on the stack; the bottom is what measurement returns to when they
  // are dismissed.
  if (!monitoredViews_.empty()) monitoredViews_.front()->setMonitoredView(view);
}

void TVXAdVerificationReporter::addExpandView(const tvx::ViewRef& view, const tvx::ObjectRef& presenter) {
  TVX_CHECK_MAIN_THREAD();
  // An expanded view needs a living current view, so before the first setMonitoredView, or after
  // the current view has ended, the call is ignored.
  if (!view || !presenter || !currentMonitoredView()) return;
  makeCurrent(view);
  auto entry = std::make_shared<TVXAdVerificationMonitoredView>(view);
  monitoredViews_.push_back(entry);
  if (auto controller = std::dynamic_pointer_cast<TVXCloseButtonPresenting>(presenter)) {
    if (const auto button = controller->closeButtonView()) {
      addFriendlyObstructionInSession(button, tvx::om::FriendlyObstructionPurpose::CloseAd, "Close button", nullptr);
    }
  }
  std::weak_ptr<TVXAdVerificationReporter> weakSelf = sharedFrom(this);
  // The entry keeps this block through its observer collection, so a strong pointer to the entry
  // would form a cycle and neither would end.
  std::weak_ptr<TVXAdVerificationMonitoredView> weakEntry = entry;
  entry->addObserverForMonitoredViewDismissal(presenter, [weakSelf, weakEntry] {
    auto self = weakSelf.lock();
    auto entry = weakEntry.lock();
    if (self && entry) self->stopTrackingAdVerificationView(entry);
  });
}

void TVXAdVerificationReporter::addExpandViewFromUserInfo(const tvx::Value& userInfo) {
  auto view = TVXObjectForKeyIfIsKindOfClass<tvx::View>(userInfo, "newMonitoredView");
  auto presenter = TVXObjectForKeyIfIsKindOfClass<tvx::Object>(userInfo, "presenter");
  if (view && presenter) addExpandView(view, presenter);
}

void TVXAdVerificationReporter::stopTrackingAdVerificationView(const TVXAdVerificationMonitoredViewRef& entry) {
  TVX_CHECK_MAIN_THREAD();
  // With entries A, B and C, stopping B removes B and C and measures A again. If C is stopped
  // afterwards, it is not found and nothing happens.
  auto it = std::find(monitoredViews_.begin(), monitoredViews_.end(), entry);
  if (it == monitoredViews_.end()) return;
  // The entries end on a later turn of the main queue: the dismissal block that called this
  // belongs to one of them.
  std::vector<TVXAdVerificationMonitoredViewRef> removed(it, monitoredViews_.end());
  monitoredViews_.erase(it, monitoredViews_.end());
  tvx::DispatchQueue::main()->async([removed = std::move(removed)] {});
  // Null when the stack is empty or the new top's view has itself ended.
  makeCurrent(monitoredViews_.empty() ? nullptr : monitoredViews_.back()->monitoredView());
}

void TVXAdVerificationReporter::cleanUpDeallocatedMonitoredViews() {
  TVX_CHECK_MAIN_THREAD();
  for (const auto& entry : monitoredViews_) {
    if (!entry->monitoredView()) {
      stopTrackingAdVerificationView(entry);
      // The return is required: the erase has invalidated the loop's iterators and the reference
      // to the entry. The one cut also takes the entries above.
      return;
    }
  }
}

void TVXAdVerificationReporter::endAdSession() {
  TVX_CHECK_MAIN_THREAD();
  // Held locally from here: if there is neither service nor session, this reference is released on
  // return.
  TVXWebViewControllingRef controller = std::move(webViewController_);
  webViewController_.reset();
  if (useJavaScriptSessionService_) {
    if (!javaScriptSessionService_) return;
    // Moving the service out first makes a repeated call stop at the check above, even while the
    // teardown is still running.
    auto service = std::move(javaScriptSessionService_);
    javaScriptSessionService_.reset();
    TVXEventContextRef eventContext = context();
    // The completion carries the controller, so the page stays until the teardown reports, with or
    // without an error.
    service->tearDownWithCompletion([controller, eventContext](bool, const tvx::ErrorRef& error) mutable {
      if (error) TVXPostErrorEvent(eventContext, "Failed to tear down JavaScript session service. Error: %@", describe(error));
      controller.reset();
    });
    return;
  }
  if (!adSession_) return;
  adSession_->finish();
  adSession_.reset();
  // In seconds: a setting of 0.2 keeps the controller at least that long after the session is
  // finished.
  const double delay = tvx::setting(tvx::settings::OMIDWebViewDeallocateTimeoutInterval);
  tvx::DispatchQueue::main()->afterSeconds(delay, [controller]() mutable { controller.reset(); });
}
