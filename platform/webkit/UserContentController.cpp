/*
 * Stores message handlers by name and attached objects by key, both in small lists searched from
 * the front. Changes to the handlers take the mutex because hasHandlerNamed() reads them from
 * other threads; the attachments have no lock and stay on the main thread.
 */
#include "platform/webkit/UserContentController.h"

#include "platform/foundation/Error.h"

namespace tvx {

void UserContentController::addScriptMessageHandler(std::shared_ptr<ScriptMessageHandler> handler,
                                                    const std::string& name) {
  if (!handler) return;
  // The check precedes the lock and needs none, since handlers are added and removed on this same
  // thread.
  if (handlerForName(name)) {
    throw Exception(kInvalidArgumentException, "Attempt to add script message handler with name '" + name +
                                                   "' when one already exists.");
  }
  std::lock_guard lock(namesMutex_);
  handlers_.emplace_back(name, std::move(handler));
}

void UserContentController::removeScriptMessageHandler(const std::string& name) {
  std::lock_guard lock(namesMutex_);
  std::erase_if(handlers_, [&](const auto& entry) { return entry.first == name; });
}

// Reads without the lock, so unlike hasHandlerNamed() it must be called on the main thread.
std::shared_ptr<ScriptMessageHandler> UserContentController::handlerForName(const std::string& name) const {
  for (const auto& [n, h] : handlers_) {
    if (n == name) return h;
  }
  return nullptr;
}

void UserContentController::removeAllScriptMessageHandlers() {
  std::lock_guard lock(namesMutex_);
  handlers_.clear();
}

bool UserContentController::hasHandlerNamed(const std::string& name) const {
  std::lock_guard lock(namesMutex_);
  for (const auto& entry : handlers_) {
    if (entry.first == name) return true;
  }
  return false;
}

// A second object under the same key replaces the first, whereas a second handler under one name
// raises.
void UserContentController::setAssociatedObject(const std::string& key, ObjectRef object) {
  for (auto& [k, o] : associated_) {
    if (k == key) {
      o = std::move(object);
      return;
    }
  }
  associated_.emplace_back(key, std::move(object));
}

ObjectRef UserContentController::associatedObject(const std::string& key) const {
  for (const auto& [k, o] : associated_) {
    if (k == key) return o;
  }
  return nullptr;
}

}  // namespace tvx
