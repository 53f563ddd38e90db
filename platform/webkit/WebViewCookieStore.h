// The cookie jar of web views: what their pages send and receive over HTTP and read and write
// through document.cookie. It is kept apart from the URL sessions' shared cookie storage, as
// on the platform, and is registered as the default web cookie store when the first web view
// is made. The store's methods: main thread; cookieHeaderForURL() and setCookiesFromLines():
// any thread (pages call them from their content threads; the storage is locked).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/HTTPCookieStorage.h"
#include "platform/webkit/WebCookieStore.h"

namespace tvx {

class WebViewCookieStore : public MemoryWebCookieStore {
 public:
  static std::shared_ptr<WebViewCookieStore> shared();

  // The "Cookie" header for a request to the URL; document reads leave out HttpOnly cookies.
  std::string cookieHeaderForURL(const std::string& url, bool forDocument) const;
  // Stores the cookies of Set-Cookie lines received from the URL; document writes may not set
  // HttpOnly cookies.
  void setCookiesFromLines(const std::vector<std::string>& lines, const std::string& url, bool fromDocument);
};

}  // namespace tvx
