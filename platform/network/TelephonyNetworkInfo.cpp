/*
 * Keeps one process-wide pair of values behind a mutex, so every TelephonyNetworkInfo object reads
 * the same state. Getters return copies; setters replace the value and then post a notification,
 * even when nothing changed.
 */
#include "platform/network/TelephonyNetworkInfo.h"

#include <mutex>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SystemNotifications.h"

namespace tvx {
namespace {
struct State {
  std::mutex mutex;
  std::optional<std::string> technology;
  std::optional<Dictionary> services;
};
State& state() {
  // Left allocated, so it stays usable while other statics are destroyed at exit.
  static State* s = new State();
  return *s;
}
}  // namespace

std::optional<std::string> TelephonyNetworkInfo::currentRadioAccessTechnology() const {
  std::lock_guard lock(state().mutex);
  return state().technology;
}

std::optional<Dictionary> TelephonyNetworkInfo::serviceCurrentRadioAccessTechnology() const {
  std::lock_guard lock(state().mutex);
  return state().services;
}

void TelephonyNetworkInfo::setCurrentRadioAccessTechnologyForTesting(std::optional<std::string> technology) {
  {
    std::lock_guard lock(state().mutex);
    state().technology = std::move(technology);
  }
  // Posted after the lock is released, because an observer may read the value back on this thread.
  NotificationCenter::defaultCenter()->post(kRadioAccessTechnologyDidChangeNotification);
}

void TelephonyNetworkInfo::setServiceCurrentRadioAccessTechnologyForTesting(std::optional<Dictionary> technologies) {
  {
    std::lock_guard lock(state().mutex);
    state().services = std::move(technologies);
  }
  NotificationCenter::defaultCenter()->post(kServiceRadioAccessTechnologyDidChangeNotification);
}

}  // namespace tvx
