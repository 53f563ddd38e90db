// The ad inspector page's messages: the bytes are the query of a vmsg URL (read into parameters
// as the action URL handler reads them) and, as a whole, the address of the page that sent it.
// What must always hold: an out-of-context test is made only from a string "adUnitId" and the
// action it names; a load has an ad type from the format table and a banner configuration only
// with both sizes, as finite numbers; every table format with an ad unit loads; a sender counts
// as the inspector only from the inspector's own https origin.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "diagnostics/TVXInspectorMessages.h"
#include "foundation/TVXURLUtilities.h"

namespace tvx::fuzz::inspector_message {

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& input) {
  std::fprintf(stderr, "inspector_message_fuzz: %s (input %zu bytes)\n", what.c_str(), input.size());
  std::abort();
}

const std::map<std::string, std::string> kFormats = {
    {"BANNER", "banner"},       {"NATIVE", "native"},
    {"INTERSTITIAL", "interstitial"}, {"REWARDED", "rewarded"},
    {"REWARDED_INTERSTITIAL", "rewarded_interstitial"}, {"APP_OPEN_AD", "app_open_ad"},
};

constexpr char kInspectorURL[] = "https://inspector.tavrix.example/pages/inspector.html";

}  // namespace

void runOne(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  Value parameters;
  if (auto url = TVXURLFromString("vmsg://inspector/inspectorOutOfContextTest?" + input)) {
    parameters = Value(TVXDictionaryFromURLQueryParameters(url, false));
  }
  auto adUnitID = TVXInspectorStringParameter(parameters, "adUnitId");
  auto action = TVXInspectorStringParameter(parameters, "action");
  auto format = TVXInspectorStringParameter(parameters, "format");
  auto test = TVXInspectorOutOfContextTestFromParameters(parameters);
  if (test) {
    if (!adUnitID || test->adUnitID != *adUnitID) fail("a test without its string adUnitId", input);
    if (test->action == TVXInspectorOutOfContextTest::Action::Show) {
      if (action != "show") fail("a show without the show action", input);
    } else {
      if (action != "load" || !format) fail("a load without the load action and a format", input);
      auto entry = kFormats.find(*format);
      if (entry == kFormats.end() || entry->second != test->adType) fail("a load of a format outside the table", input);
      if (test->configuration) {
        if (test->adType != "banner") fail("a configuration for another format than banner", input);
        if (!TVXInspectorStringParameter(parameters, "width") || !TVXInspectorStringParameter(parameters, "height")) {
          fail("a configuration without both sizes", input);
        }
        const Value configuration(*test->configuration);
        for (const char* key : {"width", "height"}) {
          const Value& v = configuration[key];
          if (!v.isNumber() || !std::isfinite(v.doubleValue())) fail("a size that is not a finite number", input);
        }
      }
    }
  } else if (adUnitID && action == "load" && format && kFormats.count(*format)) {
    fail("a table format with an ad unit did not load", input);
  } else if (adUnitID && action == "show") {
    fail("a show with an ad unit was dropped", input);
  }

  // The sender's address.
  auto origin = TVXInspectorHTTPSOrigin(input);
  if (origin && origin->rfind("https://", 0) != 0) fail("an origin that is not https", input);
  bool fromInspector = TVXInspectorMessageIsFromInspectorOrigin(input, kInspectorURL);
  if (fromInspector && origin != std::optional<std::string>("https://inspector.tavrix.example")) {
    fail("a sender of another origin counted as the inspector", input);
  }
  if (TVXInspectorMessageIsFromInspectorOrigin(input, input) != origin.has_value()) fail("an origin unlike itself", input);
}

}  // namespace tvx::fuzz::inspector_message

#ifndef TVX_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tvx::fuzz::inspector_message::runOne(data, size);
  return 0;
}
#endif
