// Plain values of the web view: requests, frames, navigation actions, user scripts and script
// messages. Values; build and read them on the main thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/network/URLRequest.h"

namespace tvx {

class WebView;
class WebFrameHandle;

// A request as a page's navigation carries it: the URL request and the URL of the main
// document it belongs to.
class WebRequest : public URLRequest {
 public:
  WebRequest() = default;
  explicit WebRequest(std::string url) : URLRequest(std::move(url)) {}
  WebRequest(const URLRequest& request) : URLRequest(request) {}  // NOLINT: a URL request is a web request

  std::string mainDocumentURL;
  // The header's value, empty when not set.
  std::string headerValue(std::string_view name) const { return valueForHTTPHeaderField(name).value_or(std::string()); }
};

// The frame a script message or navigation belongs to. `handle` names the live frame for
// evaluations in it; it is empty for a frame that does not exist yet (a new window).
struct WebFrameInfo {
  bool isMainFrame = true;
  WebRequest request;  // the frame's document request (its URL)
  std::shared_ptr<WebFrameHandle> handle;
};

enum class NavigationType : int {
  LinkActivated = 0,
  FormSubmitted = 1,
  BackForward = 2,
  Reload = 3,
  FormResubmitted = 4,
  Other = -1,
};

struct NavigationAction {
  WebRequest request;
  NavigationType navigationType = NavigationType::Other;
  WebFrameInfo sourceFrame;
  // Empty for a request that opens a new window.
  std::optional<WebFrameInfo> targetFrame;
};

enum class NavigationActionPolicy { Cancel = 0, Allow = 1 };
// Whether a main-frame document whose response has arrived is shown.
enum class NavigationResponsePolicy { Cancel = 0, Allow = 1 };

struct WindowFeatures {
  std::optional<double> width, height, x, y;
};

enum class UserScriptInjectionTime : int { AtDocumentStart = 0, AtDocumentEnd = 1 };

struct UserScript {
  std::string source;
  UserScriptInjectionTime injectionTime = UserScriptInjectionTime::AtDocumentStart;
  bool forMainFrameOnly = true;
};

// A message posted by a page through window.webkit.messageHandlers.NAME.postMessage(body).
struct ScriptMessage {
  std::string name;
  Value body;  // the body as JSON-like value (dates as Date)
  WebFrameInfo frameInfo;
  std::weak_ptr<WebView> webView;
};

// What one web view's page may have on its way to the main thread: messages posted and not yet
// handed to their handler, and their bytes (names and bodies, roughly). A message beyond either
// is dropped where the page posts it.
inline constexpr size_t kMaxScriptMessagesInFlight = 1000;
inline constexpr size_t kMaxScriptMessageBytesInFlight = size_t{8} << 20;

// The world scripts run in. This web view has one world, the page's; the others are accepted
// and run there too.
enum class ContentWorld { Page, DefaultClient };

// Errors of script evaluation.
inline constexpr const char* kWebKitErrorDomain = "WKErrorDomain";
enum WebKitErrorCode : long {
  kWebKitErrorUnknown = 1,
  kWebKitErrorWebContentProcessTerminated = 2,
  kWebKitErrorWebViewInvalidated = 3,
  kWebKitErrorJavaScriptExceptionOccurred = 4,
  kWebKitErrorJavaScriptResultTypeIsUnsupported = 5,
};
// The load stopped because the navigation delegate cancelled its response (WebKit's own domain
// and code for "Frame load interrupted").
inline constexpr const char* kWebKitLoadErrorDomain = "WebKitErrorDomain";
inline constexpr long kWebKitErrorFrameLoadInterruptedByPolicyChange = 102;
// User-info key of the exception's message ("Error: text" for an Error object).
inline constexpr const char* kJavaScriptExceptionMessageKey = "WKJavaScriptExceptionMessage";
inline constexpr const char* kJavaScriptExceptionLineNumberKey = "WKJavaScriptExceptionLineNumber";
inline constexpr const char* kJavaScriptExceptionSourceURLKey = "WKJavaScriptExceptionSourceURL";

}  // namespace tvx
