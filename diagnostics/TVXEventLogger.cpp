/*
 * Samples whether this process logs events, then turns allow-listed notifications into records and
 * hands them to the batch sink. An observer passes each notification to the serial lock queue,
 * where handleNotification() builds the record and either holds it with its ad request or queues
 * it. flushEventsQueue() empties the queue, called by the scheduler's timer or when room runs out.
 * The records, maps and counters have no mutex and rely on running on that queue, while scheduler_
 * is touched on the main queue. Blocks that outlive a call capture weak pointers and do nothing
 * once the logger is gone.
 */
#include "diagnostics/TVXEventLogger.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "TavrixMobileAds/TVXMobileAds.h"
#include "core/TVXApplication.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXJSON.h"
#include "platform/foundation/ResetHooks.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXTime.h"
#include "platform/foundation/Random.h"
#include "platform/foundation/ThreadChecks.h"
#include "settings/TVXSQLStorage.h"
#include "settings/TVXSettings.h"

const char* const TVXEventKeyName = "name";
const char* const TVXEventKeyInfo = "info";
const char* const TVXEventKeyContext = "context";
const char* const TVXEventKeyContextIdentifier = "id";
const char* const TVXEventKeyParentContextIdentifier = "parent_id";
const char* const TVXEventKeyComponentName = "component";
const char* const TVXEventKeyComponentPath = "component_path";
const char* const TVXEventLoggerDroppedEventsName = "tvxn-dropped-events";

namespace {

// A record with this name completes its ad request's held group and sends the group on to the
// queue.
constexpr const char* kServerRequestDidLoad = "com.tavrix.server-request.load.did";

// Falls back to the root context for a null object, for an object of neither kind and for a source
// without a context, because contextRecord() dereferences its argument unchecked.
TVXEventContextRef contextForObject(const tvx::ObjectRef& object) {
  if (auto* source = dynamic_cast<const TVXEventContextSource*>(object.get())) {
    if (auto context = source->context()) return context;
  } else if (auto context = std::dynamic_pointer_cast<TVXEventContext>(object)) {
    return context;
  }
  return TVXEventContext::rootContext();
}

// The parent and component keys are left out when the context has none, while the path is written
// even if empty. Path components are joined with commas, outermost first, as in
// "ad_<id>,ad_request_<id>".
tvx::Dictionary contextRecord(const TVXEventContextRef& context) {
  tvx::Dictionary record;
  record[TVXEventKeyContextIdentifier] = context->identifier();
  if (context->parent()) record[TVXEventKeyParentContextIdentifier] = context->parent()->identifier();
  record[TVXEventKeyInfo] = tvx::Value(context->userInfo());
  if (context->componentName()) record[TVXEventKeyComponentName] = *context->componentName();
  std::string path;
  for (const auto& component : context->componentPath()) {
    if (!path.empty()) path += ",";
    path += component;
  }
  record[TVXEventKeyComponentPath] = path;
  return TVXJSONSafeDictionary(tvx::Value(std::move(record)));
}

}  // namespace

int32_t TVXSamplingThreshold(double probability, double scale) {
  const double scaled = probability * scale;
  if (std::isnan(scaled)) return 0;
  if (scaled >= 2147483647.0) return INT32_MAX;
  if (scaled <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(scaled);
}

TVXEventLogger::TVXEventLogger()
    : lockQueue_(TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.event_logger", TVXDispatchQueueAttributes::Serial,
                                                tvx::QoS::Utility)) {}

namespace {

// The shared logger's slot; emptied by the test fixture's reset hooks.
std::mutex gSharedLoggerMutex;
// The slot is allocated on first use and never destroyed, so it is usable during static
// initialisation and at process exit. Hold gSharedLoggerMutex while reading or changing it.
std::shared_ptr<TVXEventLogger>& sharedLoggerSlot() {
  static auto* logger = new std::shared_ptr<TVXEventLogger>();
  return *logger;
}
[[maybe_unused]] const bool kSharedLoggerResetHook = tvx::registerResetHook("diagnostics.event-logger", [] {
  // Declared before the lock so that it is destroyed after the lock is released; if this is the
  // last reference, the logger's destructor runs without the mutex held.
  std::shared_ptr<TVXEventLogger> old;
  std::lock_guard lock(gSharedLoggerMutex);
  old.swap(sharedLoggerSlot());
});

// The lower layers' calls reach the shared logger through foundation's services.
const bool kServicesInstalled = [] {
  tvx::setEventLoggerServices({
      .makeSharedLogger = [] { TVXEventLogger::sharedInstance(); },
      .synchronousEnabled = [] { return TVXEventLogger::sharedInstance()->synchronousEnabled(); },
      .isNotificationLogged =
          [](std::string_view name) {
            // Asking about a name must not create and sample the logger, so this uses the accessor
            // that can return null.
            auto logger = TVXEventLogger::sharedInstanceIfMade();
            return logger && logger->isNotificationLogged(name);
          },
  });
  return true;
}();

}  // namespace

// Creation happens under the mutex, and started_ lets exactly one caller run start(). Other
// callers return the logger without waiting for start() to finish.
std::shared_ptr<TVXEventLogger> TVXEventLogger::sharedInstance() {
  std::shared_ptr<TVXEventLogger> logger;
  {
    std::lock_guard lock(gSharedLoggerMutex);
    if (!sharedLoggerSlot()) sharedLoggerSlot() = std::make_shared<TVXEventLogger>();
    logger = sharedLoggerSlot();
  }
  // Set up outside the lock: what it reads may itself ask for the logger.
  if (!logger->started_.test_and_set()) logger->start();
  return logger;
}

std::shared_ptr<TVXEventLogger> TVXEventLogger::sharedInstanceIfMade() {
  std::lock_guard lock(gSharedLoggerMutex);
  return sharedLoggerSlot();
}

void TVXEventLogger::start() {
  // Read once per logger: a later settings update does not change whether request events are
  // grouped.
  shouldBatchRequestEvents_ = tvx::setting(tvx::settings::EventLoggerBatchRequestEvents);
  std::weak_ptr<TVXEventLogger> weakSelf = tvx::weakFrom(this);
  observers_->addObserverForName(TVXNotificationDidUpdateSettings, TVXObserverCollection::allObjects(), nullptr,
                                 [weakSelf](const tvx::Notification&) {
                                   if (auto self = weakSelf.lock()) self->updateLoggingState();
                                 });
  const double probability = tvx::setting(tvx::settings::EventLoggerReportingProbability);
  // Both sides are signed so that a negative probability samples nothing: -0.1 gives a threshold
  // of -100, which no draw is below. A probability of 1 gives 1000, above every draw.
  if (static_cast<int32_t>(tvx::randomUniform(1000)) < TVXSamplingThreshold(probability, 1000)) enableLogging();
}

bool TVXEventLogger::synchronousEnabled() const {
  // On the logger's own queue every queued change has run already.
  if (lockQueue_->isCurrent()) return enabled_.load();
  // Waits behind blocks already queued, so a call made right after enableLogging() sees true. On
  // the logger's own serial queue this wait would never end, hence the direct read above.
  return lockQueue_->sync([&] { return enabled_.load(); });
}

bool TVXEventLogger::isNotificationLogged(std::string_view name) const {
  if (!enabled()) return false;
  // Reads the setting rather than eventObserversMap_, which belongs to the lock queue, so that any
  // thread can ask.
  const tvx::Value allowlist = tvx::settingValueForKey("logger_whitelisted_events");
  for (const auto& entry : allowlist.arrayValue()) {
    if (entry.isString() && entry.stringValue() == name) return true;
  }
  return false;
}

void TVXEventLogger::enableLogging() {
  std::weak_ptr<TVXEventLogger> weakSelf = tvx::weakFrom(this);
  lockQueue_->async([weakSelf] {
    auto self = weakSelf.lock();
    if (!self) return;
    // The order matters: updateEventObservers() returns early while the flag is off, and the flag
    // and observers must both be in place before setEventLoggerReady() releases the buffered
    // public API events.
    self->enabled_.store(true);
    self->updateEventObservers();
    TVXMobileAds::sharedInstance()->setEventLoggerReady();
    tvx::DispatchQueue::main()->async([weakSelf] {
      if (auto logger = weakSelf.lock()) logger->startScheduler();
    });
  });
}

void TVXEventLogger::disableLogging() {
  std::weak_ptr<TVXEventLogger> weakSelf = tvx::weakFrom(this);
  lockQueue_->async([weakSelf] {
    auto self = weakSelf.lock();
    if (!self) return;
    self->enabled_.store(false);
    // Dropping the registrations ends those observations; the held request groups go.
    self->eventObserversMap_.clear();
    // A load-did record that arrives after logging is switched on again finds no group and travels
    // alone.
    self->discardHeldGroups();
    // Takes the same route as enableLogging(), lock queue and then main queue, so an enable
    // followed by a disable ends with the timer stopped. The scheduler is still null if logging
    // was never on.
    tvx::DispatchQueue::main()->async([weakSelf] {
      auto logger = weakSelf.lock();
      if (logger && logger->scheduler_) logger->scheduler_->stop();
    });
  });
}

// Values from 0 to 1 inclusive leave the flag as it is, so a sampled process keeps its draw. The
// block queued last runs after any switch queued above it: it applies a changed allow-list while
// logging is on and does nothing while it is off.
void TVXEventLogger::updateLoggingState() {
  const double probability = tvx::setting(tvx::settings::EventLoggerReportingProbability);
  if (probability > 1) {
    enableLogging();
  } else if (probability < 0) {
    disableLogging();
  }
  std::weak_ptr<TVXEventLogger> weakSelf = tvx::weakFrom(this);
  lockQueue_->async([weakSelf] {
    if (auto self = weakSelf.lock()) self->updateEventObservers();
  });
}

void TVXEventLogger::startScheduler() {
  TVX_CHECK_MAIN_THREAD();
  // The scheduler is created once and reused after a stop, so the flush interval is the one in
  // force when logging first started. Its callback runs on the lock queue, as flushEventsQueue()
  // requires.
  if (!scheduler_) {
    std::weak_ptr<TVXEventLogger> weakSelf = tvx::weakFrom(this);
    scheduler_ = TVXScheduler::create(tvx::setting(tvx::settings::EventLoggerFlushEventsInterval), lockQueue_, [weakSelf] {
      if (auto self = weakSelf.lock()) self->flushEventsQueue();
    });
  }
  scheduler_->start();
}

// Builds the new map beside the old one and carries over the collections of names still listed, so
// those names are neither missed nor registered twice. Going from a, b to b, c keeps b's
// registration, adds c and ends a.
void TVXEventLogger::updateEventObservers() {
  TVX_CHECK_ON_QUEUE(lockQueue_);
  if (!enabled_.load()) return;
  std::map<std::string, std::shared_ptr<TVXObserverCollection>, std::less<>> observed;
  std::weak_ptr<TVXEventLogger> weakSelf = tvx::weakFrom(this);
  for (const tvx::Value& entry : tvx::setting(tvx::settings::EventLoggerAllowlistedEvents)) {
    if (!entry.isString() || entry.stringValue().empty() || observed.count(entry.stringValue())) continue;
    const std::string& name = entry.stringValue();
    auto existing = eventObserversMap_.find(name);
    if (existing != eventObserversMap_.end()) {
      observed.emplace(name, existing->second);
      continue;
    }
    auto collection = std::make_shared<TVXObserverCollection>();
    collection->addObserverForName(name, TVXObserverCollection::allObjects(), nullptr, [weakSelf](const tvx::Notification& note) {
      if (auto self = weakSelf.lock()) self->handleLoggedNotification(note);
    });
    observed.emplace(name, std::move(collection));
  }
  // Names no longer listed end their observation as the old map goes.
  eventObserversMap_.swap(observed);
}

void TVXEventLogger::handleLoggedNotification(const tvx::Notification& notification) {
  // Resolved before the hop to the queue, so the block keeps the context alive and not the sender.
  // The context's own user info is read later, when the block runs.
  TVXEventContextRef context = contextForObject(notification.object);
  std::weak_ptr<TVXEventLogger> weakSelf = tvx::weakFrom(this);
  lockQueue_->async([weakSelf, name = notification.name, context = std::move(context), userInfo = notification.userInfo] {
    if (auto self = weakSelf.lock()) self->handleNotification(name, context, userInfo);
  });
}

void TVXEventLogger::handleNotification(const std::string& name, const TVXEventContextRef& context,
                                        const tvx::Value& userInfo) {
  TVX_CHECK_ON_QUEUE(lockQueue_);
  tvx::Dictionary record;
  record[TVXEventKeyName] = name;
  if (!userInfo.isNull()) record[TVXEventKeyInfo] = tvx::Value(TVXJSONSafeDictionary(userInfo));
  record[TVXEventKeyContext] = tvx::Value(contextRecord(context));
  // A context without a component name does not match and its record goes straight to the queue.
  if (shouldBatchRequestEvents_ && context->componentName() == TVXEventContextComponentAdRequest) {
    addEventToRequestMap(tvx::Value(std::move(record)));
    return;
  }
  addEventsToQueue({tvx::Value(std::move(record))});
}

void TVXEventLogger::addEventToRequestMap(const tvx::Value& record) {
  TVX_CHECK_ON_QUEUE(lockQueue_);
  const tvx::Value& identifier = record[TVXEventKeyContext][TVXEventKeyContextIdentifier];
  if (!identifier.isString()) return;
  const bool completes = record[TVXEventKeyName].stringValue() == kServerRequestDidLoad;
  // The load-did record leaves at once with its group, so only a record that stays needs room.
  if (!completes && !makeRoomForHeldEvent()) {
    noteDroppedEvents();
    return;
  }
  // Looked up only after makeRoomForHeldEvent(), which may have dropped this very request's group;
  // an iterator taken earlier could dangle.
  auto found = requestEventsMap_.find(identifier.stringValue());
  if (found == requestEventsMap_.end()) {
    heldGroups_.push_back({identifier.stringValue(), {}});
    // The map stores list iterators, which stay valid while other groups are added or removed.
    found = requestEventsMap_.emplace(identifier.stringValue(), std::prev(heldGroups_.end())).first;
  }
  found->second->events.push_back(record);
  ++heldEventCount_;
  if (!completes) return;
  // The group's records are moved out and uncounted before its list node and then its map entry
  // are erased. With three records held, the load-did record raises the group to four, and all
  // four leave together in arrival order.
  tvx::Array events = std::move(found->second->events);
  heldEventCount_ -= events.size();
  heldGroups_.erase(found->second);
  requestEventsMap_.erase(found);
  addEventsToQueue(events);
}

// Flushing comes first because it loses nothing. Say the limit is 5, the queue has 1 record and
// cannot be flushed, and groups of 3 and 1 are held: 1 + 4 is full, so the older group goes. The
// first drop also queues the marker, leaving 2 + 1, and there is room. The result is false when
// the queue alone reaches the limit.
bool TVXEventLogger::makeRoomForHeldEvent() {
  TVX_CHECK_ON_QUEUE(lockQueue_);
  // Compared as unsigned numbers: a negative limit never limits.
  const auto limit = static_cast<uint64_t>(tvx::setting(tvx::settings::EventLoggerMaximumEventsCount));
  auto full = [&] { return static_cast<uint64_t>(enqueuedEvents_.size()) + heldEventCount_ >= limit; };
  if (full() && !enqueuedEvents_.empty()) flushEventsQueue();
  while (full() && !heldGroups_.empty()) {
    heldEventCount_ -= heldGroups_.front().events.size();
    // Must precede pop_front(): the key is read from the front group, and the map entry would
    // otherwise point to a removed node.
    requestEventsMap_.erase(heldGroups_.front().identifier);
    heldGroups_.pop_front();
    noteDroppedEvents();
  }
  return !full();
}

// The map, the list and the count change together: each map entry points to a live group, and
// heldEventCount_ is the sum of the groups' sizes.
void TVXEventLogger::discardHeldGroups() {
  requestEventsMap_.clear();
  heldGroups_.clear();
  heldEventCount_ = 0;
}

void TVXEventLogger::addEventsToQueue(const tvx::Array& records) {
  TVX_CHECK_ON_QUEUE(lockQueue_);
  // Compared as unsigned numbers: a negative limit never limits.
  const auto limit = static_cast<uint64_t>(tvx::setting(tvx::settings::EventLoggerMaximumEventsCount));
  // A flush is tried only when the queue is at the limit, and if it is refused all the given
  // records are dropped. The test looks at the size before adding, so a request group goes in
  // whole: with a limit of 5, a queue of 4 and a group of 3 make 7.
  if (static_cast<uint64_t>(enqueuedEvents_.size()) < limit || flushEventsQueue()) {
    enqueuedEvents_.insert(enqueuedEvents_.end(), records.begin(), records.end());
    return;
  }
  noteDroppedEvents();
}

void TVXEventLogger::noteDroppedEvents() {
  if (didDropEvents_.test_and_set()) return;
  tvx::Dictionary marker{{TVXEventKeyName, TVXEventLoggerDroppedEventsName},
                         {TVXEventKeyContext, tvx::Value(contextRecord(TVXApplication::sharedInstance()->context()))}};
  // Appended directly, past the limit, since a full queue would refuse it. The flag is never
  // cleared, so each logger adds one marker at most: with a limit of 3 and no flush possible, five
  // events leave three records and the marker.
  enqueuedEvents_.push_back(tvx::Value(std::move(marker)));
}

bool TVXEventLogger::flushEventsQueue() {
  TVX_CHECK_ON_QUEUE(lockQueue_);
  // An empty queue reports success before the other conditions are checked, because callers read
  // true as room for more.
  if (enqueuedEvents_.empty()) return true;
  if (!TVXApplication::sharedInstance()->publisherInitiatedEarlyActivitiesCalled()) return false;
  auto sink = TVXEventLogBatchSinkInUse();
  if (!sink || !sink->canPostEventLogs()) return false;
  const double now = TVXTimeIntervalSinceBoot();
  // Zero means no flush has happened yet, so the first one skips the interval check. The timestamp
  // moves only when a batch goes out, so refused attempts do not delay the next.
  if (flushBufferTimestamp_ > 0 &&
      now - flushBufferTimestamp_ < tvx::setting(tvx::settings::EventLoggerMinimumFlushEventsInterval)) {
    return false;
  }
  flushBufferTimestamp_ = now;
  tvx::Dictionary sharedData;
  for (const auto& [name, text] : TVXLocalStoragePairsToForwardToLogs()) sharedData[name] = text;
  tvx::Dictionary batch{{TVXEventLogBatchKeyEvents, tvx::Value(std::move(enqueuedEvents_))},
                        {TVXEventLogBatchKeySharedData, tvx::Value(std::move(sharedData))}};
  // A moved-from array has no guaranteed content, so the queue is reset explicitly before the
  // batch is handed over.
  enqueuedEvents_ = tvx::Array();
  sink->postEventLogs(batch);
  return true;
}

void TVXEventLogger::addSink(std::shared_ptr<TVXEventSink> sink) {
  if (!sink) return;
  std::lock_guard lock(sinksMutex_);
  sinks_.push_back(std::move(sink));
}

void TVXEventLogger::removeSink(const std::shared_ptr<TVXEventSink>& sink) {
  std::lock_guard lock(sinksMutex_);
  // Removes every entry equal to the sink, so one call undoes repeated additions.
  sinks_.erase(std::remove(sinks_.begin(), sinks_.end(), sink), sinks_.end());
}

std::vector<std::shared_ptr<TVXEventSink>> TVXEventLogger::sinks() const {
  std::lock_guard lock(sinksMutex_);
  // Returns a copy, so callers can go through the sinks without holding the mutex, and a sink may
  // add or remove sinks while being called.
  return sinks_;
}
