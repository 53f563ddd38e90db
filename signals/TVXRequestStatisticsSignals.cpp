/*
 * Gathers request, click and session statistics from notifications and hands them out as a signal.
 * Each notification is stamped with the clocks as it arrives and then handled on a serial queue,
 * which guards the state. Request and click start times are left in the ad's event context, where
 * the matching end event finds them. Building the signal is not a plain read: it raises the
 * request counts and takes the finished clicks out of the state.
 */
#include "signals/TVXRequestStatisticsSignals.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "foundation/TVXAdContent.h"
#include "foundation/TVXApplicationStateEvents.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXEventContext.h"
#include "foundation/TVXObserverCollection.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXServerRequestNotifications.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXTime.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/ResetHooks.h"
#include "platform/foundation/SystemNotifications.h"
#include "settings/TVXSQLStorage.h"
#include "signals/TVXSessionIdentifier.h"
#include "signals/TVXSignalsServices.h"

namespace {

constexpr char kApplicationLeaveWill[] = "com.tavrix.mt.ad.application-leave.will";
constexpr char kIntermissionEndDid[] = "com.tavrix.mt.intermission.end.did";

double wallClockNow() { return tvx::Clock::shared().secondsSinceReferenceDate(); }

std::shared_ptr<TVXSQLStorage> storage() { return TVXSQLStorage::sharedInstance(); }

// 17 significant digits are enough for a double to come back unchanged, so a stored time can be
// compared with a later one without rounding error.
std::string decimal(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", seconds);
  return text;
}

// A missing context reads as a null value, which spares the callers a check.
tvx::Value contextInfo(const TVXEventContextRef& context, std::string_view key) {
  if (!context) return tvx::Value();
  return context->userInfo()[key];
}

std::mutex gSharedLock;
std::shared_ptr<TVXRequestStatisticsSignals> gShared;

const bool kResetRegistered = tvx::registerResetHook("signals.request-statistics", [] {
  std::lock_guard lock(gSharedLock);
  gShared.reset();
});

}  // namespace

// After the constructor has filled in its settings, this is used on the lock queue only. Queued
// work holds it by shared pointer, so it may outlive the signals object.
struct TVXRequestStatisticsSignals::State {
  // The readings of the clocks when the event being handled happened. Since-boot times are
  // whole microseconds, so that a duration between two of them is exact.
  struct Moment {
    int64_t sinceBootMicroseconds = TVXTimeSinceBootMicroseconds();
    // Derived from the reading above, which must stay declared first: 1234567 microseconds give
    // 1234 milliseconds, and both name the same instant.
    int64_t sinceBootMilliseconds = sinceBootMicroseconds / 1000;
    double wallClock = wallClockNow();
  };
  // Set by each queued task before its handler runs, so that handlers work with the time of the
  // event, not the time the queue got round to it.
  Moment now;

  // Counts over the life of this object; a session reset does not touch it.
  int64_t previousRequestCount = 0;
  // The ad thought to have sent the user out of the app; its click ends on return. Held weakly, so
  // the statistics do not keep ads alive.
  std::weak_ptr<TVXAdContent> appExitingAd;
  // Stands in for appExitingAd when the app goes to the background without an ad having announced
  // it.
  std::weak_ptr<TVXAdContent> lastClickedAd;
  tvx::Array clickEvents;
  tvx::Dictionary applicationMetrics;
  tvx::Dictionary adUnitStatistics;
  // Chooses the session clock: stored wall-clock times when true, since-boot times in memory when
  // false.
  bool persistsAcrossAppSessions = false;
  int64_t lastUserEngagementTimeSinceBoot = 0;  // microseconds; 0 for none
  // Microseconds; 0 until the session's first request. Used only when sessions do not persist.
  int64_t firstRequestTimeSinceBoot = 0;
  // Loaded from storage at creation and written back at each engagement.
  int64_t priorRequestsInSession = 0;
  // The click marks already turned into a record, so that a second end event of the same click
  // (back in the foreground and the intermission ended) adds nothing.
  std::vector<std::pair<std::weak_ptr<TVXEventContext>, int64_t>> endedClicks;

  // The ad unit's statistics, made when there is room; null for none.
  tvx::Value* statisticsForAdUnit(const std::string& adUnitID) {
    if (adUnitID.empty()) return nullptr;
    // Known ad units are found before the limit is looked at, so a full cache still updates them.
    if (auto it = adUnitStatistics.find(adUnitID); it != adUnitStatistics.end()) return &it->second;
    int64_t limit = tvx::setting(tvx::settings::MaxCachedAdUnitStatistics);
    // Nothing is evicted: with a limit of 2 and two units held, a third gets an error event and
    // null.
    if (static_cast<int64_t>(adUnitStatistics.size()) >= limit) {
      TVXPostErrorEventMessage(nullptr, "Max cache size for ad unit stats has been reached.");
      return nullptr;
    }
    return &adUnitStatistics.emplace(adUnitID, tvx::Value::dictionary()).first->second;
  }

  static void setEntry(tvx::Value& statistics, const char* key, tvx::Value value) {
    // The entry is set in a copy, which then replaces the whole value.
    tvx::Dictionary d = statistics.dictionaryValue();
    d[key] = std::move(value);
    statistics = tvx::Value(std::move(d));
  }

  void handleRequestLoaded(const tvx::ServerRequestFacts& request) {
    auto context = request.context;
    std::string adUnitID = contextInfo(context, TVXEventContextInfoKeyAdUnit).stringValue();
    if (adUnitID.empty() && request.adUnitID) {
      adUnitID = *request.adUnitID;  // a context that does not name it yet
    }
    // This makes the unit's entry even when no start time is found below, so such a load also
    // takes up a place under the limit.
    tvx::Value* statistics = statisticsForAdUnit(adUnitID);
    if (!statistics) return;
    tvx::Value start = contextInfo(context, TVXStatisticKeyRequestTime);
    if (!start.isNumber()) return;  // never went to the network: no start time
    // Both times are milliseconds since boot: a request sent at 5000 and loaded at 5230 gives 230.
    setEntry(*statistics, TVXStatisticKeyLoadDuration, now.sinceBootMilliseconds - start.integerValue());
  }

  void recordClick(const std::shared_ptr<TVXAdContent>& ad) {
    auto context = ad->context();
    tvx::Value* statistics = statisticsForAdUnit(contextInfo(context, TVXEventContextInfoKeyAdUnit).stringValue());
    // Without statistics the click is not marked as open either, so it leaves nothing for
    // endClick() to close.
    if (!statistics) return;
    setEntry(*statistics, TVXStatisticKeyPreviousClickCount,
             (*statistics)[TVXStatisticKeyPreviousClickCount].integerValue() + 1);
    lastClickedAd = ad;
    // Forgetting this context's ended clicks lets it be clicked again: a new click with the same
    // millisecond mark would otherwise pass for one already recorded.
    std::erase_if(endedClicks, [&](const auto& e) { return e.first.expired() || e.first.lock() == context; });
    if (context) context->setUserInfoObjectForKey(now.sinceBootMilliseconds, TVXStatisticKeyClickOpenTime);
  }

  // Reached both from the return to the foreground and from the end of an intermission; whichever
  // comes first for a click makes the record.
  void endClick(const std::shared_ptr<TVXAdContent>& ad) {
    if (!ad) return;
    auto context = ad->context();
    int64_t open = contextInfo(context, TVXStatisticKeyClickOpenTime).integerValue();
    // No open mark means that the ad was not clicked, or that its click was not counted.
    if (open <= 0) return;
    for (const auto& [ended, mark] : endedClicks) {
      // Context and mark must both match, so a later click on the same ad still gets its own
      // record.
      if (mark == open && ended.lock() == context) return;
    }
    std::string sequenceNumber = contextInfo(context, TVXEventContextInfoKeySequenceNumber).stringValue();
    if (sequenceNumber.empty()) {
      TVXPostErrorEventMessage(context, "Missing a sequence number for an ad click");
      return;
    }
    auto limit = static_cast<size_t>(std::max<int64_t>(0, tvx::setting(tvx::settings::MaxCachedClickStatistics)));
    // At the limit the oldest record makes room: with a limit of 3, A B C becomes B C D. The
    // second condition keeps a limit of 0 from erasing out of an empty list.
    if (clickEvents.size() >= limit && !clickEvents.empty()) clickEvents.erase(clickEvents.begin());
    clickEvents.push_back(tvx::Value::dictionary({{TVXStatisticKeyClickOpenTime, open},
                                                  {TVXStatisticKeyClickCloseTime, now.sinceBootMilliseconds},
                                                  {TVXStatisticKeySequenceNumber, sequenceNumber}}));
    // Marks of contexts that are gone can match nothing any more; dropping them keeps the list
    // from growing.
    std::erase_if(endedClicks, [](const auto& e) { return e.first.expired(); });
    endedClicks.emplace_back(context, open);
    // With both cleared, the next trip to the background is not put down to this ad.
    lastClickedAd.reset();
    appExitingAd.reset();
  }

  void recordEngagement() {
    // The time is kept on both clocks, since-boot in memory and wall clock in storage, because
    // resetSessionIfNeeded() reads one or the other depending on the mode.
    lastUserEngagementTimeSinceBoot = now.sinceBootMicroseconds;
    if (auto s = storage()) {
      s->setStringForKey(decimal(now.wallClock), TVXStorageKeyLastEngagementDeviceTime);
      s->setStringForKey(std::to_string(priorRequestsInSession), TVXStorageKeyPriorRequestCountInSession);
    }
  }

  // Only the since-boot mode looks at `deviceRebooted`, which the constructor passes as true:
  // there every new instance starts a new session. The persistent mode decides by stored times
  // alone.
  void resetSessionIfNeeded(bool deviceRebooted) {
    double timeout = tvx::setting(tvx::settings::QualitySessionTimeoutInSeconds);
    bool reset = false;
    if (persistsAcrossAppSessions) {
      double wall = now.wallClock;
      auto s = storage();
      double last = s ? s->doubleForKey(TVXStorageKeyLastEngagementDeviceTime) : 0;
      // The clock was set back, so the elapsed time is unknown: start a new session and move the
      // stored time to now, or each check would reset until the clock caught up.
      if (wall < last) {
        if (s) s->setStringForKey(decimal(wall), TVXStorageKeyLastEngagementDeviceTime);
        reset = true;
      } else {
        // With a timeout of 30 and a last engagement at 100, 130 continues the session and 131
        // ends it. A last time of 0 means none is stored, which is no reason to reset.
        reset = last != 0 && wall - last > timeout;
      }
    } else {
      reset = deviceRebooted ||
              (lastUserEngagementTimeSinceBoot > 0 &&
               TVXSecondsBetweenMicroseconds(lastUserEngagementTimeSinceBoot, now.sinceBootMicroseconds) > timeout);
    }
    if (!reset) return;
    if (auto s = storage()) {
      // Storage must follow the count in memory, or the next launch would load the old session's
      // count.
      s->setStringForKey("0", TVXStorageKeyPriorRequestCountInSession);
      s->setStringForKey("", TVXStorageKeyFirstRequestTimeInSession);
    }
    firstRequestTimeSinceBoot = 0;
    priorRequestsInSession = 0;
  }

  // Call this once per request and on the lock queue: it advances both counts and empties the
  // click list.
  tvx::Dictionary appStatistics(int64_t sequenceNumber) {
    applicationMetrics[TVXStatisticKeySequenceNumber] = sequenceNumber;
    // The old value is reported and then raised, so the first request says 0 and the second 1. The
    // session count below works the same way.
    applicationMetrics[TVXStatisticKeyPreviousRequestCount] = previousRequestCount++;
    // Session values and clicks go into this copy, so they do not stay in applicationMetrics.
    tvx::Dictionary statistics = applicationMetrics;
    statistics[TVXStatisticKeySessionID] = TVXSessionIdentifier();
    statistics[TVXStatisticKeyPreviousRequestCountInSession] = priorRequestsInSession++;

    double timeInSession = 0;
    if (persistsAcrossAppSessions) {
      double wall = now.wallClock;
      auto s = storage();
      double first = s ? s->doubleForKey(TVXStorageKeyFirstRequestTimeInSession) : 0;
      // The session's first request stores its own time and reports 0; if that was 1000, a request
      // at 1012.5 reports 12.5.
      if (first > 0) {
        timeInSession = std::max(0.0, wall - first);  // a clock set back gives 0
      } else if (s) {
        s->setStringForKey(decimal(wall), TVXStorageKeyFirstRequestTimeInSession);
      }
    } else {
      int64_t sinceBoot = now.sinceBootMicroseconds;
      if (firstRequestTimeSinceBoot > 0) {
        timeInSession = std::max(0.0, TVXSecondsBetweenMicroseconds(firstRequestTimeSinceBoot, sinceBoot));
      } else {
        firstRequestTimeSinceBoot = sinceBoot;
      }
      // In this mode a request counts as engagement and puts off the timeout. In the persistent
      // mode it leaves the stored engagement time alone.
      lastUserEngagementTimeSinceBoot = sinceBoot;
    }
    statistics[TVXStatisticKeyTimeInSession] = timeInSession;

    tvx::Array finished;
    // Finished clicks move from the state into the result, so each is sent with one request only.
    std::erase_if(clickEvents, [&](const tvx::Value& record) {
      if (!record.contains(TVXStatisticKeyClickCloseTime)) return false;
      finished.push_back(record);
      return true;
    });
    statistics[TVXStatisticKeyClicks] = tvx::Value(std::move(finished));
    return statistics;
  }
};

std::shared_ptr<TVXRequestStatisticsSignals> TVXRequestStatisticsSignals::sharedInstance() {
  std::lock_guard lock(gSharedLock);
  if (!gShared) gShared = create();
  return gShared;
}

// Observing needs a shared pointer to this object, which does not exist yet inside the
// constructor, hence the second step. An object made without create() hears no notifications.
std::shared_ptr<TVXRequestStatisticsSignals> TVXRequestStatisticsSignals::create() {
  auto statistics = std::make_shared<TVXRequestStatisticsSignals>();
  statistics->observe();
  return statistics;
}

TVXRequestStatisticsSignals::TVXRequestStatisticsSignals()
    : lockQueue_(tvx::DispatchQueue::create("com.tavrix.morvik.n.ad-request-metrics", tvx::DispatchQueue::Type::Serial,
                                            tvx::QoS::Default)),
      state_(std::make_shared<State>()),
      observers_(std::make_shared<TVXObserverCollection>()) {
  state_->persistsAcrossAppSessions = tvx::setting(tvx::settings::QualitySessionPersistsAcrossAppSessions);
  // Set before anything is queued, so no other thread can see the state yet. The reset queued
  // below decides whether the loaded count carries on.
  if (auto s = storage()) state_->priorRequestsInSession = s->integerForKey(TVXStorageKeyPriorRequestCountInSession);
  // Queued before any observer exists, so on the serial queue the session check runs ahead of
  // every event. It captures the state and not `this`.
  lockQueue_->async([state = state_, moment = State::Moment()] {
    state->now = moment;
    state->resetSessionIfNeeded(true);
  });
}

TVXRequestStatisticsSignals::~TVXRequestStatisticsSignals() = default;

// Both callbacks are plain function pointers, so they cannot capture; a handler gets all it needs
// through its arguments. A null `accepts` lets any object through.
void TVXRequestStatisticsSignals::addObserver(const std::string& name, const char* expectedClass,
                                              bool (*accepts)(const tvx::ObjectRef&),
                                              void (*handle)(State&, const tvx::ObjectRef&, const tvx::Value&)) {
  // This object owns the observers, so a strong reference in their callback would keep it alive
  // for good.
  std::weak_ptr<TVXRequestStatisticsSignals> weak = tvx::sharedFrom(this);
  observers_->addObserverForName(name, TVXObserverCollection::allObjects(), nullptr,
                                 [weak, expectedClass, accepts, handle](const tvx::Notification& notification) {
                                   auto self = weak.lock();
                                   if (!self) return;
                                   // An object of the wrong kind is reported and dropped before
                                   // anything is queued, so handlers with a check can count on the
                                   // kind of their object.
                                   if (accepts && !accepts(notification.object)) {
                                     TVXPostErrorEvent(nullptr,
                                                       "Notification posted by unexpected object.\nExpected class: %@\n"
                                                       "Actual object: %@\nNotification name: %@\nUser info: %@",
                                                       expectedClass, notification.object, notification.name,
                                                       notification.userInfo);
                                     return;
                                   }
                                   // The clocks are read here, as the notification arrives, and
                                   // the object is held until its handler has run.
                                   self->lockQueue_->async([state = self->state_, handle, object = notification.object,
                                                            info = notification.userInfo, moment = State::Moment()] {
                                     state->now = moment;
                                     handle(*state, object, info);
                                   });
                                 });
}

// Entering the foreground has two observers, one for the session and one for the click. They touch
// separate fields, so their order does not matter.
void TVXRequestStatisticsSignals::observe() {
  auto isRequest = [](const tvx::ObjectRef& o) { return tvx::serverRequestFacts(o).has_value(); };
  auto isAd = [](const tvx::ObjectRef& o) { return std::dynamic_pointer_cast<TVXAdContent>(o) != nullptr; };
  auto engagement = [](State& s, const tvx::ObjectRef&, const tvx::Value&) { s.recordEngagement(); };

  // Requests.
  addObserver(TVXNotificationServerRequestNetworkRequestWill, "TVXServerRequest", isRequest, [](State& s, const tvx::ObjectRef& o, const tvx::Value&) {
    auto request = tvx::serverRequestFacts(o);
    if (request && request->context) {
      // Leaves the start time in the request's context, where handleRequestLoaded() finds it when
      // the ads arrive.
      request->context->setUserInfoObjectForKey(s.now.sinceBootMilliseconds, TVXStatisticKeyRequestTime);
    }
  });
  addObserver(TVXNotificationServerRequestLoadDid, "TVXServerRequest", isRequest, [](State& s, const tvx::ObjectRef& o, const tvx::Value& info) {
    const tvx::Value& ads = info["ads"];
    // A load that brought no ads gives no duration.
    if (!ads.isArray() || ads.size() == 0) return;
    if (auto request = tvx::serverRequestFacts(o)) s.handleRequestLoaded(*request);
  });
  // App events.
  addObserver(TVXNotificationApplicationWillEnterForeground, nullptr, nullptr,
              [](State& s, const tvx::ObjectRef&, const tvx::Value&) { s.resetSessionIfNeeded(false); });
  addObserver(tvx::kApplicationWillResignActiveNotification, nullptr, nullptr, engagement);
  // If both events come for one departure, the later one just overwrites the engagement time.
  addObserver(tvx::kSceneWillDeactivateNotification, nullptr, nullptr, engagement);
  // Ad events.
  addObserver(TVXNotificationAdClickDid, "TVXAdContent", isAd, [](State& s, const tvx::ObjectRef& o, const tvx::Value&) {
    s.recordClick(std::dynamic_pointer_cast<TVXAdContent>(o));
  });
  addObserver(kApplicationLeaveWill, "TVXAdContent", isAd, [](State& s, const tvx::ObjectRef& o, const tvx::Value&) {
    s.appExitingAd = std::dynamic_pointer_cast<TVXAdContent>(o);
  });
  addObserver(TVXNotificationApplicationDidEnterBackground, nullptr, nullptr, [](State& s, const tvx::ObjectRef&, const tvx::Value&) {
    // An ad that announced the exit and is still alive takes precedence over the last clicked one.
    if (s.appExitingAd.expired()) s.appExitingAd = s.lastClickedAd;
  });
  addObserver(TVXNotificationApplicationWillEnterForeground, nullptr, nullptr, [](State& s, const tvx::ObjectRef&, const tvx::Value&) {
    s.endClick(s.appExitingAd.lock());
    // endClick() can return early without clearing this; left set, the ad would be tried again at
    // the next return to the foreground.
    s.appExitingAd.reset();
  });
  addObserver(kIntermissionEndDid, nullptr, nullptr, [](State& s, const tvx::ObjectRef& o, const tvx::Value&) {
    // The object may be something other than an ad: the cast then gives null, which endClick()
    // ignores, and no error event is posted.
    s.endClick(std::dynamic_pointer_cast<TVXAdContent>(o));
  });
}

bool TVXRequestStatisticsSignals::respondsToSelector(std::string_view selector) const {
  return selector == kTVXSignalUpdateQueueSelector;
}

void TVXRequestStatisticsSignals::getSignalUpdateQueueSignalCreationBlock(tvx::DispatchQueueRef& queue,
                                                                          TVXSignalCreationBlock& block) {
  queue = tvx::DispatchQueue::global();
  // The block may be kept longer than this object; once the object is gone it yields no signal.
  std::weak_ptr<TVXRequestStatisticsSignals> weak = tvx::sharedFrom(this);
  block = [weak]() -> TVXSignalRef {
    auto self = weak.lock();
    if (!self) return nullptr;
    return std::make_shared<TVXForwardingSignal<TVXRequestStatisticsSignals>>(self);
  };
}

void TVXRequestStatisticsSignals::addSignalEntriesToMutableDictionary(tvx::Dictionary& dictionary) {
  tvx::Dictionary statistics;
  // Waits its turn behind updates already queued, so events that arrived before this call are
  // counted.
  lockQueue_->sync([&] {
    // Read on the queue and not before it, so this time is not earlier than those of the events
    // already handled.
    state_->now = State::Moment();
    statistics = state_->appStatistics(nextSequenceNumber());
  });
  // The statistics are nested as quality_signals, then app, and merged with what the dictionary
  // already holds.
  TVXMutableDictionaryMergeWithDictionary(dictionary, tvx::Dictionary{{"quality_signals", tvx::Value::dictionary({{"app", tvx::Value(std::move(statistics))}})}});
}

// Atomic, so each caller gets a number of its own on whatever thread it runs.
int64_t TVXRequestStatisticsSignals::nextSequenceNumber() { return sequenceNumber_.fetch_add(1); }

tvx::Dictionary TVXRequestStatisticsSignals::statisticsForAdUnitID(const std::string& adUnitID) {
  tvx::Dictionary result;
  lockQueue_->sync([&] {
    // Looked up with find and not through statisticsForAdUnit(), so asking about an unknown unit
    // gives an empty result and adds no entry.
    if (auto it = state_->adUnitStatistics.find(adUnitID); it != state_->adUnitStatistics.end()) {
      result = it->second.dictionaryValue();
    }
  });
  return result;
}

// An empty task on the serial queue returns only after the tasks queued before it have run.
void TVXRequestStatisticsSignals::waitForPendingUpdates() { lockQueue_->sync([] {}); }
