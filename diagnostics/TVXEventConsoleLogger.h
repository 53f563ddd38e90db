// Prints every notification of the SDK's bus to the console, with its event context, while
// "tvx:console_event_logging:enabled" is on: "<Tavrix> <name> <description of {contexts, params,
// context_info}>", cut into pieces of "tvx:network_logger:max_line_length" characters, one line
// each. One shared instance for the process; its handlers run one at a time on its own operation
// queue.
#pragma once

#include <memory>

#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXObserverCollection.h"
#include "platform/foundation/OperationQueue.h"

class TVXEventConsoleLogger : public tvx::Object {
 public:
  static std::shared_ptr<TVXEventConsoleLogger> sharedInstance();

  TVXEventConsoleLogger();

  // Adds or removes the registration for every notification, as the setting says.
  void updateEnabled();
  void logEvent(const tvx::Notification& notification);
  // The text printed for a notification, before it is cut into lines.
  static std::string textForNotification(const tvx::Notification& notification);

 private:
  void start();

  tvx::OperationQueueRef operationQueue_;
  std::shared_ptr<TVXObserverCollection> settingsUpdateObservers_;
  std::shared_ptr<TVXObserverCollection> loggingObservers_;  // on operationQueue_; null while off
};
