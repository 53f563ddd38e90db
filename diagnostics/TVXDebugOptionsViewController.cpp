/*
 * Shows the debug options menu as a chain of alerts over a plain view controller and carries out
 * the chosen entry. A static initialiser connects it to the debug gesture; apps can also create it
 * with just an ad unit ID. Entries either act at once or first ask a server whether the device is
 * linked, then hop to the main queue to show a result, open the linking page or run the action.
 * Most paths end in finishedDebugFlow(), which dismisses the menu; afterDismissal_ holds work that
 * must wait until it has left.
 */
#include "TavrixMobileAds/TVXDebugOptionsViewController.h"

#include <utility>
#include <vector>

#include "core/TVXApplication.h"
#include "core/TVXServerRequest.h"
#include "diagnostics/TVXDebugDeviceLinking.h"
#include "diagnostics/TVXDebugGestureMonitor.h"
#include "diagnostics/TVXDebugOptionsPreviewStatus.h"
#include "diagnostics/TVXInspector.h"
#include "foundation/TVXAdContent.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXEventContext.h"
#include "foundation/TVXJSON.h"
#include "foundation/TVXMinimumVersionSupport.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXURLSession.h"
#include "foundation/TVXURLUtilities.h"
#include "foundation/TVXViewLayout.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/AlertController.h"
#include "platform/uikit/Color.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/MainThreadObject.h"
#include "platform/uikit/Pasteboard.h"
#include "settings/TVXSQLStorage.h"
#include "web/TVXCloseButton.h"
#include "web/TVXPresentation.h"
#include "web/TVXURLOpener.h"

namespace {

constexpr char kSystemErrorTitle[] = "In-app preview failed to load because of a system error. Please try again later.";
constexpr char kDidDismissSelector[] = "debugOptionsViewControllerDidDismiss:";

using Action = std::shared_ptr<tvx::AlertAction>;

std::shared_ptr<tvx::AlertController> makeAlert(const std::string& title, const std::string& message) {
  return tvx::AlertController::create(title, message, tvx::AlertController::Style::Alert);
}

// An entry whose handler reaches the controller only while it lives.
Action entry(const std::string& title, tvx::AlertAction::Style style, const std::weak_ptr<TVXDebugOptionsViewController>& weak,
             std::function<void(TVXDebugOptionsViewController&)> handler) {
  return tvx::AlertAction::create(title, style, [weak, handler = std::move(handler)](const Action&) {
    if (auto self = weak.lock()) handler(*self);
  });
}

// "SHAKE" -> "Shake".
std::string capitalised(const std::string& gesture) {
  std::string text;
  // The first character is kept and later capitals are shifted to lower case: 'H' is 72, and 72 -
  // 65 + 97 gives 104, 'h'. Other characters pass unchanged, and empty text stays empty.
  for (char c : gesture) text.push_back(text.empty() ? c : static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  return text;
}

// The debug gesture opens the menu about its ad from the controller it found.
const bool kOpenerInstalled = [] {
  // Installed during static initialisation, so the gesture has a menu before any controller of
  // this class exists. The ad in the request is weak and may have ended; the menu is then created
  // without an ad and falls back to the root context.
  TVXSetDebugOptionsMenuOpener([](const TVXDebugOptionsMenuRequest& request) {
    auto menu = TVXDebugOptionsViewController::create(request.ad.lock(), request.adUnitID, request.debugDialogString);
    TVXPresentViewControllerFromViewControllerWithCompletionHandler(menu, request.presentingViewController, request.ad.lock(),
                                                                    nullptr);
  });
  return true;
}();

}  // namespace

// The tests run from the most general to the most specific: HTTP status, JSON object, token, then
// status text. A 404 is Failed without its body being parsed, and {"gct": "abc", "status": "2"} is
// Linked with the token "abc".
TVXInAppPreviewStatusReply TVXInAppPreviewStatusForReply(long statusCode, std::string_view body) {
  TVXInAppPreviewStatusReply reply;
  if (statusCode < 200 || statusCode > 299) return reply;
  tvx::ErrorRef decodingError;
  tvx::Value object = TVXJSONDeserializeDictionary(body, &decodingError);
  if (!object.isDictionary()) {
    reply.status = TVXInAppPreviewStatus::NotJSON;
    // A body may fail the dictionary test without the parser giving an error, so one is made here
    // and a NotJSON reply carries an error to log either way.
    reply.decodingError = decodingError ? decodingError : TVXErrorWithInternalCodeAndDescription(22, "Invalid JSON object.");
    return reply;
  }
  if (tvx::Value token = TVXObjectForKeyIfIsKindOfClass(object, "gct", TVXClass::String)) {
    reply.status = TVXInAppPreviewStatus::Linked;
    reply.creativeToken = token.stringValue();
    return reply;
  }
  // The reply still holds its default, Failed, and only the two known texts change it: "3", a
  // missing key or the number 1 leaves it as it is.
  tvx::Value status = TVXObjectForKeyIfIsKindOfClass(object, "status", TVXClass::String);
  if (status && status.stringValue() == "1") reply.status = TVXInAppPreviewStatus::LinkDevice;
  if (status && status.stringValue() == "2") reply.status = TVXInAppPreviewStatus::NoCreative;
  return reply;
}

// The entry point for apps. There is no ad behind it, so the menu logs to the root context and its
// ad information alert has no creative text to show. The early activities run before create(),
// whose constructor already reads settings.
std::shared_ptr<TVXDebugOptionsViewController> TVXDebugOptionsViewController::debugOptionsViewControllerWithAdUnitID(
    const std::optional<std::string>& adUnitID) {
  TVXApplication::sharedInstance()->runPublisherInitiatedEarlyActivities();
  TVXLogPublicAPIUsage("+[TVXDebugOptionsViewController debugOptionsViewControllerWithAdUnitID:]", TVXEventContext::rootContext());
  return create(nullptr, adUnitID, std::nullopt);
}

std::shared_ptr<TVXDebugOptionsViewController> TVXDebugOptionsViewController::create(const std::shared_ptr<TVXAdContent>& ad,
                                                                                     std::optional<std::string> adUnitID,
                                                                                     std::optional<std::string> debugDialogString) {
  return tvx::adoptMainThreadObject(new TVXDebugOptionsViewController(ad, std::move(adUnitID), std::move(debugDialogString)));
}

TVXDebugOptionsViewController::TVXDebugOptionsViewController(const std::shared_ptr<TVXAdContent>& ad,
                                                             std::optional<std::string> adUnitID,
                                                             std::optional<std::string> debugDialogString)
    : ad_(ad),
      context_(ad && ad->context() ? ad->context() : TVXEventContext::rootContext()),
      adDebugDialogString_(std::move(debugDialogString)),
      adUnitID_(std::move(adUnitID)) {
  setModalPresentationStyle(static_cast<tvx::ModalPresentationStyle>(tvx::setting(tvx::settings::DebugOptionsPresentationStyle)));
  updateConfigurationFromSettings();
}

TVXDebugOptionsViewController::~TVXDebugOptionsViewController() = default;

std::shared_ptr<TVXDebugOptionsViewController> TVXDebugOptionsViewController::self() { return tvx::sharedFrom(this); }

void TVXDebugOptionsViewController::updateConfigurationFromSettings() {
  shouldEnableDebugSignal_ = tvx::setting(tvx::settings::EnableDebugSignal);
  shouldEnableInAppPreview_ = tvx::setting(tvx::settings::EnableInAppPreview);
  std::string address = tvx::setting(tvx::settings::DebugDeviceLinkingURLString);
  // Cleared first, so that an address which no longer parses does not leave the earlier one in
  // use. A missing address is what makes createDeviceIdentifierAndlinkDevice() give up.
  debugDeviceLinkingURL_.reset();
  if (TVXURLFromString(address)) debugDeviceLinkingURL_ = address;
}

void TVXDebugOptionsViewController::viewDidLoad() {
  TVX_CHECK_MAIN_THREAD();
  view()->setBackgroundColor(tvx::Color::whiteColor());
  closeButton_ = TVXCloseButton::createWithFrame(tvx::Rect(30, 30, 25, 25), TVXEventContext::rootContext());
  closeButton_->setAccessibilityLabel("Close Debug Options");
  std::weak_ptr<TVXDebugOptionsViewController> weak = self();
  // The controller keeps the button, and the button keeps this action, so a strong capture would
  // keep all of them alive for good.
  closeButton_->addAction(tvx::kControlEventTouchUpInside, [weak](tvx::Control&) {
    if (auto self = weak.lock()) self->finishedDebugFlow();
  });
  view()->addSubview(closeButton_);
  if (!TVXMinimumVersionSupport::OSIsSupported()) {
    auto label = tvx::Label::create("This device's OS version is below the minimum supported by QRX SDK.");
    // Zero lines means no limit, so the message can wrap; the width constraint below gives it the
    // view's width to wrap in.
    label->setNumberOfLines(0);
    view()->addSubview(label);
    TVXCenterInSuperview(label);
    view()->addConstraint(tvx::LayoutConstraint::create(label, tvx::LayoutAttribute::Width, view(), tvx::LayoutAttribute::Width));
    // Only the close button and the message remain on an unsupported OS. viewDidAppear() makes the
    // same test, so no menu follows.
    return;
  }
  // The creative information alert that applies when neither linking flow is available is not
  // presented here: the view is in no window yet. The menu, whose first entry it is, follows
  // once the view is on screen.
  updateConfigurationFromSettings();
}

// Runs the work queued while the menu was leaving. It matters when the dismissal's completion
// handler came too early, found the menu still presented and left the queue untouched.
void TVXDebugOptionsViewController::viewDidDisappear(bool) {
  if (!afterDismissal_) return;
  // The member is emptied before the actions run, so an action that asks for the inspector again
  // opens it directly instead of joining a queue that is already being worked off.
  auto afterDismissal = std::move(afterDismissal_);
  afterDismissal_.reset();
  // The completion handler shares this vector. Swapping in an empty one before the loop means that
  // whichever of the two comes second finds nothing to run.
  for (auto& action : std::exchange(*afterDismissal, {})) action();
}

// The menu is an alert, which needs this controller to be in a window, so it is presented here and
// not when the view loads.
void TVXDebugOptionsViewController::viewDidAppear(bool) {
  if (!TVXMinimumVersionSupport::OSIsSupported()) return;
  presentDebugOptionsViewController();
}

// The alerts of the menu are presented through here, with this controller as presenter, so the
// controller has to be on screen while one is shown.
void TVXDebugOptionsViewController::presentAlert(const std::shared_ptr<tvx::ViewController>& alert) {
  TVXPresentViewControllerFromViewControllerWithCompletionHandler(alert, self(), ad_.lock(), nullptr);
}

void TVXDebugOptionsViewController::presentDebugOptionsViewController() {
  TVX_CHECK_MAIN_THREAD();
  auto application = TVXApplication::sharedInstance();
  std::vector<std::string> lines;
  if (application->troubleShootingEnabled()) lines.emplace_back("Troubleshooting mode is enabled.");
  if (!application->inAppPreviewCreativeToken().empty()) lines.emplace_back("Creative preview is enabled.");
  if (application->debugDeviceIsLinked()) lines.emplace_back("Debug device is linked to Varnel.");
  std::string message;
  // The newline goes before each line but the first. With troubleshooting on and the device
  // linked, the message is those two sentences with one newline between them; with no mode active
  // it is empty.
  for (const auto& line : lines) message += (message.empty() ? "" : "\n") + line;

  using Style = tvx::AlertAction::Style;
  std::weak_ptr<TVXDebugOptionsViewController> weak = self();
  auto alert = makeAlert("Debug Options", message);
  alert->addAction(entry("Ad Information", Style::Default, weak, [](auto& menu) { menu.showCreativeInformationAlertView(); }));
  alert->addAction(entry("Creative Preview", Style::Default, weak, [](auto& menu) { menu.linkInAppPreview(); }));
  alert->addAction(entry("Troubleshooting", Style::Default, weak, [](auto& menu) { menu.linkDebugSignal(); }));
  // The setting is read each time the menu is built, so a change takes effect the next time the
  // menu appears, without a new controller.
  if (tvx::setting(tvx::settings::EnableAdInspectorControlsOnDebugMenu)) {
    alert->addAction(entry("Open ad inspector", Style::Default, weak, [](auto& menu) { menu.handlePresentAdInspector(); }));
    alert->addAction(entry("Ad inspector settings", Style::Default, weak,
                           [](auto& menu) { menu.presentAdInspectorSettingsViewController(); }));
  }
  alert->addAction(entry("Dismiss", Style::Cancel, weak, [](auto& menu) { menu.finishedDebugFlow(); }));
  presentAlert(alert);
}

void TVXDebugOptionsViewController::showCreativeInformationAlertView() {
  using Style = tvx::AlertAction::Style;
  std::weak_ptr<TVXDebugOptionsViewController> weak = self();
  // Absent and empty debug text are treated alike here, and the fallback sentence is shown. Copy
  // and Report use the stored text and never that sentence.
  bool hasText = adDebugDialogString_ && !adDebugDialogString_->empty();
  auto alert = makeAlert("Debug Ad Information", hasText ? *adDebugDialogString_ : "Creative information is not available");
  alert->addAction(entry("Copy", Style::Default, weak, [](TVXDebugOptionsViewController& menu) {
    if (menu.adDebugDialogString_) tvx::Pasteboard::generalPasteboard()->setString(*menu.adDebugDialogString_);
    menu.finishedDebugFlow();
  }));
  alert->addAction(entry("Report", Style::Default, weak, [](TVXDebugOptionsViewController& menu) {
    // The report carries the stored context, so it can still be sent after the ad itself has
    // ended.
    if (menu.adDebugDialogString_) TVXReportBadAdWithDiagnosticHeader(menu.adDebugDialogString_, menu.context_);
    menu.finishedDebugFlow();
  }));
  alert->addAction(entry("OK", Style::Cancel, weak, [](auto& menu) { menu.finishedDebugFlow(); }));
  presentAlert(alert);
}

// Runs the linked action once the status endpoint says this device is linked; the handler holds
// the controller until it has run.
void TVXDebugOptionsViewController::validateDeviceThen(void (TVXDebugOptionsViewController::*linkedAction)()) {
  // The strong reference is needed because handlePresentAdInspector() closes the menu while the
  // check is running; with a weak one the controller could be gone before the answer and the
  // action would be lost.
  auto strong = self();
  TVXValidateLinkedDeviceWithAdUnitIDAndCompletionHandler(adUnitID_, [strong, linkedAction](bool linked, const tvx::ErrorRef& error) {
    TVXApplication::sharedInstance()->setDebugDeviceIsLinked(linked);
    TVXDispatchAsyncSafeMainQueue([strong, linkedAction, linked, error] {
      if (!linked) {
        // An error means the check itself failed, so the user is told to try again. A plain "not
        // linked" is a proper answer and leads to the linking page.
        if (error) {
          strong->showSystemErrorAlertView();
        } else {
          strong->linkDevice();
        }
        return;
      }
      // The ad unit is stored before the action runs, so the action already finds it in storage. A
      // menu without an ad unit stores an empty string.
      TVXSQLStorage::sharedInstance()->setStringForKey(strong->adUnitID_.value_or(""), TVXStorageKeyLinkedAdUnitID);
      ((*strong).*linkedAction)();
    });
  });
}

// Runs as the linked action of validateDeviceThen(), at a time when the menu may be on screen,
// leaving or gone. A non-null afterDismissal_ marks the middle case, from finishedDebugFlow()
// until the dismissal has ended.
void TVXDebugOptionsViewController::openAdInspector() {
  auto open = [](const tvx::ViewControllerRef& from) {
    TVXInspector::sharedInstance()->presentInspectorFromViewControllerOpenActionCompletionHandler(
        from, std::string(TVXInspectorOpenActionDebugMenu), nullptr);
  };
  // A reply that comes while the menu is still leaving waits for it: the controller under the
  // menu cannot present until then. The menu gone, the inspector finds its own controller.
  if (afterDismissal_) {
    // The queued call captures no controller, since the presenter known now may not be the right
    // one once the menu has left.
    afterDismissal_->push_back([open] { open(nullptr); });
    return;
  }
  open(presentingViewController());
}

// With the inspector enabled, the menu closes and the inspector follows without a server check.
// Otherwise the device is validated while the menu closes, and openAdInspector() decides when it
// is possible to present.
void TVXDebugOptionsViewController::handlePresentAdInspector() {
  TVX_CHECK_MAIN_THREAD();
  if (TVXAdInspectorIsEnabled()) {
    // The inspector presents on a later turn, once the menu has left the controller under it.
    tvx::ViewControllerRef from = presentingViewController();
    // The presenter is captured before finishedDebugFlow() runs, because a dismissed menu no
    // longer has one to ask for.
    tvx::DispatchQueue::main()->async([from] {
      TVXInspector::sharedInstance()->presentInspectorFromViewControllerOpenActionCompletionHandler(
          from, std::string(TVXInspectorOpenActionDebugMenu), nullptr);
    });
    finishedDebugFlow();
    return;
  }
  // The menu's closing is queued before the check starts, so that a quick answer finds it leaving.
  std::weak_ptr<TVXDebugOptionsViewController> weak = self();
  tvx::DispatchQueue::main()->async([weak] {
    if (auto self = weak.lock()) self->finishedDebugFlow();
  });
  validateDeviceThen(&TVXDebugOptionsViewController::openAdInspector);
}

// Unlike the inspector itself, the settings alert is presented by this controller, so the menu
// must stay on screen during the check and is not closed here.
void TVXDebugOptionsViewController::presentAdInspectorSettingsViewController() {
  TVX_CHECK_MAIN_THREAD();
  if (TVXAdInspectorIsEnabled()) {
    presentAdInspectorSettingsAlert();
  } else {
    validateDeviceThen(&TVXDebugOptionsViewController::presentAdInspectorSettingsAlert);
  }
}

void TVXDebugOptionsViewController::presentAdInspectorSettingsAlert() {
  using Style = tvx::AlertAction::Style;
  std::optional<std::string> gesture = TVXInspector::sharedInstance()->gesture();
  std::weak_ptr<TVXDebugOptionsViewController> weak = self();
  auto alert = makeAlert("Ad inspector", "Current gesture: " + (gesture ? capitalised(*gesture) : std::string("None")));
  // The helper captures by reference because it is used only while this function runs. The entry's
  // handler runs later, when the user taps, so it captures its own copy of the value.
  auto setGesture = [&](const std::string& title, std::optional<std::string> value, bool enabled) {
    auto action = entry(title, Style::Default, weak, [value](TVXDebugOptionsViewController& menu) {
      TVXSetInspectorGesture(value);
      menu.finishedDebugFlow();
    });
    action->setEnabled(enabled);
    alert->addAction(action);
  };
  // The entry for the gesture in force is disabled. With shake set, Flick and None can be chosen;
  // with no gesture set, an empty optional differs from both names, so Shake and Flick are enabled
  // and None is not.
  setGesture("Set gesture: Shake", std::string(TVXInspectorGestureShake), gesture != TVXInspectorGestureShake);
  setGesture("Set gesture: Flick", std::string(TVXInspectorGestureFlick), gesture != TVXInspectorGestureFlick);
  setGesture("Set gesture: None", std::nullopt, gesture.has_value());
  alert->addAction(entry("Dismiss", Style::Cancel, weak, [](auto& menu) { menu.finishedDebugFlow(); }));
  presentAlert(alert);
}

// Asks the preview endpoint about this device. A disabled feature gives an alert and a missing
// identifier leads to linking; a request is sent only past both tests.
void TVXDebugOptionsViewController::linkInAppPreview() {
  TVX_CHECK_MAIN_THREAD();
  if (!shouldEnableInAppPreview_) {
    showFeatureNotEnabledAlertView();
    return;
  }
  std::string identifier = TVXDebugDeviceIdentifier();
  if (identifier.empty()) {
    createDeviceIdentifierAndlinkDevice();
    return;
  }
  auto url = TVXURLByAddingQueryParameters(TVXURLFromString(tvx::setting(tvx::settings::InAppPreviewStatusURLString)),
                                           TVXDebugDeviceQueryParameters(identifier, adUnitID_));
  auto request = url ? TVXRequestForURLWithDataHeadersAndType(url, std::nullopt, std::nullopt, std::nullopt) : std::nullopt;
  // A second tap during a fetch, or an address from which no request can be made, closes the menu
  // without sending anything.
  if (inAppPreviewTokenFetchInProgress_ || !request) {
    finishedDebugFlow();
    return;
  }
  // Set only once a request is certain to be sent. Both reply paths must clear it, or later taps
  // on this entry would just close the menu.
  inAppPreviewTokenFetchInProgress_ = true;
  std::weak_ptr<TVXDebugOptionsViewController> weak = self();
  TVXURLSession::create()->sendRequest(
      *request, context_, 3,
      [weak](const tvx::HTTPURLResponseRef& response, const std::optional<tvx::Data>& body, const tvx::ErrorRef& error) {
        // The body is turned into a string before the hop, and the string is moved into the queued
        // block, so the block does not depend on the callback's body argument.
        std::string text = body ? body->toString() : std::string();
        TVXDispatchAsyncSafeMainQueue([weak, response, text = std::move(text), error] {
          auto self = weak.lock();
          if (!self) return;
          // A reply without an error can still lack an HTTP response, so both are tested before
          // the status code is read.
          if (error || !response) {
            if (error) {
              TVXPostErrorEvent(self->context_, "Couldn't fetch in app preview status. Error: %@", error);
            } else {
              TVXPostErrorEvent(self->context_, "Response was not an HTTP response.");
            }
            self->inAppPreviewTokenFetchInProgress_ = false;
            self->showSystemErrorAlertView();
            return;
          }
          self->inAppPreviewSignalStatusReceived(response->statusCode(), text);
        });
      });
}

void TVXDebugOptionsViewController::inAppPreviewSignalStatusReceived(long statusCode, const std::string& body) {
  // Cleared before the reply is judged, so that each outcome, failures included, leaves the entry
  // ready for another try.
  inAppPreviewTokenFetchInProgress_ = false;
  TVXInAppPreviewStatusReply reply = TVXInAppPreviewStatusForReply(statusCode, body);
  auto application = TVXApplication::sharedInstance();
  switch (reply.status) {
    case TVXInAppPreviewStatus::Linked:
      application->setInAppPreviewCreativeToken(reply.creativeToken);
      application->setDebugDeviceIsLinked(true);
      showAlertViewControllerWithTitle("The device is successfully linked for creative preview.");
      return;
    case TVXInAppPreviewStatus::LinkDevice:
      // The server no longer accepts this device for preview, so an earlier token is dropped
      // before linking starts. The NoCreative and failure cases keep the token that was there.
      application->setInAppPreviewCreativeToken(std::string());
      linkDevice();
      return;
    case TVXInAppPreviewStatus::NoCreative:
      showAlertViewControllerWithTitle("There was no creative pushed from TVP to the device.");
      return;
    case TVXInAppPreviewStatus::NotJSON:
      showSystemErrorAlertView();
      TVXPostErrorEvent(context_, "Could not decode response into JSON. Error: %@", reply.decodingError);
      return;
    case TVXInAppPreviewStatus::Failed:
      showSystemErrorAlertView();
      return;
  }
}

// Follows the same steps as linkInAppPreview(), but asks through the shared linking check and has
// a progress flag of its own, so the two entries do not block each other.
void TVXDebugOptionsViewController::linkDebugSignal() {
  TVX_CHECK_MAIN_THREAD();
  if (!shouldEnableDebugSignal_) {
    showFeatureNotEnabledAlertView();
    return;
  }
  if (TVXDebugDeviceIdentifier().empty()) {
    createDeviceIdentifierAndlinkDevice();
    return;
  }
  if (debugSignalStatusFetchInProgress_) {
    finishedDebugFlow();
    return;
  }
  debugSignalStatusFetchInProgress_ = true;
  auto strong = self();
  TVXValidateLinkedDeviceWithAdUnitIDAndCompletionHandler(adUnitID_, [strong](bool linked, const tvx::ErrorRef& error) {
    TVXDispatchAsyncSafeMainQueue([strong, linked, error] {
      strong->debugSignalStatusFetchInProgress_ = false;
      auto application = TVXApplication::sharedInstance();
      // Troubleshooting mode follows the answer exactly: a device that is no longer linked, or a
      // check that fails, also switches off a mode that was on.
      application->setTroubleShootingEnabled(linked);
      application->setDebugDeviceIsLinked(linked);
      if (linked) {
        TVXSQLStorage::sharedInstance()->setStringForKey(strong->adUnitID_.value_or(""), TVXStorageKeyLinkedAdUnitID);
        strong->showAlertViewControllerWithTitle("The device is successfully linked for troubleshooting.");
      } else if (error) {
        strong->showSystemErrorAlertView();
      } else {
        strong->linkDevice();
      }
    });
  });
}

// The address is tested first, so no identifier is created for a device that has no page to be
// linked on. The identifier must exist before linkDevice(), which reads it back to build the
// query.
void TVXDebugOptionsViewController::createDeviceIdentifierAndlinkDevice() {
  if (!debugDeviceLinkingURL_) {
    finishedDebugFlow();
    return;
  }
  TVXCreateDebugDeviceIdentifier();
  linkDevice();
}

void TVXDebugOptionsViewController::linkDevice() {
  // The address is completed with the identifier and the ad unit before the menu starts to close.
  // When no URL results, or its scheme is http, the menu still closes and no page opens.
  auto url = TVXURLByAddingQueryParameters(TVXURLFromString(debugDeviceLinkingURL_),
                                           TVXDebugDeviceQueryParameters(TVXDebugDeviceIdentifier(), adUnitID_));
  finishedDebugFlow();
  // The linking page gets the device's identifier: it is opened only over https.
  if (url && TVXIsURLSchemeEqualToString(url, "https")) TVXURLOpener::sharedInstance()->openURL(*url, ad_.lock());
}

// Shows a one-line result: the text is the alert's title and the message stays empty. Its only
// button ends the whole menu, not just this alert.
void TVXDebugOptionsViewController::showAlertViewControllerWithTitle(const std::string& title) {
  std::weak_ptr<TVXDebugOptionsViewController> weak = self();
  auto alert = makeAlert(title, "");
  alert->addAction(entry("Dismiss", tvx::AlertAction::Style::Default, weak, [](auto& menu) { menu.finishedDebugFlow(); }));
  presentAlert(alert);
}

void TVXDebugOptionsViewController::showFeatureNotEnabledAlertView() { showAlertViewControllerWithTitle("Feature Not Enabled"); }

void TVXDebugOptionsViewController::showSystemErrorAlertView() { showAlertViewControllerWithTitle(kSystemErrorTitle); }

// Dismisses the menu with whatever it presents, then tells the delegate. Calling it again is
// harmless once the menu has left, because it then has no presenter.
void TVXDebugOptionsViewController::finishedDebugFlow() {
  TVX_CHECK_MAIN_THREAD();
  auto presenting = presentingViewController();
  if (!presenting) return;  // no longer on screen: nothing to dismiss
  std::weak_ptr<TVXDebugOptionsViewController> weak = self();
  // The queue is shared by the member, through which work is added, and the completion handler,
  // which must still reach it when the controller has gone.
  auto afterDismissal = std::make_shared<std::vector<std::function<void()>>>();
  afterDismissal_ = afterDismissal;
  auto tellDelegate = [weak, afterDismissal] {
    auto self = weak.lock();
    // A dismissal already under way answers before it ends; then the menu's disappearance runs
    // what waits for it.
    if (!self || !self->presentingViewController()) {
      // A second call during the dismissal installs a newer queue. Comparing the pointers stops
      // the handler of the first call from clearing the second one's queue; it runs only the
      // actions in its own.
      if (self && self->afterDismissal_ == afterDismissal) self->afterDismissal_.reset();
      for (auto& action : std::exchange(*afterDismissal, {})) action();
    }
    if (!self) return;
    auto delegate = self->delegate();
    // The method is optional for a delegate, so it is called only when the delegate says that it
    // responds to it.
    if (delegate && delegate->respondsToSelector(kDidDismissSelector)) delegate->debugOptionsViewControllerDidDismiss(self);
  };
  // The SDK's presenter is used only when it showed this menu and no alert lies on top; in the
  // other cases the presenting controller does the dismissal.
  if (!presentedViewController() && TVXAssociatedViewControllerPresenter(self())) {
    // Shown through the SDK's presenter, which announces the dismissal.
    TVXDismissViewControllerWithCompletionHandler(self(), tellDelegate);
  } else {
    // From the presenter, so that an alert still over the menu goes with it.
    presenting->dismissViewControllerAnimated(true, tellDelegate);
  }
}
