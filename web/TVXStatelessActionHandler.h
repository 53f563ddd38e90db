// The process-wide observer of creative actions that no per-ad monitor carries out. It exists
// from the first action URL handler on. Any thread.
#pragma once

#include <memory>

#include "foundation/TVXObserverCollection.h"

class TVXStatelessActionHandler : public tvx::Object {
 public:
  static std::shared_ptr<TVXStatelessActionHandler> sharedInstance();
  TVXStatelessActionHandler();

 private:
  std::shared_ptr<TVXObserverCollection> observers_;
};
