// The ad inspector: a full-screen page in which a developer sees the SDK's state on this device
// and every ad request made since launch. TVXInspector decides whether it may open, hosts the
// page (an https one only) in a web view controller, answers the page's messages (only from the page's own https
// origin), sends it the state, and opens it on a device shake or flick when a gesture is chosen.
// The shared instance is made on first use from any thread; its page, presentation, messages,
// gestures and records live on the main queue. recordResponseInfo, serverData and the plain
// functions may be called on any thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/TVXInspectorAdTransaction.h"
#include "foundation/TVXEventContext.h"
#include "foundation/TVXObserverCollection.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/motion/MotionManager.h"
#include "platform/uikit/ViewController.h"
#include "web/TVXWebViewController.h"

class TVXActionURLHandler;
class TVXServerTransaction;
class TVXCloseButton;
class TVXCloseButtonMonitor;
class TVXCustomCloseActionMonitor;

extern const char* const TVXInspectorGestureShake;        // "SHAKE"
extern const char* const TVXInspectorGestureFlick;        // "FLICK"
extern const char* const TVXInspectorGestureNone;         // "NONE"
extern const char* const TVXInspectorOpenActionAPI;       // "API"
extern const char* const TVXInspectorOpenActionGesture;   // "GESTURE"
extern const char* const TVXInspectorOpenActionDebugMenu; // "DEBUG_MENU"
extern const char* const TVXInspectorOpenActionUnknown;   // "UNKNOWN"

// YES in test mode, or for a linked debug device while inspector_enabled_debug_menu is on.
bool TVXAdInspectorIsEnabledWithTestMode(bool testMode);
// The same for the application's current test mode.
bool TVXAdInspectorIsEnabled();
// When enabled: the shared inspector's gesture becomes the upper-cased text (nil: none), on the
// main queue.
void TVXSetInspectorGesture(const std::optional<std::string>& gesture);
// When enabled: the shared inspector's server data.
void TVXSetInspectorServerData(const tvx::Dictionary& serverData);
// The page's stored extra request parameters while they have not lapsed: nil unless enabled for
// that test mode and the extras are stored. An expiry in the past, a missing one or one that is
// not a number erases both and gives nil.
std::optional<std::string> TVXInspectorExtras(bool testMode);

// Hands a finished load to the shared inspector when the inspector is enabled and
// inspector_store_responses is on, for a request whose signals name an ad unit ("slotname") and
// carry no parent signals. Any thread.
void TVXInspectorRecordServerTransaction(const std::shared_ptr<TVXServerTransaction>& transaction,
                                         const std::optional<std::string>& requestOrigin, const TVXResponseInfoRef& responseInfo,
                                         const std::vector<tvx::ErrorRef>& errors);

// What the inspector's out-of-context test messages drive: loads of a test ad for an ad unit and
// its presentation. Main queue; a load's completion runs once, on the main queue.
class TVXInspectorOutOfContextTesting {
 public:
  virtual ~TVXInspectorOutOfContextTesting() = default;
  virtual void loadOutOfContextAd(const std::string& adUnitID, const std::string& adType,
                                  const std::optional<tvx::Dictionary>& configuration, std::function<void()> completion) = 0;
  virtual void showOutOfContextAdWithAdUnitID(const std::string& adUnitID) = 0;
  // Whether an ad of the response with that server request ID was shown.
  virtual bool hasShownAdWithServerRequestID(const std::string& serverRequestID) const = 0;
};
using TVXInspectorOutOfContextTesterFactory = std::function<std::shared_ptr<TVXInspectorOutOfContextTesting>()>;
// Installs what makes the tester on the first test message (empty: none, and test messages do
// nothing); returns the one it replaces. Any thread.
TVXInspectorOutOfContextTesterFactory TVXSetInspectorOutOfContextTesterFactory(TVXInspectorOutOfContextTesterFactory factory);

class TVXInspector : public tvx::Object,
                     public TVXEventContextSource,
                     public TVXWebViewControllerDelegate {
 public:
  using CompletionHandler = std::function<void(const tvx::ErrorRef& error)>;
  using AdTransactions = std::map<std::string, std::vector<TVXInspectorAdTransactionRef>, std::less<>>;

  static std::shared_ptr<TVXInspector> sharedInstance();
  ~TVXInspector() override;

  // Main queue. A nil controller stands for the top view controller. Refused (presentation error
  // 17, the completion at once) while open or when the controller's view is not loaded; a page
  // address that is not https closes the opening with internal error 22 at once. The
  // completion runs once, when the inspector closes: nil when the user closed it, else the error.
  void presentInspectorFromViewControllerOpenActionCompletionHandler(const tvx::ViewControllerRef& viewController,
                                                                     const std::optional<std::string>& openAction,
                                                                     CompletionHandler completionHandler);

  // Any queue: makes the record there and appends it on the main queue.
  void recordResponseInfo(const TVXResponseInfoRef& responseInfo, const std::string& adUnitID,
                          const std::optional<std::string>& requestOrigin, const std::optional<tvx::URLRequest>& URLRequest,
                          const std::optional<tvx::Dictionary>& adResponseHeaders, const std::optional<tvx::Data>& adResponseBody,
                          const tvx::Array& adTypes, const tvx::Dictionary& adTransactionExtras,
                          const std::vector<tvx::ErrorRef>& errors);

  // The stored gesture (nil when none). Main queue for the setter, which restarts detection.
  std::optional<std::string> gesture() const;
  void setGesture(const std::optional<std::string>& gesture);
  std::optional<tvx::Dictionary> serverData() const;
  void setServerData(std::optional<tvx::Dictionary> serverData);
  TVXEventContextRef context() const override { return context_; }

  // Main queue. The page's parts are null before the first opening.
  bool isOpen() const { return isOpen_; }
  const std::optional<std::string>& openAction() const { return openAction_; }
  const TVXWebViewControllerRef& webViewController() const { return webViewController_; }
  const tvx::ViewControllerRef& fullScreenViewController() const { return fullScreenViewController_; }
  const std::shared_ptr<TVXCloseButton>& closeButton() const { return closeButton_; }
  const AdTransactions& adTransactions() const { return adTransactions_; }
  const std::shared_ptr<TVXInspectorOutOfContextTesting>& outOfContextTester() const { return outOfContextTester_; }

  // The state object sent to the page, built afresh; "{}" when it cannot be written.
  std::string inspectorJSONString();
  void updateInspectorInfo();
  void dismissInspectorAndCallCompletionHandlerWithError(const tvx::ErrorRef& error);

  // TVXWebViewControllerDelegate.
  void webViewControllerDidStartLoad(const TVXWebViewControllerRef&) override {}
  void webViewControllerDidFinishLoad(const TVXWebViewControllerRef& controller) override;
  void webViewControllerDidFailLoadWithError(const TVXWebViewControllerRef& controller, const tvx::ErrorRef& error) override;
  void webViewControllerWebContentProcessDidTerminate(const TVXWebViewControllerRef& controller) override;
  void webViewControllerOpenNewTabWithRequest(const TVXWebViewControllerRef&, const tvx::WebRequest&) override {}
  bool webViewControllerShouldStartLoadWithRequest(const TVXWebViewControllerRef& controller, const tvx::WebRequest& request,
                                                   tvx::NavigationType type) override;

  TVXInspector();  // sharedInstance() only

 private:
  // Creation work on the main queue: the gesture. The page's web view, controller, close button
  // and message registrations are made at the first opening.
  void setUpOnMainQueue();
  void setUpPageIfNeeded();
  void attachInspectorObservers();
  void displayAlertControllerForErrorCompletionHandler(const tvx::ErrorRef& error, std::function<void()> completion);
  void handleInspectorNetworkExtras(const tvx::Notification& notification);
  void handleOpenSafari(const tvx::Notification& notification);
  void handleOutOfContextTest(const tvx::Notification& notification);
  void handleSetInspectorUIStorage(const tvx::Notification& notification);
  void listenToGesture(const std::optional<std::string>& gesture);
  // One detector for both sensors: `magnitude` reads the latest sample (nothing: no sample).
  struct GestureSettings {
    double threshold, timeout, minimum, interval;
    int64_t target;
  };
  std::shared_ptr<tvx::RunLoopTimer> listenToDeviceMotion(const GestureSettings& settings,
                                                          std::function<std::optional<double>(tvx::MotionManager&)> magnitude);
  void listenToDeviceShakes();
  void listenToDeviceFlicks();
  void disableGestures();
  void gestureRecognized();
  std::shared_ptr<TVXInspector> self() { return tvx::sharedFrom(this); }

  TVXEventContextRef context_;
  std::shared_ptr<TVXObserverCollection> observers_;
  std::shared_ptr<TVXActionURLHandler> actionURLHandler_;
  std::shared_ptr<tvx::MotionManager> motion_;
  // Main queue.
  tvx::ViewControllerRef fullScreenViewController_;
  TVXWebViewControllerRef webViewController_;
  std::shared_ptr<TVXCloseButton> closeButton_;
  std::shared_ptr<TVXCloseButtonMonitor> closeButtonMonitor_;
  std::shared_ptr<TVXCustomCloseActionMonitor> customCloseMonitor_;
  std::shared_ptr<TVXInspectorOutOfContextTesting> outOfContextTester_;
  AdTransactions adTransactions_;
  CompletionHandler completionHandler_;
  std::shared_ptr<tvx::RunLoopTimer> accelerationTimer_;
  std::shared_ptr<tvx::RunLoopTimer> gyroscopeTimer_;
  bool setUp_ = false;
  bool isOpen_ = false;
  bool closing_ = false;    // a close of the current opening is under way
  bool presented_ = false;  // the page's presentation was started
  std::optional<std::string> openAction_;
  std::string loadedURLString_;  // the page address of the current opening
  // Any thread.
  mutable std::mutex mutex_;
  std::optional<tvx::Dictionary> serverData_;
  int64_t storedResponseLength_ = 0;  // response characters kept in records
};
