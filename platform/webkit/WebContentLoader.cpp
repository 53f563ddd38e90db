/*
 * Loads page content for web views: http and https over a URL session, data URLs and blank pages
 * from the request itself. Each load gets a token that stays in pending_ until the load is
 * finished or cancelled. Results go through finish(), which hops to the main queue and calls the
 * completion only if the token is still there. The shared loader is made on first use and can be
 * replaced.
 */
#include "platform/webkit/WebContentLoader.h"

#include <mutex>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Hex.h"
#include "platform/foundation/UTF8.h"
#include "platform/network/URLSession.h"
#include "platform/webkit/WebViewCookieStore.h"

#include <map>

namespace tvx {

namespace {

std::string schemeOf(const std::string& url) {
  auto colon = url.find(':');
  if (colon == std::string::npos) return {};
  return lowercased(url.substr(0, colon));
}

std::string percentDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Both digits must be present and valid, otherwise the percent sign is copied as it is. "%41"
    // gives 4 * 16 + 1 = 65, the letter A.
    if (s[i] == '%' && i + 2 < s.size() && hexDigitValue(s[i + 1]) >= 0 && hexDigitValue(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexDigitValue(s[i + 1]) * 16 + hexDigitValue(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

bool base64Decode(const std::string& in, std::string* out) {
  static const std::string chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Counts the bits waiting beyond a full byte, starting at -8. For "QQ==" the first Q (16) brings
  // it to -2 and the second to 4, so 1040 >> 4 = 65 is written; the padding is skipped.
  int val = 0, bits = -8;
  for (char c : in) {
    if (c == '=' || c == ' ' || c == '\n' || c == '\r') continue;
    auto pos = chars.find(c);
    // Any other character fails the decoding, and bytes written so far stay in the output.
    if (pos == std::string::npos) return false;
    val = (val << 6) + static_cast<int>(pos);
    bits += 6;
    if (bits >= 0) {
      out->push_back(static_cast<char>((val >> bits) & 0xFF));
      bits -= 8;
    }
  }
  return true;
}

class BuiltInLoader : public WebContentLoader, public std::enable_shared_from_this<BuiltInLoader> {
 public:
  uint64_t load(const WebRequest& request, Completion completion) override {
    const std::string scheme = schemeOf(request.url());
    uint64_t token = nextToken_++;
    if (scheme == "http" || scheme == "https") {
      loadOverNetwork(token, request, std::move(completion));
      return token;
    }
    WebResponse response;
    response.url = request.url();
    std::string body;
    ErrorRef error;
    if (scheme == "data") {
      if (!decodeDataURL(request.url(), &response.mimeType, &body)) error = makeURLError(kURLErrorBadURL, request.url());
    } else if (request.url() == "about:blank" || request.url().empty()) {
      response.mimeType = "text/html";
    } else {
      error = makeURLError(kURLErrorUnsupportedURL, request.url());
    }
    // The null task marks a load with nothing to cancel on the network; without this entry
    // finish() would take it for cancelled.
    pending_[token] = nullptr;
    // Even an immediate result arrives later through the main queue, so the caller has the token
    // before the completion runs.
    finish(weak_from_this(), token, std::move(completion), std::move(response), std::move(body), std::move(error));
    return token;
  }

  void cancel(uint64_t token) override {
    auto it = pending_.find(token);
    if (it == pending_.end()) return;
    auto task = it->second;
    // The entry goes before the task is cancelled, so a result the cancelled task still reports
    // finds no token and is dropped.
    pending_.erase(it);
    if (task) task->cancel();
  }

 private:
  // Calls the completion on the main thread unless the load was cancelled or the loader is gone.
  static void finish(std::weak_ptr<BuiltInLoader> weak, uint64_t token, Completion completion, WebResponse response,
                     std::string body, ErrorRef error) {
    DispatchQueue::main()->async([weak = std::move(weak), token, completion = std::move(completion), response = std::move(response),
                                  body = std::move(body), error = std::move(error)]() mutable {
      auto self = weak.lock();
      // erase() returns 0 for a cancelled load, and otherwise retires the token, so a completion
      // runs at most once.
      if (!self || !self->pending_.erase(token)) return;
      completion(response, std::move(body), error);
    });
  }

  void loadOverNetwork(uint64_t token, const WebRequest& webRequest, Completion completion) {
    if (!session_) {
      URLSessionConfiguration configuration = URLSessionConfiguration::defaultSessionConfiguration();
      configuration.httpShouldSetCookies = false;  // the web views keep their own jar
      session_ = URLSession::create(configuration);
    }
    URLRequest request = webRequest;
    auto jar = WebViewCookieStore::shared();
    // A Cookie header set by the caller is kept; the jar fills in only when there is none.
    if (request.httpShouldHandleCookies() && !request.valueForHTTPHeaderField("Cookie")) {
      std::string cookies = jar->cookieHeaderForURL(request.url(), false);
      if (!cookies.empty()) request.setValueForHTTPHeaderField(cookies, "Cookie");
    }
    bool handleCookies = request.httpShouldHandleCookies();
    auto task = session_->dataTaskWithRequest(
        request, [weak = weak_from_this(), token, handleCookies, completion = std::move(completion), url = request.url()](
                     std::optional<Data> data, HTTPURLResponseRef http, ErrorRef error) mutable {
          WebResponse response;
          response.url = url;
          if (http) {
            response.url = http->url();
            response.statusCode = http->statusCode();
            response.mimeType = http->mimeType();
            response.headers = http->allHeaderFields();
            if (handleCookies && !http->setCookieLines().empty()) {
              WebViewCookieStore::shared()->setCookiesFromLines(http->setCookieLines(), response.url, false);
            }
          }
          finish(weak, token, std::move(completion), std::move(response), data ? data->toString() : std::string(),
                 std::move(error));
        });
    // Recorded before the task starts, because results are matched against pending_.
    pending_[token] = task;
    task->resume();
  }

  // Main thread only.
  std::map<uint64_t, URLSessionDataTaskRef> pending_;
  uint64_t nextToken_ = 1;
  URLSessionRef session_;
};

std::mutex gLoaderMutex;
std::shared_ptr<WebContentLoader>& loaderSlot() {
  static std::shared_ptr<WebContentLoader> loader;  // reached through shared(); never destroyed while loads run
  return loader;
}

}  // namespace

// Splits at the first comma. "data:text/html;base64,QQ==" gives the type "text/html" and the body
// "A"; "data:,hi" gives "text/plain" and "hi".
bool decodeDataURL(const std::string& url, std::string* mimeType, std::string* body) {
  if (schemeOf(url) != "data") return false;
  auto comma = url.find(',');
  if (comma == std::string::npos) return false;
  // Skips the five characters of "data:".
  std::string meta = url.substr(5, comma - 5);
  std::string payload = url.substr(comma + 1);
  bool isBase64 = false;
  // Counts only as the last part of the header, in any letter case.
  if (meta.size() >= 7 && lowercased(meta.substr(meta.size() - 7)) == ";base64") {
    isBase64 = true;
    meta.resize(meta.size() - 7);
  }
  // Parameters such as a charset are dropped from the type.
  auto semicolon = meta.find(';');
  *mimeType = meta.substr(0, semicolon);
  if (mimeType->empty()) *mimeType = "text/plain";
  body->clear();
  // Escapes are undone first, since the base64 text may itself contain some, such as %3D for its
  // padding.
  if (isBase64) return base64Decode(percentDecode(payload), body);
  *body = percentDecode(payload);
  return true;
}

std::shared_ptr<WebContentLoader> WebContentLoader::shared() {
  std::lock_guard lock(gLoaderMutex);
  // Also builds a new loader after setShared() was given null.
  if (!loaderSlot()) loaderSlot() = std::make_shared<BuiltInLoader>();
  return loaderSlot();
}

void WebContentLoader::setShared(std::shared_ptr<WebContentLoader> loader) {
  std::lock_guard lock(gLoaderMutex);
  // If this drops the last reference to a built-in loader, its unfinished loads end without
  // calling their completions.
  loaderSlot() = std::move(loader);
}

}  // namespace tvx
