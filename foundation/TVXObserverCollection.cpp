#include "foundation/TVXObserverCollection.h"

#include "foundation/TVXReporting.h"

namespace {
class AllObjectsSentinel final : public tvx::Object {
 public:
  std::string description() const override { return "TVXObserverCollection"; }
};
}  // namespace

tvx::ObjectRef TVXObserverCollection::allObjects() {
  static const auto* sentinel = new tvx::ObjectRef(std::make_shared<AllObjectsSentinel>());
  return *sentinel;
}

void TVXObserverCollection::addObserverForName(std::string_view name, const tvx::ObjectRef& object,
                                               tvx::OperationQueueRef queue, TVXNotificationBlock block) {
  if (!object) {
    TVXPostErrorEvent(nullptr,
                      "Cannot observe events from a nil object. The provided block will not be retained and may "
                      "affect related objects' lifespans. Name: %@",
                      std::string(name));
    return;
  }
  static const tvx::Object* const kAllObjects = allObjects().get();
  const tvx::ObjectRef sender = object.get() == kAllObjects ? nullptr : object;
  auto token = TVXNotificationCenter::sharedInstance()->addObserverForName(name, sender, std::move(queue),
                                                                           std::move(block));
  std::lock_guard lock(mutex_);
  observers_.push_back(std::move(token));
}

TVXObserverCollection::~TVXObserverCollection() {
  auto center = TVXNotificationCenter::sharedInstance();
  for (const auto& token : observers_) center->removeEventObserver(token);
}
