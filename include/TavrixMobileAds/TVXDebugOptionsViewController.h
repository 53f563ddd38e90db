// The debug options menu about an ad: it shows which debug modes are active and offers the
// creative's debug information (to copy or report), linking this device for creative preview or
// troubleshooting, and the ad inspector and its gesture. The debug gesture on an ad opens it; an
// app may open it itself with debugOptionsViewControllerWithAdUnitID() and present it. Once its
// view has appeared, its entries are an alert controller that it presents over itself. Main
// thread only; the delegate is called on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TavrixMobileAds/TVXExport.h"
#include "platform/uikit/AlertController.h"
#include "platform/uikit/ViewController.h"

class TVXAdContent;
class TVXCloseButton;
class TVXEventContext;
class TVXDebugOptionsViewController;

// What the app hears of the menu. The one method is optional: it is called only when
// respondsToSelector answers true for "debugOptionsViewControllerDidDismiss:".
class TVX_EXPORT TVXDebugOptionsViewControllerDelegate {
 public:
  virtual ~TVXDebugOptionsViewControllerDelegate() = default;
  virtual bool respondsToSelector(std::string_view /*selector*/) const { return false; }
  // After each dismissal that the menu makes itself, once it has ended.
  virtual void debugOptionsViewControllerDidDismiss(const std::shared_ptr<TVXDebugOptionsViewController>& /*controller*/) {}
};

class TVX_EXPORT TVXDebugOptionsViewController : public tvx::ViewController {
 public:
  // A menu for the ad unit, with no ad and no debug text; runs the SDK's publisher-initiated
  // start-up first.
  static std::shared_ptr<TVXDebugOptionsViewController> debugOptionsViewControllerWithAdUnitID(
      const std::optional<std::string>& adUnitID);
  // Internal: the menu about an ad (held weakly, may be nil).
  static std::shared_ptr<TVXDebugOptionsViewController> create(const std::shared_ptr<TVXAdContent>& ad,
                                                               std::optional<std::string> adUnitID,
                                                               std::optional<std::string> debugDialogString);
  ~TVXDebugOptionsViewController() override;

  std::shared_ptr<TVXDebugOptionsViewControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<TVXDebugOptionsViewControllerDelegate>& delegate) { delegate_ = delegate; }

  const std::optional<std::string>& adUnitID() const { return adUnitID_; }
  const std::optional<std::string>& adDebugDialogString() const { return adDebugDialogString_; }
  const std::shared_ptr<TVXCloseButton>& closeButton() const { return closeButton_; }

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  // Internal: the menu's flows, as its entries start them.
  void presentDebugOptionsViewController();
  void showCreativeInformationAlertView();
  void handlePresentAdInspector();
  void presentAdInspectorSettingsViewController();
  void linkInAppPreview();
  void linkDebugSignal();
  // Dismisses the menu (with any alert over it) and then tells the delegate; nothing when the
  // menu is no longer on screen.
  void finishedDebugFlow();

 private:
  TVXDebugOptionsViewController(const std::shared_ptr<TVXAdContent>& ad, std::optional<std::string> adUnitID,
                                std::optional<std::string> debugDialogString);
  std::shared_ptr<TVXDebugOptionsViewController> self();
  void updateConfigurationFromSettings();
  void validateDeviceThen(void (TVXDebugOptionsViewController::*linkedAction)());
  void openAdInspector();
  void presentAdInspectorSettingsAlert();
  void linkDevice();
  void createDeviceIdentifierAndlinkDevice();
  void inAppPreviewSignalStatusReceived(long statusCode, const std::string& body);
  void showFeatureNotEnabledAlertView();
  void showSystemErrorAlertView();
  void showAlertViewControllerWithTitle(const std::string& title);
  void presentAlert(const std::shared_ptr<tvx::ViewController>& alert);

  std::weak_ptr<TVXAdContent> ad_;
  std::shared_ptr<TVXEventContext> context_;
  std::optional<std::string> adDebugDialogString_;
  std::optional<std::string> debugDeviceLinkingURL_;
  std::shared_ptr<TVXCloseButton> closeButton_;
  bool debugSignalStatusFetchInProgress_ = false;
  bool inAppPreviewTokenFetchInProgress_ = false;
  std::optional<std::string> adUnitID_;
  bool shouldEnableInAppPreview_ = false;
  bool shouldEnableDebugSignal_ = false;
  std::weak_ptr<TVXDebugOptionsViewControllerDelegate> delegate_;
  // While the menu's own dismissal is under way: what runs once it has ended.
  std::shared_ptr<std::vector<std::function<void()>>> afterDismissal_;
};
