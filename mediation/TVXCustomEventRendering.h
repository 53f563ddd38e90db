// What the custom-event renderers share: finding and making the custom event of a
// configuration, and its parameter, label and request. Main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "TavrixMobileAds/TVXCustomEvent.h"
#include "core/TVXServerTransaction.h"
#include "platform/foundation/Value.h"

class TVXTargeting;

struct TVXCustomEventSetUp {
  std::shared_ptr<tvx::Object> customEvent;  // null with `error`
  std::string className;
  tvx::ErrorRef error;
  std::optional<std::string> parameter;
  std::optional<std::string> label;
  std::shared_ptr<TVXCustomEventRequest> request;
};

// The custom event of the configuration that speaks the interface ("TVXCustomEventBanner",
// ...), made and announced on the console as deprecated in favour of `replacement`; or the
// lookup's error (request error 8).
TVXCustomEventSetUp TVXMakeCustomEvent(const tvx::Value& adConfiguration, const TVXServerTransactionRef& transaction,
                                       const char* protocolName, const char* replacement);
std::shared_ptr<TVXTargeting> TVXTargetingOfTransaction(const TVXServerTransactionRef& transaction);
TVXEventContextRef TVXRequestContextOfTransaction(const TVXServerTransactionRef& transaction);
