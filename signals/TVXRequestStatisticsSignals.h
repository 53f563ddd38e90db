// The SDK's own history of requests and clicks in the current quality session, sent with every
// ad request as "quality_signals": a sequence number, the requests of the process and of the
// session, the session's age and the clicks after which the user came back; per ad unit, the
// clicks and the last load duration. Learnt from the SDK's notifications; the session counters
// are kept in the SQL storage so that a session may, by setting, outlive the process.
// Any thread: notifications are moved to the object's lock queue, and the signal write and the
// per-ad-unit read wait on the same queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Value.h"
#include "signals/TVXSignalSource.h"

class TVXAdContent;
class TVXEventContext;
class TVXObserverCollection;

inline constexpr char TVXStatisticKeySequenceNumber[] = "seq_num";
inline constexpr char TVXStatisticKeyPreviousRequestCount[] = "preqs";
inline constexpr char TVXStatisticKeySessionID[] = "session_id";
inline constexpr char TVXStatisticKeyPreviousRequestCountInSession[] = "preqs_in_session";
inline constexpr char TVXStatisticKeyTimeInSession[] = "time_in_session";
inline constexpr char TVXStatisticKeyClicks[] = "tclick";
inline constexpr char TVXStatisticKeyClickOpenTime[] = "topen";
inline constexpr char TVXStatisticKeyClickCloseTime[] = "tclose";
inline constexpr char TVXStatisticKeyRequestTime[] = "treq";
inline constexpr char TVXStatisticKeyPreviousClickCount[] = "pcc";
inline constexpr char TVXStatisticKeyLoadDuration[] = "dload";

inline constexpr char TVXStorageKeyPriorRequestCountInSession[] = "TVXRequestStatisticsSignals.priorRequestCountInSession";
inline constexpr char TVXStorageKeyLastEngagementDeviceTime[] = "stats_last_engagement_device_time";
inline constexpr char TVXStorageKeyFirstRequestTimeInSession[] = "stats_first_request_time_in_session";

// Posted with the ad as object when the user clicks an ad.
inline constexpr char TVXNotificationAdClickDid[] = "com.tavrix.ad.click.did";

class TVXRequestStatisticsSignals : public TVXSignalSource {
 public:
  // The process-wide instance, made at the first call (a test reset drops it).
  static std::shared_ptr<TVXRequestStatisticsSignals> sharedInstance();
  // A new instance, observing the notifications (the shared one is made this way).
  static std::shared_ptr<TVXRequestStatisticsSignals> create();
  TVXRequestStatisticsSignals();
  ~TVXRequestStatisticsSignals() override;

  bool respondsToSelector(std::string_view selector) const override;
  // The global queue and a block giving this object as the signal.
  void getSignalUpdateQueueSignalCreationBlock(tvx::DispatchQueueRef& queue, TVXSignalCreationBlock& block) override;
  // Counts one request and writes {"quality_signals": {"app": ...}}.
  void addSignalEntriesToMutableDictionary(tvx::Dictionary& dictionary);
  // The current sequence number, advancing it by one.
  int64_t nextSequenceNumber();
  // A copy of the ad unit's statistics ("pcc", "dload"), or empty.
  tvx::Dictionary statisticsForAdUnitID(const std::string& adUnitID);
  // Waits until the notifications handed over so far have been handled.
  void waitForPendingUpdates();

  std::string description() const override { return "<TVXRequestStatisticsSignals>"; }

 private:
  struct State;
  void observe();
  // Hands the notifications of `name` (from an object that `accepts`, when given) to `handle` on
  // the lock queue.
  void addObserver(const std::string& name, const char* expectedClass, bool (*accepts)(const tvx::ObjectRef&),
                   void (*handle)(State&, const tvx::ObjectRef&, const tvx::Value&));

  tvx::DispatchQueueRef lockQueue_;
  std::atomic<int64_t> sequenceNumber_{1};
  std::shared_ptr<State> state_;  // touched on the lock queue only
  std::shared_ptr<TVXObserverCollection> observers_;
};
