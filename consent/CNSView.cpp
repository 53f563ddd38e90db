#include "consent/CNSView.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "consent/CNSConsentInformationInternal.h"
#include "consent/CNSAppTransparencyStub.h"
#include "consent/CNSMainWindowView.h"
#include "consent/CNSUtilities.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/ResetHooks.h"
#include "platform/foundation/SystemNotifications.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/Application.h"

namespace {

constexpr const char* kActionScheme = "consent://";

bool beginsWithError(const std::string& text) {
  static constexpr std::string_view prefix = "error";
  // The length test keeps the loop inside the text. Only the first five characters count, in any
  // case, so "Error: offline" matches and "err" does not.
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); i++) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

std::optional<std::string> stringArgument(const std::optional<tvx::Dictionary>& args, const char* key) {
  if (!args) return std::nullopt;
  auto value = CNSObjectForKeyIfIsKindOfClass(*args, key, tvx::Value::Kind::String);
  // An argument of the wrong type is treated like a missing one, so the actions need to handle
  // only one kind of absence.
  if (value.isNull()) return std::nullopt;
  return value.stringValue();
}

// "scheme://host:port" of a URL text; the text itself when it has no host (about:blank).
std::string originOf(const std::string& text) {
  auto url = tvx::URL::parse(text);
  if (!url || !url->host()) return text;
  // Path and query are left out, so two pages of one site compare equal while another scheme, host
  // or port does not.
  std::string origin = url->scheme() + "://" + *url->host();
  if (url->port()) origin += ":" + std::to_string(*url->port());
  return origin;
}

}  // namespace

tvx::ErrorRef tvx::cnsErrorForStatusString(const std::optional<std::string>& status) {
  // A missing or empty status counts as a failure, as does one starting with "error", whose text
  // becomes the description. A null result means success.
  if (!status || status->empty()) return CNSErrorWithCodeAndDescription(5, "No information.");
  if (beginsWithError(*status)) return CNSErrorWithCodeAndDescription(5, *status);
  return nullptr;
}

tvx::Dictionary CNSQueryParametersFromURL(const std::optional<tvx::URL>& url) {
  tvx::Dictionary result;
  if (!url) return result;
  tvx::URLComponents components(*url);
  for (const auto& item : components.queryItems().value_or(std::vector<tvx::URLQueryItem>())) {
    // Items without a value are dropped and a repeated name keeps its last value: "a&b=1&b=2"
    // gives only b, as "2".
    if (item.value) result[item.name] = *item.value;
  }
  return result;
}

namespace {

// Kept for the process (never destroyed, so no exit-time destructor races a worker).
struct IconCache {
  std::mutex mutex;
  std::optional<std::string> uri;  // guarded by mutex
};

IconCache& iconCache() {
  // Creating the cache on first use makes it independent of the order in which static objects are
  // initialised.
  static auto* cache = new IconCache();
  return *cache;
}

// The constant exists so that the hook is registered at start-up. After a reset the next request
// reads the icon again.
const bool kIconResetHookRegistered = tvx::registerResetHook("consent.icon", [] {
  std::lock_guard lock(iconCache().mutex);
  iconCache().uri.reset();
});

std::string iconDataURI() {
  auto bundle = tvx::Bundle::main();
  auto icons = bundle->objectForInfoDictionaryKey("CFBundleIcons");
  const auto& files = icons["CFBundlePrimaryIcon"]["CFBundleIconFiles"];
  // The last listed file is the one used. A list that is missing, empty or ends in a non-string
  // gives an empty text instead of an error.
  if (!files.isArray() || files.size() == 0 || !files[files.size() - 1].isString()) return "";
  std::string name = files[files.size() - 1].stringValue();
  // The icon files are PNG images in the bundle folder, named with or without the extension.
  std::optional<std::string> path = bundle->pathForResource(name, "png");
  if (!path) path = bundle->pathForResource(name, "");
  if (!path) return "";
  auto data = tvx::FileManager::defaultManager()->readData(*path);
  static const uint8_t kPNGSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // The length is tested before the comparison, which reads eight bytes and would otherwise run
  // past the end of a shorter file.
  if (!data || data->length() < sizeof kPNGSignature ||
      !std::equal(kPNGSignature, kPNGSignature + sizeof kPNGSignature, data->bytes())) {
    return "";
  }
  return "data:image/png;base64," + tvx::base64Encode(*data);
}

}  // namespace

std::string CNSIconDataURIString() {
  auto& cache = iconCache();
  // The lock is held during the file read, so a second caller waits for the first result instead
  // of reading the icon again.
  std::lock_guard lock(cache.mutex);
  // An empty result is cached too, so an icon that could not be read is not tried again until the
  // reset hook runs.
  if (!cache.uri) cache.uri = iconDataURI();
  return *cache.uri;
}

std::shared_ptr<CNSView> CNSView::create(const tvx::Rect& frame) {
  TVX_CHECK_MAIN_THREAD();
  auto view = std::make_shared<CNSView>(frame);
  // Set-up is separate from the constructor because it takes a shared pointer to the view, which
  // exists only once make_shared has returned.
  view->setUp();
  return view;
}

CNSView::CNSView(const tvx::Rect& frame) : tvx::View(frame) {}

void CNSView::setUp() {
  setBackgroundColor(tvx::Color::clear());
  webView_ = tvx::WebView::create(tvx::Rect(tvx::Point{0, 0}, frame().size));
  webView_->setBackgroundColor(tvx::Color::clear());
  webView_->setNavigationDelegate(std::static_pointer_cast<tvx::WebNavigationDelegate>(tvx::sharedFrom(this)));
  webView_->scrollView().bounces = false;
  webView_->scrollView().contentInsetAdjustmentBehavior = 2;
  // Parking the web view here lets the form load inside a window before the view itself is shown.
  CNSPlaceholderView()->addSubview(webView_);
  // Fills the icon cache on a worker, so that configureAppAssets, which runs on the main queue,
  // need not usually read the file there.
  tvx::DispatchQueue::global(tvx::QoS::Default)->async([] { CNSIconDataURIString(); });
}

CNSView::~CNSView() {
  if (webView_) webView_->setNavigationDelegate({});
  // The placeholder lives as long as the process and may still hold the web view; without this
  // step it would stay parked there.
  if (webView_) webView_->removeFromSuperview();
  if (foregroundObservers_) {
    for (auto& token : *foregroundObservers_) tvx::NotificationCenter::defaultCenter()->removeObserver(token);
  }
}

void CNSView::layoutSubviews() { webView_->setFrame(bounds()); }

void CNSView::willMoveToWindow(const std::shared_ptr<tvx::Window>& newWindow) {
  TVX_CHECK_MAIN_THREAD();
  if (newWindow) {
    // Adding the web view again is skipped when it is already a child of this view.
    if (webView_->superview().get() != this) addSubview(webView_);
    setNeedsLayout();
  } else {
    // Adding it to the placeholder also takes it out of this view, so the page stays in a window
    // after the form leaves the screen.
    CNSPlaceholderView()->addSubview(webView_);
  }
}

void CNSView::loadHTMLFormBaseURLCompletionHandler(const std::string& html, const std::optional<tvx::URL>& baseURL,
                                                   Completion completionHandler) {
  TVX_CHECK_MAIN_THREAD();
  // The handler is stored before the load starts, so that even an immediate failure finds it.
  loadCompletionHandler_ = std::move(completionHandler);
  std::string base = baseURL ? baseURL->absoluteString() : "";
  // This must be set before the page loads, because isFormMainFrame compares every action's source
  // with it. Without a base URL the origin is "about:blank".
  formOrigin_ = originOf(base.empty() ? "about:blank" : base);
  webView_->loadHTMLString(html, base);
  std::weak_ptr<CNSView> weakSelf = tvx::sharedFrom(this);
  // The timer is not cancelled when loading ends. If the slot is empty when it fires after 60
  // seconds, runOnceOnMainQueue drops the error.
  tvx::DispatchQueue::main()->afterSeconds(CNSLoadTimeoutInterval, [weakSelf] {
    if (auto self = weakSelf.lock()) {
      self->loadCompletedWithError(CNSErrorWithCodeAndDescription(8, "Consent form load timed out."));
    }
  });
}

void CNSView::runOnceOnMainQueue(Completion CNSView::*slot, const tvx::ErrorRef& error) {
  std::weak_ptr<CNSView> weakSelf = tvx::sharedFrom(this);
  // Outcomes are settled in queue order: the first finds the handler and later ones find an empty
  // slot. If the view is gone by then, the handler is not called.
  tvx::DispatchQueue::main()->async([weakSelf, slot, error] {
    auto self = weakSelf.lock();
    if (!self || !((*self).*slot)) return;
    // The handler is moved out and the slot cleared before the call, so it cannot run twice and
    // may itself store a new one.
    auto completion = std::move((*self).*slot);
    (*self).*slot = nullptr;
    completion(error);
  });
}

void CNSView::loadCompletedWithError(const tvx::ErrorRef& error) {
  runOnceOnMainQueue(&CNSView::loadCompletionHandler_, error);
}

void CNSView::dismissWithStatusString(const std::optional<std::string>& status) {
  auto error = tvx::cnsErrorForStatusString(status);
  // The status goes to the shared consent state before the dismissal is queued, so the state is
  // told first and the dismiss handler runs later.
  tvx::ConsentInformationState::shared()->setConsentStatusFromString(status);
  dismissWithError(error);
}

void CNSView::dismissWithError(const tvx::ErrorRef& error) { runOnceOnMainQueue(&CNSView::dismissCompletion_, error); }

bool CNSView::isFormMainFrame(const tvx::NavigationAction& action) const {
  if (!action.sourceFrame.isMainFrame) return false;
  // A navigation meant for a new window has no target frame and is refused, as is one aimed at a
  // subframe.
  if (!action.targetFrame || !action.targetFrame->isMainFrame) return false;
  return originOf(action.sourceFrame.request.url()) == formOrigin_;
}

void CNSView::webViewDecidePolicyForNavigationAction(const tvx::WebViewRef&, const tvx::NavigationAction& action,
                                                     std::function<void(tvx::NavigationActionPolicy)> decisionHandler) {
  TVX_CHECK_MAIN_THREAD();
  const std::string& text = action.request.url();
  // This tests for a prefix, in exact case; every other URL is left to the web view as a normal
  // navigation.
  if (text.rfind(kActionScheme, 0) != 0) return decisionHandler(tvx::NavigationActionPolicy::Allow);
  // The cancel comes before the origin check, so an action URL is never loaded even when its
  // sender is refused. The handler must be answered exactly once on each path.
  decisionHandler(tvx::NavigationActionPolicy::Cancel);
  // Only the form page itself may drive the SDK; frames and pages it navigated to may not.
  if (!isFormMainFrame(action)) return;
  auto query = CNSQueryParametersFromURL(tvx::URL::parse(text));
  auto actionName = CNSObjectForKeyIfIsKindOfClass(query, "action", tvx::Value::Kind::String);
  auto argsText = CNSObjectForKeyIfIsKindOfClass(query, "args", tvx::Value::Kind::String);
  tvx::ErrorRef ignored;
  // The arguments are JSON text inside the query. If they are missing or malformed the action
  // still runs without arguments, and each action decides what that means.
  auto args = argsText.isNull() ? std::nullopt : CNSDictionaryForJSONString(argsText.stringValue(), &ignored);
  performAction(actionName.stringValue(), args);
}

void CNSView::performAction(const std::string& action, const std::optional<tvx::Dictionary>& args) {
  TVX_CHECK_MAIN_THREAD();
  auto information = tvx::ConsentInformationState::shared();
  if (action == "load_complete") {
    // A page that reports completion without a status gets the "No information." error, so it has
    // to send a non-empty status to count as loaded. For example, {"status":"error: x"} ends the
    // load with code 5 and that text.
    loadCompletedWithError(tvx::cnsErrorForStatusString(stringArgument(args, "status")));
  } else if (action == "dismiss") {
    dismissWithStatusString(stringArgument(args, "status"));
  } else if (action == "configure_app_assets") {
    configureAppAssets();
  } else if (action == "browser") {
    auto text = stringArgument(args, "url");
    auto url = text ? tvx::URL::parse(*text) : std::nullopt;
    // A missing or unreadable URL makes the action do nothing; the page is not told.
    if (url) showBrowser(*url);
  } else if (action == "write") {
    information->handleWriteAction(args);
  } else if (action == "clear") {
    information->handleClearAction(args);
  } else if (action == "request_idfa_consent") {
    requestIDFAConsent();
  } else if (action == "start_transparency_status_updates") {
    updateAuthorizationStatusWithReason(3);
  } else if (action == "mark_form_void") {
    information->revokeWallHTML();
  }
}

void CNSView::showBrowser(const tvx::URL& url) {
  // The form opens web pages only; other schemes could launch arbitrary apps.
  std::string scheme = url.scheme();
  // Lower-casing first lets "HTTPS" through the exact comparison below.
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  if (scheme != "http" && scheme != "https") return;
  tvx::Application::sharedApplication()->openURL(url, tvx::Value(tvx::Dictionary()));
}

void CNSView::webViewDidFailNavigation(const tvx::WebViewRef&, const tvx::ErrorRef& error) { loadCompletedWithError(error); }

void CNSView::webViewDidFailProvisionalNavigation(const tvx::WebViewRef&, const tvx::ErrorRef& error) {
  loadCompletedWithError(error);
}

void CNSView::webViewWebContentProcessDidTerminate(const tvx::WebViewRef&) {
  // The page can no longer finish loading or dismiss itself: end both with an error.
  auto error = CNSErrorWithCodeAndDescription(5, "The consent form's web content process ended.");
  // Both slots are tried because the process may end before or after the load completes; an empty
  // slot ignores its error.
  loadCompletedWithError(error);
  dismissWithError(error);
}

void CNSView::callPageFunction(const std::string& name, const std::optional<tvx::Value>& argument) {
  std::string script;
  if (argument) {
    // An argument that cannot be written as JSON becomes an empty object, so the page function is
    // still called with valid script.
    std::string json = CNSJSONSerialize(*argument).value_or("{}");
    script = "setTimeout(function(){" + name + "(" + json + ");}, 1);";
  } else {
    // The timer lets the script return before the page function runs, so a slow or failing
    // function does not affect the evaluation. The text for notifyFormPresented is
    // "setTimeout(function(){CNS_messagePresented();}, 1);".
    script = "setTimeout(function(){" + name + "();}, 1);";
  }
  webView_->evaluateJavaScript(script);
}

void CNSView::updateFormState() {
  TVX_CHECK_MAIN_THREAD();
  // Both calls queue their work on the main queue in this order, so the page is sent its assets
  // before the tracking status.
  configureAppAssets();
  updateAuthorizationStatusWithReason(1);
}

void CNSView::notifyFormPresented() {
  TVX_CHECK_MAIN_THREAD();
  callPageFunction("CNS_messagePresented", std::nullopt);
}

void CNSView::configureAppAssets() {
  std::weak_ptr<CNSView> weakSelf = tvx::sharedFrom(this);
  // The assets are gathered when the block runs, not when it is queued, so the page gets the names
  // stored at that moment.
  tvx::DispatchQueue::main()->async([weakSelf] {
    auto self = weakSelf.lock();
    if (!self) return;
    tvx::Dictionary assets;
    CNSMutableDictionarySetObjectForKey(&assets, "app_name", CNSShortAppName());
    CNSMutableDictionarySetObjectForKey(&assets, "app_icon", CNSIconDataURIString());
    CNSMutableDictionarySetObjectForKey(&assets, "stored_infos_map",
                                        tvx::Value(tvx::ConsentInformationState::shared()->forwardedUserInfoKeys()));
    self->callPageFunction("CNS_configureFormWithAppAssets", tvx::Value(assets));
  });
}

void CNSView::registerForegroundObservers() {
  // Every status update comes through here, so without this test each one would add another pair
  // of observers.
  if (foregroundObservers_) return;
  std::weak_ptr<CNSView> weakSelf = tvx::sharedFrom(this);
  // The view owns the tokens, so a strong capture would form a cycle and the destructor that
  // removes them would not run.
  auto onForeground = [weakSelf](const tvx::Notification&) {
    if (auto self = weakSelf.lock()) self->updateAuthorizationStatusWithReason(2);
  };
  auto center = tvx::NotificationCenter::defaultCenter();
  foregroundObservers_ = std::vector<tvx::NotificationObserverTokenRef>{
      center->addObserver(tvx::kApplicationWillEnterForegroundNotification, nullptr, nullptr, onForeground),
      center->addObserver(tvx::kSceneWillEnterForegroundNotification, nullptr, nullptr, onForeground),
  };
}

void CNSView::updateAuthorizationStatusWithReason(int64_t reason) {
  std::weak_ptr<CNSView> weakSelf = tvx::sharedFrom(this);
  // The reason tells the page why it is called: 1 after a form refresh or a consent request, 2 on
  // return to the foreground and 3 when the page asked for updates.
  tvx::DispatchQueue::main()->async([weakSelf, reason] {
    auto self = weakSelf.lock();
    if (!self) return;
    // Below major version 14 the status is fixed at 100, so there is no change to watch for.
    if (tvx::Device::operatingSystemVersion().majorVersion >= 14) self->registerForegroundObservers();
    tvx::Dictionary status;
    CNSMutableDictionarySetObjectForKey(&status, "attmas", tvx::Value(static_cast<long long>(CNSTransparencyAuthorizationStatus())));
    CNSMutableDictionarySetObjectForKey(&status, "reason", tvx::Value(static_cast<long long>(reason)));
    self->callPageFunction("CNS_setTransparencyAuthorizationStatus", tvx::Value(status));
  });
}

void CNSView::requestIDFAConsent() {
  // This capture is strong, unlike the others, so the view lives until the request has been
  // answered and the reply can reach the page.
  auto self = tvx::sharedFrom(this);
  tvx::DispatchQueue::main()->async([self] {
    int64_t status = CNSTransparencyAuthorizationStatus();
    auto manager = tvx::ClassRegistry::shared().createAs<CNSAppTransparencyStub>(tvx::kCNSTrackingManagerClassName);
    if (status == CNSTransparencyAuthorizationStatusNotAvailable || !manager ||
        !manager->respondsToSelector("requestTrackingAuthorizationWithCompletionHandler:")) {
      // When the question cannot be asked the page still gets a reply, so it is not left waiting.
      return self->updateAuthorizationStatusWithReason(1);
    }
    manager->requestTrackingAuthorizationWithCompletionHandler(
        [self](unsigned long) { self->updateAuthorizationStatusWithReason(1); });
  });
}
