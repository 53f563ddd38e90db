// What the open actions read from a creative's URLs and messages: deeplink+ links, the fields
// of text-message and mail sheets, and console text. Tracking pings stay http(s), a fallback
// is never an about or file page, recipients never reach into the query, and console text
// keeps no control characters.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/TVXURLUtilities.h"
#include "fuzz/FuzzSandbox.h"
#include "web/TVXComposeViewControllerDelegate.h"
#include "web/TVXOpenDeeplinkMonitor.h"
#include "web/TVXStatelessActionHandler.h"
#include "web/TVXURLOpener.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tvx::fuzz::useTemporarySandbox();
  return 0;
}

namespace {

bool isWeb(const tvx::URL& url) { return TVXIsURLSchemeEqualToString(url, "http") || TVXIsURLSchemeEqualToString(url, "https"); }

void checkDeeplinkPlus(const tvx::URL& url) {
  auto link = TVXDeeplinkPlusLinkFromURL(url);
  if (link.has_value() != (url.host().value_or("") == "navigate")) std::abort();
  if (!link) return;
  for (const auto& tracking : link->primaryTrackingURLs) {
    if (!isWeb(tracking)) std::abort();
  }
  for (const auto& tracking : link->fallbackTrackingURLs) {
    if (!isWeb(tracking)) std::abort();
  }
  if (TVXIsLocalOnlyURL(link->fallbackURL)) std::abort();
}

void checkCompose(const tvx::URL& url) {
  for (const auto& recipient : TVXSMSComposeFieldsFromURL(url).recipients) {
    if (recipient.find('?') != std::string::npos || recipient.find(',') != std::string::npos) std::abort();
  }
  auto mail = TVXMailComposeFieldsFromURL(url);
  if (mail.to.size() > 1) std::abort();
  if (!mail.to.empty() && (mail.to[0].empty() || mail.to[0].find('?') != std::string::npos)) std::abort();
}

void checkConsoleText(std::string_view text) {
  const std::string clean = TVXStringByRemovingControlCharacters(text);
  if (clean.size() > text.size()) std::abort();
  for (size_t i = 0; i < clean.size(); ++i) {
    const auto c = static_cast<unsigned char>(clean[i]);
    if (c < 0x20 || c == 0x7F) std::abort();
    if (c == 0xC2 && i + 1 < clean.size() && static_cast<unsigned char>(clean[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(clean[i + 1]) <= 0x9F) {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  checkConsoleText(input);
  if (auto url = tvx::URL::parse(input)) {
    checkDeeplinkPlus(*url);
    checkCompose(*url);
  }
  for (const char* prefix : {"deeplink+://navigate?", "sms:", "mailto:"}) {
    if (auto url = tvx::URL::parse(prefix + input)) {
      checkDeeplinkPlus(*url);
      checkCompose(*url);
    }
  }
  return 0;
}
