/*
 * Parses, takes apart and rebuilds URLs, storing components percent-encoded and decoding them on
 * request. Text first passes isValidReference() for its syntax; readComponents() then splits it
 * and applies the stricter port and network host rules, and either step can reject it. A URL keeps
 * its whole text, with the query held as a position in it, while URLComponents holds separate
 * parts that setters replace and url() joins and parses again. uriparser reads the references that
 * the quick scan does not accept, and resolves relative ones against a base.
 */
#include "platform/foundation/URL.h"

#include <arpa/inet.h>
#include <uriparser/Uri.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform/foundation/Hex.h"
#include "platform/foundation/UTF8.h"

namespace tvx {

namespace {

constexpr const char* kAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool isHexDigit(char c) { return hexDigitValue(c) >= 0; }

// A query or fragment by its characters: pchar, "/" and "?" (and so no "#"), each "%" followed
// by two hex digits.
constexpr std::array<bool, 256> kQueryOrFragmentBytes = [] {
  // "%" is left out on purpose, so that isQueryOrFragment() stops at it and checks the two digits
  // after it. Bytes from 0x80 up stay false.
  std::array<bool, 256> bytes{};
  for (const char* chars : {kAlnum, "-._~!$&'()*+,;=:@/?"}) {
    for (const char* c = chars; *c; ++c) bytes[static_cast<unsigned char>(*c)] = true;
  }
  return bytes;
}();

bool isQueryOrFragment(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (kQueryOrFragmentBytes[c]) continue;
    // Both digits must lie inside the text: in "a%4" the "%" is at 1, and 1 + 2 is not below the
    // size of 3, so it fails before anything past the end is read.
    if (c != '%' || i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) return false;
    i += 2;
  }
  return true;
}

// The URI parser's allocations while it reads one reference (a path segment each, host
// data), taken from a buffer on the stack and all dropped with it; what does not fit comes
// from the heap. Each block starts with its size, for realloc.
class ParseArena {
 public:
  // Fills the callback table that uriparser allocates through. userData leads the callbacks back
  // to this object, so it must stay at one address, which is why copying is deleted. The two
  // emulation helpers build calloc and reallocarray from the malloc and realloc set here.
  ParseArena() {
    manager.malloc = [](UriMemoryManager* m, size_t size) { return self(m)->allocate(size); };
    manager.calloc = uriEmulateCalloc;
    manager.realloc = [](UriMemoryManager* m, void* p, size_t size) { return self(m)->reallocate(p, size); };
    manager.reallocarray = uriEmulateReallocarray;
    manager.free = [](UriMemoryManager* m, void* p) { self(m)->release(p); };
    manager.userData = this;
  }
  ParseArena(const ParseArena&) = delete;
  ParseArena& operator=(const ParseArena&) = delete;

  UriMemoryManager manager{};

 private:
  // The size header takes a whole alignment unit, though a size_t may need less, so that the block
  // after it is aligned for any standard type.
  static constexpr size_t kAlign = alignof(std::max_align_t);
  static ParseArena* self(UriMemoryManager* m) { return static_cast<ParseArena*>(m->userData); }
  // Tells blocks in the buffer from heap blocks. Passing a pointer into the buffer to std::free or
  // std::realloc would be undefined behaviour.
  bool owns(const void* p) const {
    auto* b = static_cast<const unsigned char*>(p);
    return b >= buffer_ && b < buffer_ + sizeof(buffer_);
  }
  // Valid for blocks that owns() accepts; a heap block has no such header before it.
  static size_t& sizeOf(void* p) { return *reinterpret_cast<size_t*>(static_cast<unsigned char*>(p) - kAlign); }

  void* allocate(size_t size) {
    // With a kAlign of 16, a request for 20 bytes needs 16 + 32 = 48. The raw size is tested as
    // well because rounding up a huge size can wrap `need` to a small number.
    size_t need = kAlign + (size + kAlign - 1) / kAlign * kAlign;
    if (size > sizeof(buffer_) || need > sizeof(buffer_) - used_) return std::malloc(size);
    void* p = buffer_ + used_ + kAlign;
    used_ += need;
    sizeOf(p) = size;
    return p;
  }
  // Heap blocks go to std::realloc. A buffer block that shrinks stays where it is; one that grows
  // is copied to a new block, which may come from the heap, and its old space is not used again.
  void* reallocate(void* p, size_t size) {
    if (!p) return allocate(size);
    if (!owns(p)) return std::realloc(p, size);
    if (size <= sizeOf(p)) return p;
    void* moved = allocate(size);
    if (moved) std::memcpy(moved, p, sizeOf(p));
    return moved;
  }
  // Buffer space is not given back block by block: used_ only grows, and the space goes when the
  // arena does.
  void release(void* p) {
    if (!owns(p)) std::free(p);
  }

  alignas(std::max_align_t) unsigned char buffer_[1024];
  size_t used_ = 0;
};

bool isUnreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
         c == '~';
}

// The common shape "scheme://host/path" whose host and path hold unreserved characters and
// "/" only (a query's or fragment's mark may end it): a URI in every case, read without the
// URI parser. Anything else goes to the parser.
bool isPlainHierarchicalHead(std::string_view head) {
  if (!head.empty() && (head.back() == '?' || head.back() == '#')) head.remove_suffix(1);
  size_t colon = head.find(':');
  // False here means "not the plain shape", not "invalid". A relative reference has no scheme and
  // so leaves at this point for the URI parser.
  if (colon == std::string_view::npos || colon == 0) return false;
  char first = head[0];
  if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z'))) return false;
  for (char c : head.substr(1, colon - 1)) {
    bool schemeCharacter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                           c == '-' || c == '.';
    if (!schemeCharacter) return false;
  }
  std::string_view rest = head.substr(colon + 1);
  if (!rest.starts_with("//")) return false;
  rest.remove_prefix(2);
  size_t slash = rest.find('/');
  for (char c : rest.substr(0, slash)) {
    if (!isUnreserved(c)) return false;
  }
  if (slash == std::string_view::npos) return true;
  for (char c : rest.substr(slash)) {
    if (!isUnreserved(c) && c != '/') return false;
  }
  return true;
}

bool isValidReference(std::string_view text) {
  if (text.empty()) return false;
  // A query and a fragment end the text and hold any mix of their characters, whatever comes
  // before them: they are checked here, and the URI parser reads what comes before (up to and
  // with their first mark), as its state machine is slow on a long query.
  std::string_view head = text;
  size_t mark = text.find_first_of("?#");
  if (mark != std::string_view::npos) {
    // The first "#" starts the fragment, so a "?" after it is fragment text. In "a?b#c" the mark
    // is 1 and the hash 3, which gives the query "b", the fragment "c" and the head "a?".
    size_t hash = text[mark] == '#' ? mark : text.find('#', mark + 1);
    std::string_view query = text[mark] == '?' ? text.substr(mark + 1, hash == std::string_view::npos ? hash : hash - mark - 1)
                                               : std::string_view();
    if (!isQueryOrFragment(query)) return false;
    if (hash != std::string_view::npos && !isQueryOrFragment(text.substr(hash + 1))) return false;
    head = text.substr(0, mark + 1);
  }
  if (isPlainHierarchicalHead(head)) return true;
  ParseArena arena;
  UriUriA uri;
  const char* errorPos = nullptr;
  int rc = uriParseSingleUriExMmA(&uri, head.data(), head.data() + head.size(), &errorPos, &arena.manager);
  // Blocks that did not fit in the arena came from malloc and would leak without this call. It
  // must run while the arena is alive, as its callbacks use it.
  uriFreeUriMembersMmA(&uri, &arena.manager);
  return rc == URI_SUCCESS;
}

bool isASCIIDigit(char c) { return c >= '0' && c <= '9'; }

// A label that an address parser would read as a number: decimal, octal with a leading 0, or
// hexadecimal after "0x".
bool isNumericLabel(std::string_view label) {
  if (label.empty()) return false;
  if (label.size() >= 2 && label[0] == '0' && (label[1] == 'x' || label[1] == 'X')) {
    // "0x" alone counts as a number too, since all_of() holds for no characters; isDottedQuad()
    // then refuses it.
    return std::all_of(label.begin() + 2, label.end(), [](char c) { return hexDigitValue(c) >= 0; });
  }
  return std::all_of(label.begin(), label.end(), isASCIIDigit);
}

// Four decimal numbers 0-255 without leading zeros, and nothing else.
bool isDottedQuad(std::string_view host) {
  int parts = 0;
  for (;;) {
    size_t dot = host.find('.');
    std::string_view part = host.substr(0, dot);
    // The length test comes before std::stoi, so at most three digits reach it and it cannot
    // overflow or throw. An empty part fails here, which refuses "1..2.3" and a dot at the end.
    if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), isASCIIDigit)) return false;
    if ((part.size() > 1 && part[0] == '0') || std::stoi(std::string(part)) > 255) return false;
    if (++parts > 4) return false;
    if (dot == std::string_view::npos) return parts == 4;
    host.remove_prefix(dot + 1);
  }
}

// Schemes whose hosts are network hosts that a resolver or address parser reads.
bool hasNetworkHost(std::string_view scheme) {
  for (const char* s : {"http", "https", "ws", "wss", "ftp"}) {
    if (equalsIgnoringASCIICase(scheme, s)) return true;
  }
  return false;
}

// A network host as every reader of it sees the same host: letters, digits, "-", "." and "_";
// a host that ends in a number is an IPv4 address and must be written as four decimal numbers
// (no "0x7f.1", "127.1" or "2130706433", which address parsers widen to 127.0.0.1); an IPv6
// literal without zone. `host` is as written, brackets removed.
bool isValidNetworkHost(std::string_view host, bool bracketed) {
  if (bracketed) {
    in6_addr address;
    return inet_pton(AF_INET6, std::string(host).c_str(), &address) == 1;
  }
  for (char c : host) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isASCIIDigit(c) || c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  // One final dot is dropped to find the last label, but isDottedQuad() gets the untrimmed host:
  // "127.0.0.1." ends in the number 1 and is refused for its empty last part. An empty host
  // passes; isHTTPURL() tests for that itself.
  std::string_view trimmed = host;
  if (trimmed.ends_with('.')) trimmed.remove_suffix(1);
  size_t lastDot = trimmed.rfind('.');
  std::string_view lastLabel = lastDot == std::string_view::npos ? trimmed : trimmed.substr(lastDot + 1);
  if (isNumericLabel(lastLabel)) return isDottedQuad(host);
  return true;
}

// Gives none both for a component that is absent and for one that does not decode, so callers
// cannot tell the two apart.
std::optional<std::string> decodeOptional(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return percentDecode(*s);
}

}  // namespace

// --- CharacterSet -----------------------------------------------------------------------

CharacterSet CharacterSet::of(std::string_view chars) { return CharacterSet().adding(chars); }
CharacterSet CharacterSet::alphanumerics() { return of(kAlnum); }
// None of the sets here holds "%". percentEncode() therefore escapes it, and text that is already
// encoded would be encoded a second time: "%20" becomes "%2520".
CharacterSet CharacterSet::unreserved() { return alphanumerics().adding("-._~"); }
CharacterSet CharacterSet::urlQueryAllowed() { return alphanumerics().adding("!$&'()*+,-./:;=?@_~"); }
// "/" is allowed so that a whole path can be encoded in one call; a slash meant as part of a
// segment's name is not escaped.
CharacterSet CharacterSet::urlPathAllowed() { return alphanumerics().adding("!$&'()*+,-./:=@_~"); }
CharacterSet CharacterSet::urlHostAllowed() { return alphanumerics().adding("!$&'()*+,-.:;=[]_~"); }
CharacterSet CharacterSet::urlFragmentAllowed() { return alphanumerics().adding("!$&'()*+,-./:;=?@_~"); }
CharacterSet CharacterSet::urlUserAllowed() { return alphanumerics().adding("!$&'()*+,-.;=_~"); }
CharacterSet CharacterSet::urlPasswordAllowed() { return alphanumerics().adding("!$&'()*+,-.;=_~"); }

CharacterSet CharacterSet::with(std::string_view chars, bool member) const {
  CharacterSet copy = *this;
  for (char c : chars) {
    auto u = static_cast<unsigned char>(c);
    // A byte of 128 or more has no bit and is skipped, so a set holds ASCII characters at most.
    if (u < 128) copy.bits_[u] = member;
  }
  return copy;
}

CharacterSet CharacterSet::adding(std::string_view chars) const { return with(chars, true); }
CharacterSet CharacterSet::removing(std::string_view chars) const { return with(chars, false); }

std::string percentEncode(std::string_view text, const CharacterSet& allowed) {
  std::string out;
  out.reserve(text.size());
  // Works on bytes, not characters: a two-byte UTF-8 character is tested and written as two
  // separate bytes.
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (allowed.contains(u)) {
      out.push_back(c);
    } else {
      out.push_back('%');
      appendHexByte(out, u, true);
    }
  }
  return out;
}

std::optional<std::string> percentDecode(std::string_view text) {
  // Every "%" of a text that decodes starts an escape of three bytes: the decoded size is
  // known, and a text with more "%" than that allows does not decode.
  size_t escapes = static_cast<size_t>(std::count(text.begin(), text.end(), '%'));
  // "%41b" has one escape in 4 bytes, so its result takes 4 - 2 = 2. The test also keeps that
  // subtraction from wrapping: "%%" has two marks, more than 2 / 3 = 0, and is refused.
  if (escapes > text.size() / 3) return std::nullopt;
  std::string out(text.size() - 2 * escapes, '\0');
  char* o = out.data();
  char* const outEnd = o + out.size();
  unsigned char bits = 0;  // of all the bytes written: ASCII alone needs no UTF-8 check
  for (const char *p = text.data(), *end = p + text.size(); p < end;) {
    // A text whose escapes are cut short would write past the size.
    if (o == outEnd) return std::nullopt;
    if (*p != '%') {
      bits |= static_cast<unsigned char>(*p);
      *o++ = *p++;
      continue;
    }
    if (end - p < 3) return std::nullopt;
    int hi = hexDigitValue(p[1]);
    int lo = hexDigitValue(p[2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bits |= static_cast<unsigned char>(hi * 16 + lo);
    *o++ = static_cast<char>(hi * 16 + lo);
    p += 3;
  }
  // Escapes can spell any byte, so the result may not be text: "%C3%A9" decodes to one character,
  // while "%C3" alone gives none.
  if ((bits & 0x80) && !isValidUTF8(out)) return std::nullopt;
  return out;
}

std::string percentDecodedOrAsWritten(std::string_view text) {
  // Lets a caller keep a value that does not decode. "%FF" is a correct escape in a URL but not
  // UTF-8, so it comes back as "%FF" instead of being lost.
  auto decoded = percentDecode(text);
  return decoded ? std::move(*decoded) : std::string(text);
}

// --- URL --------------------------------------------------------------------------------

std::optional<URL> URL::parse(std::string_view text) {
  if (!isValidReference(text)) return std::nullopt;
  return fromValidated(std::string(text));
}

std::optional<URL> URL::parse(std::string&& text) {
  // Runs the same checks as the overload above, but takes over the caller's string on success. On
  // failure `text` is left as it was.
  URL url;
  if (!isValidReference(text) || !readComponents(url, text)) return std::nullopt;
  // The move cannot leave anything dangling: readComponents() copies the parts and keeps the query
  // as an offset, which fits the moved string just as well.
  url.text_ = std::move(text);
  return url;
}

std::optional<URL> URL::parse(std::string_view text, const URL& base) {
  auto reference = parse(text);
  if (!reference) return std::nullopt;
  // An absolute reference is returned as written and the base is not looked at, so a relative base
  // matters only for a relative reference.
  if (reference->isAbsolute()) return reference;
  if (!base.isAbsolute()) return std::nullopt;

  UriUriA rel, abs, resolved;
  const char* errorPos = nullptr;
  std::optional<URL> result;
  bool relOk = uriParseSingleUriExA(&rel, reference->text_.data(), reference->text_.data() + reference->text_.size(),
                                    &errorPos) == URI_SUCCESS;
  bool absOk = uriParseSingleUriExA(&abs, base.text_.data(), base.text_.data() + base.text_.size(), &errorPos) ==
               URI_SUCCESS;
  // The parsed structures point into the texts of the reference and the base, so the resolved URL
  // has to be written to a string of its own while both are alive.
  if (relOk && absOk && uriAddBaseUriA(&resolved, &rel, &abs) == URI_SUCCESS) {
    int chars = 0;
    if (uriToStringCharsRequiredA(&resolved, &chars) == URI_SUCCESS) {
      // uriparser counts the characters without the closing NUL but writes one, so both the buffer
      // and the limit get one more, and the resize below cuts it off again.
      std::string out(static_cast<size_t>(chars) + 1, '\0');
      if (uriToStringA(out.data(), &resolved, chars + 1, nullptr) == URI_SUCCESS) {
        out.resize(static_cast<size_t>(chars));
        // The resolved text still has to pass readComponents(), since the port range and the
        // network host rules are not part of what uriparser checks.
        result = fromValidated(std::move(out));
      }
    }
    uriFreeUriMembersA(&resolved);
  }
  uriFreeUriMembersA(&rel);
  uriFreeUriMembersA(&abs);
  return result;
}

std::optional<URL> URL::fromValidated(std::string text) {
  // The caller vouches for the syntax: readComponents() cuts at delimiters and does not test the
  // characters of the path, query or fragment.
  URL url;
  if (!readComponents(url, text)) return std::nullopt;
  url.text_ = std::move(text);
  return url;
}

bool URL::readComponents(URL& url, std::string_view text) {
  std::string_view rest = text;

  // A colon ends a scheme only if no "/", "?" or "#" comes before it: "a:b" has the scheme "a",
  // while "a/b:c" has none and is all path.
  size_t delim = rest.find_first_of(":/?#");
  if (delim != std::string_view::npos && rest[delim] == ':') {
    url.scheme_ = std::string(rest.substr(0, delim));
    rest.remove_prefix(delim + 1);
  }
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    url.hasAuthority_ = true;
    bool bracketed = false;
    size_t end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    // User info comes off before the port is looked for, as it may hold a colon too: "u:p@h:80"
    // leaves "h:80".
    size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
      url.userInfo_ = std::string(authority.substr(0, at));
      authority.remove_prefix(at + 1);
    }
    std::string_view portText;
    // An IPv6 literal is full of colons, so its port is sought after the "]". "[::1]:80" gives the
    // host "::1", stored without brackets, and the port text "80"; URLComponents::string() puts
    // the brackets back.
    if (!authority.empty() && authority.front() == '[') {
      size_t close = authority.find(']');
      if (close == std::string_view::npos) return false;
      url.host_ = std::string(authority.substr(1, close - 1));
      bracketed = true;
      std::string_view after = authority.substr(close + 1);
      if (!after.empty()) {
        if (after.front() != ':') return false;
        portText = after.substr(1);
      }
    } else {
      size_t colon = authority.rfind(':');
      url.host_ = std::string(authority.substr(0, colon));
      if (colon != std::string_view::npos) portText = authority.substr(colon + 1);
    }
    if (!portText.empty()) {
      if (portText.size() > 5) return false;
      int port = 0;
      for (char c : portText) {
        if (c < '0' || c > '9') return false;
        port = port * 10 + (c - '0');
      }
      if (port > 65535) return false;
      url.port_ = port;
    }
    // Needs the scheme, the host and whether it had brackets, so it comes after the split. Other
    // schemes, such as "file", keep whatever host the syntax allows.
    if (hasNetworkHost(url.scheme_) && !isValidNetworkHost(url.host_, bracketed)) return false;
  }
  size_t pathEnd = rest.find_first_of("?#");
  url.path_ = std::string(rest.substr(0, pathEnd));
  rest.remove_prefix(pathEnd == std::string_view::npos ? rest.size() : pathEnd);
  if (!rest.empty() && rest.front() == '?') {
    size_t hash = rest.find('#');
    // The offset counts from the start of `text`, so that same string must become text_
    // afterwards. "a?b#c" gives start 2 and length 1. "a?" gives length 0 with the start set, so
    // its query is empty rather than absent.
    url.queryStart_ = static_cast<size_t>(rest.data() + 1 - text.data());
    url.queryLength_ = hash == std::string_view::npos ? rest.size() - 1 : hash - 1;
    rest.remove_prefix(hash == std::string_view::npos ? rest.size() : hash);
  }
  if (!rest.empty() && rest.front() == '#') url.fragment_ = std::string(rest.substr(1));
  return true;
}

URL URL::fileURL(std::string_view path, bool isDirectory) {
  std::string text = "file://" + percentEncode(path, CharacterSet::urlPathAllowed());
  if (isDirectory && (text.empty() || text.back() != '/')) text.push_back('/');
  auto url = parse(text);
  return url ? *url : URL();
}

std::optional<std::string> URL::host() const {
  if (!hasAuthority_) return std::nullopt;
  auto decoded = percentDecode(host_);
  // A host that does not decode comes back as written, whereas user() and password() give none in
  // that case.
  return decoded ? decoded : host_;
}

std::optional<std::string> URL::query() const {
  if (queryStart_ == std::string::npos) return std::nullopt;
  return text_.substr(queryStart_, queryLength_);
}

std::optional<std::string_view> URL::percentEncodedQuery() const {
  if (queryStart_ == std::string::npos) return std::nullopt;
  // The same text as query() without the copy. The view points into text_, so it must not outlive
  // this URL or be used after the URL is assigned to.
  return std::string_view(text_).substr(queryStart_, queryLength_);
}

std::optional<std::string> URL::user() const {
  if (!userInfo_) return std::nullopt;
  // The first colon divides the user info: "u:p:q" is the user "u" and the password "p:q". Without
  // a colon, find() gives npos and all of it is the user.
  return percentDecode(userInfo_->substr(0, userInfo_->find(':')));
}

std::optional<std::string> URL::password() const {
  if (!userInfo_) return std::nullopt;
  size_t colon = userInfo_->find(':');
  if (colon == std::string::npos) return std::nullopt;
  return percentDecode(userInfo_->substr(colon + 1));
}

std::string URL::path() const {
  auto decoded = percentDecode(path_);
  return decoded ? *decoded : path_;
}

bool URL::isHTTPURL() const {
  return hasAuthority_ && !host_.empty() && (equalsIgnoringASCIICase(scheme_, "http") || equalsIgnoringASCIICase(scheme_, "https"));
}

bool URL::isFileURL() const {
  return lowercased(scheme_) == "file";
}

std::string URL::lastPathComponent() const {
  // The path is decoded before it is split, so an escaped slash divides too: "/a%2Fb" gives "b".
  // "/a/b/" also gives "b", "/" gives "/", and an empty path stays empty.
  std::string p = path();
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p == "/") return p;
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string URL::pathExtension() const {
  std::string last = lastPathComponent();
  size_t dot = last.rfind('.');
  // A leading dot marks no extension and neither does a final one, so ".profile" and "name." give
  // "", while "a.tar.gz" gives "gz".
  if (dot == std::string::npos || dot == 0 || dot + 1 == last.size()) return "";
  return last.substr(dot + 1);
}

URL URL::appendingPathComponent(std::string_view component, bool isDirectory) const {
  // Edits the encoded path, so escapes already in it are not encoded again; only the new component
  // is. "/a" and "/b c" give "/a/b%20c", as the component's own leading slashes are dropped. The
  // query and fragment stay, and if the result does not parse, the URL is returned unchanged.
  URLComponents c(*this);
  std::string p = c.percentEncodedPath();
  if (p.empty() || p.back() != '/') p.push_back('/');
  std::string_view comp = component;
  while (!comp.empty() && comp.front() == '/') comp.remove_prefix(1);
  p += percentEncode(comp, CharacterSet::urlPathAllowed());
  if (isDirectory && p.back() != '/') p.push_back('/');
  c.setPercentEncodedPath(p);
  auto url = c.url();
  return url ? *url : *this;
}

URL URL::deletingLastPathComponent() const {
  URLComponents c(*this);
  std::string p = c.percentEncodedPath();
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  // The slash before the removed component is kept: "/a/b/" becomes "/a/", "/a" becomes "/", and
  // "a" becomes an empty path.
  p = slash == std::string::npos ? "" : p.substr(0, slash + 1);
  c.setPercentEncodedPath(p);
  auto url = c.url();
  return url ? *url : *this;
}

// --- URLComponents -----------------------------------------------------------------------

std::optional<URLComponents> URLComponents::parse(std::string_view text) {
  auto url = URL::parse(text);
  if (!url) return std::nullopt;
  return URLComponents(*url);
}

URLComponents::URLComponents(const URL& url) {
  scheme_ = url.scheme_;
  if (url.hasAuthority_) {
    host_ = url.host_;
    if (url.userInfo_) {
      size_t colon = url.userInfo_->find(':');
      user_ = url.userInfo_->substr(0, colon);
      if (colon != std::string::npos) password_ = url.userInfo_->substr(colon + 1);
    }
  }
  port_ = url.port_;
  path_ = url.path_;
  // URL::query() returns encoded text, unlike the query() of this class, so it is stored as it
  // comes.
  query_ = url.query();
  fragment_ = url.fragment_;
}

std::optional<std::string> URLComponents::user() const { return decodeOptional(user_); }
// Takes unencoded text, and none removes the user. ":" and "@" are escaped, so they cannot end the
// user or the user info when the URL is parsed again.
void URLComponents::setUser(std::optional<std::string> user) {
  user_ = user ? std::optional(percentEncode(*user, CharacterSet::urlUserAllowed())) : std::nullopt;
}
std::optional<std::string> URLComponents::password() const { return decodeOptional(password_); }
void URLComponents::setPassword(std::optional<std::string> password) {
  password_ = password ? std::optional(percentEncode(*password, CharacterSet::urlPasswordAllowed())) : std::nullopt;
}
std::optional<std::string> URLComponents::host() const { return decodeOptional(host_); }
void URLComponents::setHost(std::optional<std::string> host) {
  host_ = host ? std::optional(percentEncode(*host, CharacterSet::urlHostAllowed())) : std::nullopt;
}
std::string URLComponents::path() const {
  // Unlike the optional getters, this one falls back to the encoded text when the path does not
  // decode.
  auto decoded = percentDecode(path_);
  return decoded ? *decoded : path_;
}
void URLComponents::setPath(std::string_view path) { path_ = percentEncode(path, CharacterSet::urlPathAllowed()); }
std::optional<std::string> URLComponents::query() const { return decodeOptional(query_); }
void URLComponents::setQuery(std::optional<std::string> query) {
  query_ = query ? std::optional(percentEncode(*query, CharacterSet::urlQueryAllowed())) : std::nullopt;
}
std::optional<std::string> URLComponents::fragment() const { return decodeOptional(fragment_); }
void URLComponents::setFragment(std::optional<std::string> fragment) {
  fragment_ = fragment ? std::optional(percentEncode(*fragment, CharacterSet::urlFragmentAllowed())) : std::nullopt;
}

std::optional<std::vector<URLQueryItem>> URLComponents::percentEncodedQueryItems() const {
  if (!query_) return std::nullopt;
  std::vector<URLQueryItem> items;
  forEachPercentEncodedQueryItem(*query_, [&items](std::string_view name, std::optional<std::string_view> value) {
    // The name and value are views into query_, so the items take copies that stay valid after the
    // query changes.
    items.push_back({std::string(name), value ? std::optional<std::string>(*value) : std::nullopt});
  });
  return items;
}

std::optional<std::vector<URLQueryItem>> URLComponents::queryItems() const {
  if (!query_) return std::nullopt;
  std::vector<URLQueryItem> items;
  // Decoded from the query's text in place, each name and value copied once.
  forEachPercentEncodedQueryItem(*query_, [&items](std::string_view name, std::optional<std::string_view> value) {
    items.push_back({percentDecodedOrAsWritten(name), value ? std::optional(percentDecodedOrAsWritten(*value)) : std::nullopt});
  });
  return items;
}

void URLComponents::setPercentEncodedQueryItems(const std::optional<std::vector<URLQueryItem>>& items) {
  if (!items) {
    query_.reset();
    return;
  }
  // An empty list gives an empty query, which string() writes as a lone "?"; none removes the
  // query. Names and values are joined as they are, so they must be encoded already, as
  // setQueryItems() sees to.
  std::string q;
  for (size_t i = 0; i < items->size(); ++i) {
    if (i) q.push_back('&');
    q += (*items)[i].name;
    // A missing value writes the bare name and an empty one writes "name=", which keeps the two
    // apart.
    if ((*items)[i].value) q += "=" + *(*items)[i].value;
  }
  query_ = q;
}

void URLComponents::setQueryItems(const std::optional<std::vector<URLQueryItem>>& items) {
  if (!items) {
    query_.reset();
    return;
  }
  // "&" and "=" would split an item, and form decoders read "+" as a space, so these are escaped
  // although a query may hold them: the value "1&2" is written "1%262".
  static const CharacterSet allowed = CharacterSet::urlQueryAllowed().removing("&=+#");
  std::vector<URLQueryItem> encoded;
  encoded.reserve(items->size());
  for (const auto& item : *items) {
    URLQueryItem e{percentEncode(item.name, allowed), std::nullopt};
    if (item.value) e.value = percentEncode(*item.value, allowed);
    encoded.push_back(std::move(e));
  }
  setPercentEncodedQueryItems(encoded);
}

std::string URLComponents::string() const {
  std::string out;
  if (!scheme_.empty()) out += scheme_ + ":";
  // Any one of these parts needs the "//" before it, with missing ones written as empty. url()
  // tests the same four to tell whether there is an authority, so the two conditions must stay
  // alike.
  if (host_ || user_ || password_ || port_) {
    out += "//";
    if (user_ || password_) {
      out += user_.value_or("");
      if (password_) out += ":" + *password_;
      out += "@";
    }
    std::string host = host_.value_or("");
    // A bare IPv6 address needs brackets, or its last colon would be taken for the start of a
    // port: "::1" is written "[::1]".
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    out += host;
    if (port_) out += ":" + std::to_string(*port_);
  }
  out += path_;
  if (query_) out += "?" + *query_;
  if (fragment_) out += "#" + *fragment_;
  return out;
}

std::optional<URL> URLComponents::url() const {
  bool authority = host_ || user_ || password_ || port_;
  // Joining would change the meaning of these two cases without an error. The host "h" and the
  // path "a" would give "//ha", another host; the path "//a" without an authority would be read as
  // the host "a".
  if (authority && !path_.empty() && path_.front() != '/') return std::nullopt;
  if (!authority && path_.substr(0, 2) == "//") return std::nullopt;
  // Parsing again checks the parts that were set one by one, such as the host and the port, by the
  // same rules as any other text.
  return URL::parse(string());
}

}  // namespace tvx
