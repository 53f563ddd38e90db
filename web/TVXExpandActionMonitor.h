// MRAID expansion of an inline ad. A one-part expand ("open.expand") moves the ad's own web ad
// view into a full-screen view controller and leaves a snapshot in the banner; a two-part
// expand ("open.webapp") loads a new web ad view from the action's http(s) "u", or its "html"
// with an http(s) "baseurl", and shows that, with its own monitors. One expansion at a time:
// another while one is held is refused. TVXExpandActionMonitorConfiguration tells an ad's MRAID
// monitors where the ad lives. Main thread only; the notifications are posted there.
#pragma once

#include <memory>

#include "foundation/TVXAdContent.h"
#include "foundation/TVXObserverCollection.h"
#include "measurement/TVXClickProtection.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/View.h"

class TVXFullScreenAdViewController;
class TVXSwappableView;
class TVXWebAdView;

// Object: the message source; user info {"presenter": the full-screen view controller}.
inline constexpr char TVXMainThreadNotificationAdWillExpand[] = "com.tavrix.mt.ad.expand.will";
inline constexpr char TVXMainThreadNotificationAdDidExpand[] = "com.tavrix.mt.ad.expand.did";
inline constexpr char TVXMainThreadNotificationAdExpandDidEnd[] = "com.tavrix.mt.ad.expand-end.did";
// Object: the message source; user info {"error": internal error 22}.
inline constexpr char TVXNotificationMRAIDExpandBlocked[] = "com.tavrix.ad.action.received.mraid-expand-blocked";
inline constexpr char TVXPresenterNotificationKey[] = "presenter";

// Whether the protection lets the action of the notification run (its "url" and "src_url").
bool TVXShouldAllowOpenActionForNotification(const std::shared_ptr<TVXClickProtection>& clickProtection,
                                             const tvx::Notification& notification);

class TVXExpandActionMonitorConfiguration : public tvx::Object {
 public:
  // For an ad shown full screen.
  static std::shared_ptr<TVXExpandActionMonitorConfiguration> createWithPresenter(
      const std::shared_ptr<TVXFullScreenAdViewController>& presenter, const tvx::ViewRef& referenceView,
      bool customCloseBlocked, std::shared_ptr<TVXClickProtection> clickProtection, tvx::Dictionary storeKitParameters);
  // For an inline ad.
  static std::shared_ptr<TVXExpandActionMonitorConfiguration> createWithSwappableView(
      const std::shared_ptr<TVXSwappableView>& swappableView, const tvx::ViewRef& referenceView, bool customCloseBlocked,
      std::shared_ptr<TVXClickProtection> clickProtection, tvx::Dictionary storeKitParameters);

  bool customCloseBlocked() const { return customCloseBlocked_; }
  const std::shared_ptr<TVXClickProtection>& clickProtection() const { return clickProtection_; }
  std::shared_ptr<TVXFullScreenAdViewController> presenter() const { return presenter_.lock(); }
  std::shared_ptr<TVXSwappableView> swappableView() const { return swappableView_.lock(); }
  tvx::ViewRef referenceView() const { return referenceView_.lock(); }
  void setReferenceView(const tvx::ViewRef& view) { referenceView_ = view; }
  const tvx::Dictionary& storeKitParameters() const { return storeKitParameters_; }

 private:
  TVXExpandActionMonitorConfiguration() = default;
  bool customCloseBlocked_ = false;
  std::shared_ptr<TVXClickProtection> clickProtection_;
  std::weak_ptr<TVXFullScreenAdViewController> presenter_;
  std::weak_ptr<TVXSwappableView> swappableView_;
  std::weak_ptr<tvx::View> referenceView_;
  tvx::Dictionary storeKitParameters_;
};

class TVXExpandActionMonitor : public tvx::Object {
 public:
  // The ad, the view and the message source are held weakly.
  static std::shared_ptr<TVXExpandActionMonitor> create(const std::shared_ptr<TVXAdContent>& ad,
                                                        const std::shared_ptr<TVXWebAdView>& webAdView,
                                                        const tvx::ObjectRef& messageSource,
                                                        std::shared_ptr<TVXExpandActionMonitorConfiguration> configuration);

  void handleOnePartExpandAction(const tvx::Notification& notification);
  void handleTwoPartExpandActionWithNote(const tvx::Notification& notification);
  // Whether the expansion started.
  bool createAndPresentExpandable(const std::shared_ptr<TVXWebAdView>& view, const TVXEventContextRef& context,
                                  const tvx::Notification& notification);
  void expandDidEnd();
  const std::shared_ptr<TVXFullScreenAdViewController>& expandableViewController() const { return expandableViewController_; }

 private:
  TVXExpandActionMonitor() = default;
  void postExpandBlocked(const std::string& description);

  std::weak_ptr<TVXAdContent> ad_;
  std::weak_ptr<tvx::Object> messageSource_;
  std::weak_ptr<TVXWebAdView> adView_;
  std::shared_ptr<TVXObserverCollection> observers_ = std::make_shared<TVXObserverCollection>();
  std::shared_ptr<TVXFullScreenAdViewController> expandableViewController_;
  std::shared_ptr<TVXObserverCollection> expandableObservers_;
  std::shared_ptr<TVXExpandActionMonitorConfiguration> configuration_;
};
