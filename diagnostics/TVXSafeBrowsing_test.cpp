/*
 * Tests the safe-browsing code at two levels. Monitor tests post notifications or fetch from a
 * local test server, then end the monitor and read the JSON it posted to "/sb". Report tests call
 * the report directly and read the dictionary it builds, which leaves out notifications and
 * sending. The fixture supplies a fixed host resolver, an ad with its event context and a finished
 * ad transaction that becomes resource 0. Expected indices follow the order of the calls, so
 * moving a step in a test changes the numbers it checks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "TavrixMobileAds/TVXRequest.h"
#include "core/TVXServerTransaction.h"
#include "diagnostics/TVXSafeBrowsingMonitor.h"
#include "diagnostics/TVXSafeBrowsingReport.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXURLSession.h"
#include "measurement/TVXClickProtection.h"
#include "measurement/TVXMeasurementTestSupport.h"
#include "platform/foundation/Base64.h"
#include "platform/network/HostResolver.h"
#include "testing/AdServerTest.h"
#include "testing/EventRecorder.h"

namespace {

using tvx::Dictionary;
using tvx::Value;

constexpr char kBaseURL[] = "https://creative.tavrix.example/ad/";
constexpr char kAdRequestURL[] = "https://ads.tavrix.example/mads/gma?q=1";

std::string b64(const std::string& text) { return tvx::base64Encode(text.data(), text.size()); }

// The value names of a recorded header list, decoded.
std::vector<std::string> headerNames(const Value& record) {
  // Header names are recorded in Base64. One that does not decode becomes an empty string, so it
  // shows up as a mismatch instead of ending the test.
  std::vector<std::string> names;
  for (const Value& field : record["headers"].arrayValue()) {
    names.push_back(tvx::base64Decode(field["name"].stringValue()).value_or(tvx::Data()).toString());
  }
  return names;
}

std::vector<int64_t> integers(const Value& array) {
  std::vector<int64_t> out;
  for (const Value& v : array.arrayValue()) out.push_back(v.integerValue());
  return out;
}

class SafeBrowsingTest : public tvx::testing::AdServerTest {
 protected:
  void SetUp() override {
    AdServerTest::SetUp();
    tvx::setSetting(tvx::settings::AllowNetworkTrafficBeforeSDKInitialized, true);
    // Gives one address for whatever host is asked, so "remote_ip" is predictable and the made-up
    // host names need no real lookup.
    tvx::HostResolver::setResolverForTesting([](const std::string&) {
      return tvx::HostResolution{tvx::HostResolution::Status::Resolved, {tvx::HostResolver::ipv4SocketAddress("10.0.0.7")}};
    });
    // Only these two paths get a prepared answer. The tests also fetch "/pixel" and "/other-ad",
    // where just the recording of the request matters.
    server().respond("/sb", tvx::adserver::Response::text("ok"));
    server().respond("/creative.js", tvx::adserver::Response::text("js body"));
  }
  void TearDown() override {
    // The resolver is set globally, so it must be removed or it would leak into tests that run
    // later in the process.
    tvx::HostResolver::setResolverForTesting(nullptr);
    AdServerTest::TearDown();
  }

  // The transaction that delivered the ad: the ad request and its raw answer.
  static TVXServerTransactionRef adTransaction(const std::string& body = "ad body") {
    auto request = TVXServerRequest::create(TVXTargeting::createWithRequest(TVXRequest::request(), std::string("/1/unit")));
    // The URL set here is the one the tests expect as the "url" of resource 0.
    request->setAdReferences(Value::dictionary({{"url", kAdRequestURL}}), nullptr, nullptr, [](const tvx::ErrorRef&) {});
    tvx::HTTPHeaders headers;
    headers.set("Content-Type", "application/json");
    // Present so that scrubbing has something to remove. The configuration spells the name
    // "x-secret", so the match has to ignore case.
    headers.set("X-Secret", "s3cr3t");
    auto response = std::make_shared<TVXServerResponse>(
        Dictionary{}, std::make_shared<tvx::HTTPURLResponse>(kAdRequestURL, 200, headers), tvx::Data::fromString(body));
    return std::make_shared<TVXServerTransaction>(request, response);
  }

  Dictionary configuration(bool malicious, bool benign) {
    // Points at the fixture's own server, which lets sentReport count and read the posts.
    return Dictionary{{"report_url", server().urlFor("/sb")},
                      {"malicious_reporting_enabled", malicious},
                      {"non_malicious_reporting_enabled", benign},
                      {"click_string", "click-7"},
                      {"header_to_scrub", Value::array({"x-secret"})}};
  }

  // Sends a GET through a URL session, as the ad's resources go, and waits for its end.
  void fetch(const std::string& path, const TVXEventContextRef& context, const std::string& referer = "") {
    tvx::URLRequest request(server().urlFor(path));
    if (!referer.empty()) request.setValueForHTTPHeaderField(referer, "Referer");
    std::atomic<bool> done{false};
    // The handler ignores status and error: a fetch counts as done when the transaction ends,
    // whatever the answer was.
    TVXURLSession::create()->sendRequest(request, context, 3,
                                         [&](const tvx::HTTPURLResponseRef&, const std::optional<tvx::Data>&,
                                             const tvx::ErrorRef&) { done = true; });
    // A failed ASSERT leaves only this helper; the calling test goes on and fails at its own
    // checks.
    ASSERT_TRUE(runUntil([&] { return done.load(); }));
  }

  // The report as the report builds it, waited for.
  Value reportOf(const TVXSafeBrowsingReportRef& report) {
    // The handler runs on a global queue while this thread polls, so both sides take the mutex
    // before touching the result.
    std::mutex mutex;
    std::optional<Dictionary> built;
    report->createDictionaryWithCompletionHandler([&](Dictionary d) {
      std::lock_guard lock(mutex);
      built = std::move(d);
    });
    EXPECT_TRUE(runUntil([&] {
      std::lock_guard lock(mutex);
      return built.has_value();
    }));
    std::lock_guard lock(mutex);
    // After a timeout this gives an empty dictionary, so the caller's comparisons fail in the
    // usual way instead of reading an unset optional.
    return Value(built.value_or(Dictionary{}));
  }

  // Ends the monitor and answers the report that reached the server, or null when none did.
  Value sentReport(std::shared_ptr<TVXSafeBrowsingMonitor>& monitor, bool expectSent = true) {
    EXPECT_TRUE(runUntilIdle());  // host addresses stored
    // Clears the caller's own pointer through the reference. The destructor starts the report, so
    // the addresses must be stored before this line or "remote_ip" could be missing.
    monitor.reset();
    if (!expectSent) {
      // The report would be built and sent asynchronously, so a count of 0 straight after the
      // reset would prove nothing; the work has to settle first.
      EXPECT_TRUE(runUntilIdle());
      EXPECT_EQ(server().requestCount("/sb"), 0u);
      return Value();
    }
    EXPECT_TRUE(server().waitForRequests("/sb", 1));
    auto requests = server().requestsForPath("/sb");
    // The wait above is an EXPECT and does not stop the helper, so an empty list must be caught
    // before the first element is read.
    if (requests.empty()) return Value();
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].header("Content-Type"), std::optional<std::string>("application/json"));
    return *tvx::parseJSON(requests[0].body);
  }

  std::shared_ptr<tvx::testing::MeasuredAd> ad = std::make_shared<tvx::testing::MeasuredAd>();
};

TEST_F(SafeBrowsingTest, NoMonitorWithoutAValidReportURL) {
  // Covers a null configuration, a missing key, a value of the wrong type, an empty string, text
  // that is no URL and, last, a well-formed URL whose scheme is not accepted. The second entry
  // shows that an enabled kind alone does not produce a monitor.
  const Value configurations[] = {
      Value(),
      Value::dictionary({{"non_malicious_reporting_enabled", true}}),
      Value::dictionary({{"report_url", 7}}),
      Value::dictionary({{"report_url", ""}}),
      Value::dictionary({{"report_url", "not a url"}}),
      Value::dictionary({{"report_url", "ftp://files.tavrix.example/sb"}}),
  };
  for (const Value& c : configurations) {
    EXPECT_EQ(TVXSafeBrowsingMonitor::create(adTransaction(), tvx::URL::parse(kBaseURL), ad->context(), c), nullptr)
        << tvx::writeJSON(c).value_or("?");
  }
}

// A benign ad: the ad response and the ad's own requests, linked by their Referer headers;
// scrubbed headers are absent, requests of other ads are not recorded.
TEST_F(SafeBrowsingTest, BenignReportHoldsTheAdsResourceTree) {
  auto monitor = TVXSafeBrowsingMonitor::create(adTransaction(), tvx::URL::parse(kBaseURL), ad->context(),
                                                Value(configuration(true, true)));
  ASSERT_TRUE(monitor);
  // A context below the ad's own, to show that descendants are recorded as well as requests made
  // in the ad's context itself.
  auto child = TVXEventContext::createWithParent(ad->context(), "network_request");
  // The fragment disappears in the canonical form, so this Referer equals the base URL and leads
  // to resource 0.
  fetch("/creative.js", child, std::string(kBaseURL) + "#top");             // from the ad's page: child of 0
  fetch("/pixel", ad->context(), server().urlFor("/creative.js"));         // from resource 1
  // This context hangs from the root beside the ad, not below it. Recording it would make the
  // resource count 4 instead of 3.
  fetch("/other-ad", TVXEventContext::createWithParent(TVXEventContext::rootContext(), "ad"));  // not this ad

  Value report = sentReport(monitor);
  EXPECT_EQ(report["type"], Value(11));
  EXPECT_EQ(report["page_url"], Value("mobileapp::com.tavrix.testapp"));
  EXPECT_EQ(report["url"], Value(kBaseURL));
  EXPECT_EQ(report["creative_properties"], Value::dictionary({{"click_string", "click-7"}}));
  EXPECT_FALSE(report.contains("click_url"));

  const Value& resources = report["resources"];
  ASSERT_EQ(resources.size(), 3u) << tvx::writeJSON(report).value_or("?");
  EXPECT_EQ(resources[0]["url"], Value(kAdRequestURL));
  EXPECT_FALSE(resources[0].contains("parent_id"));
  EXPECT_EQ(integers(resources[0]["child_ids"]), (std::vector<int64_t>{1}));
  // The short body is below the cap, so it appears whole, in Base64, and not as a digest.
  EXPECT_EQ(resources[0]["response"]["body"], Value(b64("ad body")));
  EXPECT_EQ(resources[0]["response"]["firstline"]["code"], Value(200));
  EXPECT_EQ(resources[1]["url"], Value(server().urlFor("/creative.js")));
  EXPECT_EQ(resources[1]["parent_id"], Value(0));
  EXPECT_EQ(integers(resources[1]["child_ids"]), (std::vector<int64_t>{2}));
  EXPECT_EQ(resources[1]["response"]["body"], Value(b64("js body")));
  EXPECT_EQ(resources[2]["parent_id"], Value(1));
  EXPECT_EQ(integers(resources[2]["child_ids"]), (std::vector<int64_t>{}));
  // Holds for the three resources alike: ids follow the recording order, no click was made so the
  // type stays 1, and the fixed resolver supplies the address. Resource 0 is the one whose
  // response really carried the scrubbed header.
  for (size_t i = 0; i < resources.size(); ++i) {
    EXPECT_EQ(resources[i]["id"], Value(static_cast<int64_t>(i)));
    EXPECT_EQ(resources[i]["ad_resource_type"], Value(1));
    EXPECT_EQ(resources[i]["response"]["remote_ip"], Value("10.0.0.7"));
    for (const char* part : {"request", "response"}) {
      auto names = headerNames(resources[i][part]);
      // Names are lowered before comparing, so the header would be found in whatever case it had
      // been recorded.
      EXPECT_EQ(std::count_if(names.begin(), names.end(), [](std::string n) {
                  std::transform(n.begin(), n.end(), n.begin(), ::tolower);
                  return n == "x-secret";
                }),
                0)
          << i << " " << part;
    }
  }
}

// One blocked automatic click makes the report malicious; click-throughs move later resources
// to after the click, the first one fixing the boundary and the latest giving "click_url".
TEST_F(SafeBrowsingTest, ClicksAndBlockedAutomaticClicks) {
  // Only malicious reporting is enabled, so the report reaches the server at the end only because
  // of the blocked click.
  auto monitor = TVXSafeBrowsingMonitor::create(adTransaction(), tvx::URL::parse(kBaseURL), ad->context(),
                                                Value(configuration(true, false)));
  ASSERT_TRUE(monitor);
  EXPECT_FALSE(monitor->report()->malicious());
  // Becomes resource 1. The "src_url" equals the base URL, which is the main document, so its
  // parent is resource 0.
  TVXPostNotification(TVXNotificationAdDidAutoClick, ad,
                      Value::dictionary({{"url", "https://auto.tavrix.example/x"}, {"src_url", kBaseURL}}));
  TVXPostNotification(TVXNotificationAdDidAutoClick, ad, Value::dictionary({{"src_url", kBaseURL}}));  // no URL: ignored
  // Becomes resource 2 and fixes the boundary at 1, the last index before it. The fetch below
  // becomes 3 and the second click 4.
  TVXPostNotification(TVXNotificationAdDidClick, ad, Value::dictionary({{"url", "https://land.tavrix.example/1"}}));
  TVXPostNotification(TVXNotificationAdDidClick, ad, Value::dictionary({{"sc", true}}));  // no URL: ignored
  fetch("/pixel", ad->context());
  TVXPostNotification(TVXNotificationAdDidClick, ad, Value::dictionary({{"url", "https://land.tavrix.example/2"}}));
  // Needs no wait: the notification was observed on this thread, so the change is already queued,
  // and the getter runs behind it.
  EXPECT_TRUE(monitor->report()->malicious());

  Value report = sentReport(monitor);
  EXPECT_EQ(report["click_url"], Value("https://land.tavrix.example/2"));
  const Value& resources = report["resources"];
  // Five entries, not seven: the two notifications without a URL added nothing.
  ASSERT_EQ(resources.size(), 5u) << tvx::writeJSON(report).value_or("?");
  EXPECT_EQ(resources[1]["url"], Value("https://auto.tavrix.example/x"));
  EXPECT_EQ(resources[1]["ad_resource_type"], Value(3));
  EXPECT_EQ(resources[1]["parent_id"], Value(0));
  EXPECT_FALSE(resources[1]["response"].contains("bodydigest"));  // a placeholder carries no body
  std::vector<int64_t> types;
  for (const Value& r : resources.arrayValue()) types.push_back(r["ad_resource_type"].integerValue());
  // Index 1 lies on the boundary but is marked as an automatic click, so it gives 3. Indices 2 to
  // 4 lie past the boundary and give 2.
  EXPECT_EQ(types, (std::vector<int64_t>{1, 3, 2, 2, 2}));
  EXPECT_EQ(resources[2]["url"], Value("https://land.tavrix.example/1"));
  // A click-through carries neither a Referer nor a main document, so nothing can link it to a
  // parent.
  EXPECT_FALSE(resources[2].contains("parent_id"));
}

// The last resource recorded before the first click-through stays type 1; everything recorded
// after it is type 2, whatever later clicks come.
TEST_F(SafeBrowsingTest, TheFirstClickThroughSplitsBeforeFromAfter) {
  auto context = TVXEventContext::create();
  auto transaction = [&](const std::string& url) {
    // These transactions are never sent; the split depends only on the order in which they are
    // added.
    return TVXURLSessionTransaction::create(tvx::URLRequest(url), context, 0, nullptr);
  };
  struct Case {
    const char* name;
    std::vector<std::string> steps;  // "click" a click-through, else a resource's URL
    std::vector<int64_t> types;
  };
  // The expected lists are one longer than the steps because the root comes first, and a click
  // adds a resource too. In the last case the root is 0, the first resource 1, the click's landing
  // page 2, then 3, the second landing page 4 and 5. The boundary stays at 1, so indices 2 to 5
  // give 2.
  const Case cases[] = {
      {"click at once", {"click", "https://e.tavrix.example/1"}, {1, 2, 2}},
      {"a resource, then the click",
       {"https://e.tavrix.example/1", "click", "https://e.tavrix.example/2"},
       {1, 1, 2, 2}},
      {"a later click moves nothing",
       {"https://e.tavrix.example/1", "click", "https://e.tavrix.example/2", "click", "https://e.tavrix.example/3"},
       {1, 1, 2, 2, 2, 2}},
  };
  for (const Case& c : cases) {
    auto root = TVXURLSessionTransaction::createFinished(
        tvx::URLRequest(kAdRequestURL), context, std::make_shared<tvx::HTTPURLResponse>(kAdRequestURL, 200, tvx::HTTPHeaders()),
        tvx::Data::fromString("ad"), nullptr);
    auto report = TVXSafeBrowsingReport::create(root, Value());
    int clicks = 0;
    for (const std::string& step : c.steps) {
      if (step == "click") {
        // Numbers the landing pages so that every click in a case has its own URL.
        report->addClickThrough(*tvx::URL::parse("https://land.tavrix.example/" + std::to_string(++clicks)));
      } else {
        report->addTransaction(transaction(step));
      }
    }
    // The build is queued behind the steps above, so it sees them without a wait between them.
    const Value built = reportOf(report);
    std::vector<int64_t> types;
    for (const Value& r : built["resources"].arrayValue()) types.push_back(r["ad_resource_type"].integerValue());
    EXPECT_EQ(types, c.types) << c.name;
  }
}

TEST_F(SafeBrowsingTest, ReportsGoOutOnlyForTheirEnabledKind) {
  struct Case {
    bool autoClick, maliciousEnabled, benignEnabled, sent;
  };
  // The kind of the report selects one flag and the other does not stand in for it: the first row
  // is benign with only malicious reports enabled, the third malicious with only benign ones, and
  // neither is sent.
  const Case cases[] = {
      {false, true, false, false},
      {false, false, true, true},
      {true, false, true, false},
      {true, true, false, true},
  };
  for (const Case& c : cases) {
    // The server outlives a single case. A post left from the row before would break the count of
    // 0 and could be read as this row's report.
    server().clearRequests();
    auto monitor = TVXSafeBrowsingMonitor::create(adTransaction(), tvx::URL::parse(kBaseURL), ad->context(),
                                                  Value(configuration(c.maliciousEnabled, c.benignEnabled)));
    ASSERT_TRUE(monitor);
    if (c.autoClick) {
      // Has no "src_url", so the placeholder gets no parent, yet it is recorded and makes the
      // report malicious.
      TVXPostNotification(TVXNotificationAdDidAutoClick, ad, Value::dictionary({{"url", "https://auto.tavrix.example/x"}}));
    }
    Value report = sentReport(monitor, c.sent);
    if (c.sent) {
      // The ad response alone gives 1; the blocked click adds its placeholder.
      EXPECT_EQ(report["resources"].size(), c.autoClick ? 2u : 1u);
    }
  }
}

TEST_F(SafeBrowsingTest, ATransactionNotificationFromAnotherObjectIsAnError) {
  // Created before the notification is posted, so that the error is there to be recorded.
  tvx::testing::EventRecorder events;
  auto monitor = TVXSafeBrowsingMonitor::create(adTransaction(), tvx::URL::parse(kBaseURL), ad->context(),
                                                Value(configuration(true, true)));
  // The name is that of a transaction event, but the sender is the ad.
  TVXPostNotification(TVXNotificationURLTransactionRequestWill, ad);
  events.settle();
  EXPECT_EQ(events.errorMessages(), (std::vector<std::string>{
                                        "com.tavrix.url-transaction.request.will notifications must be posted by a "
                                        "TVXURLSessionTransaction"}));
  // The refused notification added no resource, and the monitor still sends its report with the ad
  // response.
  EXPECT_EQ(sentReport(monitor)["resources"].size(), 1u);
}

// The tree rules on the report alone: Referer first, else the main document; the first resource
// of a canonical URL takes the children; bodies above the cap are only digested.
TEST_F(SafeBrowsingTest, ReportTreeAndBodyCap) {
  auto context = TVXEventContext::create();
  auto make = [&](const std::string& url, const std::string& referer) {
    tvx::URLRequest request(url);
    if (!referer.empty()) request.setValueForHTTPHeaderField(referer, "Referer");
    return TVXURLSessionTransaction::create(request, context, 0, nullptr);
  };
  // 2 * 1024 * 1024 = 2097152 bytes, chosen to lie above the body cap in force here.
  std::string big(2 * 1024 * 1024, 'b');
  auto root = TVXURLSessionTransaction::createFinished(tvx::URLRequest(kAdRequestURL), context,
                                                       std::make_shared<tvx::HTTPURLResponse>(kAdRequestURL, 200, tvx::HTTPHeaders()),
                                                       tvx::Data::fromString(big), nullptr);
  auto report = TVXSafeBrowsingReport::create(root, Value());
  // Must come before the resources: parents are chosen as they are added, and the automatic click
  // below relies on this URL.
  report->setMainDocumentURL(tvx::URL::parse(kBaseURL));
  report->addTransaction(make("http://a.tavrix.example/x/", ""));            // 1: no parent
  // The default port, the fragment and the trailing slash do not survive canonicalization, so
  // resources 1 and 2 share one key. The map keeps index 1, which is why resource 3 becomes a
  // child of 1.
  report->addTransaction(make("http://a.tavrix.example:80/x#f", ""));        // 2: same canonical URL
  report->addTransaction(make("http://b.tavrix.example/y", "http://a.tavrix.example/x"));  // 3: child of 1
  report->addTransaction(make("http://c.tavrix.example/z", "no url at all"));  // 4: no parent
  tvx::WebRequest fromPage("https://d.tavrix.example/w");
  // Written without the trailing slash of the base URL to show that canonical forms are compared.
  // The request has no Referer, so this field decides the parent.
  fromPage.mainDocumentURL = "https://creative.tavrix.example/ad";              // the base URL, canonically
  report->addAutoClickAttempt(fromPage);                                      // 5: child of 0

  Value built = reportOf(report);
  const Value& resources = built["resources"];
  ASSERT_EQ(resources.size(), 6u);
  EXPECT_FALSE(built.contains("creative_properties"));
  // Too large to include, so only the length and digest remain; the length is that of the full
  // body.
  EXPECT_FALSE(resources[0]["response"].contains("body"));
  EXPECT_EQ(resources[0]["response"]["bodylength"], Value(static_cast<int64_t>(big.size())));
  EXPECT_TRUE(resources[0]["response"]["bodydigest"].isString());
  // Resource 5 is the only child: resources 1, 2 and 4 stay without a parent instead of being
  // attached to the root.
  EXPECT_EQ(integers(resources[0]["child_ids"]), (std::vector<int64_t>{5}));
  EXPECT_EQ(integers(resources[1]["child_ids"]), (std::vector<int64_t>{3}));
  // Sharing a canonical URL with resource 1 does not make it a child of that resource.
  EXPECT_FALSE(resources[2].contains("parent_id"));
  EXPECT_EQ(resources[3]["parent_id"], Value(1));
  EXPECT_FALSE(resources[4].contains("parent_id"));
  EXPECT_EQ(resources[5]["parent_id"], Value(0));
  EXPECT_EQ(resources[5]["ad_resource_type"], Value(3));
}

}  // namespace
