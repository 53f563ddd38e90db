/*
 * Builds web view configurations: create() makes a new controller and process pool, while copy()
 * duplicates the plain settings and shares the controller, pool and cookie store, so a user script
 * added through either configuration's controller reaches both.
 */
#include "platform/webkit/WebViewConfiguration.h"

namespace tvx {

std::shared_ptr<WebViewConfiguration> WebViewConfiguration::create() {
  // The constructor is private, which rules out make_shared.
  auto c = std::shared_ptr<WebViewConfiguration>(new WebViewConfiguration());
  c->userContentController = UserContentController::create();
  c->processPool = WebProcessPool::create();
  return c;
}

std::shared_ptr<WebViewConfiguration> WebViewConfiguration::copy() const {
  // Fields are copied by hand: a new one must be added below, or copies silently keep its default.
  auto c = std::shared_ptr<WebViewConfiguration>(new WebViewConfiguration());
  c->userContentController = userContentController;
  c->processPool = processPool;
  c->cookieStore = cookieStore;
  c->preferences = preferences;
  c->suppressesIncrementalRendering = suppressesIncrementalRendering;
  c->allowsInlineMediaPlayback = allowsInlineMediaPlayback;
  c->allowsAirPlayForMediaPlayback = allowsAirPlayForMediaPlayback;
  c->mediaTypesRequiringUserActionForPlayback = mediaTypesRequiringUserActionForPlayback;
  c->dataDetectorTypes = dataDetectorTypes;
  c->applicationNameForUserAgent = applicationNameForUserAgent;
  c->scriptTimeLimit = scriptTimeLimit;
  c->runsOnContentThreadApart = runsOnContentThreadApart;
  c->maximumScriptMessageBytesInFlight = maximumScriptMessageBytesInFlight;
  return c;
}

}  // namespace tvx
