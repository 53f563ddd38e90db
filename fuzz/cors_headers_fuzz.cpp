// The access-control headers of answers to a page's cross-origin requests, and the request
// they answer. The input is lines: the page's URL, the method, a credentials flag ("1"), the
// answer's status, then "name: value" header lines, request headers before a blank line and the
// answer's after it. What must hold: no crash; an origin is "null" or a lower-case http(s)
// origin that is its own origin; a "null" origin is never allowed; an allowed answer names the
// origin or "*" (without credentials); what is allowed with credentials is allowed without;
// a preflight is allowed only for a 2xx answer that itself is allowed; a simple request needs
// no header announced, and the announced names are lower case, sorted and unique.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/webkit/engine/CORS.h"

namespace {

using tvx::engine::cors::HeaderList;

std::string trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

bool isOrigin(const std::string& origin) {
  if (origin == "null") return true;
  if (origin.rfind("http://", 0) != 0 && origin.rfind("https://", 0) != 0) return false;
  for (char c : origin) {
    if (std::isupper(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  for (size_t start = 0; start <= input.size();) {
    size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    lines.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }
  auto line = [&](size_t i) { return i < lines.size() ? lines[i] : std::string(); };
  namespace cors = tvx::engine::cors;

  const std::string origin = cors::originOf(line(0));
  if (!isOrigin(origin)) std::abort();
  if (origin != "null" && cors::originOf(origin) != origin) std::abort();
  const std::string method = line(1);
  const bool credentials = line(2) == "1";
  tvx::WebResponse response;
  response.statusCode = std::strtol(line(3).c_str(), nullptr, 10);
  HeaderList request;
  bool answer = false;
  for (size_t i = 4; i < lines.size(); ++i) {
    if (lines[i].empty()) {
      answer = true;
      continue;
    }
    size_t colon = lines[i].find(':');
    std::string name = lines[i].substr(0, colon);
    std::string value = colon == std::string::npos ? std::string() : lines[i].substr(colon + 1);
    if (answer) {
      if (tvx::HTTPHeaders::isValidField(name, trimmed(value))) response.headers.add(name, trimmed(value));
    } else if (name.find(',') == std::string::npos) {  // a page cannot name a header with a comma
      request.emplace_back(name, value);
    }
  }

  for (const auto& who : {origin, line(0)}) {
    const bool allowed = cors::responseAllowed(response.headers, who, credentials);
    if (allowed) {
      if (who == "null") std::abort();
      const std::string named = trimmed(response.headers.value("Access-Control-Allow-Origin").value_or(""));
      if (named != who && !(named == "*" && !credentials)) std::abort();
    }
    if (cors::responseAllowed(response.headers, who, true) && !cors::responseAllowed(response.headers, who, false)) std::abort();
    const bool preflight = cors::preflightAllowed(response, who, method, request, credentials);
    if (preflight && (response.statusCode < 200 || response.statusCode > 299 || !allowed)) std::abort();
    if (cors::preflightAllowed(response, who, method, request, true) && !cors::preflightAllowed(response, who, method, request, false)) {
      std::abort();
    }
  }

  const std::string names = cors::nonSimpleHeaderNames(request);
  if (cors::isSimpleRequest(method, request) && !names.empty()) std::abort();
  std::vector<std::string> list;
  for (size_t start = 0; !names.empty() && start <= names.size();) {
    size_t comma = names.find(',', start);
    if (comma == std::string::npos) comma = names.size();
    list.push_back(names.substr(start, comma - start));
    start = comma + 1;
  }
  for (size_t i = 0; i < list.size(); ++i) {
    for (char c : list[i]) {
      if (std::isupper(static_cast<unsigned char>(c))) std::abort();
    }
    if (i > 0 && !(list[i - 1] < list[i])) std::abort();
  }
  return 0;
}
