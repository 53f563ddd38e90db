/*
 * Splits sms: and mailto: URLs into the fields of a compose sheet, and dismisses the sheet when it
 * finishes. Recipients come from the raw URL text between the scheme and the first question mark
 * after it; the other fields come from the parsed query. A missing part leaves its field empty.
 */
#include "web/TVXComposeViewControllerDelegate.h"

#include <cctype>
#include <optional>

#include "foundation/TVXDispatch.h"
#include "foundation/TVXURLUtilities.h"
#include "web/TVXPresentation.h"

namespace {

// The first capture of "<scheme>:([^?]+)", matched without regard to case.
std::optional<std::string> addressPart(const std::string& text, std::string_view scheme) {
  const size_t n = scheme.size();
  // The bound leaves at least one character after the scheme, so text[i + n] below is in range and
  // a bare "sms:" gives no result.
  for (size_t i = 0; i + n < text.size(); ++i) {
    bool match = true;
    for (size_t k = 0; k < n && match; ++k) {
      // Only the text is lowered, so the scheme must be passed in lower case.
      match = std::tolower(static_cast<unsigned char>(text[i + k])) == scheme[k];
    }
    // The capture needs one character or more, so "mailto:?subject=Hi" does not match here and the
    // search moves on.
    if (!match || text[i + n] == '?') continue;
    const size_t end = text.find('?', i + n);
    return text.substr(i + n, end == std::string::npos ? std::string::npos : end - (i + n));
  }
  return std::nullopt;
}

// Empty pieces are kept: "a,,b" gives "a", "" and "b", and an empty text gives one empty string.
std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    out.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

std::string queryValue(const tvx::Dictionary& query, const char* key) {
  auto it = query.find(key);
  return it != query.end() && it->second.isString() ? it->second.stringValue() : std::string();
}

std::vector<std::string> queryList(const tvx::Dictionary& query, const char* key) {
  auto it = query.find(key);
  if (it == query.end() || !it->second.isString()) return {};
  return split(it->second.stringValue());
}

}  // namespace

// For "SMS:123,456?body=Hi" the recipients are "123" and "456", and the body is "Hi".
TVXSMSComposeFields TVXSMSComposeFieldsFromURL(const tvx::URL& url) {
  TVXSMSComposeFields fields;
  if (auto numbers = addressPart(url.absoluteString(), "sms:")) fields.recipients = split(*numbers);
  const tvx::Dictionary query = TVXDictionaryFromURLQueryParameters(url, true);
  fields.body = queryValue(query, "body");
  fields.subject = queryValue(query, "subject");
  return fields;
}

TVXMailComposeFields TVXMailComposeFieldsFromURL(const tvx::URL& url) {
  TVXMailComposeFields fields;
  if (auto addresses = addressPart(url.absoluteString(), "mailto:")) fields.to = {*addresses};
  const tvx::Dictionary query = TVXDictionaryFromURLQueryParameters(url, true);
  fields.cc = queryList(query, "cc");
  fields.bcc = queryList(query, "bcc");
  fields.subject = queryValue(query, "subject");
  fields.body = queryValue(query, "body");
  return fields;
}

std::shared_ptr<TVXComposeViewControllerDelegate> TVXComposeViewControllerDelegate::sharedInstance() {
  static const auto instance = std::make_shared<TVXComposeViewControllerDelegate>();
  return instance;
}

void TVXComposeViewControllerDelegate::messageComposeViewControllerDidFinishWithResult(
    const std::shared_ptr<tvx::MessageComposeViewController>& controller, tvx::MessageComposeResult) {
  // The result is ignored, so the sheet is dismissed whether the message was sent, cancelled or
  // failed. The block's copy of the pointer keeps the controller alive until it has run.
  TVXDispatchAsyncSafeMainQueue([controller] { TVXDismissViewControllerWithCompletionHandler(controller, nullptr); });
}

void TVXComposeViewControllerDelegate::mailComposeControllerDidFinishWithResult(
    const std::shared_ptr<tvx::MailComposeViewController>& controller, tvx::MailComposeResult, const tvx::ErrorRef&) {
  TVXDispatchAsyncSafeMainQueue([controller] { TVXDismissViewControllerWithCompletionHandler(controller, nullptr); });
}
