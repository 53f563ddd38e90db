// Messages of publisher pages: the first byte picks the handler name, the rest is the body (JSON
// when it parses, else the text itself). What a message asks for follows only from its name and
// body: errors carry one of the three fixed texts, asked-for IDs are the page's non-empty
// strings, touches are the rounded numbers sent. Every reply script holds the page's texts as
// literals that read back to exactly those texts, and goes to an origin, never to "*".
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/TVXPAWScriptMessageHandler.h"
#include "platform/foundation/UTF8.h"
#include "platform/foundation/Value.h"

namespace {

// The object literal of a reply script built for `origin`, read back as JSON.
tvx::Value replyObject(const std::string& script, const std::string& origin) {
  const std::string prefix = "window.postMessage(";
  const std::string suffix = ", " + tvx::writeJSON(tvx::Value(origin)).value() + ");";
  if (script.rfind(prefix, 0) != 0 || script.size() < prefix.size() + suffix.size() ||
      script.compare(script.size() - suffix.size(), suffix.size(), suffix) != 0) {
    std::abort();
  }
  if (script.find("\xE2\x80\xA8") != std::string::npos || script.find("\xE2\x80\xA9") != std::string::npos) std::abort();
  auto object = tvx::parseJSON(script.substr(prefix.size(), script.size() - prefix.size() - suffix.size()));
  if (!object || !object->isDictionary()) std::abort();
  return *object;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string names[] = {"getQrxQueryInfo", "getQrxViewSignals", "getQrxClickSignals", "reportQrxTouchEvent", "other"};
  const std::string& name = names[data[0] % 5];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  tvx::Value body = tvx::parseJSON(text).value_or(tvx::Value(text));

  using Kind = tvx::PAWMessage::Kind;
  tvx::PAWMessage message = tvx::parsePAWScriptMessage(name, body);
  switch (message.kind) {
    case Kind::Ignored:
      if (name == "getQrxQueryInfo" && body.isString()) std::abort();
      if (name == "getQrxViewSignals" || name == "getQrxClickSignals") std::abort();
      if (name == "reportQrxTouchEvent" && body.isDictionary()) std::abort();
      break;
    case Kind::QueryInfo:
      if (name != "getQrxQueryInfo" || message.pawID != body.stringValue()) std::abort();
      break;
    case Kind::ViewSignals:
    case Kind::ClickSignals:
      if (message.pawID.empty() || body["paw_id"] != tvx::Value(message.pawID)) std::abort();
      if (message.kind == Kind::ClickSignals &&
          (name != "getQrxClickSignals" || message.clickString.empty() || body["click_string"] != tvx::Value(message.clickString))) {
        std::abort();
      }
      if (message.kind == Kind::ViewSignals && name != "getQrxViewSignals") std::abort();
      break;
    case Kind::Touch: {
      if (name != "reportQrxTouchEvent") std::abort();
      const char* keys[] = {"x", "y", "duration_ms"};
      const int32_t got[] = {message.x, message.y, message.durationMs};
      for (int i = 0; i < 3; i++) {
        const tvx::Value& sent = body[keys[i]];
        if (!sent.isNumber() || std::round(sent.doubleValue()) != static_cast<double>(got[i])) std::abort();
      }
      break;
    }
    case Kind::InvalidTouch:
      if (name != "reportQrxTouchEvent" || !body.isDictionary()) std::abort();
      break;
    case Kind::Error: {
      const std::string& e = message.errorText;
      bool emptyID = e == "Invalid message body format. Requires dictionary." || e == "Invalid paw_id format.";
      if (!emptyID && e != "Invalid click_string format.") std::abort();
      if (emptyID != message.pawID.empty()) std::abort();
      break;
    }
  }

  // Replies: the texts read back unchanged (when they are UTF-8; other bytes come back replaced).
  const std::string origin = TVXPAWReplyTargetOrigin(text).value_or("https://page.example");
  if ((origin.rfind("http://", 0) != 0 && origin.rfind("https://", 0) != 0) || origin.find('*') != std::string::npos ||
      origin.find('"') != std::string::npos) {
    std::abort();
  }
  tvx::Value success = replyObject(TVXPAWJavaScriptSignalResponseSuccessSnippet(message.pawID, text, 0, origin), origin);
  tvx::Value failure = replyObject(TVXPAWJavaScriptSignalResponseFailedSnippet(text, message.errorText, 5000, origin), origin);
  if (success["sdk_ttl_ms"] != tvx::Value(0) || failure["sdk_ttl_ms"] != tvx::Value(5000)) std::abort();
  if (tvx::isValidUTF8(text)) {
    if (success["signal"] != tvx::Value(text) || failure["paw_id"] != tvx::Value(text)) std::abort();
  }
  if (success["paw_id"] != tvx::Value(message.pawID) && tvx::isValidUTF8(message.pawID)) std::abort();
  return 0;
}
