// What an app implements to follow a full-screen ad: its content delegate, metadata delegate and
// app-event delegate, and what every full-screen ad offers them. Delegates are called on the main
// thread; every method receives the ad object that the app holds.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

// Every method is optional (a do-nothing default).
class TVXFullScreenContentDelegate {
 public:
  virtual ~TVXFullScreenContentDelegate() = default;
  virtual void adDidRecordImpression(const tvx::ObjectRef& /*ad*/) {}
  virtual void adDidRecordClick(const tvx::ObjectRef& /*ad*/) {}
  virtual void adDidFailToPresentFullScreenContentWithError(const tvx::ObjectRef& /*ad*/, const tvx::ErrorRef& /*error*/) {}
  virtual void adWillPresentFullScreenContent(const tvx::ObjectRef& /*ad*/) {}
  virtual void adWillDismissFullScreenContent(const tvx::ObjectRef& /*ad*/) {}
  virtual void adDidDismissFullScreenContent(const tvx::ObjectRef& /*ad*/) {}
  // Unsupported: never called. A delegate that still implements it answers true to
  // respondsToSelector("adDidPresentFullScreenContent:") and gets a console line instead.
  virtual void adDidPresentFullScreenContent(const tvx::ObjectRef& /*ad*/) {}
  virtual bool respondsToSelector(std::string_view /*selector*/) const { return false; }
};

class TVXFullScreenPresentingAd {
 public:
  virtual ~TVXFullScreenPresentingAd() = default;
  virtual std::shared_ptr<TVXFullScreenContentDelegate> fullScreenContentDelegate() const = 0;
  // Held weakly.
  virtual void setFullScreenContentDelegate(const std::shared_ptr<TVXFullScreenContentDelegate>& delegate) = 0;
};

class TVXAdMetadataDelegate {
 public:
  virtual ~TVXAdMetadataDelegate() = default;
  virtual void adMetadataDidChange(const tvx::ObjectRef& ad) = 0;
};

class TVXAdMetadataProvider {
 public:
  virtual ~TVXAdMetadataProvider() = default;
  // The latest metadata of the ad (null before any).
  virtual tvx::Value adMetadata() const = 0;
  virtual std::shared_ptr<TVXAdMetadataDelegate> adMetadataDelegate() const = 0;
  // Held weakly.
  virtual void setAdMetadataDelegate(const std::shared_ptr<TVXAdMetadataDelegate>& delegate) = 0;
};

class TVXFullScreenAppEventDelegate {
 public:
  virtual ~TVXFullScreenAppEventDelegate() = default;
  // The event's name and info, each nil when the creative sent no string.
  virtual void fullScreenAdDidReceiveAppEventWithInfo(const tvx::ObjectRef& /*ad*/, const std::optional<std::string>& /*name*/,
                                                      const std::optional<std::string>& /*info*/) {}
};
