// The in-app browser's navigation decision for any URL text a landing page can produce: only
// about, http and https URLs load; only vmsg URLs become actions; only absolute URLs of other
// schemes leave the app, and only while the browser handles clicks; with clicks not handled
// the decision is the same except that nothing leaves.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/FuzzSandbox.h"
#include "platform/foundation/URL.h"
#include "web/TVXBrowserViewController.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tvx::fuzz::useTemporarySandbox();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto handling = TVXBrowserNavigationForURL(text, true);
  const auto notHandling = TVXBrowserNavigationForURL(text, false);
  auto url = tvx::URL::parse(text);
  std::string scheme = url ? url->scheme() : "";
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const bool web = scheme == "about" || scheme == "http" || scheme == "https";
  if ((handling == TVXBrowserNavigation::Load) != web) std::abort();
  if ((handling == TVXBrowserNavigation::Action) != (scheme == "vmsg")) std::abort();
  if (handling == TVXBrowserNavigation::OpenOutside && (!url || !url->isAbsolute())) std::abort();
  if (notHandling == TVXBrowserNavigation::OpenOutside) std::abort();
  const auto expected = handling == TVXBrowserNavigation::OpenOutside ? TVXBrowserNavigation::Refuse : handling;
  if (notHandling != expected) std::abort();
  return 0;
}
