// The view controller that puts one ad view on screen over the app: it owns the close button,
// decides which orientations the ad may take, refuses to present an ad that would be cropped
// more than allowed or whose web content died, hides the status bar (and, when asked, the home
// indicator), remembers when its scene went inactive so a long absence can dismiss it, and
// reports a dismissal that someone else started. It hosts any view: the ad view is kept
// as given, and a view that posts the web-content-terminated notification marks the ad dead.
// Main thread only; its notifications are delivered there.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/TVXAdContent.h"
#include "foundation/TVXCloseButtonPresenting.h"
#include "foundation/TVXObserverCollection.h"
#include "foundation/TVXOrientation.h"
#include "foundation/TVXPresenting.h"
#include "platform/uikit/ViewController.h"
#include "web/TVXCloseButton.h"

// Object: the controller; user info {"orientation": the interface orientation}.
inline constexpr char TVXNotificationPresenterOrientationDidChange[] = "com.tavrix.mt.presenter.orientation-change.did";

class TVXFullScreenAdViewController : public tvx::ViewController,
                                      public TVXPresenting,
                                      public TVXMonitorOwner,
                                      public TVXOrientationForcing,
                                      public TVXCloseButtonPresenting {
 public:
  static std::shared_ptr<TVXFullScreenAdViewController> create(const tvx::ViewRef& adView, TVXEventContextRef context);
  ~TVXFullScreenAdViewController() override;

  const tvx::ViewRef& adView() const { return adView_; }
  const std::shared_ptr<TVXCloseButton>& closeButton() const { return closeButton_; }
  tvx::ViewRef closeButtonView() const override { return closeButton_; }
  bool presented() const { return presented_; }
  bool webViewProcessDidTerminate() const { return webViewProcessDidTerminate_; }

  bool preferHomeIndicatorHidden() const { return preferHomeIndicatorHidden_; }
  void setPreferHomeIndicatorHidden(bool hidden) { preferHomeIndicatorHidden_ = hidden; }
  bool prefersHomeIndicatorAutoHidden() const { return preferHomeIndicatorHidden_; }
  bool shouldAdAutoRotate() const { return shouldAdAutoRotate_; }
  void setShouldAdAutoRotate(bool rotate) { shouldAdAutoRotate_ = rotate; }
  bool useAdViewFrameForContentSizePriorToPresentation() const { return useAdViewFrameForContentSize_; }
  void setUseAdViewFrameForContentSizePriorToPresentation(bool use) { useAdViewFrameForContentSize_ = use; }
  // Options of the close button's fade-in (0: none) and its length in seconds.
  unsigned long closeButtonAnimationStyle() const { return closeButtonAnimationStyle_; }
  void setCloseButtonAnimationStyle(unsigned long style) { closeButtonAnimationStyle_ = style; }
  double closeButtonAnimationDuration() const { return closeButtonAnimationDuration_; }
  void setCloseButtonAnimationDuration(double duration) { closeButtonAnimationDuration_ = duration; }
  // Largest allowed crop in points; negative: unlimited.
  double maxCroppedWidth() const { return maxCroppedWidth_; }
  void setMaxCroppedWidth(double width) { maxCroppedWidth_ = width; }
  double maxCroppedHeight() const { return maxCroppedHeight_; }
  void setMaxCroppedHeight(double height) { maxCroppedHeight_ = height; }
  // 0 or less: dismiss on every return from the background.
  double maxBackgroundTimeIntervalWithoutDismissing() const { return maxBackgroundTime_; }
  void setMaxBackgroundTimeIntervalWithoutDismissing(double seconds) { maxBackgroundTime_ = seconds; }
  void setOrientationUpdateAnimationDuration(double duration) { orientationUpdateAnimationDuration_ = duration; }
  void setAdOrientations(tvx::InterfaceOrientationMask mask);

  // Whether the ad view's content fits the size within the crop limits.
  bool contentFitsInSize(tvx::Size size) const;
  void configureView();
  void handleCloseButtonPressed();
  // Stores the time since boot (the scene is about to deactivate).
  void updateBackgroundTimeIntervalSinceBoot();

  // TVXMonitorOwner.
  void addMonitor(const tvx::ObjectRef& monitor) override;

  // TVXOrientationForcing.
  tvx::InterfaceOrientationMask adOrientations() const override { return adOrientations_; }
  void setSupportedInterfaceOrientations(tvx::InterfaceOrientationMask mask) override { supportedOrientations_ = mask; }
  tvx::InterfaceOrientation forcedAdOrientation() const override { return forcedAdOrientation_; }
  void setForcedAdOrientation(tvx::InterfaceOrientation orientation) override { forcedAdOrientation_ = orientation; }
  void viewChangedToOrientation(tvx::InterfaceOrientation orientation) override;
  double orientationUpdateAnimationDuration() const override { return orientationUpdateAnimationDuration_; }

  // TVXPresenting.
  TVXEventContextRef context() const override { return context_; }
  bool canPresentFromViewController(const tvx::ViewControllerRef& controller, tvx::ErrorRef* error) override;
  bool shouldDismissOnApplicationEnteringForeground() override;
  void presentFromViewController(const tvx::ViewControllerRef& controller, std::function<void()> completion) override;
  void relinquishScreenWithCompletion(std::function<void()> completion) override;
  std::shared_ptr<tvx::WindowScene> windowScene() override;

  // The platform's view controller.
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void viewWillTransitionToSize(tvx::Size size) override;
  void viewWillLayoutSubviews();
  tvx::InterfaceOrientationMask supportedInterfaceOrientations() const override { return supportedOrientations_; }
  bool shouldAutorotate() const override;
  bool prefersStatusBarHidden() const override { return true; }

  std::string description() const override { return "<TVXFullScreenAdViewController>"; }

 private:
  TVXFullScreenAdViewController(tvx::ViewRef adView, TVXEventContextRef context);
  void setUp();

  bool viewWasConfigured_ = false;
  bool viewHasAppearedAtLeastOnce_ = false;
  bool relinquishScreenCalled_ = false;
  bool webViewProcessDidTerminate_ = false;
  bool disappearingForDismissal_ = false;
  tvx::ViewRef adView_;
  std::vector<tvx::ObjectRef> monitors_;
  TVXEventContextRef context_;
  std::shared_ptr<TVXObserverCollection> observers_;
  std::shared_ptr<TVXObserverCollection> willDeactivateObservers_;
  tvx::InterfaceOrientation lastOrientation_ = 0;
  double backgroundTimeIntervalSinceBoot_ = 0;
  bool preferHomeIndicatorHidden_ = false;
  bool presented_ = false;
  bool shouldAdAutoRotate_ = true;
  bool useAdViewFrameForContentSize_ = false;
  std::shared_ptr<TVXCloseButton> closeButton_;
  unsigned long closeButtonAnimationStyle_ = 0;
  double closeButtonAnimationDuration_ = 0;
  tvx::InterfaceOrientationMask supportedOrientations_ = tvx::kInterfaceOrientationMaskAll;
  tvx::InterfaceOrientationMask adOrientations_ = 0;
  tvx::InterfaceOrientation forcedAdOrientation_ = 0;
  double orientationUpdateAnimationDuration_ = 0;
  double maxCroppedWidth_ = -1;
  double maxCroppedHeight_ = -1;
  double maxBackgroundTime_ = 0;
};
