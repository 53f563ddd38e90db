/*
 * Passes each clicked URL to the opener held in one atomic pointer, or to a default that records
 * the click before it queues the open.
 */
#include "web/TVXClickURLOpener.h"

#include <atomic>

#include "measurement/TVXClickProtection.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/uikit/Application.h"

namespace tvx {

namespace {

void openWithApplication(const URL& url, const ObjectRef& ad, const Value& parameters) {
  TVXDidClickURLFromAd(url, ad, parameters);
  OperationQueue::mainQueue()->addOperation(
      [url] { Application::sharedApplication()->openURL(url, Value::dictionary()); });
}

std::atomic<ClickURLOpener> installedOpener{nullptr};

}  // namespace

void setClickURLOpener(ClickURLOpener opener) { installedOpener.store(opener); }

void openURLFromClickEvent(const URL& url, const ObjectRef& ad, const Value& parameters) {
  // Read once, so the null test and the call use the same pointer even if another thread stores a
  // new one.
  ClickURLOpener opener = installedOpener.load();
  (opener ? opener : openWithApplication)(url, ad, parameters);
}

}  // namespace tvx
