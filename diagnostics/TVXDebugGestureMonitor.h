// Puts the debug gesture (two fingers held still, TVXTwoFingersLongPressGestureRecognizer) on an
// ad's view and, when it is recognised, opens the debug options menu about that ad from the top
// view controller of the view's window. The menu itself is installed by the developer tools
// through TVXSetDebugOptionsMenuOpener; without one the gesture opens nothing.
// Main thread only, except create() and addMonitorToAd(), which may be called on any thread
// and attach the gesture on the main queue. The monitor ends on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "diagnostics/TVXTwoFingersLongPressGestureRecognizer.h"
#include "foundation/TVXAdContent.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/View.h"
#include "platform/uikit/ViewController.h"

// What opening the debug options menu is given: the ad (held weakly, as the menu holds it; may
// be nil), its ad unit ID and the creative's debug text (either may be nil), and the controller
// to present from.
struct TVXDebugOptionsMenuRequest {
  std::weak_ptr<TVXAdContent> ad;
  std::optional<std::string> adUnitID;
  std::optional<std::string> debugDialogString;
  tvx::ViewControllerRef presentingViewController;
};
using TVXDebugOptionsMenuOpener = std::function<void(const TVXDebugOptionsMenuRequest& request)>;
// Installs the opener (empty: none) and returns the one it replaces. Any thread; the opener is
// called on the main thread.
TVXDebugOptionsMenuOpener TVXSetDebugOptionsMenuOpener(TVXDebugOptionsMenuOpener opener);

class TVXDebugGestureMonitor : public tvx::Object, public tvx::GestureRecognizerDelegate {
 public:
  // Reads "initial_ad_unit_id" and "debug_dialog_string" (strings, else nil) from the ad
  // configuration and adds a monitor for `view` to the ad, which keeps it. Nothing for a nil ad.
  static void addMonitorToAd(const std::shared_ptr<TVXAdContent>& ad, const tvx::Value& adConfiguration,
                             const std::shared_ptr<tvx::View>& adView);
  // The ad is held weakly; the gesture goes onto `adView` on the main queue (at once on the main
  // thread).
  static std::shared_ptr<TVXDebugGestureMonitor> create(const std::shared_ptr<TVXAdContent>& ad,
                                                        const std::shared_ptr<tvx::View>& adView,
                                                        std::optional<std::string> adUnitID,
                                                        std::optional<std::string> debugDialogString);
  ~TVXDebugGestureMonitor() override;

  // Moves the gesture to `view` (held weakly) with a new recogniser; nil removes it; the same
  // view again does nothing.
  void setView(const std::shared_ptr<tvx::View>& view);
  std::shared_ptr<tvx::View> view() const { return view_.lock(); }
  const std::shared_ptr<TVXTwoFingersLongPressGestureRecognizer>& recognizer() const { return recognizer_; }

  // The recogniser's action: opens the menu from the top view controller of the view's window
  // (the main window's when the view has none); nothing without one.
  void presentDebugDialog();

  // Always true, so the debug gesture never blocks the ad's own gestures.
  bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(tvx::GestureRecognizer& recognizer,
                                                                            tvx::GestureRecognizer& other) override;

 private:
  TVXDebugGestureMonitor(const std::shared_ptr<TVXAdContent>& ad, std::optional<std::string> adUnitID,
                         std::optional<std::string> debugDialogString);
  void removeRecognizer();

  std::weak_ptr<tvx::View> view_;
  std::weak_ptr<TVXAdContent> ad_;
  const std::optional<std::string> adUnitID_;
  const std::optional<std::string> debugDialogString_;
  std::shared_ptr<TVXTwoFingersLongPressGestureRecognizer> recognizer_;
};
