// One ad load from a targeting to rendered ads: start-up, remote configuration (with an optional
// wait for it), the server request with its adapters, signals and ad URL, the server-transaction
// sources tried one after another, the server actions and the render pipeline. Every load
// reports exactly once, with the ads, the errors and a response info; every error reported after
// the server request exists carries the response info under "tvx_response_info".
//
// loadAdsWithTargeting may be called on any thread (the formats call it on the main thread);
// the delegate is asked on the main queue; the completion runs on a global queue (on the
// caller's thread for an unsupported OS). invalidateAndCancel and invalidated: any thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TavrixMobileAds/TVXResponseInfo.h"
#include "core/TVXAdRendering.h"
#include "core/TVXServerTransaction.h"
#include "core/TVXTargeting.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"

class TVXAdSource;

// The user-info key of the load-did notification's ads.
inline constexpr char TVXAdLoadNotificationKeyAds[] = "ads";

// May veto a load once its server request exists. Main queue.
class TVXAdSourceDelegate {
 public:
  virtual ~TVXAdSourceDelegate() = default;
  // False with an error ends the load with that error; false without one lets it go on.
  virtual bool adSourceShouldLoadRequestTargetingError(const std::shared_ptr<TVXAdSource>& adSource,
                                                       const std::shared_ptr<TVXTargeting>& targeting,
                                                       tvx::ErrorRef* error) = 0;
};

// The ads (empty for none), the errors (empty for none) and the response info (never null).
using TVXAdSourceCompletionHandler = std::function<void(const std::vector<TVXAdContentRef>& ads,
                                                        const std::vector<tvx::ErrorRef>& errors,
                                                        const TVXResponseInfoRef& responseInfo)>;

class TVXAdSource : public tvx::Object {
 public:
  // The delegate is held weakly (null: none).
  static std::shared_ptr<TVXAdSource> create(std::weak_ptr<TVXAdSourceDelegate> delegate = {});
  // A source whose loads also end as invalidated once `parent` is invalidated (the follow-up
  // loads of a recursive render).
  static std::shared_ptr<TVXAdSource> createWithParent(const std::shared_ptr<TVXAdSource>& parent);

  // Runs one load; several may run at once. The completion runs exactly once.
  void loadAdsWithTargeting(std::shared_ptr<TVXTargeting> targeting, TVXAdSourceCompletionHandler completionHandler);

  // Loads check it before the server request is made, when their global stage begins and
  // before rendering, and then end with public request error 11. A stage that has begun runs to
  // its end. For good.
  void invalidateAndCancel();
  // Also true once a parent is invalidated.
  bool invalidated() const;

  // The ad source whose load made the server request (null when it is gone or none did).
  static std::shared_ptr<TVXAdSource> adSourceForServerRequest(const TVXServerRequestRef& serverRequest);

  std::string description() const override { return "<TVXAdSource>"; }

  TVXAdSource(std::weak_ptr<TVXAdSourceDelegate> delegate, std::weak_ptr<TVXAdSource> parent);  // create() only

 private:
  struct Load;
  using LoadRef = std::shared_ptr<Load>;

  std::shared_ptr<TVXAdSource> self() { return tvx::sharedFrom(this); }
  void waitForRemoteConfigurationThenCreateServerRequest(const LoadRef& load);
  void createServerRequest(const LoadRef& load);
  void asyncLoadAdWithServerRequest(const LoadRef& load);
  void asyncLoadWithSignalsServerRequest(const LoadRef& load);
  void asyncLoadWithAdReferencesServerRequest(const LoadRef& load);
  void loadFromServerTransactionSources(const LoadRef& load, std::shared_ptr<const tvx::Array> names, size_t index,
                                        std::shared_ptr<std::vector<tvx::ErrorRef>> errors);
  void loadServerTransaction(const LoadRef& load, const TVXServerTransactionRef& transaction,
                             const std::vector<tvx::ErrorRef>& errors);
  void renderServerTransaction(const LoadRef& load, const TVXServerTransactionRef& transaction);

  const std::weak_ptr<TVXAdSourceDelegate> delegate_;
  const std::weak_ptr<TVXAdSource> parent_;
  std::atomic<bool> invalidated_{false};
};
using TVXAdSourceRef = std::shared_ptr<TVXAdSource>;

// The server-transaction source classes that the setting server_transaction_sources may name:
// only names registered here are ever made. "TVXNetworkServerTransactionSource" is built in;
// tests register their own. Any thread.
using TVXServerTransactionSourceFactory = std::function<std::shared_ptr<TVXServerTransactionSource>()>;
void TVXRegisterServerTransactionSourceClass(const std::string& className, TVXServerTransactionSourceFactory factory);
void TVXUnregisterServerTransactionSourceClass(const std::string& className);
// Whether the name is registered.
bool TVXServerTransactionSourceClassIsKnown(const std::string& className);
// A new source of the class, or null when the name is unknown or its factory makes none.
std::shared_ptr<TVXServerTransactionSource> TVXCreateServerTransactionSource(const std::string& className);

// Every error rebuilt with the same domain and code and the user info plus "tvx_response_info"
// (also for an error without user info), in order.
std::vector<tvx::ErrorRef> TVXErrorsWithResponseInfo(const std::vector<tvx::ErrorRef>& errors,
                                                     const TVXResponseInfoRef& responseInfo);
