// Open Measurement of a custom native ad, as the app drives it: start measurement once the ad
// is shown and name the view that shows it. Video ads are measured by the SDK itself. Main
// thread only; every call logs its use.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "TavrixMobileAds/TVXExport.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/uikit/View.h"

class TVXEventContext;

class TVX_EXPORT TVXDisplayAdMeasurement : public tvx::Object {
 public:
  // Internal: for the native ad that the notifications name, with its media type (1 = video).
  TVXDisplayAdMeasurement(tvx::ObjectRef internalNativeAd, int64_t mediaType, std::shared_ptr<TVXEventContext> context);

  // Starts measurement (the first call; later ones only log that it has started). False, with
  // an internal error, for a video ad.
  bool startWithError(tvx::ErrorRef* error);
  tvx::ViewRef view() const { return view_.lock(); }
  // Names the measured view (ignored for a video ad or the same view).
  void setView(const tvx::ViewRef& view);

 private:
  std::atomic<bool> sessionStarted_{false};
  tvx::ObjectRef internalNativeAd_;
  std::weak_ptr<tvx::View> view_;
  int64_t mediaType_;
  std::shared_ptr<TVXEventContext> context_;
};
