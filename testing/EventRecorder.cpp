#include "testing/EventRecorder.h"

#include "diagnostics/TVXEventLogger.h"
#include "diagnostics/TVXEventPosting.h"
#include "foundation/TVXSettingsSeam.h"
#include "platform/foundation/Error.h"

namespace tvx::testing {

EventRecorder::EventRecorder()
    : EventRecorder({TVXNotificationApplicationDidEncounterError, TVXNotificationApplicationDidEncounterGeneralEvent}) {}

EventRecorder::EventRecorder(std::vector<std::string> names) : names_(std::move(names)) {
  Array allowlist;
  for (const auto& name : names_) allowlist.emplace_back(name);
  tvx::setSettingValueForKey("logger_whitelisted_events", Value(std::move(allowlist)));
  TVXEventLogger::sharedInstance()->setEnabled(true);
  auto bus = TVXNotificationCenter::sharedInstance();
  for (const auto& name : names_) {
    tokens_.push_back(bus->addObserverForName(name, nullptr, nullptr, [this](const Notification& note) {
      std::lock_guard lock(mutex_);
      events_.push_back(note);
    }));
  }
}

EventRecorder::~EventRecorder() {
  settle();
  auto bus = TVXNotificationCenter::sharedInstance();
  for (const auto& token : tokens_) bus->removeEventObserver(token);
  TVXEventLogger::sharedInstance()->setEnabled(false);
  tvx::setSettingValueForKey("logger_whitelisted_events", Value::array());
}

void EventRecorder::settle() { DispatchQueue::global(QoS::Default)->waitUntilIdle(); }

std::vector<Notification> EventRecorder::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::string> EventRecorder::errorMessages() const {
  std::vector<std::string> messages;
  for (const auto& note : events()) {
    if (note.name != TVXNotificationApplicationDidEncounterError) continue;
    auto error = note.userInfo["error"].objectAs<Error>();
    messages.push_back(error ? error->localizedDescription() : "");
  }
  return messages;
}

std::vector<std::string> EventRecorder::descriptions() const {
  std::vector<std::string> result;
  for (const auto& note : events()) {
    if (note.name == TVXNotificationApplicationDidEncounterError) continue;
    result.push_back(note.userInfo["description"].stringValue());
  }
  return result;
}

}  // namespace tvx::testing
