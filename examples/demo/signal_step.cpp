/*
 * Requests a signal for a 320 by 50 banner and prints either the error or a shortened signal
 * before it continues with the callback.
 */
#include "signal_step.h"

#include <cstdio>
#include <memory>
#include <string>

#include "TavrixMobileAds/TavrixMobileAds.h"

void runSignalStep(std::function<void()> done) {
  auto request = std::make_shared<TVXBannerSignalRequest>(TVXSCARRequestTypePerch);
  request->setAdUnitID("/6499/example/banner");
  request->adSize = TVXAdSize{{320, 50}, 0};
  TVXMobileAds::generateSignal(request, [done](const std::shared_ptr<TVXSignal>& signal, const tvx::ErrorRef& error) {
    if (error) {
      std::printf("Banner signal failed: %s\n", error->localizedDescription().c_str());
    } else {
      const std::string& text = signal->signalString();
      // Text of up to 48 characters is printed whole; one of 100 shows its first 48 followed by
      // "...".
      std::printf("Banner signal (request ID %s, %zu characters): %s%s\n", signal->requestIdentifier().c_str(), text.size(),
                  text.substr(0, 48).c_str(), text.size() > 48 ? "..." : "");
    }
    done();
  });
}
