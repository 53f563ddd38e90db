/*
 * Turns notifications into console lines while the console logging setting is on. start() applies
 * the setting once, then registers for settings updates, and each update runs updateEnabled() on
 * the operation queue to create or drop the registration that feeds logEvent(). logEvent() gets
 * its text from textForNotification() and cuts it to the configured length. The handlers capture
 * weak pointers, so neither registration keeps the logger alive.
 */
#include "diagnostics/TVXEventConsoleLogger.h"

#include "diagnostics/TVXReferenceFiles.h"
#include "foundation/TVXEventContext.h"
#include "foundation/TVXFormat.h"
#include "foundation/TVXJSON.h"
#include "foundation/TVXResettableCache.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXStrings.h"
#include "platform/foundation/Console.h"
#include "settings/TVXSettings.h"

namespace {

TVX_REFERENCE_FILE_MARKER(TVXEventConsoleLogger)

TVXEventContextRef contextOfObject(const tvx::ObjectRef& object) {
  if (auto source = std::dynamic_pointer_cast<TVXEventContextSource>(object)) return source->context();
  return std::dynamic_pointer_cast<TVXEventContext>(object);
}

tvx::Array componentArray(const TVXEventContextRef& context) {
  tvx::Array components;
  if (context) {
    for (const auto& component : context->componentPath()) components.push_back(component);
  }
  return components;
}

}  // namespace

std::shared_ptr<TVXEventConsoleLogger> TVXEventConsoleLogger::sharedInstance() {
  static auto* cache = new tvx::ResettableCache<std::shared_ptr<TVXEventConsoleLogger>>("diagnostics.console-logger", [] {
    auto logger = std::make_shared<TVXEventConsoleLogger>();
    // Called after make_shared rather than in the constructor, because start() takes a weak
    // pointer to the object and so needs a shared_ptr that already owns it.
    logger->start();
    return logger;
  });
  return cache->get();
}

TVXEventConsoleLogger::TVXEventConsoleLogger()
    : operationQueue_(tvx::OperationQueue::create("com.tavrix.morvik.n.console-event-logging")),
      settingsUpdateObservers_(std::make_shared<TVXObserverCollection>()) {
  // With one operation at a time, a settings update never overlaps a logEvent() call, so
  // loggingObservers_ can change without a lock.
  operationQueue_->setMaxConcurrentOperationCount(1);
}

void TVXEventConsoleLogger::start() {
  updateEnabled();
  std::weak_ptr<TVXEventConsoleLogger> weakSelf = tvx::weakFrom(this);
  settingsUpdateObservers_->addObserverForName(TVXNotificationDidUpdateSettings, TVXObserverCollection::allObjects(),
                                               operationQueue_, [weakSelf](const tvx::Notification&) {
                                                 if (auto self = weakSelf.lock()) self->updateEnabled();
                                               });
}

void TVXEventConsoleLogger::updateEnabled() {
  if (!tvx::setting(tvx::settings::ConsoleEventLoggingEnabled)) {
    loggingObservers_.reset();
    return;
  }
  // Settings updates also arrive when this setting has not changed. A registration that exists is
  // kept.
  if (loggingObservers_) return;
  loggingObservers_ = std::make_shared<TVXObserverCollection>();
  std::weak_ptr<TVXEventConsoleLogger> weakSelf = tvx::weakFrom(this);
  loggingObservers_->addObserverForName("", TVXObserverCollection::allObjects(), operationQueue_,
                                        [weakSelf](const tvx::Notification& notification) {
                                          if (auto self = weakSelf.lock()) self->logEvent(notification);
                                        });
}

std::string TVXEventConsoleLogger::textForNotification(const tvx::Notification& notification) {
  const TVXEventContextRef context = contextOfObject(notification.object);
  tvx::Value contextInfo = context ? context->userInfo() : tvx::Value();
  // The three keys are present for every notification: a missing context gives an empty array and
  // an empty dictionary, and a userInfo that is no dictionary gives empty params.
  tvx::Dictionary map = {
      {"contexts", componentArray(context)},
      {"params", notification.userInfo.isDictionary() ? tvx::Value(TVXJSONSafeDictionary(notification.userInfo))
                                                      : tvx::Value(tvx::Dictionary{})},
      {"context_info", contextInfo.isDictionary() ? contextInfo : tvx::Value(tvx::Dictionary{})},
  };
  return tvx::formatString("%@ %@", notification.name, tvx::Value(map));
}

void TVXEventConsoleLogger::logEvent(const tvx::Notification& notification) {
  const int64_t length = tvx::setting(tvx::settings::VerboseLoggingMaxLineLength);
  const std::string text = textForNotification(notification);
  // A length below 1 cannot cut: the text goes out whole, on one line. So does a text of no more
  // bytes than the length (it has no more UTF-16 units than bytes).
  if (length < 1 || text.size() <= static_cast<size_t>(length)) {
    tvx::consoleLog("<Tavrix> " + text);
    return;
  }
  // The prefix is added after the cut and does not count against the length. With a length of 10,
  // a text of 25 ASCII characters goes out as pieces of 10, 10 and 5, and the longest line has 19
  // characters.
  for (const auto& piece : TVXFixedLengthSubstringsForString(text, static_cast<size_t>(length))) {
    tvx::consoleLog("<Tavrix> " + piece);
  }
}
