/*
 * Decides from strings alone whether a cross-origin request can go without a preflight and whether
 * the headers that come back admit the page. One safelist test serves the simple-request check,
 * the list of names to announce and the check of the preflight's answer, so the three agree on
 * which headers need permission. Methods and header names are compared in lower case, while an
 * allowed origin must match the given origin text exactly. Nothing is kept between calls.
 */
#include "platform/webkit/engine/CORS.h"

#include <algorithm>
#include <cctype>

#include "platform/foundation/URL.h"

namespace tvx::engine::cors {

namespace {

std::string lower(std::string s) {
  // std::tolower is undefined for negative values other than EOF, so a char above 0x7F goes
  // through unsigned char first.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

std::vector<std::string> splitList(const std::string& value) {
  std::vector<std::string> items;
  size_t start = 0;
  // After the last item start is size() + 1, which ends the loop. Empty items are dropped: "GET,
  // ,PUT" gives "get" and "put".
  while (start <= value.size()) {
    size_t comma = value.find(',', start);
    if (comma == std::string::npos) comma = value.size();
    auto item = lower(trim(std::string_view(value).substr(start, comma - start)));
    if (!item.empty()) items.push_back(item);
    start = comma + 1;
  }
  return items;
}

bool isSafelistedHeader(const std::string& name, const std::string& value) {
  auto n = lower(name);
  if (n == "accept" || n == "accept-language" || n == "content-language") return true;
  if (n == "content-type") {
    // Parameters do not count: "Text/Plain; charset=utf-8" is tested as "text/plain". Without a
    // ';' find returns npos and substr takes the whole value.
    auto type = lower(trim(value.substr(0, value.find(';'))));
    return type == "application/x-www-form-urlencoded" || type == "multipart/form-data" || type == "text/plain";
  }
  // Set by the web view itself on every request.
  return n == "user-agent" || n == "referer";
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

std::string originOf(const std::string& url) {
  auto parsed = URL::parse(url);
  if (!parsed || !parsed->host() || parsed->host()->empty()) return "null";
  auto scheme = lower(parsed->scheme());
  if (scheme != "http" && scheme != "https") return "null";
  std::string origin = scheme;
  origin += "://";
  auto host = lower(*parsed->host());
  if (host.find(':') != std::string::npos) host = "[" + host + "]";  // IPv6, bracketed as in the URL
  origin += host;
  // A port is dropped only for its own scheme: http on 443 keeps ":443".
  if (auto port = parsed->port(); port && !((scheme == "http" && *port == 80) || (scheme == "https" && *port == 443))) {
    origin.push_back(':');
    origin += std::to_string(*port);
  }
  return origin;
}

bool isSimpleRequest(const std::string& method, const HeaderList& headers) {
  auto m = lower(method);
  if (m != "get" && m != "head" && m != "post") return false;
  return std::all_of(headers.begin(), headers.end(), [](const auto& h) { return isSafelistedHeader(h.first, h.second); });
}

std::string nonSimpleHeaderNames(const HeaderList& headers) {
  std::vector<std::string> names;
  for (const auto& [name, value] : headers) {
    // The value matters too: content-type is listed for "application/json" but not for
    // "text/plain". A name that occurs twice is listed once.
    if (!isSafelistedHeader(name, value) && !contains(names, lower(name))) names.push_back(lower(name));
  }
  // Sorted, so the result does not depend on the order in which the headers were set.
  std::sort(names.begin(), names.end());
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ",") + n;
  return out;
}

bool responseAllowed(const HTTPHeaders& headers, const std::string& origin, bool credentials) {
  auto allow = headers.value("Access-Control-Allow-Origin");
  if (!allow || origin == "null") return false;
  auto value = trim(*allow);
  if (value == "*") return !credentials;
  if (value != origin) return false;
  return !credentials || trim(headers.value("Access-Control-Allow-Credentials").value_or("")) == "true";
}

bool preflightAllowed(const WebResponse& response, const std::string& origin, const std::string& method,
                      const HeaderList& headers, bool credentials) {
  if (response.statusCode < 200 || response.statusCode > 299) return false;
  if (!responseAllowed(response.headers, origin, credentials)) return false;
  auto methods = splitList(response.headers.value("Access-Control-Allow-Methods").value_or(""));
  auto m = lower(method);
  // GET, HEAD and POST pass even when the answer does not list them. "*" stands for other methods
  // only without credentials: DELETE against "*" passes then, and fails with them.
  bool methodOK = m == "get" || m == "head" || m == "post" || contains(methods, m) || (!credentials && contains(methods, "*"));
  if (!methodOK) return false;
  // An absent header gives an empty list, which refuses any header outside the safelist.
  auto allowed = splitList(response.headers.value("Access-Control-Allow-Headers").value_or(""));
  for (const auto& [name, value] : headers) {
    if (isSafelistedHeader(name, value)) continue;
    if (!contains(allowed, lower(name)) && (credentials || !contains(allowed, "*"))) return false;
  }
  return true;
}

}  // namespace tvx::engine::cors
