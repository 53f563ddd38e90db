// One ad request on its way to the ad server: made from a targeting, it collects the request
// signals and has the SDK core script turn them into the ad request (base URL, URL, POST body,
// content type, cookie rule, request ID), ready for a server-transaction source to send.
// Made on the main queue; the later stages run on global queues, one after another within a
// load. Completions arrive on the default global queue (the ad-string paths call them at once,
// on the caller's thread). The readers may be called from any thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/TVXTargeting.h"
#include "foundation/TVXEventContext.h"
#include "foundation/TVXServerRequestNotifications.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Error.h"
#include "platform/webkit/WebKitTypes.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/network/HTTPHeaders.h"
#include "platform/network/URLRequest.h"

class TVXSDKCoreContext;

// What the server request reads of a parsed ad string (the targeting's ad info): the query
// dictionary of its query info, which stands in for the collected signals. The ad-string
// resolution provides the object.
class TVXAdInfoQuerySource {
 public:
  virtual ~TVXAdInfoQuerySource() = default;
  virtual std::optional<tvx::Dictionary> queryDictionary() const = 0;
  // The source query dictionary of its query info, which labels the request's event context.
  virtual std::optional<tvx::Dictionary> sourceQueryDictionary() const { return std::nullopt; }
};

class TVXServerRequest : public tvx::Object, public TVXEventContextSource {
 public:
  using Completion = std::function<void()>;
  using ErrorCompletion = std::function<void(const tvx::ErrorRef& error)>;

  // A child of the root event context with component "ad_request" ("ad_types" set from the
  // targeting's ad types), no adapters, the empty request ID.
  static std::shared_ptr<TVXServerRequest> create(std::shared_ptr<TVXTargeting> targeting);

  TVXEventContextRef context() const override { return context_; }
  const std::shared_ptr<TVXTargeting>& targeting() const { return targeting_; }
  // The ad request; nullopt until the ad references are stored and when the script gave no
  // usable URL.
  std::optional<tvx::URLRequest> URLRequest() const;
  std::optional<tvx::URL> baseURL() const;
  std::string requestID() const;
  // The collected signals, or the query dictionary of an ad string (null until collected).
  tvx::Value signals() const;

  // Collects the signals through the shared registry (an ad string's query dictionary instead,
  // completing at once) and stores them.
  void updateSignalsWithCompletionHandler(Completion completion);
  // Stores the signals; "seq_num" goes on the event context when the signals carry one.
  void setSignals(tvx::Value signals);

  // Has the SDK core script build the ad request from the signals and stores it. Nothing is
  // built for an ad string. The completion runs once.
  void updateAdReferencesWithCompletionHandler(ErrorCompletion completion);
  // The later steps: the script call on the context that the controller handed over (internal
  // error 22 when there is none), and storing its answer.
  void updateAdReferencesAfterSDKCoreLoad(const std::shared_ptr<TVXSDKCoreContext>& SDKCoreContext, ErrorCompletion completion);
  void setAdReferences(const tvx::Value& adDictionary, const tvx::ErrorRef& error,
                       const std::shared_ptr<TVXSDKCoreContext>& SDKCoreContext, ErrorCompletion completion);

  // Registers a bidding signal source on the targeting for every adapter that may bid on this
  // request (a failing source for one that cannot, when enable_adapter_fails_to_instantiate_errors
  // is on) and keeps the instances that may render (cld_cache_adapters). Adapter classes are
  // found only in the adapter registry. Synchronous, on a global queue.
  void updateAdapters();
  // The adapter dictionary: class name -> {"collect_secure_signals", "enable_rendering"}, from
  // the remote configuration's adapter settings and the ad unit's registered adapters.
  void insertAdapterSettingsIntoDictionary(tvx::Dictionary& dictionary, const std::string& adUnitID) const;
  void insertSignalAdapterBundlesIntoDictionary(tvx::Dictionary& dictionary) const;

  // Bidding adapter instances kept for rendering: a copy, read on the lock queue.
  std::map<std::string, tvx::ObjectRef> RTBAdapters() const;
  void addRTBAdapters(std::map<std::string, tvx::ObjectRef> adapters);
  void clearRTBAdapters();

  std::string description() const override { return "<TVXServerRequest>"; }

  explicit TVXServerRequest(std::shared_ptr<TVXTargeting> targeting);  // create() only

 private:
  std::shared_ptr<TVXServerRequest> self() { return std::static_pointer_cast<TVXServerRequest>(shared_from_this()); }

  TVXEventContextRef context_;
  tvx::DispatchQueueRef lockQueue_;  // guards RTBAdapters_
  std::map<std::string, tvx::ObjectRef> RTBAdapters_;
  std::shared_ptr<TVXTargeting> targeting_;

  mutable std::mutex mutex_;  // the fields below: written by one stage, read by later ones
  std::optional<tvx::URLRequest> URLRequest_;
  std::optional<tvx::URL> baseURL_;
  std::string requestID_;
  tvx::Value signals_;
};
using TVXServerRequestRef = std::shared_ptr<TVXServerRequest>;

namespace tvx {

// What the server request needs of the bidding services (the adapter manager, the bidding
// signal sources, the ad unit's platform); the mediation module installs them. Members left
// empty give nothing. Any thread; install before loads.
struct ServerRequestAdapterServices {
  // Adapter class names registered for the ad unit and ad types.
  std::function<std::vector<std::string>(const std::string& adUnitID, const std::vector<std::string>& adTypes)>
      registeredAdapterNames;
  // The registered signal adapter bundles: dictionaries with "adapter_class_name",
  // "collect_signals" and "render".
  std::function<Array()> registeredSignalAdapterBundles;
  // "MORVIK", "VARNEL" or "UNKNOWN".
  std::function<std::string(const std::string& adUnitID)> platformForAdUnitID;
  // The bidding signal source of an adapter instance of the named class.
  std::function<ObjectRef(const std::string& adapterName, const ObjectRef& adapter,
                          const std::shared_ptr<TVXTargeting>& targeting, bool collectSignals)>
      makeRTBAdapterSignalSource;
  // The source that reports an adapter that cannot be used: reason 1 no such class, 5 not a
  // bidding adapter.
  std::function<ObjectRef(const std::string& adapterName, long reason)> makeFailingSignalSource;
};
// Replaces the services in use (tests); the previous set is returned. A test reset brings back
// what the modules installed.
ServerRequestAdapterServices setServerRequestAdapterServices(ServerRequestAdapterServices services);
// Changes the installed set, and the set in use, in place (the modules' static registration).
void installServerRequestAdapterServices(const std::function<void(ServerRequestAdapterServices&)>& change);

}  // namespace tvx

// The request's sequence number: "quality_signals" -> "app" -> "seq_num" of its signals, else
// of the nearest "parent_signals" level that has one; nullopt when none does.
std::optional<int64_t> TVXSequenceNumberForRequest(const TVXServerRequest& request);
std::optional<int64_t> TVXSequenceNumberForSignals(const tvx::Value& signals);

// What the server request keeps of the script's ad dictionary: the base URL, the ad request
// (none without an http(s) "url" or when the request cannot be built), the request ID (empty
// when not a string) and the cookie rule ("cookies_include" false switches cookies off).
struct TVXAdReferences {
  std::optional<tvx::URL> baseURL;
  std::optional<tvx::URLRequest> URLRequest;
  std::string requestID;
  bool handlesCookies = true;
};
TVXAdReferences TVXAdReferencesFromAdDictionary(const tvx::Value& adDictionary);

// Every ad, ping and debug request of the SDK: a GET of the URL with the given header fields
// and the SDK's user agent; a POST with Content-Length and Content-Type when both body and type
// are given. Nullopt for a nil URL, and for a header value or content type holding CR, LF or
// NUL.
std::optional<tvx::URLRequest> TVXRequestForURLWithDataHeadersAndType(const std::optional<tvx::URL>& url,
                                                                      const std::optional<tvx::Data>& body,
                                                                      const std::optional<tvx::HTTPHeaders>& headers,
                                                                      const std::optional<std::string>& contentType);

// Whether a web view's request loads a sub-resource of its document: its main-document URL
// parses and differs from the request's own URL. False without a main-document URL and for the
// main document itself.
bool TVXIsResourceRequest(const tvx::WebRequest& request);
