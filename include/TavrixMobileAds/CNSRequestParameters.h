// Parameters of a consent update: the under-age tag and debug settings. A plain value object,
// not locked: use it from one thread at a time.
#pragma once

#include "TavrixMobileAds/TVXExport.h"

#include <memory>
#include <optional>

#include "TavrixMobileAds/CNSDebugSettings.h"

class TVX_EXPORT CNSRequestParameters : public tvx::Object {
 public:
  static std::shared_ptr<CNSRequestParameters> create() { return std::make_shared<CNSRequestParameters>(); }

  // The tag as sent in the request: absent until setTagForUnderAgeOfConsent is called.
  std::optional<bool> tagForUnderAgeOfConsentValue() const { return tagValue_; }
  bool tagForUnderAgeOfConsent() const { return tag_; }
  void setTagForUnderAgeOfConsent(bool tag) {
    tag_ = tag;
    tagValue_ = tag;
  }

  std::shared_ptr<CNSDebugSettings> debugSettings() const { return debugSettings_; }
  // Stores a copy.
  void setDebugSettings(const std::shared_ptr<CNSDebugSettings>& settings) {
    debugSettings_ = settings ? settings->copy() : nullptr;
  }

  // A new object whose tag is set from the flag (so it always carries a tag value) and whose
  // debug settings are a copy.
  std::shared_ptr<CNSRequestParameters> copy() const;

 private:
  std::optional<bool> tagValue_;
  bool tag_ = false;
  std::shared_ptr<CNSDebugSettings> debugSettings_;
};
