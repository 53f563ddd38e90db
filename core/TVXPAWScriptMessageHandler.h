// Answers the script messages of a registered publisher web view: query info (the bidding
// signal), view and click signals of the interaction-signal module, and touches reported to
// it. Replies are window messages evaluated in the sending frame and addressed to that frame's
// origin. Main thread only: messages arrive there and replies are evaluated there.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TavrixMobileAds/TVXSignalRequest.h"
#include "platform/foundation/Error.h"
#include "platform/webkit/UserContentController.h"
#include "platform/webkit/WebView.h"

inline constexpr char TVXNotificationPAWDidCollectViewSignals[] = "com.tavrix.paw.view.signals.did";
inline constexpr char TVXNotificationPAWDidCollectClickSignals[] = "com.tavrix.paw.click.signals.did";

// "getQrxQueryInfo", "getQrxViewSignals", "getQrxClickSignals", "reportQrxTouchEvent".
const std::vector<std::string>& TVXPAWSignalHandlerNames();

// The origin ("scheme://host[:port]") that replies to a frame with this document URL go to;
// nullopt for a URL without a network origin (about:, data:, file: and the like), which gets
// no reply.
std::optional<std::string> TVXPAWReplyTargetOrigin(std::string_view documentURL);

// The reply scripts: window.postMessage({"paw_id", "sdk_ttl_ms", "signal" or "error"}, origin),
// every text written as a JSON string literal (U+2028 and U+2029 escaped), so the page gets
// exactly its characters and nothing of it runs.
std::string TVXPAWJavaScriptSignalResponseSuccessSnippet(std::string_view pawID, std::string_view signal,
                                                         int64_t milliseconds, std::string_view targetOrigin);
std::string TVXPAWJavaScriptSignalResponseFailedSnippet(std::string_view pawID, std::string_view error,
                                                        int64_t milliseconds, std::string_view targetOrigin);

namespace tvx {

// What one script message asks for, read from its name and body alone.
struct PAWMessage {
  enum class Kind {
    Ignored,       // unknown name, or a body of the wrong kind where that is dropped
    QueryInfo,     // pawID
    ViewSignals,   // pawID
    ClickSignals,  // pawID, clickString
    Touch,         // x, y, durationMs
    InvalidTouch,  // the three values as sent (reported as an error event, no reply)
    Error,         // an error reply: pawID (may be empty) and errorText
  };
  Kind kind = Kind::Ignored;
  std::string pawID;
  std::string clickString;
  std::string errorText;
  int32_t x = 0, y = 0, durationMs = 0;
  Value touchValues[3];
};

// Reads a message of one of the handler names. Touch values are numbers rounded half away from
// zero; a value that is missing, not finite or outside 32-bit integers makes it InvalidTouch.
PAWMessage parsePAWScriptMessage(std::string_view name, const Value& body);

}  // namespace tvx

class TVXPAWScriptMessageHandler : public tvx::Object, public tvx::ScriptMessageHandler {
 public:
  void userContentControllerDidReceiveScriptMessage(const std::shared_ptr<tvx::UserContentController>& controller,
                                                    const tvx::ScriptMessage& message) override;

  // Asks the shared signal collector and sends what it answers.
  void handleGetQueryInfoWithWebViewFrameInfoUniqueID(const std::shared_ptr<tvx::WebView>& webView,
                                                      const tvx::WebFrameInfo& frameInfo, const std::string& uniqueID);
  // A failure reply with the error's localized description and the time it is kept for, or a
  // success reply with the signal string and the success keep time.
  void handleSendQueryInfoWithWebViewFrameInfoUniqueIDSignalQueryErrorMillisecondTTL(
      const std::weak_ptr<tvx::WebView>& webView, const tvx::WebFrameInfo& frameInfo, const std::string& uniqueID,
      const std::shared_ptr<TVXSignal>& signal, const tvx::ErrorRef& queryError, int64_t millisecondTTL);
  void handleGetViewInfoWithWebViewFrameInfoUniqueID(const std::shared_ptr<tvx::WebView>& webView,
                                                     const tvx::WebFrameInfo& frameInfo, const std::string& uniqueID);
  void handleGetClickInfoWithWebViewFrameInfoUniqueIDClickString(const std::shared_ptr<tvx::WebView>& webView,
                                                                 const tvx::WebFrameInfo& frameInfo,
                                                                 const std::string& uniqueID, const std::string& clickString);
  // Hands a valid touch to the interaction-signal module; an invalid one is an error event.
  static void handleReportTouchEventWithTouchData(const tvx::Value& touchData);
  void handleErrorForWebviewFrameInfoUniqueIDErrorString(const std::shared_ptr<tvx::WebView>& webView,
                                                         const tvx::WebFrameInfo& frameInfo, const std::string& uniqueID,
                                                         const std::string& errorString);

  std::string description() const override { return "<TVXPAWScriptMessageHandler>"; }

 private:
  // Evaluates the reply built for the frame's origin in that frame, from the main queue; nothing
  // when the web view is gone or the frame has no network origin.
  static void sendReply(const std::weak_ptr<tvx::WebView>& webView, const tvx::WebFrameInfo& frameInfo,
                        std::function<std::string(const std::string& origin)> script);
};
