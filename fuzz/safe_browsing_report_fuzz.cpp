// A safe-browsing report built from a server's "safe_browsing" configuration and what an ad
// did: the input is JSON {"config": {...}, "base": url, "events": [...]}, each event one of
// {"t": "tx", "url", "referer", "headers": {...}, "response_headers": {...}, "body"},
// {"t": "click", "url"} or {"t": "auto", "url", "src"}. What must always hold: the report
// writes as JSON; it has one resource per recorded event after resource 0, numbered in order;
// every parent comes before its child and lists it among its children (and only its own
// children); a blocked automatic click is type 3 and makes the report malicious; no header whose
// lower-cased name is scrubbed appears; "click_url" is there exactly after a click-through.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <set>
#include <string>

#include "diagnostics/TVXSafeBrowsingReport.h"
#include "foundation/TVXJSON.h"
#include "fuzz/FuzzSandbox.h"
#include "platform/foundation/Base64.h"
#include "platform/network/HostResolver.h"

namespace tvx::fuzz::safe_browsing_report {

namespace {

// Plays a list of events into one report, counting alongside what the report should hold, then
// builds the report's dictionary and compares the two. Events go in first, since the counts are
// compared with the finished result. The resource list is then walked once, checking numbering,
// parent and child links and headers together. Every mismatch ends in an abort, which the fuzzer
// records as a crash.
[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "safe_browsing_report_fuzz: %s\n", what.c_str());
  std::abort();
}

HTTPHeaders headersFrom(const Value& fields) {
  HTTPHeaders headers;
  for (const auto& [name, value] : fields.dictionaryValue()) {
    if (value.isString()) headers.add(name, value.stringValue());
  }
  return headers;
}

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a plain
// char can hold for bytes above 127.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Header names are stored as base64, so they are decoded before the lookup. Only the report's name
// is lower-cased, not the set: an entry "cookie" catches a header "Cookie", while an entry
// "Cookie" matches nothing here.
void checkHeaders(const Value& record, const std::set<std::string>& scrubbed) {
  for (const Value& field : record["headers"].arrayValue()) {
    auto name = base64Decode(field["name"].stringValue());
    if (!name) fail("a header name that is not base64");
    if (scrubbed.count(lower(name->toString()))) fail("a scrubbed header is in the report");
  }
}

}  // namespace

void runOne(const uint8_t* data, size_t size) {
  auto input = parseJSON(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!input || !input->isDictionary()) return;
  const Value& configuration = (*input)["config"];

  auto context = TVXEventContext::create();
  // This finished transaction becomes resource 0, which is why the expected count starts at 1 even
  // with no events.
  auto root = TVXURLSessionTransaction::createFinished(URLRequest("https://ads.tavrix.example/mads/gma"), context,
                                                       std::make_shared<HTTPURLResponse>("https://ads.tavrix.example/mads/gma",
                                                                                         200, HTTPHeaders()),
                                                       Data::fromString("ad"), nullptr);
  auto report = TVXSafeBrowsingReport::create(root, configuration);
  // The parse result is handed over untested, so the report has to cope with a base that is not a
  // URL.
  if ((*input)["base"].isString()) report->setMainDocumentURL(URL::parse((*input)["base"].stringValue()));

  size_t expected = 1, autoClicks = 0;
  bool clicked = false;
  for (const Value& event : (*input)["events"].arrayValue()) {
    const std::string& type = event["t"].stringValue();
    const std::string& url = event["url"].stringValue();
    if (type == "tx") {
      URLRequest request(url);
      request.setAllHTTPHeaderFields(headersFrom(event["headers"]));
      // Set after the bulk header call, so that call cannot overwrite the event's own referer.
      if (event["referer"].isString()) request.setValueForHTTPHeaderField(event["referer"].stringValue(), "Referer");
      // A missing or non-string body stays nullopt, which is distinct from the empty data that ""
      // gives.
      std::optional<Data> body;
      if (event["body"].isString()) body = Data::fromString(event["body"].stringValue());
      report->addTransaction(TVXURLSessionTransaction::createFinished(
          request, context, std::make_shared<HTTPURLResponse>(url, 200, headersFrom(event["response_headers"])), body, nullptr));
      // Counted whatever the URL text is: a transaction with an unparsable URL must still get its
      // resource.
      ++expected;
    } else if (type == "click" || type == "auto") {
      auto parsed = URL::parse(url);
      // Clicks with an unparsable URL are dropped before the report or the count sees them, so
      // both stay in step.
      if (!parsed) continue;
      ++expected;
      if (type == "click") {
        clicked = true;
        report->addClickThrough(*parsed);
      } else {
        ++autoClicks;
        WebRequest request(parsed->absoluteString());
        request.mainDocumentURL = event["src"].stringValue();
        report->addAutoClickAttempt(request);
      }
    }
  }

  if (report->malicious() != (autoClicks > 0)) fail("malicious does not follow the blocked automatic clicks");
  // The dictionary arrives through a completion handler, and get() blocks until it has run. That
  // wait also keeps the promise, captured by reference, alive for the handler. A handler that
  // never runs shows up as a hang, and one that runs twice makes set_value throw.
  std::promise<Dictionary> built;
  report->createDictionaryWithCompletionHandler([&built](Dictionary d) { built.set_value(std::move(d)); });
  Value result(built.get_future().get());
  if (!TVXJSONSerialize(result)) fail("the report does not write as JSON");
  if (result["type"] != Value(11)) fail("type is not 11");
  if (result.contains("click_url") != clicked) fail("click_url does not follow the click-throughs");

  std::set<std::string> scrubbed;
  for (const Value& name : configuration["header_to_scrub"].arrayValue()) {
    if (name.isString()) scrubbed.insert(name.stringValue());
  }
  const Value& resources = result["resources"];
  // For example, one "tx", one click with a good URL and one with a bad URL give 1 + 2 = 3
  // resources.
  if (resources.size() != expected) fail("resource count " + std::to_string(resources.size()) + " for " + std::to_string(expected));
  size_t type3 = 0;
  for (size_t i = 0; i < resources.size(); ++i) {
    const Value& r = resources[i];
    // Once the ID equals the index, parent and child IDs can be used directly as indexes into the
    // array.
    if (r["id"] != Value(static_cast<int64_t>(i))) fail("resources out of order");
    int64_t kind = r["ad_resource_type"].integerValue();
    if (kind < 1 || kind > 3) fail("unknown resource type");
    type3 += kind == 3;
    if (r.contains("parent_id")) {
      int64_t parent = r["parent_id"].integerValue();
      // The range is tested before the value is used as an index. Resource 0 can have no parent,
      // because no index is below it.
      if (parent < 0 || static_cast<size_t>(parent) >= i) fail("a parent that does not come first");
      bool listed = false;
      for (const Value& child : resources[static_cast<size_t>(parent)]["child_ids"].arrayValue()) {
        listed |= child == Value(static_cast<int64_t>(i));
      }
      if (!listed) fail("a child missing from its parent's list");
    }
    // The reverse direction of the check above: if resource 1 lists 2, resource 2 must name 1 as
    // its parent. With parents always at lower indexes, the links cannot form a cycle.
    for (const Value& child : r["child_ids"].arrayValue()) {
      int64_t c = child.integerValue();
      // The order of these tests matters: the bounds come first, so the lookup in the last one
      // never leaves the array.
      if (c <= static_cast<int64_t>(i) || static_cast<size_t>(c) >= resources.size() ||
          resources[static_cast<size_t>(c)]["parent_id"] != Value(static_cast<int64_t>(i))) {
        fail("a listed child with another parent");
      }
    }
    checkHeaders(r["request"], scrubbed);
    checkHeaders(r["response"], scrubbed);
  }
  if (type3 != autoClicks) fail("blocked automatic clicks are not type 3");
}

// Has to run before the first runOne. Every host name then resolves to one fixed address from a
// documentation range, so results do not depend on DNS.
void prepare() {
  HostResolver::setResolverForTesting([](const std::string&) {
    return HostResolution{HostResolution::Status::Resolved, {HostResolver::ipv4SocketAddress("192.0.2.1")}};
  });
}

}  // namespace tvx::fuzz::safe_browsing_report

#ifndef TVX_FUZZ_REPLAY
// With TVX_FUZZ_REPLAY defined both entry points drop out, leaving prepare and runOne for another
// driver to call in that order.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tvx::fuzz::useTemporarySandbox();
  tvx::fuzz::safe_browsing_report::prepare();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tvx::fuzz::safe_browsing_report::runOne(data, size);
  return 0;
}
#endif
