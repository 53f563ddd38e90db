// The cookie store of web views (the default website data store's). Methods are called on the
// main thread; completions arrive on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/foundation/HTTPCookieStorage.h"
#include "platform/foundation/Object.h"

namespace tvx {

class WebCookieStore : public Object {
 public:
  // The store of the default website data store: the one registered last, else an in-memory
  // store made at the first call.
  static std::shared_ptr<WebCookieStore> defaultStore();
  // The web view layer registers its store here. Main thread.
  static void setDefaultStore(std::shared_ptr<WebCookieStore> store);

  virtual void getAllCookies(std::function<void(std::vector<HTTPCookie>)> completion) = 0;
  virtual void setCookie(const HTTPCookie& cookie, std::function<void()> completion) = 0;
  // Deletes the same cookie (name, domain, path). The completion may be empty.
  virtual void deleteCookie(const HTTPCookie& cookie, std::function<void()> completion) = 0;
};

// A web cookie store that keeps its cookies in memory; completions are posted to the main queue.
class MemoryWebCookieStore : public WebCookieStore {
 public:
  void getAllCookies(std::function<void(std::vector<HTTPCookie>)> completion) override;
  void setCookie(const HTTPCookie& cookie, std::function<void()> completion) override;
  void deleteCookie(const HTTPCookie& cookie, std::function<void()> completion) override;

  // The cookies themselves, for direct use from any thread.
  HTTPCookieStorage& storage() { return storage_; }
  const HTTPCookieStorage& storage() const { return storage_; }

 private:
  HTTPCookieStorage storage_;
};

}  // namespace tvx
