// The web ad view's decision on its creative's navigations, from arbitrary URLs and states.
// What must always hold: an http(s) navigation becomes an action only for a touched view, more
// than the click delay after the load, neither back-forward nor reload, outside a load; while
// the page loads, http(s) navigations go on; a URL of any other scheme is never let through,
// and about URLs always are; nothing that is no URL goes on.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/FuzzSandbox.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UTF8.h"
#include "web/TVXWebAdView.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tvx::fuzz::useTemporarySandbox();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t flags = data[0];
  TVXWebAdViewNavigationState state;
  state.pageLoading = flags & 1;
  state.touched = flags & 2;
  static const tvx::NavigationType kTypes[] = {tvx::NavigationType::LinkActivated, tvx::NavigationType::FormSubmitted,
                                               tvx::NavigationType::BackForward,   tvx::NavigationType::Reload,
                                               tvx::NavigationType::FormResubmitted, tvx::NavigationType::Other};
  tvx::NavigationType type = kTypes[(flags >> 2) % 6];
  state.secondsSinceLoad = data[1] / 100.0;
  state.clickDelay = 0.15;

  // The rest: URL, main document URL and the page's URL, one per line.
  std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  std::string parts[3];
  for (int i = 0; i < 3; ++i) {
    size_t end = rest.find('\n');
    parts[i] = std::string(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  tvx::WebRequest request(parts[0]);
  request.mainDocumentURL = parts[1];
  state.currentURL = parts[2];

  TVXWebAdViewNavigation decision = TVXWebAdViewNavigationForRequest(request, type, state);
  auto url = tvx::URL::parse(parts[0]);
  std::string scheme = url ? tvx::lowercased(url->scheme()) : std::string();
  bool web = scheme == "http" || scheme == "https";
  if (!url || scheme.empty()) {
    if (decision != TVXWebAdViewNavigation::Cancel) std::abort();
  } else if (scheme == "about") {
    if (decision != TVXWebAdViewNavigation::Allow) std::abort();
  } else if (!web) {
    if (decision != TVXWebAdViewNavigation::Action) std::abort();
  } else if (state.pageLoading) {
    if (decision != TVXWebAdViewNavigation::Allow) std::abort();
  } else if (decision == TVXWebAdViewNavigation::Action) {
    bool click = state.touched && state.secondsSinceLoad > state.clickDelay && type != tvx::NavigationType::BackForward &&
                 type != tvx::NavigationType::Reload;
    if (!click) std::abort();
  }
  return 0;
}
