/*
 * Exercises the SDK core context from signature check to page calls. The first suite calls the
 * verifier directly with bodies signed by a test key. The others run on a fixture that serves
 * pages, loads a context and lets the test read what the page recorded in window variables such as
 * calls, savedStates and postedEvents. Settings pushed by a test stay in force until it overwrites
 * them, so the order of steps within a test matters. Answers arrive asynchronously, and each check
 * therefore waits for a recorded answer or a page value first.
 */
#include "core/TVXSDKCoreContext.h"

#include <gtest/gtest.h>

#include "TavrixMobileAds/TavrixMobileAds.h"

#include "diagnostics/TVXEventLogger.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXNotificationCenter.h"
#include "native/TVXVXCacheContext.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Locale.h"
#include "settings/TVXAdapterSettings.h"
#include "settings/TVXSQLStorage.h"
#include "settings/TVXSettings.h"
#include "testing/EventRecorder.h"
#include "testing/SDKCoreTest.h"
#include "testing/SDKCoreTestKey.h"
#include "web/TVXJSContextController.h"
#include "web/TVXLocalStorageMonitor.h"

namespace {

using tvx::Value;
using tvx::testing::SDKCoreTestKey;

// 48 hours in seconds, equal to the built-in window, so it serves both as an argument for the
// verifier and as the expected fallback.
constexpr double kMaxAge = 172800;
constexpr double kNow = 1.8e9;

// Writes the stamp in whole milliseconds, as the signed format wants: 1.8e9 seconds becomes
// "1800000000000:" followed by the HTML.
std::string body(double seconds, const std::string& html) { return std::to_string(static_cast<long long>(seconds * 1000)) + ":" + html; }

// A failed ASSERT leaves only this helper, not the calling test, but it keeps the lines below from
// reading a null error.
void expectInternal(const tvx::ErrorRef& error, long code, const std::string& description) {
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), TVXErrorDomainInternal);
  EXPECT_EQ(error->code(), code);
  EXPECT_EQ(error->localizedDescription(), description);
}

// Every case but the header ones carries a signature made with the right key, so each refusal can
// be traced to the one property its name gives.
TEST(TVXSDKCoreSignatureTest, AcceptsOnlyASignedFreshBodyWithHTML) {
  const auto& key = SDKCoreTestKey::shared();
  const std::string good = body(kNow, "<p>a:b</p>");
  struct Case {
    const char* name;
    std::string header;
    std::string body;
    std::optional<std::string> html;
  };
  // This body is signed in the table like its neighbours, so only its age can make it fail: it is
  // 172,801 seconds old, one more than the window allows.
  const std::string unsignedOld = body(kNow - kMaxAge - 1, "<p>x</p>");
  const std::string aheadInRange = body(kNow + kMaxAge - 1, "<p>x</p>");
  const std::string aheadTooFar = body(kNow + kMaxAge + 1, "<p>x</p>");
  // Has the same digits as a valid stamp for kNow; just the separator is absent.
  const std::string noColon = "1800000000000<p>x</p>";
  const std::string nothingAfter = body(kNow, "");
  const std::string notANumber = "soon:<p>x</p>";
  const Case cases[] = {
      {"valid, second colon kept in the HTML", key.signWebSafe(good), good, "<p>a:b</p>"},
      {"header missing", "", good, std::nullopt},
      {"not web-safe base64", "***" + key.signWebSafe(good), good, std::nullopt},
      {"standard base64 alphabet", "ab+/", good, std::nullopt},
      {"wrong signature", key.signWebSafe(body(kNow, "<p>other</p>")), good, std::nullopt},
      {"body changed after signing", key.signWebSafe(good), good + " ", std::nullopt},
      {"no colon", key.signWebSafe(noColon), noColon, std::nullopt},
      {"nothing after the colon", key.signWebSafe(nothingAfter), nothingAfter, std::nullopt},
      {"timestamp not a number", key.signWebSafe(notANumber), notANumber, std::nullopt},
      {"48 h + 1 s old", key.signWebSafe(unsignedOld), unsignedOld, std::nullopt},
      {"48 h - 1 s ahead", key.signWebSafe(aheadInRange), aheadInRange, "<p>x</p>"},
      {"48 h + 1 s ahead", key.signWebSafe(aheadTooFar), aheadTooFar, std::nullopt},
  };
  // The clock is passed in as kNow, which keeps the one-second margins around the window exact
  // however slowly the loop runs.
  for (const auto& c : cases) {
    EXPECT_EQ(TVXVerifiedSDKCoreHTML(c.header, c.body, key.publicKeyBase64(), kNow, kMaxAge), c.html) << c.name;
  }
  // Without the deployment's key, or with a key that is no 3072-bit RSA key, nothing verifies.
  for (const std::string& keyText : {std::string(), std::string("AAAA"), key.publicKeyBase64().substr(4)}) {
    // "AAAA" is valid base64 but gives only three bytes, and dropping four characters of the real
    // key removes the first three bytes of its DER, which breaks the outer structure. Header and
    // body are the valid pair from above, so the key alone decides.
    EXPECT_FALSE(TVXVerifiedSDKCoreHTML(key.signWebSafe(good), good, keyText, kNow, kMaxAge)) << keyText.size();
  }
}

// Adds nothing to the fixture; it gives these tests their own suite name.
class TVXSDKCoreContextTest : public tvx::testing::SDKCoreTest {};

TEST_F(TVXSDKCoreContextTest, SignedPageLoadsOnlyWhenItsSignatureHolds) {
  signPages();
  auto loaded = load(true);
  ASSERT_TRUE(loaded.context) << (loaded.error ? loaded.error->localizedDescription() : "");
  auto answer = std::make_shared<Answer>();
  // A context alone does not prove that the page runs, so a real call is sent through it and its
  // answer checked.
  loaded.context->fetchRemoteConfigurationWithSignals(Value::dictionary({{"app_id", "x"}}), recordInto(answer));
  EXPECT_EQ(waitFor(answer)->result["isSuccessful"], Value(true));

  // A stale body is refused before any web view sees it.
  signPages(-(kMaxAge + 60));
  // The stamp lies 172,860 seconds back. The extra 60 seconds keep the outcome independent of the
  // time the test itself takes.
  loaded = load(true);
  EXPECT_FALSE(loaded.context);
  expectInternal(loaded.error, 8, "SDK Core signature was invalid.");
  // A body that is not UTF-8 fails the same way, as does a page not served over https.
  page().setSignedAnswer([] { return tvx::adserver::Response::html("1:\xff\xfe"); });
  // The bytes 0xff and 0xfe occur nowhere in UTF-8, so the expected error is the one about text
  // and not the one about the signature.
  expectInternal(load(true).error, 8, "SDK Core was not valid UTF-8 text.");
  TVXSettings::sharedInstance()->addEntriesFromDictionary(
      {{TVXSettingsKeySecondarySDKCoreHTMLURLString, "http://mads.tavrix-ads-regional.example/x.html"}});
  // This URL parses but is not https, and that fails the load. It does not fall back to the
  // built-in page, unlike the unparsable URL below.
  EXPECT_EQ(load(true).error->code(), 8);
  // A pushed URL that does not parse is refused: the built-in page is fetched again.
  page().setSignedAnswer(nullptr);
  signPages();
  // Overwrites the http URL pushed above; with that one still in place the load would fail for its
  // scheme.
  TVXSettings::sharedInstance()->addEntriesFromDictionary({{TVXSettingsKeySecondarySDKCoreHTMLURLString, "::"}});
  EXPECT_TRUE(load(true).context);
}

// Runs each pushed text through the range rule first, then shows with real loads that the
// resulting window is the one applied.
TEST_F(TVXSDKCoreContextTest, SignatureMaxAgeOutsideItsRangeUsesTheBuiltInWindow) {
  struct Case {
    const char* pushed;
    double maxAge;
  };
  // The upper bound is inclusive: 30 days are 30 * 24 * 3600 = 2,592,000 seconds, which is
  // accepted, while 2,592,001 gives 172,800 again. Values out of range are replaced by the
  // built-in window, not clamped to the nearest bound.
  const Case cases[] = {
      {"NaN", kMaxAge}, {"inf", kMaxAge},  {"-inf", kMaxAge}, {"0", kMaxAge},        {"-5", kMaxAge},
      {"text", kMaxAge}, {"", kMaxAge},   {"1e308", kMaxAge}, {"2592001", kMaxAge}, {"2592000", 2592000},
      {"60", 60},
  };
  for (const auto& c : cases) {
    // Each push replaces the previous one, so no case sees the value of another.
    TVXSettings::sharedInstance()->addEntriesFromDictionary({{TVXSettingsKeySDKCoreTimestampMaxAge, c.pushed}});
    EXPECT_EQ(TVXSDKCoreSignatureMaxAge(), c.maxAge) << c.pushed;
  }
  // A 30-day-old replay is refused under a huge pushed window; a NaN one still lets a fresh page in.
  TVXSettings::sharedInstance()->addEntriesFromDictionary({{TVXSettingsKeySDKCoreTimestampMaxAge, "1e308"}});
  signPages(-30 * 24 * 3600.0);
  // The pushed 1e308 is out of range, so the window is 172,800 seconds and a page 2,592,000
  // seconds old falls far outside it.
  expectInternal(load(true).error, 8, "SDK Core signature was invalid.");
  TVXSettings::sharedInstance()->addEntriesFromDictionary({{TVXSettingsKeySDKCoreTimestampMaxAge, "NaN"}});
  signPages();
  // Comparisons with NaN are false, so a NaN used as the window would make the age check
  // meaningless. The built-in window takes its place and the fresh page passes.
  EXPECT_TRUE(load(true).context);
  // A page dated beyond the window in the future is refused as well.
  signPages(kMaxAge + 60);
  // The NaN setting is still in force, so the 48-hour window applies, and a stamp 172,860 seconds
  // ahead exceeds it just as an old one would.
  expectInternal(load(true).error, 8, "SDK Core signature was invalid.");
}

TEST_F(TVXSDKCoreContextTest, TheSigningKeyIsBuiltInAndAnUnusableOneIsNamedOnTheConsole) {
  // Capture starts before the first use of a key, because the console line is printed once per
  // process and could not be seen later.
  tvx::startConsoleCapture();
  // Without Info.plist override the built-in deployment key is used; a pushed key is not.
  const std::string builtIn = TVXSDKCoreSigningPublicKeyText();
  // A 3072-bit modulus takes 389 bytes in DER, a three-byte exponent 5 and the outer header 4.
  // These 398 bytes make 133 base64 groups of four characters, hence 532.
  EXPECT_EQ(builtIn.size(), 532u);
  const auto& testKey = SDKCoreTestKey::shared();
  // Pushes a well-formed key, so it is ignored for where it comes from and not for its shape.
  TVXSettings::sharedInstance()->addEntriesFromDictionary({{TVXSettingsKeySDKCoreSigningPublicKey, testKey.publicKeyBase64()}});
  EXPECT_EQ(TVXSDKCoreSigningPublicKeyText(), builtIn);
  signPages();  // signs with the test key and names it in the Info.plist
  EXPECT_EQ(TVXSDKCoreSigningPublicKeyText(), testKey.publicKeyBase64());
  EXPECT_TRUE(load(true).context);
  // A null value takes the override away, and the built-in key applies again while the page is
  // still signed with the test key.
  setInfoPlistValue(TVXSDKCorePublicKeyInfoPlistKey, tvx::Value());
  expectInternal(load(true).error, 8, "SDK Core signature was invalid.");  // the built-in key did not sign it
  // A signature that does not match is no reason for the console line; both keys used so far were
  // usable.
  EXPECT_EQ(tvx::consoleCapturedOutput().find("TVXSDKCoreSigningPublicKey"), std::string::npos);

  // This text decodes but is no RSA key. An unusable override does not bring back the built-in
  // key, so the loads below fail.
  setInfoPlistValue(TVXSDKCorePublicKeyInfoPlistKey, "AAAA");
  expectInternal(load(true).error, 8, "SDK Core signature was invalid.");
  // The second load meets the same bad key and must not print the line again.
  expectInternal(load(true).error, 8, "SDK Core signature was invalid.");
  const std::string output = tvx::consoleCapturedOutput();
  tvx::stopConsoleCapture();
  // This check has to stand before the next one: if the name were absent, find and rfind would
  // both return npos and compare equal.
  EXPECT_NE(output.find("TVXSDKCoreSigningPublicKey"), std::string::npos) << output;
  // The first and the last occurrence are at the same position only when the name appears once.
  EXPECT_EQ(output.find("TVXSDKCoreSigningPublicKey"), output.rfind("TVXSDKCoreSigningPublicKey"));  // one line
}

TEST_F(TVXSDKCoreContextTest, InChinaTheSignedPageIsLoaded) {
  // The region part of the locale selects the signed page here; the load below does not ask for
  // it.
  tvx::Locale::setCurrentForTesting("zh_CN");
  signPages();
  ASSERT_TRUE(load().context);
  // The request counts show which page was fetched, which the loaded context by itself does not
  // tell.
  EXPECT_EQ(server().requestsForPath(tvx::adserver::kSignedSDKCorePagePath).size(), 1u);
  EXPECT_EQ(server().requestsForPath(tvx::adserver::kSDKCorePagePath).size(), 0u);
}

// Each page context keeps a local-storage monitor: the page's writes land in the creatives' suite.
TEST_F(TVXSDKCoreContextTest, ThePagesLocalStorageActionsReachItsOwnMonitor) {
  auto context = load().context;
  ASSERT_TRUE(context);
  // Reads the suite directly, not through the page, so a value found there must have passed
  // through the monitor.
  auto storage = TVXLocalStorageMonitor::creativeStorage();
  // The arguments travel as percent-encoded JSON in the message URL: an object of entries for a
  // write, an array of keys for a clear.
  context->JSContext()->evaluateScript("post('vmsg://tvx/writeToLocalStorage?args=%7B%22k%22%3A%22v%22%7D')");
  ASSERT_TRUE(runUntil([&] { return storage->objectForKey("k") == Value("v"); }));
  context->JSContext()->evaluateScript("post('vmsg://tvx/clearLocalStorageKeys?args=%5B%22k%22%5D')");
  // Clearing is asynchronous too, so this waits for the key to read as null.
  ASSERT_TRUE(runUntil([&] { return storage->objectForKey("k").isNull(); }));
}

TEST_F(TVXSDKCoreContextTest, PlainPageCarriesTheSDKAndExtraQueryItems) {
  // The recorder exists before the load starts, so an error logged while the page URL is built is
  // not missed.
  tvx::testing::EventRecorder events;
  TVXSettings::sharedInstance()->addEntriesFromDictionary(
      {{TVXSettingsKeySDKCoreExtraQueryParameters, R"({"a":"1","n":5,"":"e"})"}});
  auto loaded = load();
  ASSERT_TRUE(loaded.context) << (loaded.error ? loaded.error->localizedDescription() : "");
  auto requests = server().requestsForPath(tvx::adserver::kSDKCorePagePath);
  ASSERT_EQ(requests.size(), 1u);
  // Compares the whole query. Of the three pushed items only "a" gets through, as the number value
  // and the empty key are left out, and the SDK's own version item is added.
  EXPECT_EQ(requests[0].query, (std::multimap<std::string, std::string>{{"a", "1"}, {"sdk", TVXSDKVersionString}}));
  EXPECT_TRUE(requests[0].url.starts_with("https://"));  // TLS checks stay on
  EXPECT_EQ(server().requestsForPath(tvx::adserver::kSignedSDKCorePagePath).size(), 0u);  // outside "CN"
  events.settle();
  // One message is expected for the whole set of pushed items, not one for each item left out.
  EXPECT_EQ(events.errorMessages(), std::vector<std::string>{"Settings contained invalid SDK Core query key"});
}

TEST_F(TVXSDKCoreContextTest, PlainPageThroughTheURLSessionChecksStatusAndText) {
  TVXSettings::sharedInstance()->addEntriesFromDictionary({{TVXSettingsKeySDKCoreUseURLSession, true}});
  // With the URL session the code itself sees status and bytes before the web view does. The
  // setting stays on for the rest of this test.
  ASSERT_TRUE(load().context);
  page().setPlainAnswer([] { return tvx::adserver::Response::text("", 304); });
  // A 304 answer is not an HTTP error, but it brings no page, so it has to fail the load as well.
  expectInternal(load().error, 8, "Invalid HTTP status code when requesting SDK Core. Code: 304");
  page().setPlainAnswer([] { return tvx::adserver::Response::html("<p>\xc3\x28</p>"); });
  // The byte 0xc3 opens a two-byte sequence and needs a continuation byte from 0x80 to 0xbf after
  // it; 0x28 is none, so the text is invalid.
  expectInternal(load().error, 8, "SDK Core was not valid UTF-8 text.");
  page().setPlainAnswer(nullptr);
  TVXSettings::sharedInstance()->addEntriesFromDictionary({{TVXSettingsKeySDKCoreHTMLURLString, "http://mads.tavrix-ads.example/p.html"}});
  EXPECT_EQ(load().error->code(), 8);
  // One pushed value that is no URL must not cut the SDK off its core: the built-in URL is used.
  TVXSettings::sharedInstance()->addEntriesFromDictionary({{TVXSettingsKeySDKCoreHTMLURLString, "::"}});
  auto loaded = load();
  EXPECT_TRUE(loaded.context) << (loaded.error ? loaded.error->localizedDescription() : "");
}

// Runs the same broken answers through the web view and the URL session, which must report them
// with identical errors.
TEST_F(TVXSDKCoreContextTest, BrokenPageFailsTheLoadOnEveryPath) {
  using tvx::adserver::Response;
  const std::string notSDKCore = "The SDK Core page did not answer its first script call.";
  for (bool URLSession : {false, true}) {
    SCOPED_TRACE(URLSession ? "URL session" : "web view");
    TVXSettings::sharedInstance()->addEntriesFromDictionary({{TVXSettingsKeySDKCoreUseURLSession, URLSession}});
    // The body is a working SDK core page, so only the status can fail this load.
    page().setPlainAnswer([] { return Response::html(tvx::adserver::sdkCorePageHTML("{}"), 500); });
    expectInternal(load().error, 8, "Invalid HTTP status code when requesting SDK Core. Code: 500");
    page().setPlainAnswer([] { return Response::html("<html><body>Service unavailable</body></html>"); });
    // The answer loads without trouble as a document but holds no SDK core script, so the fault
    // shows only when the first script call goes unanswered.
    expectInternal(load().error, 8, notSDKCore);
    page().setPlainAnswer([] { return Response::text("{\"error\": 1}", 200, "application/json"); });
    expectInternal(load().error, 8, notSDKCore);
    page().setPlainAnswer(nullptr);
    // A load after three failures must succeed, which shows that a failed load leaves nothing
    // behind that blocks the next.
    auto loaded = load();
    EXPECT_TRUE(loaded.context) << (loaded.error ? loaded.error->localizedDescription() : "");
  }
}

TEST_F(TVXSDKCoreContextTest, TheSharedControllerRecoversWithinAMinuteOfTheServerComingBack) {
  // Mock time is on before the controller is first asked, so the two minutes of retries are not
  // waited for in real time.
  useMockTime();
  using tvx::adserver::Response;
  page().setPlainAnswer([] { return Response::serverError(); });
  auto controller = TVXJSContextController::sharedInstance();
  tvx::ErrorRef firstError;
  bool answered = false;
  controller->asyncSDKCoreContext([&](const TVXSDKCoreContextRef& context, const tvx::ErrorRef& error) {
    // The completion may arrive on another thread, so the variables are written on the main queue,
    // where the test reads them. The context and the error are captured by value because the
    // references end with the callback.
    tvx::DispatchQueue::main()->async([&, context, error] {
      answered = true;
      firstError = context ? nullptr : error;
    });
  });
  ASSERT_TRUE(runUntil([&] { return answered; }));
  ASSERT_TRUE(firstError);
  EXPECT_EQ(firstError->code(), 8);

  // Down for two minutes: retries back off (1, 2, 4 … s, at most 30 s apart) without any caller.
  auto& clock = tvx::Clock::shared();
  // Measured from the first failure, so the count below covers two full minutes of retrying.
  const double downSince = clock.secondsSinceBoot();
  ASSERT_TRUE(pumpUntil([&] { return clock.secondsSinceBoot() - downSince >= 120; }, 60));
  const size_t whileDown = server().requestsForPath(tvx::adserver::kSDKCorePagePath).size();
  // With delays of 1, 2, 4, 8, 16 and then 30 seconds, and answers that take no time, requests
  // fall at about 0, 1, 3, 7, 15, 31, 61 and 91 seconds: eight in all. Fewer than 6 would mean
  // that the retries stopped.
  EXPECT_GE(whileDown, 6u);
  // More than 12 would mean that the delays do not grow.
  EXPECT_LE(whileDown, 12u);
  EXPECT_FALSE(controller->SDKCoreContext());

  // Back up: a working page is active within a minute, still without any caller.
  page().setPlainAnswer(nullptr);
  const double upSince = clock.secondsSinceBoot();
  ASSERT_TRUE(pumpUntil([&] { return controller->SDKCoreContext() != nullptr; }, 60));
  // Retries are at most 30 seconds apart, so the next one after the recovery falls well inside the
  // minute and leaves time for the load.
  EXPECT_LE(clock.secondsSinceBoot() - upSince, 60);
}

// An answer just below the ad loader's size limit, with every kind of text JSON and a URL must
// escape, comes back from the page exactly, in both call forms (the classic one carries it in a
// "result" message several times the body's size).
TEST_F(TVXSDKCoreContextTest, ALargeAnswerWithEscapesAndMultiByteTextComesBackExactly) {
  auto context = load().context;
  ASSERT_TRUE(context);
  // Mixes what breaks naive escaping: quotes and backslashes, control characters, a closing script
  // tag, URL characters such as % & and +, text of two to four bytes per character, and the
  // separators U+2028 and U+2029, which older JavaScript did not allow raw in string literals.
  const std::string piece = "plain \"quoted\" back\\slash new\nline\ttab \x01\x1f </script> %25 &a=b;c+d "
                            "\xC3\xA9 \xE6\xBC\xA2\xE5\xAD\x97 \xF0\x9F\x98\x80 \xE2\x80\xA8 \xE2\x80\xA9 | ";
  std::string text;
  // 9,437,184 bytes. The loop below adds only whole pieces that still fit, so the text never ends
  // inside a multi-byte character.
  const size_t length = 9 * 1024 * 1024;
  text.reserve(length + piece.size());
  while (text.size() + piece.size() <= length) text += piece;
  for (bool async : {false, true}) {
    SCOPED_TRACE(async ? "async" : "classic");
    TVXSettings::sharedInstance()->addEntriesFromDictionary({{TVXSettingsKeyNormalizeResponseAsyncJavascriptFunction, async}});
    auto answer = waitFor([&] {
      auto made = std::make_shared<Answer>();
      // The named string is copied into the by-value parameter, so the second round still has the
      // full text.
      context->normalizeAdBody(text, Value(), 200, Value(), std::nullopt, recordInto(made));
      return made;
    }());
    ASSERT_FALSE(answer->error) << answer->error->localizedDescription();
    // The index is given a type because a literal 0 is also a null pointer constant, and the same
    // brackets take text keys.
    const Value& body = answer->result["responses"][size_t{0}]["body"];
    ASSERT_TRUE(body.isString());
    EXPECT_EQ(body.stringValue().size(), text.size());
    // Compares inside EXPECT_TRUE so that a mismatch does not print two texts of nine megabytes;
    // the size check above gives the first hint.
    EXPECT_TRUE(body.stringValue() == text);
  }
}

// The classic form counts "success": false as a failure even without an error text; the async
// form only with one.
TEST_F(TVXSDKCoreContextTest, BothCallFormsAndTheirHandlingOfUnsuccessfulAnswers) {
  // Makes two page functions fail in different ways: "normalize" without an error text,
  // "adDictionary" with one. "getSignals" is not listed and succeeds.
  configurePage(Value::dictionary({{"failures", Value::dictionary({{"normalize", Value()}, {"adDictionary", "bad request"}})}}));
  auto context = load().context;
  ASSERT_TRUE(context);
  struct Case {
    bool async;
    const char* call;
    std::optional<std::string> error;  // the expected internal error 3's text
  };
  // The first and fourth rows hold the difference between the forms. The failure without text
  // becomes error 3 with its standard description in the classic form, and an ordinary result in
  // the async form.
  const Case cases[] = {
      {false, "normalize", TVXInternalErrorDescriptionForCode(3)},
      {false, "adDictionary", "bad request"},
      {false, "getSignals", std::nullopt},
      {true, "normalize", std::nullopt},
      {true, "adDictionary", "bad request"},
      {true, "getSignals", std::nullopt},
  };
  for (const auto& c : cases) {
    // Each of the three calls has its own switch. They are set together, so every row runs wholly
    // in the form it names.
    TVXSettings::sharedInstance()->addEntriesFromDictionary({{TVXSettingsKeyNormalizeResponseAsyncJavascriptFunction, c.async},
                                                             {TVXSettingsKeyBuildAdURLAsyncJavascriptFunction, c.async},
                                                             {TVXSettingsKeySCARUseAsyncJavascriptFunction, c.async}});
    auto answer = std::make_shared<Answer>();
    std::string call = c.call;
    if (call == "normalize") {
      context->normalizeAdBody(R"({"ad":1})", Value(), 200, Value(), std::nullopt, recordInto(answer));
    } else if (call == "adDictionary") {
      context->adDictionaryFromSignals(Value::dictionary({{"u", "v"}}), recordInto(answer));
    } else {
      context->encryptSignalDictionary(Value::dictionary({{"u", "v"}}), recordInto(answer));
    }
    waitFor(answer);
    std::string label = std::string(c.async ? "async " : "classic ") + c.call;
    if (c.error) {
      expectInternal(answer->error, 3, *c.error);
      // A failed call must not hand out a partial result beside its error.
      EXPECT_TRUE(answer->result.isNull()) << label;
    } else {
      EXPECT_FALSE(answer->error) << label;
      EXPECT_TRUE(answer->result.isDictionary()) << label;
    }
  }
  // The page logs each call with its form. The order is fixed because every answer was awaited
  // before the next call was made.
  auto calls = pageValue(context, "window.calls.map(function (c) { return c.form + ' ' + c.name; })");
  EXPECT_EQ(calls, Value::array({"classic normalize", "classic adDictionary", "classic getSignals", "async normalize",
                                 "async adDictionary", "async getSignals"}));
  // The normalise argument carries nulls for what is missing.
  EXPECT_EQ(pageValue(context, "window.calls[0].args"),
            Value::dictionary({{"request", Value::dictionary({{"signals", Value()}, {"base_url", Value()}})},
                               {"response", Value::dictionary({{"status", 200}, {"headers", Value()}, {"body", R"({"ad":1})"}})}}));

  // Before iOS 14 the async form is never used.
  tvx::Device::setSystemVersionForTesting("13.7");
  auto answer = std::make_shared<Answer>();
  // All three async switches are still on from the last rows, so only the system version can
  // select the classic form. WKWebView's callAsyncJavaScript came with iOS 14.
  context->encryptSignalDictionary(Value(), recordInto(answer));
  EXPECT_FALSE(waitFor(answer)->error);
  EXPECT_EQ(pageValue(context, "window.calls[window.calls.length - 1].form"), Value("classic"));
}

// A normalise or ad dictionary call given a queue completes on it with the outcome the main-queue
// call gets, in both forms; a gone page answers there too.
TEST_F(TVXSDKCoreContextTest, ACallCompletesOnTheQueueItNames) {
  configurePage(Value::dictionary({{"failures", Value::dictionary({{"normalize", Value()}})}}));
  auto context = load().context;
  ASSERT_TRUE(context);
  auto queue = tvx::DispatchQueue::create("test.sdk-core.completions");
  // Records on main what a completion on the queue got, and whether it ran there.
  auto onQueue = [queue](const std::shared_ptr<Answer>& answer, const std::shared_ptr<bool>& ranOnQueue) {
    // The queue is tested inside the completion, before the hop to main, since afterwards the
    // answer would no longer concern the completion.
    return [answer, ranOnQueue, queue](const Value& result, const tvx::ErrorRef& error) {
      bool there = queue->isCurrent();
      tvx::DispatchQueue::main()->async([answer, ranOnQueue, there, result, error] {
        *ranOnQueue = there;
        // Recorded after the flag is set, so once the answer is seen the flag is valid too.
        recordInto(answer)(result, error);
      });
    };
  };
  for (bool async : {false, true}) {
    SCOPED_TRACE(async ? "async" : "classic");
    TVXSettings::sharedInstance()->addEntriesFromDictionary({{TVXSettingsKeyNormalizeResponseAsyncJavascriptFunction, async}});
    // A fresh answer and flag for each round, so the classic result cannot pass for the async one.
    auto answer = std::make_shared<Answer>();
    auto ranOnQueue = std::make_shared<bool>(false);
    context->normalizeAdBody(R"({"ad":1})", Value(), 200, Value(), std::nullopt, onQueue(answer, ranOnQueue), queue);
    waitFor(answer);
    EXPECT_TRUE(*ranOnQueue);
    // The configured failure has no error text, so only the classic form reports it, just as on
    // the main queue.
    if (async) {
      EXPECT_FALSE(answer->error);
      EXPECT_TRUE(answer->result.isDictionary());
    } else {
      expectInternal(answer->error, 3, TVXInternalErrorDescriptionForCode(3));
    }
  }
  auto built = std::make_shared<Answer>();
  auto builtOnQueue = std::make_shared<bool>(false);
  context->adDictionaryFromSignals(Value::dictionary({{"u", "v"}}), onQueue(built, builtOnQueue), queue);
  waitFor(built);
  EXPECT_TRUE(*builtOnQueue);
  EXPECT_FALSE(built->error);
  EXPECT_TRUE(built->result.isDictionary());

  // Never given a script context, so it has no page to call. The error must still arrive on the
  // named queue.
  auto gone = TVXSDKCoreContext::create();
  auto answer = std::make_shared<Answer>();
  auto ranOnQueue = std::make_shared<bool>(false);
  gone->normalizeAdBody(std::nullopt, Value(), 200, Value(), std::nullopt, onQueue(answer, ranOnQueue), queue);
  waitFor(answer);
  EXPECT_TRUE(*ranOnQueue);
  expectInternal(answer->error, 3, "The SDK core page is gone.");
}

TEST_F(TVXSDKCoreContextTest, CallThatNeverAnswersTimesOutOnTheClock) {
  configurePage(Value::dictionary({{"silent", Value::array({"fetchAppSettings"})}}));
  auto context = load().context;
  ASSERT_TRUE(context);
  // Switched on only after the load, so the page itself is loaded on the real clock and just the
  // call's timeout depends on advance().
  useMockTime();
  auto answer = std::make_shared<Answer>();
  context->fetchRemoteConfigurationWithSignals(Value::dictionary(), recordInto(answer));
  // Lets work queued by the call run before time moves; a timer started later would count from the
  // later time.
  drainMainQueue();
  // Stops just short of the limit: 9.9 seconds must leave the call open, and the further 0.1
  // completes the 10 seconds at which it fails.
  advance(9.9);
  EXPECT_FALSE(answer->done);
  advance(0.1);
  ASSERT_TRUE(answer->done);
  expectInternal(answer->error, 2, "The JS function timed out. Function tavrix.zeph.config.fetchAppSettings");
}

// Checks the sorting as a pure function first, then that an empty update leaves the stores alone.
TEST_F(TVXSDKCoreContextTest, ConstantsAreSortedIntoTheStoresAsText) {
  struct Case {
    const char* name;
    Value constants;
    bool updateIDs;
    Value settings;
    Value adapterSettings;
  };
  // In the mixed case "1,2" is split at the comma into two IDs, while the 9 under the "adapter:"
  // key is not collected. The number, the boolean and the nested value become "5", "1" and JSON
  // text. The failed-call row still yields "[]", so keeping old IDs after a failure is the
  // caller's task.
  const Case cases[] = {
      {"mixed",
       Value::dictionary({{"adapter:x_experiment_id", "9"},
                          {"a_experiment_id", "1,2"},
                          {"five", 5},
                          {"on", true},
                          {"nested", Value::dictionary({{"k", Value::array({1})}})}}),
       true,
       Value::dictionary({{"a_experiment_id", "1,2"},
                          {"five", "5"},
                          {"on", "1"},
                          {"nested", R"({"k":[1]})"},
                          {"experiment_ids", R"(["1","2"])"}}),
       Value::dictionary({{"adapter:x_experiment_id", "9"}})},
      {"adapter IDs only", Value::dictionary({{"adapter:b_experiment_id", "3"}}), true,
       Value::dictionary({{"experiment_ids", "[]"}}), Value::dictionary({{"adapter:b_experiment_id", "3"}})},
      {"nothing", Value::dictionary(), false, Value::dictionary(), Value::dictionary()},
      {"failed call", Value(), true, Value::dictionary({{"experiment_ids", "[]"}}), Value::dictionary()},
  };
  for (const auto& c : cases) {
    auto entries = TVXSDKCoreConstantEntriesFromConstants(c.constants, c.updateIDs);
    EXPECT_EQ(Value(entries.settings), c.settings) << c.name;
    EXPECT_EQ(Value(entries.adapterSettings), c.adapterSettings) << c.name;
  }
  // A null has no text form, so its key is reported and not written as an empty string.
  EXPECT_EQ(TVXSDKCoreConstantEntriesFromConstants(Value::dictionary({{"n", Value()}}), false).invalidKeys,
            std::vector<std::string>{"n"});

  // An empty update without IDs writes and posts nothing.
  size_t posts = 0;
  // Declared after the counter its observer writes to, so it is destroyed first and the reference
  // cannot outlive the counter.
  auto observers = std::make_shared<TVXObserverCollection>();
  observers->addObserverForName(TVXNotificationDidUpdateSDKCoreSettings, TVXObserverCollection::allObjects(), nullptr,
                                [&posts](const tvx::Notification&) { posts++; });
  // The 4 is a marker: a real update sets this count back to 0, as the activation test below
  // shows.
  TVXSQLStorage::sharedInstance()->setStringForKey("4", TVXStorageKeyConsecutiveAppStartsWithoutFlagUpdates);
  TVXSDKCoreContext::create()->updateSDKCoreConstants(Value::dictionary(), false);
  // Gives a notification time to arrive; without this the zero below could simply be read too
  // early.
  runUntilIdle();
  EXPECT_EQ(posts, 0u);
  EXPECT_EQ(TVXSQLStorage::sharedInstance()->stringForKey(TVXStorageKeyConsecutiveAppStartsWithoutFlagUpdates), "4");
}

TEST_F(TVXSDKCoreContextTest, ActivationReloadsStateAndWritesThePagesConstantsOnlyWhenTheCallSucceeds) {
  auto storage = TVXSQLStorage::sharedInstance();
  size_t settingsPosts = 0;
  auto observers = std::make_shared<TVXObserverCollection>();
  observers->addObserverForName(TVXNotificationDidUpdateSDKCoreSettings, TVXObserverCollection::allObjects(), nullptr,
                                [&settingsPosts](const tvx::Notification&) { settingsPosts++; });

  configurePage(Value::dictionary({{"failures", Value::dictionary({{"getSdkConstants", "no"}})}}));
  storage->setStringForKey("4", TVXStorageKeyConsecutiveAppStartsWithoutFlagUpdates);
  // Puts an earlier experiment ID in place, so that a wrong write of "[]" after the failed call
  // would show.
  TVXSettings::sharedInstance()->addEntriesFromDictionary({{TVXSettingsKeyExperimentIDs, R"(["7"])"}});
  auto failing = load().context;
  ASSERT_TRUE(failing);
  failing->activate();
  // Waits until the page has received the constants call. Otherwise the unchanged values below
  // would also fit an activation that did nothing.
  ASSERT_TRUE(runUntil([&] { return pageValue(failing, "window.calls.length") == Value(1); }));
  runUntilIdle();
  EXPECT_EQ(settingsPosts, 0u);
  EXPECT_EQ(storage->stringForKey(TVXStorageKeyConsecutiveAppStartsWithoutFlagUpdates), "4");
  EXPECT_EQ(TVXSettings::sharedInstance()->stringForKey(TVXSettingsKeyExperimentIDs), R"(["7"])");
  // The page's reload function gets the process's saved state, the bare version before any save.
  EXPECT_EQ(pageValue(failing, "window.savedStates"), Value::array({Value::dictionary({{"version", 1}})}));

  // Sends one key for each store, and neither ends in "experiment_id".
  configurePage(Value::dictionary({{"sdkConstants", Value::dictionary({{"adapter:z", "1"}, {"gads:flag", true}})}}));
  auto context = load().context;
  ASSERT_TRUE(context);
  context->activate();
  // The counter carries on from the failing context, which left it at 0, so 1 means exactly one
  // post by this activation.
  ASSERT_TRUE(runUntil([&] { return settingsPosts == 1; }));
  runUntilIdle();
  EXPECT_EQ(storage->stringForKey(TVXStorageKeyConsecutiveAppStartsWithoutFlagUpdates), "0");
  EXPECT_EQ(TVXSettings::sharedInstance()->stringForKey("gads:flag"), "1");
  // The list is rebuilt from the new constants and not merged, so the earlier "7" is gone and the
  // empty list takes its place.
  EXPECT_EQ(TVXSettings::sharedInstance()->stringForKey(TVXSettingsKeyExperimentIDs), "[]");
  EXPECT_EQ(TVXAdapterSettings::sharedInstance()->stringForKeyWithDefault("adapter:z", ""), "1");
}

// Gives a fixed state, so the value expected from the page does not depend on what this process
// saved before.
class FixedState : public TVXSDKCorePersistentState {
 public:
  tvx::Value savedState() const override { return Value::dictionary({{"k", "v"}}); }
};

TEST_F(TVXSDKCoreContextTest, PageReceivesSavedStateBlockedNavigationsEventBatchesAndCacheRequests) {
  // The setter returns the maker it replaces, which is the one installed at start-up and is needed
  // again below.
  auto installed = TVXSDKCoreContext::setPersistentStateMonitorMaker(
      [](const std::weak_ptr<TVXSDKCoreContext>&, const TVXJSContextRef&) { return std::make_shared<FixedState>(); });
  auto context = load().context;
  // Put back before the first assertion can end the test, so later tests get the installed
  // monitors. The loaded context already holds its own.
  TVXSDKCoreContext::setPersistentStateMonitorMaker(std::move(installed));
  ASSERT_TRUE(context);
  context->reloadSavedState();
  // The single quote in the URL would end a script string early if the parameters were not escaped
  // on the way to the page.
  context->notifyBlockedOpenActionWithParameters({{"navigationURL", "https://x.example/'"}});
  context->postEventLogs(tvx::Array{Value::dictionary({{"e", 1}})}, {{"s", "t"}});
  // The batch was sent last, so its arrival is taken as the sign that the two earlier deliveries
  // are there as well.
  ASSERT_TRUE(runUntil([&] { return pageValue(context, "window.postedEvents.length") == Value(1); }));
  EXPECT_EQ(pageValue(context, "window.savedStates"), Value::array({Value::dictionary({{"k", "v"}})}));
  EXPECT_EQ(pageValue(context, "window.received"),
            Value::array({Value::array({"navigationBlocked", Value::dictionary({{"navigationURL", "https://x.example/'"}})})}));
  auto cache = std::make_shared<Answer>();
  context->runVxcacheWithArguments(
      Value(TVXVXCacheArguments("https://v.example/a.mp4", {}, std::make_shared<TVXVXCacheContext>("q1", 500))), recordInto(cache));
  EXPECT_EQ(waitFor(cache)->result["fileurl"], Value("https://v.example/a.mp4"));
  // Shows where the arguments end up: the "q1" and 500 given to the cache context become the query
  // ID and the report interval, and the empty environment is sent as an empty dictionary.
  EXPECT_EQ(pageValue(context, "window.calls[window.calls.length - 1].args"),
            Value::dictionary({{"action", "vxcache"},
                               {"params", Value::dictionary({{"vxcache_url", "https://v.example/a.mp4"},
                                                             {"environment", Value::dictionary()},
                                                             {"prx_query_id", "q1"},
                                                             {"periodic_report_interval_ms", 500}})}}));
  EXPECT_EQ(pageValue(context, "window.postedEvents[0]"),
            Value::dictionary({{"events_array", Value::array({Value::dictionary({{"e", 1}})})},
                               {"shared_data", Value::dictionary({{"s", "t"}})}}));
}

}  // namespace

namespace {

// The services installed with the SDK core context: a state the page saves comes back at the
// next reload, and the event logger's batches reach the controller's active page.
TEST_F(TVXSDKCoreContextTest, SavedStateAndEventBatchesReachThePage) {
  // No maker is replaced here, so this context gets the monitors from the installed services.
  auto context = load().context;
  ASSERT_TRUE(context);
  context->JSContext()->evaluateScript("post('vmsg://tvx/saveState?key=k&state=v')");
  // The message travels asynchronously from the page to the monitor, so reloading before the state
  // is seen could send the old one.
  ASSERT_TRUE(runUntil([&] { return context->persistentStateMonitor()->savedState()["k"] == Value("v"); }));
  context->reloadSavedState();
  ASSERT_TRUE(runUntil([&] { return pageValue(context, "window.savedStates.length") == Value(1); }));
  // The saved key comes back beside the version entry, not instead of it.
  EXPECT_EQ(pageValue(context, "window.savedStates[0]"), Value::dictionary({{"version", 1}, {"k", "v"}}));

  // The setter returns the previous sink, so setting null and then the old one reads the installed
  // sink without removing it for good.
  auto sink = TVXSetEventLogBatchSink(nullptr);
  TVXSetEventLogBatchSink(sink);
  ASSERT_TRUE(sink);
  // The sink finds its page through the shared controller, so the loaded context must be made the
  // active one before canPostEventLogs() can be true.
  TVXJSContextController::sharedInstance()->setSDKCoreContext(context);
  ASSERT_TRUE(sink->canPostEventLogs());
  // The batch uses the two keys the sink looks up, so this also checks that their text matches its
  // constants.
  sink->postEventLogs({{"events_array", Value::array({Value::dictionary({{"e", 2}})})}, {"shared_data", Value::dictionary()}});
  ASSERT_TRUE(runUntil([&] { return pageValue(context, "window.postedEvents.length") == Value(1); }));
  EXPECT_EQ(pageValue(context, "window.postedEvents[0].events_array"), Value::array({Value::dictionary({{"e", 2}})}));
}

}  // namespace
