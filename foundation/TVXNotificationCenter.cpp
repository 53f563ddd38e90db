/*
 * Carries SDK notifications on a private centre, separate from the platform's default one, and
 * forwards a list of system notifications onto it. A post is stamped and delivered at once, or
 * moved to the main queue when its name demands that and the thread is wrong. While
 * unhandled-action logging is on, each post also carries an ID: wrappers around named observers
 * record it on a serial queue, and a check queued after delivery reports action names whose ID
 * nobody recorded. The logging switches are read at the first post or on request.
 */
#include "foundation/TVXNotificationCenter.h"

#include "foundation/TVXEventContext.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXResettableCache.h"
#include "platform/foundation/UUID.h"
#include "foundation/TVXSettingsSeam.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/SystemNotifications.h"
#include "platform/foundation/UserDefaults.h"

const char* const TVXNotificationMainThreadPrefix = "com.tavrix.mt";
const char* const TVXNotificationReceivedActionPrefix = "com.tavrix.ad.action.received.";
const char* const TVXNotificationUserInfoKeyTimestamp = "timestamp";
const char* const TVXNotificationUserInfoKeyEventsUUID = "_events_uuid";

namespace {

// The consent SDK's log notification, posted on the default centre.
constexpr const char* kConsentLogNotification = "com.cns.post.log";

// A dictionary copy of the user info with "timestamp" added when missing.
tvx::Value stampedUserInfo(tvx::Value userInfo) {
  // Null or any other non-dictionary becomes an empty dictionary, so the stamp has somewhere to
  // go.
  if (!userInfo.isDictionary()) userInfo = tvx::Value::dictionary();
  // A timestamp given by the poster wins: {"timestamp": 5, "b": 2} passes through unchanged.
  if (!userInfo.contains(TVXNotificationUserInfoKeyTimestamp)) {
    userInfo.set(TVXNotificationUserInfoKeyTimestamp, tvx::Clock::shared().secondsSince1970());
  }
  return userInfo;
}

bool isMainThreadName(std::string_view name) { return name.starts_with(TVXNotificationMainThreadPrefix); }

}  // namespace

// The tracking state has its own shared owner because observer wrappers and queued blocks hold it
// too and may outlive the bus.
TVXNotificationCenter::TVXNotificationCenter()
    : notificationCenter_(tvx::NotificationCenter::create()), tracking_(std::make_shared<Tracking>()) {
  tracking_->lockQueue =
      TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.events", TVXDispatchQueueAttributes::Serial, tvx::QoS::Utility);
}

TVXNotificationCenter::~TVXNotificationCenter() {
  // Takes back the forwarding registrations, which live in the default centre and would otherwise
  // stay there after the bus is gone.
  auto defaultCenter = tvx::NotificationCenter::defaultCenter();
  for (const auto& token : observers_) defaultCenter->removeObserver(token);
}

std::shared_ptr<TVXNotificationCenter> TVXNotificationCenter::sharedInstance() {
  static auto* bus = new tvx::ResettableCache<std::shared_ptr<TVXNotificationCenter>>("foundation.notification-bus", [] {
    auto center = std::make_shared<TVXNotificationCenter>();
    // The forwarding blocks hold a weak reference to the bus, so they are registered once a
    // shared_ptr owns it, not in the constructor.
    center->forwardSystemNotifications();
    return center;
  });
  return bus->get();
}

void TVXNotificationCenter::forwardSystemNotifications() {
  std::vector<const char*> names = {
      tvx::kUserDefaultsDidChangeNotification,
      tvx::kApplicationWillEnterForegroundNotification,
      tvx::kApplicationDidBecomeActiveNotification,
      tvx::kApplicationDidEnterBackgroundNotification,
      tvx::kApplicationWillResignActiveNotification,
      tvx::kApplicationWillTerminateNotification,
      tvx::kApplicationDidChangeStatusBarOrientationNotification,
      tvx::kDeviceOrientationDidChangeNotification,
      tvx::kRadioAccessTechnologyDidChangeNotification,
      tvx::kWindowDidBecomeKeyNotification,
      kConsentLogNotification,
  };
  // Below version 13 the scene names are left out; 12.4, for example, registers the base list and
  // the service radio name alone.
  if (tvx::Device::operatingSystemVersion() >= tvx::OperatingSystemVersion{13, 0, 0}) {
    names.insert(names.end(), {tvx::kSceneWillDeactivateNotification, tvx::kSceneWillEnterForegroundNotification,
                               tvx::kSceneDidEnterBackgroundNotification, tvx::kSceneDidActivateNotification});
  }
  names.push_back(tvx::kServiceRadioAccessTechnologyDidChangeNotification);
  auto defaultCenter = tvx::NotificationCenter::defaultCenter();
  std::weak_ptr<TVXNotificationCenter> weakSelf = tvx::weakFrom(this);
  for (const char* name : names) {
    observers_.push_back(defaultCenter->addObserver(name, nullptr, nullptr, [weakSelf](const tvx::Notification& note) {
      // The strong reference keeps the bus alive for the length of this forward; the registration
      // itself must not hold one, or the bus would not be destroyed while registered.
      auto self = weakSelf.lock();
      if (!self) return;
      // Straight onto the private centre: no nil-object, main-thread or unhandled-action rules.
      self->notificationCenter_->post(note.name, note.object, stampedUserInfo(note.userInfo));
    }));
  }
}

void TVXNotificationCenter::updateUnhandledObserverLogging() {
  // The number is taken before the switches are read. Taken afterwards, it could give a stale read
  // a higher number than a fresh one. Example: read 1 starts, read 2 starts and publishes, then
  // read 1 reaches the lock with 1 < 2 and gives up.
  const uint64_t read = ++switchReadsBegun_;
  const bool settingOn = tvx::settingValueForKey("enable_unhandled_action_logging").boolValue(false);
  const auto reporter = tvx::eventReporter();
  const bool enabled = settingOn && reporter && reporter->loggingEnabled();
  const tvx::Value allowlist = enabled ? tvx::settingValueForKey("unhandled_action_whitelist") : tvx::Value();
  // A read that began earlier may have seen older switches: it must not overwrite this one.
  std::lock_guard<std::mutex> lock(switchPublishMutex_);
  if (read < switchReadPublished_) return;
  switchReadPublished_ = read;
  tracking_->enabled.store(enabled);
  if (!enabled) return;
  // Queued while the mutex is held, so allow lists are replaced in the order in which their reads
  // were published. Names are matched later on the same queue, which is why the set needs no lock.
  tracking_->lockQueue->async([tracking = tracking_, allowlist] {
    tracking->allowlistedUnhandledEvents.clear();
    for (const auto& name : allowlist.arrayValue()) {
      if (name.isString()) tracking->allowlistedUnhandledEvents.insert(name.stringValue());
    }
  });
}

void TVXNotificationCenter::updateUnhandledObserverLoggingOnce() {
  // The first caller reads the switches; concurrent first posts do not wait for it (waiting
  // could deadlock against the logger's queue), they post with logging off.
  if (loggingSwitchesRead_.load(std::memory_order_acquire) != 0) return;
  int expected = 0;
  // One caller alone moves the value from 0 to 1, and does so before reading: a post made from
  // within that read finds 1 and returns instead of recursing.
  if (loggingSwitchesRead_.compare_exchange_strong(expected, 1)) updateUnhandledObserverLogging();
}

// Takes one of three ways: plain delivery when neither tracked nor redirected, a hop to the main
// queue when redirected, or delivery here followed by the unhandled check when tracked.
void TVXNotificationCenter::postNotificationName(std::string_view name, const tvx::ObjectRef& object,
                                                 tvx::Value userInfo) {
  if (!object) return;
  updateUnhandledObserverLoggingOnce();
  // Read once per post, so that adding the ID and checking it agree even if logging is switched
  // meanwhile.
  const bool tracked = tracking_->enabled.load();
  const bool redirected = isMainThreadName(name) && !tvx::isMainThread();
  if (!tracked && !redirected) {
    // Stamped only when some observer sees it.
    notificationCenter_->postMaking(name, object, [&userInfo] { return stampedUserInfo(std::move(userInfo)); });
    return;
  }
  userInfo = stampedUserInfo(std::move(userInfo));
  std::string eventsID;
  if (tracked) {
    eventsID = tvx::UUID().uuidString();
    // The ID travels in the user info because that is where noteHandled() looks for it.
    userInfo.set(TVXNotificationUserInfoKeyEventsUUID, eventsID);
  }

  if (redirected) {
    TVXPostErrorEvent(nullptr, "Main thread notification posted on a background thread. Name: %@", std::string(name));
    // The block runs after this call has returned, so it owns a string copy of the name and holds
    // the centre, the tracking state and the object itself.
    tvx::DispatchQueue::main()->async([center = notificationCenter_, tracking = tracking_, name = std::string(name), object,
                                       userInfo = std::move(userInfo), eventsID] {
      center->post(name, object, userInfo);
      // Redirected posts get no check; drop the IDs their observers recorded.
      if (!eventsID.empty()) {
        // Observer wrappers queue their inserts during post(), so this erase lands behind them on
        // the serial queue and leaves nothing over.
        tracking->lockQueue->async([tracking, eventsID] { tracking->handledNotificationIDs.erase(eventsID); });
      }
    });
    return;
  }

  notificationCenter_->post(name, object, std::move(userInfo));

  if (eventsID.empty()) return;
  auto context = TVXEventContextForObject(object);
  // By now post() has run every wrapper, and each named one has queued its insert, even if its
  // block is still waiting on an operation queue. The check therefore runs after the inserts:
  // erase() gives 1 for a handled post and 0 for an unhandled one, and removes the ID in the same
  // step.
  tracking_->lockQueue->async([tracking = tracking_, name = std::string(name), eventsID, context] {
    const bool handled = tracking->handledNotificationIDs.erase(eventsID) > 0;
    if (!handled && name.find(TVXNotificationReceivedActionPrefix) != std::string::npos &&
        !tracking->allowlistedUnhandledEvents.contains(name)) {
      TVXPostErrorEvent(context, "No observers for action notification. Name: %@", name);
    }
  });
}

// Called by the wrapper before the block runs or is handed on. The ID is missing if logging was
// off when the post began, and then nothing is recorded. Several observers of one post insert the
// same ID; the set keeps it once, so a single erase clears it.
void TVXNotificationCenter::noteHandled(const std::shared_ptr<Tracking>& tracking, const tvx::Notification& note) {
  const tvx::Value& id = note.userInfo[TVXNotificationUserInfoKeyEventsUUID];
  if (id.isString() && !id.stringValue().empty()) {
    tracking->lockQueue->async([tracking, id = id.stringValue()] { tracking->handledNotificationIDs.insert(id); });
  }
}

tvx::NotificationObserverTokenRef TVXNotificationCenter::addObserverForName(std::string_view name,
                                                                            const tvx::ObjectRef& object,
                                                                            tvx::OperationQueueRef queue,
                                                                            TVXNotificationBlock block) {
  if (!block) return notificationCenter_->addObserver(name, object, nullptr, nullptr);
  // The centre is given no queue; the wrapper does the hop itself, since it must record the ID on
  // the posting thread first. An empty name marks the observer as unnamed, so one that listens to
  // everything does not make an action count as handled.
  return notificationCenter_->addObserverCallable(name, object, nullptr,
                                                  observerBlock(!name.empty(), std::move(queue), std::move(block)));
}

void TVXNotificationCenter::removeEventObserver(const tvx::NotificationObserverTokenRef& token) {
  notificationCenter_->removeObserver(token);
}

size_t TVXNotificationCenter::pendingHandledNotificationIDCount() const {
  // The synchronous call waits for the blocks queued before it, so inserts and checks of finished
  // posts are already counted in.
  return tracking_->lockQueue->sync([&] { return tracking_->handledNotificationIDs.size(); });
}

void TVXPostNotification(std::string_view name, const tvx::ObjectRef& object, tvx::Value userInfo) {
  TVXNotificationCenter::sharedInstance()->postNotificationName(name, object, std::move(userInfo));
}

void TVXPostNotificationFromMainQueue(std::string_view name, const tvx::ObjectRef& object, tvx::Value userInfo) {
  // Tested here as well, so that a nil object does not cost a trip to the main queue.
  if (!object) return;
  TVXDispatchAsyncSafeMainQueue(
      [name = std::string(name), object, userInfo = std::move(userInfo)] { TVXPostNotification(name, object, userInfo); });
}
