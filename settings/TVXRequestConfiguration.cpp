/*
 * Keeps an app's request options in a state object reached through a serial queue, and passes what
 * it cannot answer itself to process-wide function slots. Setters queue their write and return,
 * while getters wait for their turn on the queue. The slots share one mutex; callers copy a slot
 * under it and call the copy after releasing it. The test-device check joins both halves: it gets
 * an identifier from one slot, the shared configuration from another, and then reads that
 * configuration's list through its queue.
 */
#include "TavrixMobileAds/TVXRequestConfiguration.h"

#include <algorithm>
#include <mutex>

#include "foundation/TVXDispatch.h"
#include "foundation/TVXSeamRegistry.h"
#include "platform/foundation/Dispatch.h"
#include "settings/TVXRequestConfigurationSeams.h"

const char* const TVXMaxAdContentRatingGeneral = "G";
const char* const TVXMaxAdContentRatingParentalGuidance = "PG";
const char* const TVXMaxAdContentRatingTeen = "T";
const char* const TVXMaxAdContentRatingMatureAudience = "MA";

namespace tvx {

namespace {

// Created on first use and never destroyed, like the slots below, so it works whatever the order
// in which files are initialised at load, and still does while the process exits. It guards all
// three slots.
std::mutex& handlerMutex() {
  static auto* m = new std::mutex();
  return *m;
}

PublisherFirstPartyIDHandler& handler() {
  static auto* h = new PublisherFirstPartyIDHandler();
  return *h;
}

TestDeviceIdentifierProvider& testDeviceIdentifierProvider() {
  static auto* p = new TestDeviceIdentifierProvider();
  return *p;
}

SharedRequestConfigurationProvider& sharedConfigurationProvider() {
  static auto* p = new SharedRequestConfigurationProvider();
  return *p;
}

}  // namespace

// As with the other two setters, an empty function takes the installed one out again.
void setPublisherFirstPartyIDHandler(PublisherFirstPartyIDHandler h) {
  std::lock_guard lock(handlerMutex());
  handler() = std::move(h);
}

void setTestDeviceIdentifierProvider(TestDeviceIdentifierProvider p) {
  std::lock_guard lock(handlerMutex());
  testDeviceIdentifierProvider() = std::move(p);
}

void setSharedRequestConfigurationProvider(SharedRequestConfigurationProvider p) {
  std::lock_guard lock(handlerMutex());
  sharedConfigurationProvider() = std::move(p);
}

}  // namespace tvx

TVXRequestConfiguration::TVXRequestConfiguration()
    : lockQueue_(TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.request-config", tvx::DispatchQueue::Type::Serial,
                                                tvx::QoS::UserInitiated)),
      state_(std::make_shared<State>()) {}

// Queued writes are not waited for; each holds its own reference to the state and may run after
// the object is gone.
TVXRequestConfiguration::~TVXRequestConfiguration() = default;

// Writes go to the lock queue asynchronously, reads are synchronous there, so a read after a
// write on one thread sees it. The blocks hold the state, not the object.

namespace {

// The member pointer selects the field, so one function serves every getter. T is returned by
// value and the copy is made on the queue, which is why a reader never sees a half-written string
// or vector.
template <class S, class T>
T lockedGet(const tvx::DispatchQueueRef& queue, const std::shared_ptr<S>& state, T S::*field) {
  return queue->sync([&] { return (*state).*field; });
}

// T is deduced from the field and from the value, so both must have exactly the same type. The
// value moves into the block because the caller has usually returned by the time it runs;
// "mutable" lets the block move it on into the field.
template <class S, class T>
void lockedSet(const tvx::DispatchQueueRef& queue, const std::shared_ptr<S>& state, T S::*field, T value) {
  queue->async([state, field, v = std::move(value)]() mutable { (*state).*field = std::move(v); });
}

}  // namespace

std::optional<bool> TVXRequestConfiguration::tagForUnderAgeOfConsent() const { return lockedGet(lockQueue_, state_, &State::tagForUnderAgeOfConsent); }

void TVXRequestConfiguration::setTagForUnderAgeOfConsent(std::optional<bool> tag) {
  lockedSet(lockQueue_, state_, &State::tagForUnderAgeOfConsent, std::move(tag));
}

std::optional<bool> TVXRequestConfiguration::tagForChildDirectedTreatment() const {
  return lockedGet(lockQueue_, state_, &State::tagForChildDirectedTreatment);
}

void TVXRequestConfiguration::setTagForChildDirectedTreatment(std::optional<bool> tag) {
  lockedSet(lockQueue_, state_, &State::tagForChildDirectedTreatment, std::move(tag));
}

int64_t TVXRequestConfiguration::publisherPrivacyPersonalizationState() const {
  return lockedGet(lockQueue_, state_, &State::publisherPrivacyPersonalizationState);
}

void TVXRequestConfiguration::setPublisherPrivacyPersonalizationState(int64_t state) {
  lockedSet(lockQueue_, state_, &State::publisherPrivacyPersonalizationState, std::move(state));
}

std::optional<std::string> TVXRequestConfiguration::maxAdContentRating() const { return lockedGet(lockQueue_, state_, &State::maxAdContentRating); }

void TVXRequestConfiguration::setMaxAdContentRating(std::optional<std::string> rating) {
  lockedSet(lockQueue_, state_, &State::maxAdContentRating, std::move(rating));
}

std::optional<std::vector<std::string>> TVXRequestConfiguration::testDeviceIdentifiers() const {
  return lockedGet(lockQueue_, state_, &State::testDeviceIdentifiers);
}

void TVXRequestConfiguration::setTestDeviceIdentifiers(std::optional<std::vector<std::string>> identifiers) {
  lockedSet(lockQueue_, state_, &State::testDeviceIdentifiers, std::move(identifiers));
}

// The choice is not kept in the state: it goes to the handler installed at this moment, and one
// installed later does not learn of it.
void TVXRequestConfiguration::setPublisherFirstPartyIDEnabled(bool enabled) {
  tvx::PublisherFirstPartyIDHandler h;
  {
    std::lock_guard lock(tvx::handlerMutex());
    // Calling a copy outside the lock lets the handler use the slot setters; under the lock that
    // would deadlock, as the mutex is not recursive.
    h = tvx::handler();
  }
  if (h) h(enabled);
}

// Answers from the shared configuration's list, not from this object's own, so every instance
// gives the same answer.
bool TVXRequestConfiguration::isConfiguredTestDeviceWithDeviceIdentifier(
    const std::optional<std::string>& deviceIdentifier) const {
  tvx::TestDeviceIdentifierProvider provider;
  tvx::SharedRequestConfigurationProvider sharedProvider;
  {
    std::lock_guard lock(tvx::handlerMutex());
    provider = tvx::testDeviceIdentifierProvider();
    sharedProvider = tvx::sharedConfigurationProvider();
  }
  std::string identifier = provider ? provider(deviceIdentifier) : std::string();
  // Ends the check before the list is read, so a list holding "" does not turn a device without an
  // identifier into a test device.
  if (identifier.empty()) return false;
  auto shared = sharedProvider ? sharedProvider() : nullptr;
  if (!shared) return false;
  auto devices = shared->testDeviceIdentifiers();
  // An unset list means no. Entries are compared whole and case-sensitively: "ab" matches neither
  // "AB" nor "abc".
  return devices && std::find(devices->begin(), devices->end(), identifier) != devices->end();
}

namespace {
// The constants in this block exist for their initialisers, which register the probes at load.
// Each probe looks at its slot when it is called, so a provider installed after registration still
// counts.
const bool kSeamProbe = tvx::registerSeamProbe("settings.publisherFirstPartyIDHandler", [] {
  std::lock_guard lock(tvx::handlerMutex());
  return bool(tvx::handler());
});
const bool kTestDeviceSeamProbe = tvx::registerSeamProbe("settings.testDeviceIdentifierProvider", [] {
  std::lock_guard lock(tvx::handlerMutex());
  return bool(tvx::testDeviceIdentifierProvider());
});
const bool kSharedConfigurationSeamProbe = tvx::registerSeamProbe("settings.sharedRequestConfigurationProvider", [] {
  std::lock_guard lock(tvx::handlerMutex());
  return bool(tvx::sharedConfigurationProvider());
});
}  // namespace
