// How one web view is to be built: WebKit switches, the user agent, which of the SDK's user
// scripts to inject and extra scripts. Built from a `<use>_wv_config` dictionary setting, then
// adjusted by the builder and handed to TVXWebViewController, which reads it once.
// Plain values: build one on any thread (settings reads are safe anywhere), then hand it over
// whole to the thread that reads it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

extern const char* const TVXWebViewConfigurationKeyDataDetectorTypes;              // "data_detector_types"
extern const char* const TVXWebViewConfigurationKeyMediaTypesRequiringUserAction;  // "media_types_action"

// One extra user script. Immutable.
class TVXWKScriptConfiguration : public tvx::Object {
 public:
  TVXWKScriptConfiguration(std::string script, long injectionTime, bool forMainFrameOnly)
      : script_(std::move(script)), injectionTime_(injectionTime), forMainFrameOnly_(forMainFrameOnly) {}
  const std::string& script() const { return script_; }
  long injectionTime() const { return injectionTime_; }  // 0 document start, 1 document end
  bool forMainFrameOnly() const { return forMainFrameOnly_; }

 private:
  const std::string script_;
  const long injectionTime_;
  const bool forMainFrameOnly_;
};
using TVXWKScriptConfigurationRef = std::shared_ptr<TVXWKScriptConfiguration>;

// Each dictionary element whose "script" is a non-empty string, in order ("injection_time",
// default 0; "for_main_frame_only", default NO); other elements are skipped.
std::vector<TVXWKScriptConfigurationRef> TVXWKScriptConfigurationArrayFromArray(const tvx::Value& array);

// Whose page a web view shows: ad content runs its scripts under the creative script time limit
// (setting wv_creative_script_time_limit); the SDK's own script pages run on a content thread
// that no other web view shares.
enum class TVXWebViewContentKind { Other, AdContent, SDKPage };

class TVXWebViewConfiguration : public tvx::Object {
 public:
  // Reads the configuration dictionary; absent keys fall back to their settings now.
  explicit TVXWebViewConfiguration(const tvx::Dictionary& configuration);
  TVXWebViewConfiguration() : TVXWebViewConfiguration(tvx::Dictionary()) {}
  // The configuration built from the dictionary setting `settingsKey`.
  static std::shared_ptr<TVXWebViewConfiguration> fromSetting(std::string_view settingsKey);

  // An independent copy (its own script list); reads no setting.
  std::shared_ptr<TVXWebViewConfiguration> copy() const;

  const std::vector<TVXWKScriptConfigurationRef>& scriptConfigurations() const { return scriptConfigurations_; }
  // Appends the non-null elements in order.
  void addScriptConfigurations(const std::vector<TVXWKScriptConfigurationRef>& scripts);

  bool collectDynamicContentSize() const { return collectDynamicContentSize_; }
  void setCollectDynamicContentSize(bool value) { collectDynamicContentSize_ = value; }
  bool scrollEnabled() const { return scrollEnabled_; }
  void setScrollEnabled(bool value) { scrollEnabled_ = value; }
  bool resizeScriptEnabled() const { return resizeScriptEnabled_; }
  bool loadOnIframeScriptEnabled() const { return loadOnIframeScriptEnabled_; }
  bool suppressIncrementalRendering() const { return suppressIncrementalRendering_; }
  bool mediaVisibilityControlsEnabled() const { return mediaVisibilityControlsEnabled_; }
  bool omidJsSessionServiceEnabled() const { return omidJsSessionServiceEnabled_; }
  void setOmidJsSessionServiceEnabled(bool value) { omidJsSessionServiceEnabled_ = value; }
  uint64_t dataDetectorType() const { return dataDetectorType_; }
  long preferredContentMode() const { return preferredContentMode_; }
  uint64_t mediaTypesRequiringUserAction() const { return mediaTypesRequiringUserAction_; }
  const std::optional<std::string>& MRAIDURLString() const { return MRAIDURLString_; }
  void setMRAIDURLString(std::optional<std::string> value) { MRAIDURLString_ = std::move(value); }
  const std::optional<std::string>& customUserAgent() const { return customUserAgent_; }
  void setCustomUserAgent(std::optional<std::string> value) { customUserAgent_ = std::move(value); }
  long inactiveSchedulingPolicy() const { return inactiveSchedulingPolicy_; }  // negative: WebKit's default
  const std::optional<std::string>& contentURL() const { return contentURL_; }
  void setContentURL(std::optional<std::string> value) { contentURL_ = std::move(value); }
  const std::optional<std::string>& omidCreativeType() const { return omidCreativeType_; }
  void setOmidCreativeType(std::optional<std::string> value) { omidCreativeType_ = std::move(value); }
  TVXWebViewContentKind contentKind() const { return contentKind_; }
  void setContentKind(TVXWebViewContentKind value) { contentKind_ = value; }

 private:
  // The members' own defaults, for copy(), which sets every one.
  struct Blank {
    explicit Blank() = default;
  };

 public:
  explicit TVXWebViewConfiguration(Blank) {}

 private:
  std::vector<TVXWKScriptConfigurationRef> scriptConfigurations_;
  bool collectDynamicContentSize_ = false;
  bool scrollEnabled_ = false;
  bool resizeScriptEnabled_ = true;
  bool loadOnIframeScriptEnabled_ = false;
  bool suppressIncrementalRendering_ = true;
  bool mediaVisibilityControlsEnabled_ = false;
  bool omidJsSessionServiceEnabled_ = false;
  uint64_t dataDetectorType_ = 0;
  long preferredContentMode_ = 0;
  uint64_t mediaTypesRequiringUserAction_ = 0;
  std::optional<std::string> MRAIDURLString_;
  std::optional<std::string> customUserAgent_;
  long inactiveSchedulingPolicy_ = -1;
  std::optional<std::string> contentURL_;
  std::optional<std::string> omidCreativeType_;
  TVXWebViewContentKind contentKind_ = TVXWebViewContentKind::Other;
};
using TVXWebViewConfigurationRef = std::shared_ptr<TVXWebViewConfiguration>;
