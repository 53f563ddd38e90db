// The process-wide observer of creative actions that no per-ad monitor carries out: pings
// ("httpTrack", http and https only), console messages ("log", control characters removed) and
// the two user-preference actions, which only the SDK core page may send. It exists from the
// first action URL handler on. Any thread: pings and preferences run on the posting thread,
// console messages one at a time on the handler's own operation queue.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "foundation/TVXObserverCollection.h"
#include "platform/foundation/OperationQueue.h"

extern const char* const TVXActionParamURLString;  // "u"
extern const char* const TVXActionParamMessage;    // "string"
extern const char* const TVXActionParamEnabled;    // "enabled"
extern const char* const TVXActionParamEventID;    // "event_id"
extern const char* const TVXActionParamClickString;  // "click_string"
extern const char* const TVXActionParamArgs;       // "args"

// `text` without its control characters (C0, DEL and C1), so that a creative's message cannot
// forge console lines or terminal escapes.
std::string TVXStringByRemovingControlCharacters(std::string_view text);

class TVXStatelessActionHandler : public tvx::Object {
 public:
  static std::shared_ptr<TVXStatelessActionHandler> sharedInstance();
  TVXStatelessActionHandler();

  // "u" pinged on the sender's event context when it is an http or https URL.
  void handlePingURLAction(const tvx::Notification& notification);
  // "string" written as "<Tavrix> …". On the handler's queue.
  void handleLogMessageAction(const tvx::Notification& notification);
  // Only from the message source of the current SDK core context; others are ignored.
  void handleSetPAIDPersonalizationEnabledAction(const tvx::Notification& notification);
  void handleResetPAIDAction(const tvx::Notification& notification);

  const tvx::OperationQueueRef& operationQueue() const { return operationQueue_; }

 private:
  void startObserving();

  std::shared_ptr<TVXObserverCollection> observers_;
  tvx::OperationQueueRef operationQueue_;
};
