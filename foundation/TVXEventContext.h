// Event contexts: a tree of named contexts whose user info is laid over their ancestors'. The
// events that foundation and the modules above it report carry one (TVXReporting.h). A context
// is shared across threads: reads and writes of its user info may come from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

class TVXEventContext;
using TVXEventContextRef = std::shared_ptr<TVXEventContext>;

// Component names.
extern const char* const TVXEventContextComponentAdRequest;        // "ad_request"
extern const char* const TVXEventContextComponentAd;               // "ad"
extern const char* const TVXEventContextComponentActiveView;       // "active_view"
extern const char* const TVXEventContextComponentAdapter;          // "adapter"
extern const char* const TVXEventContextComponentSDKCore;          // "sdk_core"
extern const char* const TVXEventContextComponentNativeJS;         // "native_js"
extern const char* const TVXEventContextComponentNetworkRequest;   // "network_request"
extern const char* const TVXEventContextComponentExpandable;       // "expandable"
extern const char* const TVXEventContextComponentVideoPlayer;      // "video_player"
extern const char* const TVXEventContextComponentResourceBuffer;   // "resource_buffer"
extern const char* const TVXEventContextComponentAdMediaContent;   // "ad_media_content"
extern const char* const TVXEventContextComponentAdInspector;      // "ad_inspector"
extern const char* const TVXEventContextComponentCacheEntry;       // "cache_entry"
extern const char* const TVXEventContextComponentOutOfContextTester;   // "out_of_context_tester"
extern const char* const TVXEventContextComponentQueryInfoCollection;  // "query_info_collection"

// User-info keys.
extern const char* const TVXEventContextInfoKeySDKVersion;          // "js"
extern const char* const TVXEventContextInfoKeyApplicationName;     // "app_name"
extern const char* const TVXEventContextInfoKeyExperimentIDs;       // "eid"
extern const char* const TVXEventContextInfoKeyAppSwitched;         // "app_switched"
extern const char* const TVXEventContextInfoKeyPlugin;              // "plugin"
extern const char* const TVXEventContextInfoKeyAdUnit;              // "ad_unit"
extern const char* const TVXEventContextInfoKeyRequestOrigin;       // "origin"
extern const char* const TVXEventContextInfoKeyAdTypes;             // "ad_types"
extern const char* const TVXEventContextInfoKeyRequestID;           // "request_id"
extern const char* const TVXEventContextInfoKeySequenceNumber;      // "seq_num"
extern const char* const TVXEventContextInfoKeyRenderers;           // "renderers"
extern const char* const TVXEventContextInfoKeyAdNetworkClassName;  // "ancn"
extern const char* const TVXEventContextInfoKeyAllocationID;        // "allocation_id"
extern const char* const TVXEventContextInfoKeyAdapterVersion;      // "adapter_version"
extern const char* const TVXEventContextInfoKeyPRXQueryID;          // "prx"
extern const char* const TVXEventContextInfoKeyError;               // "error"
extern const char* const TVXEventContextInfoKeyPublicErrorCode;     // "public_error_code"
extern const char* const TVXEventContextInfoKeyLatencyMilliseconds; // "latency"
extern const char* const TVXEventContextInfoKeyDescription;         // "description"
extern const char* const TVXEventContextInfoKeyIsSCAR;              // "is_scar"
extern const char* const TVXEventContextInfoKeySCARContext;         // "scar_context"
extern const char* const TVXEventContextInfoKeySCARRequestType;     // "rtype"
extern const char* const TVXEventContextInfoKeySCARRequestAgent;    // "ragent"
extern const char* const TVXEventContextInfoKeyAdCloseReason;       // "ad_close_reason"
extern const char* const TVXEventContextInfoKeyAdTimeShown;         // "time_shown"
extern const char* const TVXEventContextInfoKeyLoadedBytes;         // "loaded_bytes"
extern const char* const TVXEventContextInfoKeyRangeHeaderValue;    // "range_header_value"
extern const char* const TVXEventContextInfoKeyHTTPResponseStatusCode;  // "http_status_code"

class TVXEventContext : public tvx::Object {
 public:
  // The process-wide root: no parent, no component name, identifier "".
  static TVXEventContextRef rootContext();
  // A context without parent (as the root is made).
  static TVXEventContextRef create();
  // A child with a fresh UUID identifier.
  static TVXEventContextRef createWithParent(TVXEventContextRef parent, std::optional<std::string> component);

  TVXEventContext();
  TVXEventContext(TVXEventContextRef parent, std::optional<std::string> component);

  // The own entries laid over the parent's merged user info; a fresh dictionary every call.
  tvx::Value userInfo() const;
  // A null object leaves the entry as it is.
  void setUserInfoObjectForKey(tvx::Value object, std::string_view key);
  // "<component>_<identifier>" for every named context from the root down; built once.
  std::vector<std::string> componentPath() const;

  const TVXEventContextRef& parent() const { return parent_; }
  const std::string& identifier() const { return identifier_; }
  const std::optional<std::string>& componentName() const { return componentName_; }

  std::string description() const override;

 private:
  mutable std::mutex userInfoLock_;
  tvx::Dictionary userInfo_;
  mutable std::mutex pathLock_;
  mutable std::optional<std::vector<std::string>> componentPath_;
  const TVXEventContextRef parent_;
  const std::string identifier_;
  const std::optional<std::string> componentName_;
};

// Objects that own a context. "Conforms" is a dynamic_cast from the object.
class TVXEventContextSource {
 public:
  virtual ~TVXEventContextSource() = default;
  virtual TVXEventContextRef context() const = 0;
};

// The object's context when it is a context source, else the root context.
TVXEventContextRef TVXEventContextForObject(const tvx::ObjectRef& object);

// Sets "error" to the error (nothing for nil) and "public_error_code" to the decimal text of
// its public request code (11 for nil).
void TVXUpdateContextWithError(const TVXEventContextRef& context, const tvx::ErrorRef& error);
