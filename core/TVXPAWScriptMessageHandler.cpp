/*
 * Turns a script message from a publisher web view into work and posts the outcome back to the
 * sending frame. parsePAWScriptMessage reads the name and body, and the message callback switches
 * on the resulting kind: query info goes to the shared signal collector, view and click signals to
 * the interaction-signal module on a later main-queue turn, and touches to that module without a
 * reply. Answers and errors meet in sendReply, which derives the target origin from the frame's
 * URL and evaluates the snippet in that frame. Waiting work holds the web view weakly, so a reply
 * for one that has gone is dropped.
 */
#include "core/TVXPAWScriptMessageHandler.h"

#include <cmath>
#include <limits>

#include "core/TVXPAWSignalCollector.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXEventContext.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXTime.h"
#include "interaction_signals/InteractionSignals.h"
#include "interaction_signals/SignalTouchTracking.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/foundation/URL.h"

namespace {

// The names serve twice: TVXPAWSignalHandlerNames gives them out for registration and
// parsePAWScriptMessage compares against them. The page posts to the same names, so changing one
// breaks pages that use it.
constexpr char kGetQueryInfo[] = "getQrxQueryInfo";
constexpr char kGetViewSignals[] = "getQrxViewSignals";
constexpr char kGetClickSignals[] = "getQrxClickSignals";
constexpr char kReportTouchEvent[] = "reportQrxTouchEvent";

constexpr char kInvalidBody[] = "Invalid message body format. Requires dictionary.";
constexpr char kInvalidPawID[] = "Invalid paw_id format.";
constexpr char kInvalidClickString[] = "Invalid click_string format.";

bool repliesAreSupported() { return tvx::ProcessInfo::isOperatingSystemAtLeastVersion({14, 0, 0}); }

// JSON text of the value with U+2028 and U+2029 escaped as well, so that it reads as the same
// value in any script.
std::string scriptLiteral(const tvx::Value& value) {
  // A value that cannot be written as JSON becomes the literal null, which keeps the script well
  // formed.
  std::string json = tvx::writeJSON(value).value_or("null");
  std::string out;
  out.reserve(json.size());
  for (size_t i = 0; i < json.size(); i++) {
    // In UTF-8 the two separators are E2 80 A8 and E2 80 A9, so the third byte tells them apart.
    // compare() stops at the end of the text, and a match proves that json[i + 2] exists. Skipping
    // two more bytes here plus the loop's own step passes all three.
    if (json.compare(i, 3, "\xE2\x80\xA8") == 0 || json.compare(i, 3, "\xE2\x80\xA9") == 0) {
      out += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += json[i];
    }
  }
  return out;
}

std::string replySnippet(std::string_view pawID, const char* key, std::string_view text, int64_t milliseconds,
                         std::string_view targetOrigin) {
  tvx::Dictionary reply{{"paw_id", tvx::Value(std::string(pawID))},
                        {"sdk_ttl_ms", milliseconds},
                        {key, tvx::Value(std::string(text))}};
  // The origin goes through scriptLiteral as well, so both arguments are complete literals and a
  // quote in the page's paw_id cannot end the string early.
  return "window.postMessage(" + scriptLiteral(tvx::Value(std::move(reply))) + ", " +
         scriptLiteral(tvx::Value(std::string(targetOrigin))) + ");";
}

// A non-empty string under the key, or nullopt.
std::optional<std::string> nonEmptyString(const tvx::Value& body, std::string_view key) {
  tvx::Value value = TVXObjectForKeyIfIsKindOfClass(body, key, TVXClass::String);
  if (!value.isString() || value.stringValue().empty()) return std::nullopt;
  return value.stringValue();
}

// The number rounded half away from zero, when it is finite and fits 32 bits.
std::optional<int32_t> touchValue(const tvx::Value& value) {
  if (!value.isNumber()) return std::nullopt;
  // Rounding comes before the range test: 2147483647.4 becomes 2147483647 and passes, while
  // 2147483647.5 becomes 2147483648 and is refused. The test must precede the cast, since
  // converting an out-of-range double to an integer is undefined. NaN passes both comparisons, so
  // isfinite is what stops it.
  double rounded = std::round(value.doubleValue());
  if (!std::isfinite(rounded) || rounded < std::numeric_limits<int32_t>::min() || rounded > std::numeric_limits<int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<int32_t>(rounded);
}

// Milliseconds for a keep time, cut to whole seconds.
int64_t keepTimeMilliseconds(double seconds) {
  // Written as a negation so that NaN gives 0 too.
  if (!(seconds > 0)) return 0;
  // The cap keeps the product within 64 bits: 1e12 seconds become 1e15 milliseconds. A keep time
  // of 59.9 gives 59000, and 0.9 gives 0.
  double whole = std::floor(std::min(seconds, 1e12));
  return static_cast<int64_t>(whole) * 1000;
}

}  // namespace

const std::vector<std::string>& TVXPAWSignalHandlerNames() {
  // A name added here also needs a branch in parsePAWScriptMessage; without one its messages are
  // registered for but dropped as Ignored.
  static const std::vector<std::string> names = {kGetQueryInfo, kGetViewSignals, kGetClickSignals, kReportTouchEvent};
  return names;
}

std::optional<std::string> TVXPAWReplyTargetOrigin(std::string_view documentURL) {
  auto url = tvx::URL::parse(documentURL);
  if (!url || !url->isHTTPURL() || url->percentEncodedHost().empty()) return std::nullopt;
  auto lower = [](std::string text) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char may hold.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  std::string scheme = lower(url->scheme());
  std::string host = lower(url->percentEncodedHost());
  // A colon inside the host means an IPv6 literal. The brackets keep its colons apart from the one
  // before the port: host ::1 with port 8080 ends as [::1]:8080.
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  std::string origin = scheme + "://" + host;
  if (url->port()) origin += ":" + std::to_string(*url->port());
  return origin;
}

std::string TVXPAWJavaScriptSignalResponseSuccessSnippet(std::string_view pawID, std::string_view signal,
                                                         int64_t milliseconds, std::string_view targetOrigin) {
  return replySnippet(pawID, "signal", signal, milliseconds, targetOrigin);
}

std::string TVXPAWJavaScriptSignalResponseFailedSnippet(std::string_view pawID, std::string_view error,
                                                        int64_t milliseconds, std::string_view targetOrigin) {
  return replySnippet(pawID, "error", error, milliseconds, targetOrigin);
}

namespace tvx {

// Works in three steps: query info, then touches, then the two signal requests that share a paw_id
// check. The message starts as Ignored, so a bare return drops it silently, while fail() produces
// an error the page is told about. Only view and click requests take that second way.
PAWMessage parsePAWScriptMessage(std::string_view name, const Value& body) {
  PAWMessage message;
  auto fail = [&message](std::string pawID, const char* text) {
    message.kind = PAWMessage::Kind::Error;
    message.pawID = std::move(pawID);
    message.errorText = text;
    return message;
  };
  if (name == kGetQueryInfo) {
    // Here the body itself is the ID. Unlike the paw_id of the other requests it may be empty, and
    // it is then echoed back empty.
    if (!body.isString()) return message;
    message.kind = PAWMessage::Kind::QueryInfo;
    message.pawID = body.stringValue();
    return message;
  }
  if (name == kReportTouchEvent) {
    if (!body.isDictionary()) return message;
    const char* keys[] = {"x", "y", "duration_ms"};
    std::optional<int32_t> values[3];
    // The loop does not stop at the first bad value, because the error event for an invalid touch
    // prints all three as they were sent.
    for (int i = 0; i < 3; i++) {
      message.touchValues[i] = TVXObjectForKeyIfIsKindOfClass(body, keys[i], TVXClass::Number);
      values[i] = touchValue(message.touchValues[i]);
    }
    // One bad value rejects the whole touch. With x 10.5, y 20.4 and duration_ms 80 the result is
    // 11, 20 and 80; without duration_ms nothing is passed on.
    if (!values[0] || !values[1] || !values[2]) {
      message.kind = PAWMessage::Kind::InvalidTouch;
      return message;
    }
    message.kind = PAWMessage::Kind::Touch;
    message.x = *values[0];
    message.y = *values[1];
    message.durationMs = *values[2];
    return message;
  }
  const bool view = name == kGetViewSignals;
  if (!view && name != kGetClickSignals) return message;
  // No ID could be read at this point, so the error reply carries an empty paw_id.
  if (!body.isDictionary()) return fail("", kInvalidBody);
  auto pawID = nonEmptyString(body, "paw_id");
  if (!pawID) return fail("", kInvalidPawID);
  if (view) {
    message.kind = PAWMessage::Kind::ViewSignals;
    message.pawID = std::move(*pawID);
    return message;
  }
  auto clickString = nonEmptyString(body, "click_string");
  // The ID is already known to be good, so it goes into the error and the page can match the
  // failure to its request.
  if (!clickString) return fail(std::move(*pawID), kInvalidClickString);
  message.kind = PAWMessage::Kind::ClickSignals;
  message.pawID = std::move(*pawID);
  message.clickString = std::move(*clickString);
  return message;
}

}  // namespace tvx

void TVXPAWScriptMessageHandler::userContentControllerDidReceiveScriptMessage(
    const std::shared_ptr<tvx::UserContentController>&, const tvx::ScriptMessage& message) {
  TVX_CHECK_MAIN_THREAD();
  auto webView = message.webView.lock();
  if (!webView) return;
  tvx::PAWMessage parsed = tvx::parsePAWScriptMessage(message.name, message.body);
  // Both captures are weak so that queued work does not keep the handler or the web view alive.
  // The cast is needed because shared_from_this() returns the base type.
  std::weak_ptr<TVXPAWScriptMessageHandler> weakSelf = std::static_pointer_cast<TVXPAWScriptMessageHandler>(shared_from_this());
  std::weak_ptr<tvx::WebView> weakWebView = webView;
  const tvx::WebFrameInfo& frame = message.frameInfo;
  // The signal handlers run from the main queue, after this message's turn.
  auto later = [weakSelf, weakWebView](std::function<void(TVXPAWScriptMessageHandler&, const std::shared_ptr<tvx::WebView>&)> work) {
    tvx::DispatchQueue::main()->async([weakSelf, weakWebView, work = std::move(work)] {
      auto self = weakSelf.lock();
      auto view = weakWebView.lock();
      if (self && view) work(*self, view);
    });
  };
  switch (parsed.kind) {
    case tvx::PAWMessage::Kind::Ignored:
      return;
    case tvx::PAWMessage::Kind::QueryInfo:
      handleGetQueryInfoWithWebViewFrameInfoUniqueID(webView, frame, parsed.pawID);
      return;
    case tvx::PAWMessage::Kind::ViewSignals:
      // The frame is captured by value: it refers into the message, which may be gone when the
      // block runs.
      later([frame, pawID = parsed.pawID](TVXPAWScriptMessageHandler& self, const std::shared_ptr<tvx::WebView>& view) {
        self.handleGetViewInfoWithWebViewFrameInfoUniqueID(view, frame, pawID);
      });
      return;
    case tvx::PAWMessage::Kind::ClickSignals:
      later([frame, pawID = parsed.pawID, click = parsed.clickString](TVXPAWScriptMessageHandler& self,
                                                                       const std::shared_ptr<tvx::WebView>& view) {
        self.handleGetClickInfoWithWebViewFrameInfoUniqueIDClickString(view, frame, pawID, click);
      });
      return;
    case tvx::PAWMessage::Kind::Touch:
    case tvx::PAWMessage::Kind::InvalidTouch:
      // The raw body travels instead of the parsed numbers, and the static method parses it again.
      // It needs neither the handler nor the web view, so the touch is still reported when either
      // has gone.
      tvx::DispatchQueue::main()->async([body = message.body] { handleReportTouchEventWithTouchData(body); });
      return;
    case tvx::PAWMessage::Kind::Error:
      handleErrorForWebviewFrameInfoUniqueIDErrorString(webView, frame, parsed.pawID, parsed.errorText);
      return;
  }
}

void TVXPAWScriptMessageHandler::handleGetQueryInfoWithWebViewFrameInfoUniqueID(const std::shared_ptr<tvx::WebView>& webView,
                                                                              const tvx::WebFrameInfo& frameInfo,
                                                                              const std::string& uniqueID) {
  TVX_CHECK_MAIN_THREAD();
  std::weak_ptr<TVXPAWScriptMessageHandler> weakSelf = std::static_pointer_cast<TVXPAWScriptMessageHandler>(shared_from_this());
  std::weak_ptr<tvx::WebView> weakWebView = webView;
  // The answer may come after the page or this handler has gone. The handler is checked in the
  // callback, the web view only in sendReply.
  TVXPAWSignalCollector::sharedInstance()->collectPAWSignalsWithCompletionHandler(
      [weakSelf, weakWebView, frameInfo, uniqueID](const std::shared_ptr<TVXSignal>& signal, const tvx::ErrorRef& error) {
        auto self = weakSelf.lock();
        if (!self) return;
        // The keep time of what was answered; nothing is kept while the success keep time is off.
        const bool cacheOn = tvx::setting(tvx::settings::PAWSignalCacheRefreshIntervalSuccess) > 0;
        // keepTimeForError alone is not enough here. With success 0 and failure 60 it returns 60
        // for an error, yet the collector then bypasses its cache, so the page is told 0. With
        // success 300 and failure 60 an error says 60000.
        const int64_t ttl = cacheOn ? keepTimeMilliseconds(TVXPAWSignalCollector::keepTimeForError(error != nullptr)) : 0;
        self->handleSendQueryInfoWithWebViewFrameInfoUniqueIDSignalQueryErrorMillisecondTTL(weakWebView, frameInfo, uniqueID,
                                                                                          signal, error, ttl);
      });
}

void TVXPAWScriptMessageHandler::handleSendQueryInfoWithWebViewFrameInfoUniqueIDSignalQueryErrorMillisecondTTL(
    const std::weak_ptr<tvx::WebView>& webView, const tvx::WebFrameInfo& frameInfo, const std::string& uniqueID,
    const std::shared_ptr<TVXSignal>& signal, const tvx::ErrorRef& queryError, int64_t millisecondTTL) {
  // An error wins over a signal when both are given. With neither, the page gets a success reply
  // holding an empty string.
  if (queryError) {
    sendReply(webView, frameInfo, [uniqueID, text = queryError->localizedDescription(), millisecondTTL](const std::string& origin) {
      return TVXPAWJavaScriptSignalResponseFailedSnippet(uniqueID, text, millisecondTTL, origin);
    });
    return;
  }
  sendReply(webView, frameInfo,
            [uniqueID, text = signal ? signal->signalString() : std::string(), millisecondTTL](const std::string& origin) {
              return TVXPAWJavaScriptSignalResponseSuccessSnippet(uniqueID, text, millisecondTTL, origin);
            });
}

void TVXPAWScriptMessageHandler::handleGetViewInfoWithWebViewFrameInfoUniqueID(const std::shared_ptr<tvx::WebView>& webView,
                                                                             const tvx::WebFrameInfo& frameInfo,
                                                                             const std::string& uniqueID) {
  TVX_CHECK_MAIN_THREAD();
  std::string signals;
  const int64_t start = TVXTimeSinceBootMilliseconds();
  // The module fills signals and reports success in its return value. The latency notification is
  // posted before that value is checked, so failed attempts are measured too.
  bool made = tvx_gmvs2(&signals, webView);
  TVXPostNotification(TVXNotificationPAWDidCollectViewSignals, TVXEventContext::rootContext(),
                      tvx::Value(tvx::Dictionary{{"latency", TVXElapsedMilliseconds(start, TVXTimeSinceBootMilliseconds())}}));
  if (!made) return handleErrorForWebviewFrameInfoUniqueIDErrorString(webView, frameInfo, uniqueID, "Failed to generate view signals.");
  // The keep time is 0 because view signals are made anew for each request and never kept here.
  sendReply(webView, frameInfo, [uniqueID, signals](const std::string& origin) {
    return TVXPAWJavaScriptSignalResponseSuccessSnippet(uniqueID, signals, 0, origin);
  });
}

void TVXPAWScriptMessageHandler::handleGetClickInfoWithWebViewFrameInfoUniqueIDClickString(
    const std::shared_ptr<tvx::WebView>& webView, const tvx::WebFrameInfo& frameInfo, const std::string& uniqueID,
    const std::string& clickString) {
  TVX_CHECK_MAIN_THREAD();
  std::string signals;
  const int64_t start = TVXTimeSinceBootMilliseconds();
  // Same course as the view signals, with the page's click string as an extra input. Failures are
  // measured here as well, and the reply again has a keep time of 0.
  bool made = tvx_gmcs2(&clickString, &signals, webView);
  TVXPostNotification(TVXNotificationPAWDidCollectClickSignals, TVXEventContext::rootContext(),
                      tvx::Value(tvx::Dictionary{{"latency", TVXElapsedMilliseconds(start, TVXTimeSinceBootMilliseconds())}}));
  if (!made) return handleErrorForWebviewFrameInfoUniqueIDErrorString(webView, frameInfo, uniqueID, "Failed to generate click signals.");
  sendReply(webView, frameInfo, [uniqueID, signals](const std::string& origin) {
    return TVXPAWJavaScriptSignalResponseSuccessSnippet(uniqueID, signals, 0, origin);
  });
}

void TVXPAWScriptMessageHandler::handleReportTouchEventWithTouchData(const tvx::Value& touchData) {
  TVX_CHECK_MAIN_THREAD();
  // Reusing the parser keeps the touch rules in one place. A body that is not a dictionary comes
  // back as Ignored and matches neither branch, so it leaves no event.
  tvx::PAWMessage touch = tvx::parsePAWScriptMessage(kReportTouchEvent, touchData);
  if (touch.kind == tvx::PAWMessage::Kind::Touch) {
    tvx_htg(touch.x, touch.y, touch.durationMs);
  } else if (touch.kind == tvx::PAWMessage::Kind::InvalidTouch) {
    TVXPostErrorEvent(nullptr, "Invalid touch info %@ %@ %@", touch.touchValues[0], touch.touchValues[1], touch.touchValues[2]);
  }
}

void TVXPAWScriptMessageHandler::handleErrorForWebviewFrameInfoUniqueIDErrorString(const std::shared_ptr<tvx::WebView>& webView,
                                                                                 const tvx::WebFrameInfo& frameInfo,
                                                                                 const std::string& uniqueID,
                                                                                 const std::string& errorString) {
  // Sends a keep time of 0, as these errors are not cached. Failures of the query-info request
  // take another path because theirs can be.
  sendReply(webView, frameInfo, [uniqueID, errorString](const std::string& origin) {
    return TVXPAWJavaScriptSignalResponseFailedSnippet(uniqueID, errorString, 0, origin);
  });
}

void TVXPAWScriptMessageHandler::sendReply(const std::weak_ptr<tvx::WebView>& webView, const tvx::WebFrameInfo& frameInfo,
                                           std::function<std::string(const std::string& origin)> script) {
  // Tested before the origin, so an older system gets neither a reply nor the error event below.
  if (!repliesAreSupported()) return;
  auto origin = TVXPAWReplyTargetOrigin(frameInfo.request.url());
  if (!origin) {
    TVXPostErrorEvent(nullptr, "No reply to a publisher frame without a network origin: %@", frameInfo.request.url());
    return;
  }
  // The script text is built now, while the capture is made; only its evaluation waits for the
  // main queue. If the frame has moved to another origin by then, window.postMessage does not
  // deliver the message, because the target origin no longer matches.
  TVXDispatchAsyncSafeMainQueue([webView, frame = frameInfo.handle, source = script(*origin)] {
    if (auto view = webView.lock()) view->evaluateJavaScript(source, nullptr, frame, tvx::ContentWorld::DefaultClient);
  });
}
