#include "web/TVXStatelessActionHandler.h"

#include "platform/foundation/Dispatch.h"

std::shared_ptr<TVXStatelessActionHandler> TVXStatelessActionHandler::sharedInstance() {
  static tvx::DispatchOnceToken once;
  static std::shared_ptr<TVXStatelessActionHandler> instance;
  tvx::dispatchOnce(once, [] { instance = std::make_shared<TVXStatelessActionHandler>(); });
  return instance;
}

TVXStatelessActionHandler::TVXStatelessActionHandler() : observers_(std::make_shared<TVXObserverCollection>()) {}
