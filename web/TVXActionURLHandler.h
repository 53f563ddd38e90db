// Turns the URL requests of one creative (`vmsg` URLs and other non-web schemes) into action
// notifications on the SDK bus, sent from the handler's message source, and holds chosen
// actions while paused. handleActionURLRequest posts on the caller's thread; any thread.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/TVXActionNames.h"
#include "foundation/TVXEventContext.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/URL.h"
#include "platform/webkit/WebKitTypes.h"

// The notification name of a `vmsg` URL, or nullopt: without a last path component, or when
// the action holds characters outside [A-Za-z0-9_.+-] or is one of the names the SDK posts
// itself ("custom-close-blocked", "mraid-expand-blocked").
std::optional<std::string> TVXNotificationNameFromVMSGURL(const tvx::URL& url, const tvx::Dictionary& parameters);

// Whether the action of that notification name leaves the ad: an open action, a click, the
// store overlay, or an action URL of another scheme (external URLs, app schemes, sms, mail).
bool TVXActionLeavesAd(std::string_view notificationName);

class TVXActionURLHandler : public tvx::Object {
 public:
  // Of the actions that leave the ad, at most kLeaveAdActionLimit are posted within any
  // kLeaveAdActionWindowSeconds (platform clock); the others are dropped, with one error event
  // per run of drops.
  static constexpr size_t kLeaveAdActionLimit = 4;
  static constexpr double kLeaveAdActionWindowSeconds = 1.0;

  using StringSet = std::set<std::string, std::less<>>;

  // The message source (held weakly) sends the notifications; its event context gets the
  // error events. Reads whitelisted_url_schemes and notifications_to_buffer once (their string
  // sets are built again only when the settings' text has changed since the last handler).
  explicit TVXActionURLHandler(std::weak_ptr<tvx::Object> messageSource);

  void handleActionURLRequest(const tvx::WebRequest& request);
  // The same for a request whose URL the caller has parsed already (the parse of its text).
  void handleActionURLRequest(const tvx::WebRequest& request, std::optional<tvx::URL> url);
  // The same with the URL's query parameters read already (as TVXDictionaryFromURLQueryParameters
  // reads them, keys as written). The request's own URL may be left empty: the URL is its text.
  void handleActionURLRequest(const tvx::WebRequest& request, tvx::URL url, tvx::Dictionary parameters);
  // From now on, hold requests whose names are in notifications_to_buffer.
  void pauseBufferedActions();
  // Stop holding and replay the held requests, oldest first, on a global queue.
  void resumeBufferedActions();

  // Whether an action of that notification name that does not leave the ad goes out now, not
  // held while paused.
  bool postsActionNow(const std::string& name);
  std::shared_ptr<tvx::Object> messageSource() const { return messageSource_.lock(); }

  // The queue of the paused flag and the buffer (for tests that wait for it).
  const tvx::DispatchQueueRef& lockQueue() const { return lockQueue_; }

 private:
  tvx::DispatchQueueRef lockQueue_;
  bool bufferActionsPaused_ = false;
  std::vector<tvx::WebRequest> bufferedURLRequests_;
  std::deque<uint64_t> leaveAdActionTimes_;  // since-boot nanoseconds of the last ones posted
  bool droppingLeaveAdActions_ = false;
  std::weak_ptr<tvx::Object> messageSource_;
  std::shared_ptr<const StringSet> allowlistedURLSchemes_;
  std::shared_ptr<const StringSet> notificationsToBuffer_;
};
