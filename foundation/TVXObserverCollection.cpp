/*
 * Collects the tokens of notification registrations and hands them all over for removal on
 * destruction. A registration goes through senderFor, which swaps the allObjects() sentinel for an
 * empty sender, then to the centre, and its token ends in observers_ under mutex_.
 */
#include "foundation/TVXObserverCollection.h"

#include "foundation/TVXReporting.h"

namespace {
class AllObjectsSentinel final : public tvx::Object {
 public:
  std::string description() const override { return "TVXObserverCollection"; }
};
}  // namespace

tvx::ObjectRef TVXObserverCollection::allObjects() {
  // Allocated once and never freed, so the address that senderFor compares stays valid even during
  // static destruction.
  static const auto* sentinel = new tvx::ObjectRef(std::make_shared<AllObjectsSentinel>());
  return *sentinel;
}

void TVXObserverCollection::reportNilObject(std::string_view name) {
  TVXPostErrorEvent(nullptr,
                    "Cannot observe events from a nil object. The provided block will not be retained and may "
                    "affect related objects' lifespans. Name: %@",
                    std::string(name));
}

// May return a reference to the argument itself, so the result must not outlive it.
const tvx::ObjectRef& TVXObserverCollection::senderFor(const tvx::ObjectRef& object) {
  static const tvx::Object* const kAllObjects = allObjects().get();
  static const tvx::ObjectRef kEverySender;
  return object.get() == kAllObjects ? kEverySender : object;
}

void TVXObserverCollection::keep(tvx::NotificationObserverTokenRef token) {
  std::lock_guard lock(mutex_);
  if (observers_.empty()) observers_.reserve(32);  // an ad makes dozens
  observers_.push_back(std::move(token));
}

void TVXObserverCollection::addObserverForName(std::string_view name, const tvx::ObjectRef& object,
                                               tvx::OperationQueueRef queue, TVXNotificationBlock block) {
  // Without this check a nil object would pass senderFor unchanged and look the same as the empty
  // sender used for allObjects().
  if (!object) return reportNilObject(name);
  keep(TVXNotificationCenter::sharedInstance()->addObserverForName(name, senderFor(object), std::move(queue),
                                                                   std::move(block)));
}

// Each registration ends in its own centre, all of one centre under one lock.
TVXObserverCollection::~TVXObserverCollection() { tvx::NotificationCenter::removeObservers(observers_); }
