// One measured ad's side of Open Measurement: it owns either a native ad session or the
// JavaScript session service, the stack of measured views (the ad's web view first, then each
// expanded view while its presenter is shown) and the friendly obstruction to declare when the
// session begins. Main thread only; made with create().
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/TVXObserverCollection.h"
#include "foundation/TVXWebViewControlling.h"
#include "measurement/TVXAdVerificationMonitoredView.h"
#include "platform/openmeasurement/OpenMeasurement.h"

class TVXAdVerificationReporter : public tvx::Object {
 public:
  // With the service, obtains it from the factory at once.
  static std::shared_ptr<TVXAdVerificationReporter> create(const TVXWebViewControllingRef& webViewController, int64_t mediaType,
                                                           const tvx::ViewRef& friendlyObstructionView,
                                                           std::optional<std::string> contentURL, uint64_t impressionType,
                                                           std::string adType, bool useJavaScriptSessionService);

  // Without the service, a session that exists is finished and replaced; then the friendly
  // obstruction is declared (once) and the session started.
  void beginAdSession();
  // Finishes the session (its web view stays a while, for the script's last events) or tears
  // down the service. Later calls do nothing.
  void endAdSession();
  // The measured view: the current one and the view of the stack's first entry.
  void setMonitoredView(const tvx::ViewRef& view);
  // Measures the expanded view until its presenter (a tvx::Object) is dismissed.
  void addExpandView(const tvx::ViewRef& view, const tvx::ObjectRef& presenter);
  // The same for a track-expand-view notification's {"newMonitoredView", "presenter"}, when
  // both are there.
  void addExpandViewFromUserInfo(const tvx::Value& userInfo);
  // Drops the entry and every entry above it; the new top entry's view is measured.
  void stopTrackingAdVerificationView(const TVXAdVerificationMonitoredViewRef& entry);
  // Stops the first entry whose view has ended.
  void cleanUpDeallocatedMonitoredViews();
  bool addFriendlyObstructionInSession(const tvx::ViewRef& view, tvx::om::FriendlyObstructionPurpose purpose,
                                       const std::string& detailedReason, tvx::ErrorRef* error);

  const tvx::om::AdSessionRef& adSession() const { return adSession_; }
  const tvx::om::JavaScriptSessionServiceRef& javaScriptSessionService() const { return javaScriptSessionService_; }
  tvx::ViewRef currentMonitoredView() const { return currentMonitoredView_.lock(); }
  const std::vector<TVXAdVerificationMonitoredViewRef>& monitoredViews() const { return monitoredViews_; }
  const TVXWebViewControllingRef& webViewController() const { return webViewController_; }

  TVXAdVerificationReporter(TVXWebViewControllingRef webViewController, int64_t mediaType,
                            const tvx::ViewRef& friendlyObstructionView,
                            std::optional<std::string> contentURL, uint64_t impressionType, std::string adType,
                            bool useJavaScriptSessionService);

 private:
  void setOMSessionView(const tvx::ViewRef& view);
  void makeCurrent(const tvx::ViewRef& view);
  TVXEventContextRef context() const;

  tvx::om::AdSessionRef adSession_;
  tvx::om::JavaScriptSessionServiceRef javaScriptSessionService_;
  std::vector<TVXAdVerificationMonitoredViewRef> monitoredViews_;
  std::shared_ptr<TVXObserverCollection> observers_ = std::make_shared<TVXObserverCollection>();
  std::weak_ptr<tvx::View> friendlyObstructionView_;
  int64_t mediaType_;
  std::weak_ptr<tvx::View> currentMonitoredView_;
  TVXWebViewControllingRef webViewController_;
  TVXEventContextRef eventContext_;
  std::optional<std::string> contentURL_;
  std::string adType_;
  uint64_t impressionType_;
  bool useJavaScriptSessionService_;
};

using TVXAdVerificationReporterRef = std::shared_ptr<TVXAdVerificationReporter>;
