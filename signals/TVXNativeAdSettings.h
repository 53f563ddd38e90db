// Remembers, per native ad type, that an app failed to render an ad's media content in a media
// view, so the next requests can say so (request parameter "native_advanced_settings"). Each
// type is recorded once per process. Any thread: writes are queued without waiting, reads wait
// for them, so a read after a write from the same thread sees it.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "signals/TVXSignalSource.h"

class TVXNativeAdSettings : public tvx::Object {
 public:
  static std::shared_ptr<TVXNativeAdSettings> sharedInstance();
  TVXNativeAdSettings();

  // Adds {"template_id": type, "uses_media_view": 0} for a type not recorded yet.
  void mediaViewUnavailableToRenderMediaContentForAdType(const std::string& adType);
  // The recorded entries, in no defined order.
  tvx::Array nativeAdSettings() const;

 private:
  const tvx::DispatchQueueRef queue_;
  std::shared_ptr<std::map<std::string, tvx::Value>> entries_ = std::make_shared<std::map<std::string, tvx::Value>>();
};

// A fixed source of "native_advanced_settings": the shared settings' entries at the call;
// nothing while none is recorded.
TVXSignalSourceRef TVXNativeAdSettingsSignalSource();
