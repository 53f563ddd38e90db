/*
 * Keeps one process-wide web cookie store behind a mutex, with an in-memory store made on demand
 * when none is registered. The in-memory store changes its cookies during the call but posts the
 * completion to the main queue, so a callback never runs inside the call that asked for it.
 */
#include "platform/webkit/WebCookieStore.h"

#include <mutex>

#include "platform/foundation/Dispatch.h"

namespace tvx {

namespace {
struct Registry {
  std::mutex mutex;
  std::shared_ptr<WebCookieStore> store;
};
Registry& registry() {
  // Never freed, so the mutex and store outlive static destruction.
  static auto* r = new Registry();
  return *r;
}
}  // namespace

std::shared_ptr<WebCookieStore> WebCookieStore::defaultStore() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (!r.store) r.store = std::make_shared<MemoryWebCookieStore>();
  return r.store;
}

void WebCookieStore::setDefaultStore(std::shared_ptr<WebCookieStore> store) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.store = std::move(store);
}

void MemoryWebCookieStore::getAllCookies(std::function<void(std::vector<HTTPCookie>)> completion) {
  if (!completion) return;
  // Cookies are read at the call: one set before the completion runs is missing from its list.
  DispatchQueue::main()->async([completion = std::move(completion), cookies = storage_.cookies()] { completion(cookies); });
}

void MemoryWebCookieStore::setCookie(const HTTPCookie& cookie, std::function<void()> completion) {
  storage_.setCookie(cookie);
  if (completion) DispatchQueue::main()->async(std::move(completion));
}

void MemoryWebCookieStore::deleteCookie(const HTTPCookie& cookie, std::function<void()> completion) {
  storage_.deleteCookie(cookie);
  if (completion) DispatchQueue::main()->async(std::move(completion));
}

}  // namespace tvx
