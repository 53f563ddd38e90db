// Forwards the consent values that the app keeps in its standard user defaults ("fwd_info"),
// for the keys named by the setting tvxs:fwd_ud. Only keys of the consent namespaces pass
// (the built-in names and the families IABConsent_, IABTCF_, IABUSPrivacy_, IABGPP_, UPTC_),
// and only strings of at most kTVXForwardedValueMaxLength bytes or numbers, whatever list the
// setting holds. The copy is refreshed at the first collection after a user-defaults change or
// a settings update. One process-wide instance; its signal block and observers run on the main
// queue.
#pragma once

#include <memory>

#include "foundation/TVXObserverCollection.h"
#include "signals/TVXSignalSource.h"

inline constexpr size_t kTVXForwardedValueMaxLength = 16 * 1024;

class TVXForwardedSignalSource : public TVXSignalSource {
 public:
  static std::shared_ptr<TVXForwardedSignalSource> sharedInstance();
  static std::shared_ptr<TVXForwardedSignalSource> create();

  bool respondsToSelector(std::string_view selector) const override;
  // The main queue and a block that answers {"fwd_info": the forwarded values}.
  void getSignalUpdateQueueSignalCreationBlock(tvx::DispatchQueueRef& queue, TVXSignalCreationBlock& block) override;
  std::string description() const override { return "<TVXForwardedSignalSource>"; }

  TVXForwardedSignalSource();

 private:
  void observe();
  TVXSignalRef signal();  // main queue

  tvx::Dictionary forwardedSignals_;  // main queue
  TVXSignalRef signal_;               // main queue: of forwardedSignals_, until they change
  bool signalsNeedUpdate_ = true;     // main queue
  std::shared_ptr<TVXObserverCollection> observers_;
};

// TVXForwardedUserDefaults() (settings) without the keys and values that may not go out.
tvx::Dictionary TVXForwardableUserDefaults();
// Whether the key belongs to a consent namespace.
bool TVXIsForwardableUserDefaultsKey(std::string_view key);
