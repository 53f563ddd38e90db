/*
 * Keeps a tree of contexts in which a child holds its parent by shared_ptr and a parent knows
 * nothing of its children. Reads climb from a context to the root: userInfo() merges the entries
 * afresh on each call, while componentPath() computes its list once and keeps it. The parent link,
 * identifier and component name are const, so they are read without a lock; the entries and the
 * kept path have a mutex each. The free functions pick the context for an object and record an
 * error in a context.
 */
#include "foundation/TVXEventContext.h"

#include <algorithm>

#include "foundation/TVXCollections.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXResettableCache.h"
#include "platform/foundation/UUID.h"

// The extern declarations in the header give these constants external linkage; without them a
// const pointer at namespace scope would be local to this file. The texts also begin the entries
// of componentPath(), so changing one changes the paths.
const char* const TVXEventContextComponentAdRequest = "ad_request";
const char* const TVXEventContextComponentAd = "ad";
const char* const TVXEventContextComponentActiveView = "active_view";
const char* const TVXEventContextComponentAdapter = "adapter";
const char* const TVXEventContextComponentSDKCore = "sdk_core";
const char* const TVXEventContextComponentNativeJS = "native_js";
const char* const TVXEventContextComponentNetworkRequest = "network_request";
const char* const TVXEventContextComponentExpandable = "expandable";
const char* const TVXEventContextComponentVideoPlayer = "video_player";
const char* const TVXEventContextComponentResourceBuffer = "resource_buffer";
const char* const TVXEventContextComponentAdMediaContent = "ad_media_content";
const char* const TVXEventContextComponentAdInspector = "ad_inspector";
const char* const TVXEventContextComponentCacheEntry = "cache_entry";
const char* const TVXEventContextComponentOutOfContextTester = "out_of_context_tester";
const char* const TVXEventContextComponentQueryInfoCollection = "query_info_collection";

// Two keys must not share a text, or one entry would overwrite the other in the merged dictionary.
const char* const TVXEventContextInfoKeySDKVersion = "js";
const char* const TVXEventContextInfoKeyApplicationName = "app_name";
const char* const TVXEventContextInfoKeyExperimentIDs = "eid";
const char* const TVXEventContextInfoKeyAppSwitched = "app_switched";
const char* const TVXEventContextInfoKeyPlugin = "plugin";
const char* const TVXEventContextInfoKeyAdUnit = "ad_unit";
const char* const TVXEventContextInfoKeyRequestOrigin = "origin";
const char* const TVXEventContextInfoKeyAdTypes = "ad_types";
const char* const TVXEventContextInfoKeyRequestID = "request_id";
const char* const TVXEventContextInfoKeySequenceNumber = "seq_num";
const char* const TVXEventContextInfoKeyRenderers = "renderers";
const char* const TVXEventContextInfoKeyAdNetworkClassName = "ancn";
const char* const TVXEventContextInfoKeyAllocationID = "allocation_id";
const char* const TVXEventContextInfoKeyAdapterVersion = "adapter_version";
const char* const TVXEventContextInfoKeyPRXQueryID = "prx";
const char* const TVXEventContextInfoKeyError = "error";
const char* const TVXEventContextInfoKeyPublicErrorCode = "public_error_code";
const char* const TVXEventContextInfoKeyLatencyMilliseconds = "latency";
const char* const TVXEventContextInfoKeyDescription = "description";
const char* const TVXEventContextInfoKeyIsSCAR = "is_scar";
const char* const TVXEventContextInfoKeySCARContext = "scar_context";
const char* const TVXEventContextInfoKeySCARRequestType = "rtype";
const char* const TVXEventContextInfoKeySCARRequestAgent = "ragent";
const char* const TVXEventContextInfoKeyAdCloseReason = "ad_close_reason";
const char* const TVXEventContextInfoKeyAdTimeShown = "time_shown";
const char* const TVXEventContextInfoKeyLoadedBytes = "loaded_bytes";
const char* const TVXEventContextInfoKeyRangeHeaderValue = "range_header_value";
const char* const TVXEventContextInfoKeyHTTPResponseStatusCode = "http_status_code";

TVXEventContext::TVXEventContext() : identifier_("") {}

TVXEventContext::TVXEventContext(TVXEventContextRef parent, std::optional<std::string> component)
    : parent_(std::move(parent)), identifier_(tvx::UUID().uuidString()), componentName_(std::move(component)) {}

TVXEventContextRef TVXEventContext::rootContext() {
  // The cache is allocated once and not deleted, so the root can still be reached while other
  // static objects are destroyed at exit.
  static auto* root = new tvx::ResettableCache<TVXEventContextRef>("foundation.root-event-context", [] { return create(); });
  return root->get();
}

TVXEventContextRef TVXEventContext::create() { return std::make_shared<TVXEventContext>(); }

TVXEventContextRef TVXEventContext::createWithParent(TVXEventContextRef parent, std::optional<std::string> component) {
  return std::make_shared<TVXEventContext>(std::move(parent), std::move(component));
}

tvx::Value TVXEventContext::userInfo() const {
  tvx::Dictionary own;
  {
    // Holds the lock just for the copy, so the climb through the ancestors does not block writers
    // here. The levels are therefore read one after another, and a write to the parent in between
    // can still show up in the result.
    std::lock_guard lock(userInfoLock_);
    own = userInfo_;
  }
  // The parent's locks are taken only after ours is released.
  tvx::Value merged = parent_ ? parent_->userInfo() : tvx::Value::dictionary();
  auto& dictionary = merged.mutableDictionary();
  // Runs after the parent's merge so that an own entry replaces an inherited one with the same
  // key. The values can be moved because own is a local copy.
  for (auto& [key, value] : own) dictionary.insert_or_assign(key, std::move(value));
  return merged;
}

void TVXEventContext::setUserInfoObjectForKey(tvx::Value object, std::string_view key) {
  std::lock_guard lock(userInfoLock_);
  // Touches this context's own entries alone. Descendants see the change at their next userInfo()
  // call, since no merged result is kept.
  TVXMutableDictionarySetObjectForKey(userInfo_, key, std::move(object));
}

std::vector<std::string> TVXEventContext::componentPath() const {
  std::lock_guard lock(pathLock_);
  // The kept path cannot go stale, because the names, identifiers and parent links it is built
  // from are const in the whole chain.
  if (!componentPath_) {
    std::vector<std::string> path;
    // The raw pointers stay valid during the climb because each context shares ownership of its
    // parent. Contexts without a name, such as the root, add no entry.
    for (const TVXEventContext* c = this; c; c = c->parent_.get()) {
      if (c->componentName_) path.push_back(*c->componentName_ + "_" + c->identifier_);
    }
    // The climb collects the leaf first, for example ad then ad_request; callers get ad_request
    // then ad.
    std::reverse(path.begin(), path.end());
    componentPath_ = std::move(path);
  }
  return *componentPath_;
}

std::string TVXEventContext::description() const {
  return "<TVXEventContext " + componentName_.value_or("root") + " " + identifier_ + ">";
}

TVXEventContextRef TVXEventContextForObject(const tvx::ObjectRef& object) {
  // The cast goes sideways from the object to an unrelated base class and gives null for a null
  // object. A source whose context is null also falls through to the root.
  if (auto* source = dynamic_cast<const TVXEventContextSource*>(object.get())) {
    if (auto context = source->context()) return context;
  }
  return TVXEventContext::rootContext();
}

void TVXUpdateContextWithError(const TVXEventContextRef& context, const tvx::ErrorRef& error) {
  if (!context) return;
  auto publicError = TVXPublicRequestErrorFromError(error);
  const long code = publicError ? publicError->code() : 11;
  // Stores the error as it was passed in, not the public error that the code is taken from.
  if (error) context->setUserInfoObjectForKey(tvx::Value(error), TVXEventContextInfoKeyError);
  context->setUserInfoObjectForKey(std::to_string(code), TVXEventContextInfoKeyPublicErrorCode);
}
