/*
 * Runs the ad inspector: a full-screen web page that shows the SDK's recorded ad transactions and
 * state, opened through the API or by a shake or flick of the device. Hooks installed at load time
 * feed it gestures, server data and finished server transactions. Opening loads the page, presents
 * it and pushes the state in as JSON; the page answers through action URLs, which come back as
 * notifications handled here. Page, gesture and transaction state belongs to the main thread,
 * while the server data and the stored response length are guarded by a mutex. An opening that has
 * started ends in one dismissal path, which resets the flags and calls the completion handler.
 */
#include "diagnostics/TVXInspector.h"

#include <cctype>
#include <cmath>

#include "core/TVXApplication.h"
#include "core/TVXDeveloperToolsSeam.h"
#include "core/TVXServerActions.h"
#include "core/TVXServerRequest.h"
#include "core/TVXServerTransaction.h"
#include "diagnostics/TVXInspectorMessages.h"
#include "diagnostics/TVXInspectorState.h"
#include "foundation/TVXActionNames.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXJSON.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXResettableCache.h"
#include "foundation/TVXRootViewControllerProvider.h"
#include "foundation/TVXScheduler.h"
#include "foundation/TVXSeamRegistry.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXStartupSeams.h"
#include "foundation/TVXTime.h"
#include "foundation/TVXURLUtilities.h"
#include "foundation/TVXWindowHelpers.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/ResetHooks.h"
#include "platform/foundation/StringUTF16.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/foundation/UTF8.h"
#include "platform/uikit/AlertController.h"
#include "settings/TVXSQLStorage.h"
#include "settings/TVXSettingsDefaults.h"
#include "signals/TVXSignalsServices.h"
#include "web/TVXActionURLHandler.h"
#include "web/TVXCloseButton.h"
#include "web/TVXPresentation.h"
#include "web/TVXURLOpener.h"
#include "web/TVXWebViewConfiguration.h"

const char* const TVXInspectorGestureShake = "SHAKE";
const char* const TVXInspectorGestureFlick = "FLICK";
const char* const TVXInspectorGestureNone = "NONE";
const char* const TVXInspectorOpenActionAPI = "API";
const char* const TVXInspectorOpenActionGesture = "GESTURE";
const char* const TVXInspectorOpenActionDebugMenu = "DEBUG_MENU";
const char* const TVXInspectorOpenActionUnknown = "UNKNOWN";

namespace {

constexpr char kCloseButtonLabel[] = "Close Ad Inspector";

std::mutex& testerFactoryMutex() {
  // Made on first use and never destroyed, so the factory can be set or read during static
  // initialisation and at exit, whatever the order of the files.
  static auto* m = new std::mutex();
  return *m;
}
TVXInspectorOutOfContextTesterFactory& testerFactory() {
  static auto* f = new TVXInspectorOutOfContextTesterFactory();
  return *f;
}

std::string asciiUppercased(std::string text) {
  // toupper takes values in the range of unsigned char, so the cast keeps bytes from 0x80 up from
  // being passed as negative numbers.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Characters a response takes in a record: headers as JSON text plus the body as text (bytes
// when it is not UTF-8).
int64_t responseLength(const std::optional<tvx::Dictionary>& headers, const std::optional<tvx::Data>& body) {
  int64_t length = 0;
  if (headers) {
    if (auto encoded = TVXJSONSerialize(tvx::Value(*headers))) length += static_cast<int64_t>(tvx::utf16Length(*encoded));
  }
  if (body) {
    std::string text = body->toString();
    // For example, "é" is two bytes in UTF-8 but counts 1, and an emoji outside the basic plane
    // counts 2. A 10-byte body that is not UTF-8 counts 10.
    length += static_cast<int64_t>(tvx::isValidUTF8(text) ? tvx::utf16Length(text) : text.size());
  }
  return length;
}

// The server actions and the start-up stage reach the inspector through these.
void installHooks() {
  TVXSetServerActionInspectorHooks({
      [](const std::optional<std::string>& gesture) { TVXSetInspectorGesture(gesture); },
      [](const tvx::Dictionary& serverData) { TVXSetInspectorServerData(serverData); },
  });
  tvx::setInspectorExtrasProvider([](bool testMode) { return TVXInspectorExtras(testMode); });
  tvx::installStartupServices([](tvx::StartupServices& services) {
    services.startInspectorGesture = [] {
      // Asking for the shared instance is enough, since creating it queues the set-up that starts
      // listening for the stored gesture.
      if (TVXAdInspectorIsEnabled()) TVXInspector::sharedInstance();
    };
  });
  tvx::installDeveloperToolsServices([](tvx::DeveloperToolsServices& services) {
    services.recordServerTransaction = TVXInspectorRecordServerTransaction;
    services.inspectorEnabled = [] { return TVXAdInspectorIsEnabled(); };
    services.presentInspector = [](const tvx::ViewControllerRef& viewController,
                                   std::function<void(const tvx::ErrorRef&)> completion) {
      TVXInspector::sharedInstance()->presentInspectorFromViewControllerOpenActionCompletionHandler(
          viewController, std::string(TVXInspectorOpenActionAPI), std::move(completion));
    };
  });
}

const bool kHooksInstalled = [] {
  installHooks();
  // The hooks are also registered to run on a reset, so they are put back after one and not just
  // at load time.
  return tvx::registerResetHook("diagnostics.inspector-hooks", [] { installHooks(); });
}();

}  // namespace

bool TVXAdInspectorIsEnabledWithTestMode(bool testMode) {
  // Test mode alone is enough. Without it, both the debug-menu setting and a linked debug device
  // are needed.
  if (testMode) return true;
  return tvx::setting(tvx::settings::InspectorEnabledFromDebugMenu) && TVXApplication::sharedInstance()->debugDeviceIsLinked();
}

bool TVXAdInspectorIsEnabled() { return TVXAdInspectorIsEnabledWithTestMode(TVXApplication::sharedInstance()->testMode().enabled); }

// The name is uppercased before it is stored, so "shake" from the server matches "SHAKE". A
// missing gesture is passed on as such and clears the stored one.
void TVXSetInspectorGesture(const std::optional<std::string>& gesture) {
  if (!TVXAdInspectorIsEnabled()) return;
  std::optional<std::string> upper;
  if (gesture) upper = asciiUppercased(*gesture);
  TVXDispatchAsyncSafeMainQueue([upper] { TVXInspector::sharedInstance()->setGesture(upper); });
}

void TVXSetInspectorServerData(const tvx::Dictionary& serverData) {
  if (!TVXAdInspectorIsEnabled()) return;
  // Called on the caller's thread without a hop to the main queue, because setServerData takes the
  // inspector's lock.
  TVXInspector::sharedInstance()->setServerData(serverData);
}

// Returns the extras the inspector page stored earlier, as long as they have not expired. Reading
// has a side effect: lapsed extras are erased from storage.
std::optional<std::string> TVXInspectorExtras(bool testMode) {
  if (!TVXAdInspectorIsEnabledWithTestMode(testMode)) return std::nullopt;
  auto storage = TVXSQLStorage::sharedInstance();
  std::string expiration = storage->stringForKey(TVXStorageKeyInspectorExtrasExpiration);
  std::string extras = storage->stringForKey(TVXStorageKeyInspectorExtras);
  if (extras.empty()) return std::nullopt;
  // A missing or unreadable expiry counts as lapsed.
  auto expiry = TVXInspectorExpirationFromString(expiration);
  // Both times are in seconds since 1970. The comparison is strict, so extras whose expiry equals
  // the current second value still count.
  if (!expiry || *expiry < tvx::Date::now().timeIntervalSince1970()) {
    // Both keys are emptied together, so the next call stops at the empty extras above without
    // parsing an expiry again.
    storage->setStringForKey("", TVXStorageKeyInspectorExtrasExpiration);
    storage->setStringForKey("", TVXStorageKeyInspectorExtras);
    return std::nullopt;
  }
  return extras;
}

// Gathers what the inspector shows about one finished server transaction. The response is
// optional: without one, the transaction is still recorded, with no headers or body.
void TVXInspectorRecordServerTransaction(const std::shared_ptr<TVXServerTransaction>& transaction,
                                         const std::optional<std::string>& requestOrigin, const TVXResponseInfoRef& responseInfo,
                                         const std::vector<tvx::ErrorRef>& errors) {
  if (!transaction || !transaction->serverRequest()) return;
  if (!TVXAdInspectorIsEnabled() || !tvx::setting(tvx::settings::ShouldInspectorStoreAdResponses)) return;
  tvx::Value signals = transaction->serverRequest()->signals();
  const tvx::Value& slot = signals["slotname"];
  // A transaction is recorded under its slot name, so one without a string there has no key and is
  // skipped. Signals that contain parent_signals are skipped as well.
  if (!slot.isString() || signals.contains("parent_signals")) return;
  std::optional<tvx::Dictionary> headers;
  std::optional<tvx::Data> body;
  tvx::Dictionary extras;
  if (const auto& response = transaction->serverResponse()) {
    if (const auto& raw = response->rawResponse()) {
      tvx::Dictionary fields;
      // The header strings are wrapped as values so that the headers can later be measured and
      // written as JSON.
      for (const auto& [name, value] : raw->allHeaderFields().fields()) fields[name] = tvx::Value(value);
      headers = std::move(fields);
    }
    body = response->rawResponseData();
    // Kept in a local variable because given refers into it until the extras have been copied out.
    const tvx::Value common(response->common());
    const tvx::Value& given = common["inspector_ad_transaction_extras"];
    if (given.isDictionary()) extras = given.dictionaryValue();
  }
  TVXInspector::sharedInstance()->recordResponseInfo(responseInfo, slot.stringValue(), requestOrigin,
                                                     transaction->serverRequest()->URLRequest(), headers, body,
                                                     signals["ad_types"].arrayValue(), extras, errors);
}

TVXInspectorOutOfContextTesterFactory TVXSetInspectorOutOfContextTesterFactory(TVXInspectorOutOfContextTesterFactory factory) {
  std::lock_guard<std::mutex> lock(testerFactoryMutex());
  // After the swap, factory holds the previous one, which is returned so that the caller can put
  // it back. An inspector that has already made its tester keeps it.
  std::swap(testerFactory(), factory);
  return factory;
}

std::shared_ptr<TVXInspector> TVXInspector::sharedInstance() {
  static auto* cache = new tvx::ResettableCache<std::shared_ptr<TVXInspector>>("diagnostics.inspector", [] {
    auto inspector = std::make_shared<TVXInspector>();
    std::weak_ptr<TVXInspector> weak = inspector;
    // Set-up is not done in the constructor, because listening for gestures makes weak references
    // to the inspector, and those need the owning shared_ptr to exist first. The block holds a
    // weak reference, so a pending set-up does not keep a discarded inspector alive.
    TVXDispatchAsyncSafeMainQueue([weak] {
      if (auto self = weak.lock()) self->setUpOnMainQueue();
    });
    return inspector;
  });
  return cache->get();
}

TVXInspector::TVXInspector()
    : context_(TVXEventContext::createWithParent(TVXEventContext::rootContext(), TVXEventContextComponentAdInspector)),
      observers_(std::make_shared<TVXObserverCollection>()),
      motion_(tvx::MotionManager::create()) {}

// The timer blocks hold weak references to the inspector, so they do not stop by themselves when
// it goes. Timers and sensors are shut down here.
TVXInspector::~TVXInspector() { disableGestures(); }

void TVXInspector::setUpOnMainQueue() {
  TVX_CHECK_MAIN_THREAD();
  // Both the block queued at creation and the first presentation call this, in either order. The
  // flag makes the second call do nothing, so a running gesture count is not restarted.
  if (setUp_) return;
  setUp_ = true;
  listenToGesture(gesture());
}

void TVXInspector::setUpPageIfNeeded() {
  TVX_CHECK_MAIN_THREAD();
  // The page is built at the first opening and reused for later ones; a web view controller that
  // exists marks the work as done.
  if (webViewController_) return;
  auto me = self();
  actionURLHandler_ = std::make_shared<TVXActionURLHandler>(std::weak_ptr<tvx::Object>(me));
  auto configuration = TVXWebViewConfiguration::fromSetting(TVXSettingsKeyAdInspectorWebViewConfiguration);
  webViewController_ = TVXWebViewController::create(tvx::Rect(), context_, configuration,
                                                    std::weak_ptr<TVXWebViewControllerDelegate>(me));
  fullScreenViewController_ = tvx::ViewController::create();
  fullScreenViewController_->setView(webViewController_->webView());
  fullScreenViewController_->setModalPresentationStyle(tvx::ModalPresentationStyle::FullScreen);
  closeButton_ = TVXCloseButton::create(context_);
  closeButton_->setAccessibilityLabel(kCloseButtonLabel);
  closeButton_->setUseCustomCloseImage(false);
  customCloseMonitor_ = TVXCustomCloseActionMonitor::create(closeButton_, me, false);
  closeButtonMonitor_ = TVXCloseButtonMonitor::create(closeButton_, webViewController_->webView());
  // Comes last because one of the observers filters on closeButton_, which must exist by then.
  attachInspectorObservers();
}

void TVXInspector::attachInspectorObservers() {
  // The observers belong to the inspector, so a strong reference in their callbacks would form a
  // cycle and keep it alive.
  std::weak_ptr<TVXInspector> weak = self();
  auto me = std::static_pointer_cast<tvx::Object>(self());
  // Wraps a member function as a notification callback that does nothing once the inspector is
  // gone.
  auto on = [weak](void (TVXInspector::*handler)(const tvx::Notification&)) {
    return [weak, handler](const tvx::Notification& notification) {
      if (auto self = weak.lock()) ((*self).*handler)(notification);
    };
  };
  auto close = [weak](const tvx::Notification&) {
    if (auto self = weak.lock()) self->dismissInspectorAndCallCompletionHandlerWithError(nullptr);
  };
  // The action observers filter on this inspector as the sender, the same object that was given to
  // the action URL handler, so actions from other pages do not reach it.
  observers_->addObserverForName(TVXNotificationReceivedActionClosePresenter, me, nullptr, close);
  observers_->addObserverForName(TVXNotificationReceivedActionOpenBrowser, me, nullptr, on(&TVXInspector::handleOpenSafari));
  observers_->addObserverForName(TVXNotificationReceivedActionSetInspectorExtras, me, nullptr,
                                 on(&TVXInspector::handleInspectorNetworkExtras));
  observers_->addObserverForName(TVXNotificationReceivedActionSetInspectorUIStorage, me, nullptr,
                                 on(&TVXInspector::handleSetInspectorUIStorage));
  // Bound to the main queue because the handler checks for the main thread and creates the tester
  // without a lock.
  observers_->addObserverForName(TVXNotificationReceivedActionInspectorOutOfContextTest, me, tvx::OperationQueue::mainQueue(),
                                 on(&TVXInspector::handleOutOfContextTest));
  // Only this inspector's own button: other close buttons belong to ads.
  observers_->addObserverForName(TVXNotificationCloseButtonDidPress, closeButton_, nullptr, close);
}

// Failures found before isOpen_ is set are reported straight to the caller's handler and change
// none of the opening's state. Once it is set, failures go through the dismissal path, which also
// resets the flags.
void TVXInspector::presentInspectorFromViewControllerOpenActionCompletionHandler(const tvx::ViewControllerRef& viewController,
                                                                                 const std::optional<std::string>& openAction,
                                                                                 CompletionHandler completionHandler) {
  TVX_CHECK_MAIN_THREAD();
  setUpOnMainQueue();
  setUpPageIfNeeded();
  tvx::ViewControllerRef controller = viewController;
  if (!controller) controller = std::make_shared<TVXRootViewControllerProvider>()->topViewController();
  // The view must already be loaded, whether the controller was passed in or found as the top one.
  if (!controller || !controller->isViewLoaded()) {
    if (completionHandler) {
      completionHandler(TVXErrorWithPresentationCodeAndDescription(
          17, "Ad Inspector cannot be opened because the passed view controller is not loaded yet."));
    }
    return;
  }
  // The running opening keeps its own completion handler; the new caller gets the error through
  // the handler just passed.
  if (isOpen_) {
    if (completionHandler) {
      completionHandler(TVXErrorWithPresentationCodeAndDescription(17, "Ad Inspector cannot be opened because it is already open."));
    }
    return;
  }
  // From here on the handler is owned by the opening and is called when the dismissal finishes.
  isOpen_ = true;
  closing_ = false;
  completionHandler_ = std::move(completionHandler);
  openAction_ = openAction.value_or(TVXInspectorOpenActionUnknown);

  // Only an https page is opened: the page receives the SDK's state.
  auto url = TVXURLFromString(tvx::setting(tvx::settings::AdInspectorURLString));
  if (url && !TVXInspectorHTTPSOrigin(url->absoluteString())) url.reset();
  if (!url) {
    // Nothing to show: the opening ends here, without a presentation.
    loadedURLString_.clear();
    dismissInspectorAndCallCompletionHandlerWithError(TVXErrorWithInternalCodeAndDescription(22, "Invalid Ad Inspector URL."));
    return;
  }
  loadedURLString_ = url->absoluteString();
  webViewController_->loadRequest(tvx::WebRequest(loadedURLString_));
  // The page has just begun to load here; webViewControllerDidFinishLoad sends the state again
  // once it is ready.
  updateInspectorInfo();
  closeButton_->setUseCustomCloseImage(false);
  std::weak_ptr<TVXInspector> weak = self();
  // A weak reference, so waiting for the queued block does not prolong the life of the caller's
  // controller. If it goes away meanwhile, the opening ends with an error.
  std::weak_ptr<tvx::ViewController> weakController = controller;
  tvx::DispatchQueue::main()->async([weak, weakController] {
    auto self = weak.lock();
    auto from = weakController.lock();
    // A load failure or a close action may have started the dismissal between queueing and running
    // this block, and then nothing should be presented.
    if (!self || !self->isOpen_ || self->closing_) return;
    if (!from) {
      self->dismissInspectorAndCallCompletionHandlerWithError(
          TVXErrorWithPresentationCodeAndDescription(17, "Ad Inspector cannot be opened because the passed view controller is not loaded yet."));
      return;
    }
    // Set before presenting, so a dismissal that comes from now on takes the path that removes the
    // view controller.
    self->presented_ = true;
    TVXPresentViewControllerFromViewControllerWithCompletionHandler(self->fullScreenViewController_, from, nullptr, nullptr);
  });
}

// Closes the current opening. A null error means a normal close without an alert; otherwise the
// error is reported first and then handed to the completion handler.
void TVXInspector::dismissInspectorAndCallCompletionHandlerWithError(const tvx::ErrorRef& error) {
  std::weak_ptr<TVXInspector> weak = self();
  TVXDispatchAsyncSafeMainQueue([weak, error] {
    auto self = weak.lock();
    // The first close wins: later requests, such as a button press after a load failure, return
    // here, so the completion handler runs once per opening.
    if (!self || !self->isOpen_ || self->closing_) return;
    self->closing_ = true;
    // Split in two because the close can have to wait twice: finish runs after the error alert is
    // confirmed, and done runs after the view controller has been dismissed.
    auto finish = [weak, error] {
      auto self = weak.lock();
      if (!self) return;
      auto done = [weak, error] {
        auto self = weak.lock();
        if (!self) return;
        self->isOpen_ = false;
        self->closing_ = false;
        self->presented_ = false;
        // The handler is moved out and the flags are reset before it is called, so it may open the
        // inspector again at once without having its new handler overwritten.
        auto completion = std::move(self->completionHandler_);
        self->completionHandler_ = nullptr;
        if (completion) completion(error);
      };
      if (self->presented_) {
        TVXDismissViewControllerWithCompletionHandler(self->fullScreenViewController_, done);
      } else {
        // Queued rather than called directly, so a presentation block already waiting on the main
        // queue runs first and still sees closing_ set. Resetting the flag earlier would hide the
        // close from it.
        tvx::DispatchQueue::main()->async(done);
      }
    };
    if (error) {
      self->displayAlertControllerForErrorCompletionHandler(error, finish);
    } else {
      finish();
    }
  });
}

void TVXInspector::displayAlertControllerForErrorCompletionHandler(const tvx::ErrorRef& error, std::function<void()> completion) {
  std::string title = tvx::setting(tvx::settings::InspectorErrorAlertTitle);
  auto from = TVXViewControllerToPresentFromForViewController(nullptr);
  // The error event is posted whether or not an alert can be shown.
  TVXPostErrorEvent(context_, "An error occurred when presenting Ad Inspector. Error Domain: %@ Error Code: %ld Error Localized Description: %@",
                    error->domain(), static_cast<long>(error->code()), error->localizedDescription());
  // With no title configured or nowhere to present from, the alert is skipped, but completion
  // still has to run. Without it isOpen_ would stay true and block later openings.
  if (title.empty() || !from) {
    completion();
    return;
  }
  auto alert = tvx::AlertController::create(title, error->localizedDescription(), tvx::AlertController::Style::Alert);
  alert->addAction(tvx::AlertAction::create(tvx::setting(tvx::settings::InspectorErrorAlertConfirmationButtonTitle),
                                            tvx::AlertAction::Style::Default, [completion](const std::shared_ptr<tvx::AlertAction>&) {
                                              // The close goes on from the button, so the
                                              // inspector counts as open until the user confirms
                                              // the alert.
                                              TVXDispatchAsyncSafeMainQueue(completion);
                                            }));
  from->presentViewController(alert, true);
}

bool TVXInspector::webViewControllerShouldStartLoadWithRequest(const TVXWebViewControllerRef&, const tvx::WebRequest& request,
                                                               tvx::NavigationType) {
  // An empty address is refused before it is parsed.
  if (request.url().empty()) return false;
  auto url = tvx::URL::parse(request.url());
  // The scheme is compared in lower case. Such an address is a message to the SDK and not a page,
  // so the load is refused whether or not the message is accepted; other addresses load as usual.
  if (url && tvx::lowercased(url->scheme()) == TVXVMSGScheme) {
    // Page messages count only from the inspector page's own https origin.
    if (actionURLHandler_ && TVXInspectorMessageIsFromInspectorOrigin(request.mainDocumentURL, loadedURLString_)) {
      actionURLHandler_->handleActionURLRequest(request);
    }
    return false;
  }
  return true;
}

void TVXInspector::webViewControllerDidFinishLoad(const TVXWebViewControllerRef&) {
  std::weak_ptr<TVXInspector> weak = self();
  TVXDispatchAsyncSafeMainQueue([weak] {
    if (auto self = weak.lock()) self->updateInspectorInfo();
  });
}

void TVXInspector::webViewControllerDidFailLoadWithError(const TVXWebViewControllerRef&, const tvx::ErrorRef& error) {
  // A missing error is replaced by a real one, because null would make this look like a normal
  // close and the caller would be told of no failure.
  dismissInspectorAndCallCompletionHandlerWithError(error ? error : TVXErrorWithInternalCodeAndDescription(22, "Ad Inspector failed to load."));
}

void TVXInspector::webViewControllerWebContentProcessDidTerminate(const TVXWebViewControllerRef&) {
  dismissInspectorAndCallCompletionHandlerWithError(TVXErrorWithInternalCodeAndDescription(22, "Ad Inspector closed unexpectedly."));
}

// Collects the inspector's state and turns it into the JSON text the page receives. The
// transactions are passed by address and not copied, so this has to run where adTransactions_ is
// changed, on the main thread.
std::string TVXInspector::inspectorJSONString() {
  TVXInspectorStateInputs inputs;
  inputs.transactions = &adTransactions_;
  if (auto tester = outOfContextTester_) {
    // The lambda shares ownership of the tester. With no tester, shown stays empty.
    inputs.shown = [tester](const std::string& serverRequestID) { return tester->hasShownAdWithServerRequestID(serverRequestID); };
  }
  inputs.serverData = serverData();
  inputs.gesture = gesture();
  inputs.openAction = openAction_;
  auto text = TVXJSONSerialize(tvx::Value(TVXInspectorStateDictionary(inputs)));
  // Falls back to an empty object, so the script call built from this text still has a valid
  // argument when encoding fails.
  return text && !text->empty() ? *text : std::string("{}");
}

void TVXInspector::updateInspectorInfo() {
  TVX_CHECK_MAIN_THREAD();
  // State can change before the page has been built; there is nothing to update then, and the
  // first opening sends it.
  if (!webViewController_) return;
  webViewController_->asyncEvaluateJavaScriptFromString("window.inspectorInfo(" + inspectorJSONString() + ")");
}

void TVXInspector::handleOpenSafari(const tvx::Notification& notification) {
  auto text = TVXInspectorStringParameter(notification.userInfo[TVXActionUserInfoKeyParameters], "u");
  if (!text) return;
  if (auto url = TVXURLFromString(*text)) TVXURLOpener::sharedInstance()->openURL(*url, nullptr);
}

void TVXInspector::handleInspectorNetworkExtras(const tvx::Notification& notification) {
  const tvx::Value& parameters = notification.userInfo[TVXActionUserInfoKeyParameters];
  auto expires = TVXInspectorStringParameter(parameters, "expires");
  auto extras = TVXInspectorStringParameter(parameters, "extras");
  // Both values are required, since TVXInspectorExtras treats extras without a readable expiry as
  // lapsed and erases them.
  if (!expires || !extras) return;
  auto storage = TVXSQLStorage::sharedInstance();
  storage->setStringForKey(*expires, TVXStorageKeyInspectorExtrasExpiration);
  storage->setStringForKey(*extras, TVXStorageKeyInspectorExtras);
}

void TVXInspector::handleSetInspectorUIStorage(const tvx::Notification& notification) {
  auto data = TVXInspectorStringParameter(notification.userInfo[TVXActionUserInfoKeyParameters], "persistentData");
  // A message without the data leaves the stored text as it was.
  if (!data) return;
  TVXSQLStorage::sharedInstance()->setStringForKey(*data, TVXStorageKeyInspectorUIStorage);
  updateInspectorInfo();
}

// Loads or shows a test ad at the page's request. The tester is made at the first request and
// kept, since it is also asked later which ads were shown.
void TVXInspector::handleOutOfContextTest(const tvx::Notification& notification) {
  TVX_CHECK_MAIN_THREAD();
  if (!outOfContextTester_) {
    TVXInspectorOutOfContextTesterFactory factory;
    {
      // The lock covers just the copy, so the factory runs without it and may itself replace the
      // registered factory without a deadlock. If none is registered, the next request tries
      // again.
      std::lock_guard<std::mutex> lock(testerFactoryMutex());
      factory = testerFactory();
    }
    if (factory) outOfContextTester_ = factory();
  }
  auto test = TVXInspectorOutOfContextTestFromParameters(notification.userInfo[TVXActionUserInfoKeyParameters]);
  if (!test || !outOfContextTester_) return;
  // Showing refreshes the page right away. Loading finishes later, so its refresh waits for the
  // completion, which hops to the main queue because the update checks for it.
  if (test->action == TVXInspectorOutOfContextTest::Action::Show) {
    outOfContextTester_->showOutOfContextAdWithAdUnitID(test->adUnitID);
    updateInspectorInfo();
    return;
  }
  std::weak_ptr<TVXInspector> weak = self();
  outOfContextTester_->loadOutOfContextAd(test->adUnitID, test->adType, test->configuration, [weak] {
    TVXDispatchAsyncSafeMainQueue([weak] {
      if (auto self = weak.lock()) self->updateInspectorInfo();
    });
  });
}

void TVXInspector::recordResponseInfo(const TVXResponseInfoRef& responseInfo, const std::string& adUnitID,
                                      const std::optional<std::string>& requestOrigin,
                                      const std::optional<tvx::URLRequest>& URLRequest,
                                      const std::optional<tvx::Dictionary>& adResponseHeaders,
                                      const std::optional<tvx::Data>& adResponseBody, const tvx::Array& adTypes,
                                      const tvx::Dictionary& adTransactionExtras, const std::vector<tvx::ErrorRef>& errors) {
  // The record is built on the calling thread and added to the list on the main queue, so callers
  // may be on other threads.
  auto record = std::make_shared<TVXInspectorAdTransaction>(responseInfo, requestOrigin, URLRequest, adResponseHeaders,
                                                            adResponseBody, adTypes, adTransactionExtras, errors);
  // Responses are kept only up to the length the state could ever show.
  int64_t length = responseLength(adResponseHeaders, adResponseBody);
  if (length > 0) {
    const int64_t limit = tvx::setting(tvx::settings::InspectorMaxAdResponseLogsLength);
    // The check and the addition happen under one lock, so two responses recorded at the same time
    // can't both claim the last of the space.
    std::lock_guard<std::mutex> lock(mutex_);
    // The limit covers the kept responses of all records together. With a limit of 100 and 60
    // stored, a response of 50 is dropped, as 110 is over; a later one of 40 is kept and fills it
    // exactly. A dropped response leaves the rest of its record in place.
    if (storedResponseLength_ + length > limit) {
      record->dropResponse();
    } else {
      storedResponseLength_ += length;
    }
  }
  std::weak_ptr<TVXInspector> weak = self();
  TVXDispatchAsyncSafeMainQueue([weak, record, adUnitID] {
    // The map has no lock of its own; it is changed on the main queue, where the state is also
    // read. A new ad unit gets its list on first use.
    if (auto self = weak.lock()) self->adTransactions_[adUnitID].push_back(record);
  });
}

std::optional<std::string> TVXInspector::gesture() const {
  std::string stored = TVXSQLStorage::sharedInstance()->stringForKey(TVXStorageKeyInspectorGesture);
  // Storage uses the empty string for no gesture, which is turned into an empty optional here.
  if (stored.empty()) return std::nullopt;
  return stored;
}

void TVXInspector::setGesture(const std::optional<std::string>& newGesture) {
  TVX_CHECK_MAIN_THREAD();
  // Setting the gesture that is already stored returns early, so timers and a half-finished count
  // are left running.
  if (newGesture == gesture()) return;
  std::string stored;
  // Anything but the two known names, including "NONE" and a missing value, is stored as an empty
  // string and turns listening off.
  if (newGesture == TVXInspectorGestureShake || newGesture == TVXInspectorGestureFlick) stored = *newGesture;
  TVXSQLStorage::sharedInstance()->setStringForKey(stored, TVXStorageKeyInspectorGesture);
  listenToGesture(stored.empty() ? std::nullopt : std::optional<std::string>(stored));
}

std::optional<tvx::Dictionary> TVXInspector::serverData() const {
  // The copy is made under the lock, so a caller may keep using it while another thread replaces
  // the data.
  std::lock_guard<std::mutex> lock(mutex_);
  return serverData_;
}

void TVXInspector::setServerData(std::optional<tvx::Dictionary> serverData) {
  std::lock_guard<std::mutex> lock(mutex_);
  serverData_ = std::move(serverData);
}

void TVXInspector::listenToGesture(const std::optional<std::string>& gesture) {
  // The old gesture is stopped first, so shakes and flicks are not listened for at the same time.
  disableGestures();
  if (gesture == TVXInspectorGestureShake) {
    listenToDeviceShakes();
  } else if (gesture == TVXInspectorGestureFlick) {
    listenToDeviceFlicks();
  }
}

// Polls a sensor on a repeating timer and counts strong samples that follow each other at the
// right pace. With target 2, minimum 0.2 and timeout 1, strong samples 0.5 s apart count 1, 2, 3,
// and the third is recognised because 3 is above 2. One that comes 0.1 s after a counted sample is
// ignored.
std::shared_ptr<tvx::RunLoopTimer> TVXInspector::listenToDeviceMotion(
    const GestureSettings& settings, std::function<std::optional<double>(tvx::MotionManager&)> magnitude) {
  struct Series {
    double lastTime;
    int64_t counter = 0;
  };
  // Shared between copies of the callback, so they work on one count. Starting lastTime at the
  // present means strong samples within the first minimum seconds are ignored.
  auto series = std::make_shared<Series>(Series{TVXTimeIntervalSinceBoot()});
  std::weak_ptr<TVXInspector> weak = self();
  return TVXScheduledTimerWithTimeInterval(
      settings.interval, true,
      [weak, settings, series, magnitude](tvx::RunLoopTimer&) {
        auto self = weak.lock();
        if (!self) return;
        auto strength = magnitude(*self->motion_);
        // Written as a negated >= so that a NaN strength is rejected too, as is a tick without a
        // sample.
        if (!strength || !(*strength >= settings.threshold)) return;
        double now = TVXTimeIntervalSinceBoot();
        double elapsed = now - series->lastTime;
        // lastTime is left alone here, so one long movement seen on several ticks counts again
        // once minimum has passed since the last counted sample.
        if (elapsed < settings.minimum) return;
        // Too long a pause starts a new series with this sample as its first. The test needs a
        // count above 0, so the first sample of a series may come after a wait of any length.
        if (series->counter > 0 && elapsed > settings.timeout) {
          series->counter = 1;
          series->lastTime = now;
          return;
        }
        series->counter++;
        series->lastTime = now;
        if (series->counter > settings.target) {
          // Counting starts afresh, so the next recognition needs a whole new series.
          series->counter = 0;
          self->gestureRecognized();
        }
      },
      0.01);
}

void TVXInspector::gestureRecognized() {
  // Further movement while the inspector is open or closing is ignored. With no view controller in
  // the main window, nothing happens either, and no handler is there to be told.
  if (isOpen_) return;
  auto top = TVXTopViewControllerForWindow(TVXMainWindow());
  if (top) presentInspectorFromViewControllerOpenActionCompletionHandler(top, TVXInspectorOpenActionGesture, nullptr);
}

void TVXInspector::listenToDeviceShakes() {
  // The values are given by position, so their order must follow the fields of GestureSettings;
  // the flick settings below use the same order.
  GestureSettings settings{tvx::setting(tvx::settings::InspectorShakeAccelerationThreshold),
                           tvx::setting(tvx::settings::InspectorShakeMaximumThreshold),
                           tvx::setting(tvx::settings::InspectorShakeMinimumThreshold),
                           tvx::setting(tvx::settings::InspectorAccelerometerUpdateInterval),
                           tvx::setting(tvx::settings::InspectorShakeTarget)};
  // Without the sensor no timer is started, and the gesture stays stored but has no effect.
  if (!tvx::MotionManager::isAccelerometerAvailable()) return;
  motion_->setAccelerometerUpdateInterval(settings.interval);
  motion_->startAccelerometerUpdates();
  accelerationTimer_ = listenToDeviceMotion(settings, [](tvx::MotionManager& motion) -> std::optional<double> {
    auto sample = motion.accelerometerData();
    if (!sample) return std::nullopt;
    // The length of the acceleration vector, so the direction of the shake does not matter: (1, 2,
    // 2) gives 3.
    return std::sqrt(sample->x * sample->x + sample->y * sample->y + sample->z * sample->z);
  });
}

void TVXInspector::listenToDeviceFlicks() {
  GestureSettings settings{tvx::setting(tvx::settings::InspectorFlickVelocityThreshold),
                           tvx::setting(tvx::settings::InspectorFlickMaximumThreshold),
                           tvx::setting(tvx::settings::InspectorFlickMinimumThreshold),
                           tvx::setting(tvx::settings::InspectorGyroscopeUpdateInterval),
                           tvx::setting(tvx::settings::InspectorFlickTarget)};
  if (!tvx::MotionManager::isGyroAvailable()) return;
  motion_->setGyroUpdateInterval(settings.interval);
  motion_->startGyroUpdates();
  gyroscopeTimer_ = listenToDeviceMotion(settings, [](tvx::MotionManager& motion) -> std::optional<double> {
    auto sample = motion.gyroData();
    if (!sample) return std::nullopt;
    // Rotation about one axis, with the sign removed so that a flick either way counts: -4 gives
    // 4.
    return std::fabs(sample->y);
  });
}

// Also runs when nothing is being listened for, at destruction and before each new choice of
// gesture, hence the null checks on the timers.
void TVXInspector::disableGestures() {
  // A timer has to be invalidated before its reference is dropped below, since the inspector keeps
  // no other handle to stop it with.
  if (accelerationTimer_) accelerationTimer_->invalidate();
  if (gyroscopeTimer_) gyroscopeTimer_->invalidate();
  if (motion_) {
    motion_->stopAccelerometerUpdates();
    motion_->stopGyroUpdates();
  }
  accelerationTimer_.reset();
  gyroscopeTimer_.reset();
}

namespace {
// Reports whether a tester factory is registered at the time of asking, reading it under the same
// lock as the setter.
const bool kSeamProbe = tvx::registerSeamProbe("inspector.outOfContextTesterFactory", [] {
  std::lock_guard<std::mutex> lock(testerFactoryMutex());
  return bool(testerFactory());
});
}  // namespace
