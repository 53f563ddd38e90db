#include "web/TVXStatelessActionHandler.h"

#include <mutex>

#include "platform/foundation/ResetHooks.h"

namespace {
std::mutex gMutex;
std::shared_ptr<TVXStatelessActionHandler> gInstance;
const bool kResetRegistered = tvx::registerResetHook("web.stateless_action_handler", [] {
  std::lock_guard<std::mutex> lock(gMutex);
  gInstance.reset();
});
}  // namespace

std::shared_ptr<TVXStatelessActionHandler> TVXStatelessActionHandler::sharedInstance() {
  (void)kResetRegistered;
  std::lock_guard<std::mutex> lock(gMutex);
  if (!gInstance) gInstance = std::make_shared<TVXStatelessActionHandler>();
  return gInstance;
}

TVXStatelessActionHandler::TVXStatelessActionHandler() : observers_(std::make_shared<TVXObserverCollection>()) {}
