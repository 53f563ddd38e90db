// URLs (RFC 3986 references, parsed and resolved with liburiparser; the query and fragment are
// checked by their characters), URL components with query items, and percent coding. Values;
// any thread. A string that is no well-formed URL reference gives an empty optional, never an
// exception.
// This is the one URL parser of the system: the URL sessions load what it parses, part by part,
// so a check of a host tests the host that is reached. Hosts of http, https, ws, wss and ftp
// URLs are held to what every reader of them agrees on (see isValidNetworkHost in URL.cpp): no
// percent signs or punctuation beyond "-", "." and "_", IPv4 addresses only as four decimal
// numbers, IPv6 literals without zone.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tvx {

// A set of ASCII bytes that percent encoding leaves alone; every other byte (all bytes >= 0x80
// included) is encoded.
class CharacterSet {
 public:
  CharacterSet() = default;
  static CharacterSet of(std::string_view chars);
  static CharacterSet alphanumerics();
  static CharacterSet unreserved();         // A-Z a-z 0-9 - . _ ~
  static CharacterSet urlQueryAllowed();    // the query component's characters
  static CharacterSet urlPathAllowed();
  static CharacterSet urlHostAllowed();
  static CharacterSet urlFragmentAllowed();
  static CharacterSet urlUserAllowed();
  static CharacterSet urlPasswordAllowed();

  bool contains(unsigned char c) const { return c < 128 && bits_[c]; }
  CharacterSet adding(std::string_view chars) const;
  CharacterSet removing(std::string_view chars) const;

 private:
  CharacterSet with(std::string_view chars, bool member) const;
  std::array<bool, 128> bits_{};
};

// Encodes every byte outside `allowed` as %XX (upper-case hex).
std::string percentEncode(std::string_view text, const CharacterSet& allowed);
// Decodes %XX sequences; empty optional when a "%" is not followed by two hex digits or the
// result is not valid UTF-8. "+" stays "+".
std::optional<std::string> percentDecode(std::string_view text);
// The decoded text, or the text as written when it does not decode.
std::string percentDecodedOrAsWritten(std::string_view text);

// Calls `item(name, value)` for each piece of a percent-encoded query split on "&", with the
// piece split at its first "=" (value none without one); both as written, views into `query`.
// An empty query has no pieces.
template <class F>
void forEachPercentEncodedQueryItem(std::string_view query, F&& item) {
  if (query.empty()) return;
  for (;;) {
    size_t amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    size_t eq = piece.find('=');
    if (eq == std::string_view::npos) {
      item(piece, std::optional<std::string_view>());
    } else {
      item(piece.substr(0, eq), std::optional<std::string_view>(piece.substr(eq + 1)));
    }
    if (amp == std::string_view::npos) return;
    query.remove_prefix(amp + 1);
  }
}

class URL {
 public:
  // A URL reference (absolute, or relative such as "path/x?q").
  static std::optional<URL> parse(std::string_view text);
  // The same, keeping the text itself: a long text is not copied. Text that does not parse is
  // left as it was.
  static std::optional<URL> parse(std::string&& text);
  static std::optional<URL> parse(const char* text) { return parse(std::string_view(text)); }
  // `text` resolved against `base` (RFC 3986 section 5); text that is absolute stands alone.
  static std::optional<URL> parse(std::string_view text, const URL& base);
  // A file URL for an absolute path (percent-encoded as needed).
  static URL fileURL(std::string_view path, bool isDirectory = false);

  // The text as parsed (for a resolved URL, the resolved text).
  const std::string& absoluteString() const { return text_; }
  // The text, moved out of a URL that is done with.
  std::string takeAbsoluteString() && { return std::move(text_); }
  // Components; percent-decoded unless named percentEncoded*.
  const std::string& scheme() const { return scheme_; }  // as written; empty when relative
  std::optional<std::string> host() const;               // no brackets around IPv6
  std::optional<int> port() const { return port_; }
  std::optional<std::string> user() const;
  std::optional<std::string> password() const;
  std::string path() const;
  const std::string& percentEncodedPath() const { return path_; }
  std::optional<std::string> query() const;  // percent-encoded, as written
  // The same in place, a view into the text.
  std::optional<std::string_view> percentEncodedQuery() const;
  std::optional<std::string> fragment() const { return fragment_; }
  bool hasAuthority() const { return hasAuthority_; }
  bool isFileURL() const;
  // An absolute http or https URL with a host: what the URL sessions load.
  bool isHTTPURL() const;
  // The host as written (brackets removed) and the user info as written.
  const std::string& percentEncodedHost() const { return host_; }
  const std::optional<std::string>& percentEncodedUserInfo() const { return userInfo_; }
  bool isAbsolute() const { return !scheme_.empty(); }

  // Path helpers of file and network URLs.
  std::string lastPathComponent() const;
  std::string pathExtension() const;
  URL appendingPathComponent(std::string_view component, bool isDirectory = false) const;
  URL deletingLastPathComponent() const;
  // `reference` resolved against this URL.
  std::optional<URL> resolve(std::string_view reference) const { return parse(reference, *this); }

  bool operator==(const URL& other) const { return text_ == other.text_; }

 private:
  friend class URLComponents;
  URL() = default;
  static std::optional<URL> fromValidated(std::string text);
  // Reads the components of valid reference text into `url`, all but the text itself.
  static bool readComponents(URL& url, std::string_view text);

  std::string text_;
  std::string scheme_;
  bool hasAuthority_ = false;
  std::optional<std::string> userInfo_;  // percent-encoded
  std::string host_;                     // percent-encoded, brackets removed
  std::optional<int> port_;
  std::string path_;  // percent-encoded
  // The query as a place in text_ (npos for none): it can be most of a long text.
  size_t queryStart_ = std::string::npos;
  size_t queryLength_ = 0;
  std::optional<std::string> fragment_;
};

struct URLQueryItem {
  std::string name;
  std::optional<std::string> value;  // none for "name" without "="
  bool operator==(const URLQueryItem&) const = default;
};

// A URL taken apart for editing. Setters take decoded text and encode it with the
// component's allowed set; percentEncoded* setters take text as it goes into the URL.
class URLComponents {
 public:
  URLComponents() = default;
  static std::optional<URLComponents> parse(std::string_view text);
  explicit URLComponents(const URL& url);

  const std::string& scheme() const { return scheme_; }
  void setScheme(std::string scheme) { scheme_ = std::move(scheme); }
  std::optional<std::string> user() const;
  void setUser(std::optional<std::string> user);
  std::optional<std::string> password() const;
  void setPassword(std::optional<std::string> password);
  std::optional<std::string> host() const;
  void setHost(std::optional<std::string> host);
  const std::optional<std::string>& percentEncodedHost() const { return host_; }
  std::optional<int> port() const { return port_; }
  void setPort(std::optional<int> port) { port_ = port; }
  std::string path() const;
  void setPath(std::string_view path);
  const std::string& percentEncodedPath() const { return path_; }
  void setPercentEncodedPath(std::string path) { path_ = std::move(path); }
  std::optional<std::string> query() const;
  void setQuery(std::optional<std::string> query);
  const std::optional<std::string>& percentEncodedQuery() const { return query_; }
  void setPercentEncodedQuery(std::optional<std::string> query) { query_ = std::move(query); }
  std::optional<std::string> fragment() const;
  void setFragment(std::optional<std::string> fragment);
  const std::optional<std::string>& percentEncodedFragment() const { return fragment_; }
  void setPercentEncodedFragment(std::optional<std::string> fragment) { fragment_ = std::move(fragment); }

  // The query split on "&" and at the first "=", decoded; none without a query, an empty list
  // for an empty one. Items whose text does not decode keep it as written.
  std::optional<std::vector<URLQueryItem>> queryItems() const;
  // Encodes names and values for the query ("&", "=", "+" and "#" included); none removes it.
  void setQueryItems(const std::optional<std::vector<URLQueryItem>>& items);
  std::optional<std::vector<URLQueryItem>> percentEncodedQueryItems() const;
  void setPercentEncodedQueryItems(const std::optional<std::vector<URLQueryItem>>& items);

  // The assembled text, and the URL made from it (none when it does not parse).
  std::string string() const;
  std::optional<URL> url() const;

 private:
  std::string scheme_;
  std::optional<std::string> user_;      // percent-encoded
  std::optional<std::string> password_;  // percent-encoded
  std::optional<std::string> host_;      // percent-encoded
  std::optional<int> port_;
  std::string path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

}  // namespace tvx
