/*
 * Checks the search request from its setters to the finished page URL. Setters fill a parameter
 * dictionary, the fragment is built from it together with settings, user defaults and the ad unit
 * ID, and the URL puts that fragment behind a fixed path on a built-in or custom host. The
 * fixture's helpers split a fragment back into entries, so that the tests compare single
 * parameters and not one long string. Errors are posted as events, so an EventRecorder must exist
 * before the call under test and be settled before its messages are read.
 */
#include "formats/TVXDynamicHeightSearchRequest.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/TVXFormat.h"
#include "platform/foundation/UserDefaults.h"
#include "settings/TVXSettings.h"
#include "testing/EventRecorder.h"
#include "testing/PlatformTest.h"

namespace {

using tvx::Value;

// Both helpers work on the raw fragment and decode nothing, so expected names and values are
// written in their percent-encoded form.
class SearchRequestTest : public tvx::testing::PlatformTest {
 protected:
  // The fragment's entries in order, as "name=value".
  static std::vector<std::string> entries(const std::string& fragment) {
    std::vector<std::string> out;
    size_t start = 0;
    // The bound includes the size itself, so a trailing "&" shows up as an empty entry: for "a=1&"
    // the second round starts at 4, which equals the size, and adds "". An empty fragment likewise
    // gives one empty entry.
    while (start <= fragment.size()) {
      size_t end = fragment.find('&', start);
      if (end == std::string::npos) end = fragment.size();
      out.push_back(fragment.substr(start, end - start));
      start = end + 1;
    }
    return out;
  }
  static std::optional<std::string> entry(const std::string& fragment, const std::string& name) {
    for (const auto& e : entries(fragment)) {
      // The "=" belongs to the prefix, so asking for "ms" does not match an entry such as "msx=1".
      // A present but empty value gives "", an absent name gives nullopt.
      if (e.starts_with(name + "=")) return e.substr(name.size() + 1);
    }
    return std::nullopt;
  }
};

TEST_F(SearchRequestTest, EachOptionGoesIntoItsParameter) {
  auto request = TVXDynamicHeightSearchRequest::request();
  request->setQuery(std::string("running shoes"));
  request->setAdPage(3);
  request->setAdTestEnabled(true);
  request->setTitleFontSize(12.5);
  request->setBoldTitleEnabled(true);
  request->setSiteLinksExtensionEnabled(false);
  request->setCSSWidth(std::string("100%"));
  // A style ID of nullopt is stored as an empty string and still counts among the eight parameters
  // below, unlike a nullopt query, which is refused.
  request->setStyleID(std::nullopt);
  const tvx::Dictionary& p = request->requestParameters();
  EXPECT_EQ(p.at("query"), Value("running shoes"));
  EXPECT_EQ(p.at("adPage"), Value(3));
  EXPECT_EQ(p.at("adtest"), Value("on"));
  EXPECT_EQ(p.at("fontSizeTitle"), Value(12.5));
  // The stored type is checked besides the value, so a number in place of the boolean fails here.
  EXPECT_TRUE(p.at("titleBold").isBool());
  EXPECT_EQ(p.at("titleBold"), Value(true));
  EXPECT_EQ(p.at("siteLinks"), Value(false));
  EXPECT_EQ(p.at("width"), Value("100%"));
  EXPECT_EQ(p.at("styleId"), Value(""));
  // Eight setters ran, so eight entries prove that neither the factory nor a setter adds a
  // parameter of its own.
  EXPECT_EQ(p.size(), 8u);
  EXPECT_EQ(request->query(), std::optional<std::string>("running shoes"));
  EXPECT_EQ(request->adPage(), 3);
}

TEST_F(SearchRequestTest, ValuesThatAreNoStringOrNumberKeepTheParameterAndPostAnError) {
  tvx::testing::EventRecorder events;
  auto request = TVXDynamicHeightSearchRequest::request();
  request->setQuery(std::string("first"));
  // Two of the next three calls must fail: the missing query and the array. Each leaves "first" in
  // place and posts one error, while the number 7 is accepted under a key without a setter of its
  // own.
  request->setQuery(std::nullopt);
  request->setAdvancedOptionValueForKey(Value::array({"x"}), "query");
  request->setAdvancedOptionValueForKey(Value(7), "extra");
  events.settle();
  EXPECT_EQ(request->requestParameters().at("query"), Value("first"));
  EXPECT_EQ(request->requestParameters().at("extra"), Value(7));
  auto messages = events.errorMessages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "Parameter value is invalid: (null).");
}

TEST_F(SearchRequestTest, ACopyIsIndependentAndKeepsEverything) {
  auto request = TVXDynamicHeightSearchRequest::request();
  request->setQuery(std::string("q"));
  request->setNumberOfAds(4);
  request->setKeywords(std::vector<std::string>{"k"});
  request->setAdvancedOptionValueForKey(Value("x.example"), "customDomain");
  auto copied = std::dynamic_pointer_cast<TVXDynamicHeightSearchRequest>(request->copy());
  ASSERT_TRUE(copied);
  // The original changes after the copy was taken; a dictionary shared between the two would show
  // "changed" in the copy.
  request->setQuery(std::string("changed"));
  EXPECT_EQ(copied->query(), std::optional<std::string>("q"));
  EXPECT_EQ(copied->numberOfAds(), 4);
  EXPECT_EQ(copied->requestParameters().at("query"), Value("q"));
  EXPECT_EQ(copied->requestParameters().at("customDomain"), Value("x.example"));
  EXPECT_EQ(copied->keywords(), request->keywords());
}

// Entries sorted by name; request parameters and the publisher ID percent-encoded; the custom
// domain stays out of the fragment.
TEST_F(SearchRequestTest, TheFragmentIsSortedAndEncoded) {
  // The IDs are set before the fragment is built and are expected in "fexp", joined by a comma
  // that stays unencoded.
  TVXSettings::sharedInstance()->addEntriesFromDictionary({{TVXSettingsKeyExperimentIDs, Value::array({"11", "22"})}});
  auto request = TVXDynamicHeightSearchRequest::request();
  request->setQuery(std::string("shoes & socks=2"));
  request->setAdPage(2);
  request->setAdvancedOptionValueForKey(Value("ünï"), "näme");
  request->setAdvancedOptionValueForKey(Value("x.example"), "customDomain");
  std::string fragment = request->dynamicHeightAdURLFragmentsWithAdUnitID(std::string("pub-1/2"));
  auto all = entries(fragment);
  std::vector<std::string> names;
  for (const auto& e : all) names.push_back(e.substr(0, e.find('=')));
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << fragment;
  // Equal names stand next to each other once sorted, so this finds a duplicate parameter anywhere
  // in the fragment.
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << fragment;
  // The "&" and "=" inside the value become %26 and %3D; left as they are, they would split the
  // entry in two.
  EXPECT_EQ(entry(fragment, "query"), "shoes%20%26%20socks%3D2");
  // Names are encoded like values, byte by byte in UTF-8: "ä" is C3 A4, "ü" is C3 BC and "ï" is C3
  // AF.
  EXPECT_EQ(entry(fragment, "n%C3%A4me"), "%C3%BCn%C3%AF");
  EXPECT_EQ(entry(fragment, "adPage"), "2");
  EXPECT_EQ(entry(fragment, "pubId"), "pub-1%2F2");
  EXPECT_EQ(entry(fragment, "SDKVersion"), "zeph-sdk-i-v11.8.0");
  EXPECT_EQ(entry(fragment, "OSType"), "iOS");
  EXPECT_EQ(entry(fragment, "fexp"), "11,22");
  EXPECT_TRUE(entry(fragment, "mappver"));
  EXPECT_TRUE(entry(fragment, "ms"));
  EXPECT_FALSE(entry(fragment, "customDomain"));
  // Searches for the value as well, in case the domain got in under another name.
  EXPECT_EQ(fragment.find("x.example"), std::string::npos);

  // The IDs are still set here; switching this setting off is enough to drop "fexp".
  TVXSettings::sharedInstance()->addEntriesFromDictionary({{TVXSettingsKeyEnableSearchBannerExperimentIDs, false}});
  EXPECT_FALSE(entry(request->dynamicHeightAdURLFragmentsWithAdUnitID(std::string("p")), "fexp"));
}

// Only consent keys are forwarded, only string and number values, each encoded.
TEST_F(SearchRequestTest, ForwardedUserDefaultsAreConsentValuesOnly) {
  auto defaults = tvx::UserDefaults::standard();
  defaults->setObject(Value("CO&x=1 y"), "IABTCF_TCString");
  defaults->setObject(Value(1), "IABTCF_gdprApplies");
  defaults->setObject(Value::array({"a"}), "IABTCF_CmpSdkID");
  defaults->setObject(Value("secret@example.com"), "user_email");
  // The mapping names five keys, and two get through. The array has the wrong type, the US privacy
  // string has no value set here, and "user_email" is no consent key although the mapping asks for
  // it.
  TVXSettings::sharedInstance()->addEntriesFromDictionary(
      {{TVXSettingsKeyVrqForwardedUserDefaults,
        tvx::Dictionary{{"IABTCF_TCString", "tc&String"}, {"IABTCF_gdprApplies", "gdprApplies"},
                        {"IABTCF_CmpSdkID", "cmpSdkId"}, {"IABUSPrivacy_String", "usPrivacy"}, {"user_email", "email"}}}});
  std::string fragment = TVXDynamicHeightSearchRequest::request()->dynamicHeightAdURLFragmentsWithAdUnitID(std::string("p"));
  EXPECT_EQ(entry(fragment, "tc%26String"), "CO%26x%3D1%20y");
  EXPECT_EQ(entry(fragment, "gdprApplies"), "1");
  EXPECT_FALSE(entry(fragment, "cmpSdkId"));
  EXPECT_FALSE(entry(fragment, "usPrivacy"));
  EXPECT_FALSE(entry(fragment, "email"));
  EXPECT_EQ(fragment.find("secret"), std::string::npos);
}

TEST_F(SearchRequestTest, TheHostIsTheBuiltInOneUnlessABareCustomDomainIsGiven) {
  // A null domain means that the option is not set at all, which differs from setting an empty
  // one.
  auto urlFor = [](const Value& domain) {
    auto request = TVXDynamicHeightSearchRequest::request();
    if (!domain.isNull()) request->setAdvancedOptionValueForKey(domain, "customDomain");
    auto url = request->JLXDynamicHeightSearchRequestURLWithAdUnitID(std::string("p"));
    EXPECT_TRUE(url);
    return url;
  };
  auto builtIn = urlFor(Value());
  EXPECT_EQ(builtIn->scheme(), "https");
  EXPECT_EQ(builtIn->host(), tvx::kSearchAdsHost);
  EXPECT_EQ(builtIn->path(), "/vrq/ads/i/webview.html");
  EXPECT_FALSE(builtIn->query());
  EXPECT_TRUE(builtIn->fragment());

  struct Case {
    Value domain;
    std::string host;
    std::optional<int> port;
    bool error;
  };
  const std::string builtInHost = tvx::kSearchAdsHost;
  const Case cases[] = {
      {Value("search.example.com"), "search.example.com", std::nullopt, false},
      {Value("Search-1.example:8443"), "Search-1.example", 8443, false},
      {Value(""), builtInHost, std::nullopt, false},
      {Value(5), builtInHost, std::nullopt, false},
      {Value("evil.example/steal?"), builtInHost, std::nullopt, true},
      {Value("user@evil.example"), builtInHost, std::nullopt, true},
      {Value("evil.example#"), builtInHost, std::nullopt, true},
      {Value("a.example:0"), builtInHost, std::nullopt, true},
      {Value("a.example:65536"), builtInHost, std::nullopt, true},
      {Value("a.example:"), builtInHost, std::nullopt, true},
      {Value("-a.example"), builtInHost, std::nullopt, true},
      {Value("a..example"), builtInHost, std::nullopt, true},
      {Value("a example"), builtInHost, std::nullopt, true},
      {Value("[::1]"), builtInHost, std::nullopt, true},
      {Value("search.example.3"), builtInHost, std::nullopt, true},
      {Value("127.0.0.1:8080"), "127.0.0.1", 8080, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(tvx::describeValue(c.domain));
    // A new recorder for each case keeps the error counts apart, and it is created before the URL
    // is built so that it hears the error.
    tvx::testing::EventRecorder events;
    auto url = urlFor(c.domain);
    events.settle();
    ASSERT_TRUE(url);
    EXPECT_EQ(url->host(), c.host);
    EXPECT_EQ(url->port(), c.port);
    EXPECT_EQ(url->path(), "/vrq/ads/i/webview.html");
    EXPECT_EQ(events.errorMessages().size(), c.error ? 1u : 0u);
  }
}

}  // namespace
