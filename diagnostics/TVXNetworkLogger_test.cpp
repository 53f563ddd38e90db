/*
 * Checks the network logger and the event console logger through the captured console text.
 * exchange() drives a transaction whose notifications reach the shared network logger, and
 * takeRecords() joins the printed lines back into JSON and empties the capture. Settings that the
 * network logger copies at its start must be set before a test first asks for the shared instance,
 * while on/off settings are followed by announceSettingsUpdate(). Network records can be read
 * right after the exchange, but the console logger works in its own queue, so its test waits
 * before it looks.
 */
#include "diagnostics/TVXNetworkLogger.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "diagnostics/TVXEventConsoleLogger.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXSettingsSeam.h"
#include "platform/foundation/Base64.h"
#include "settings/TVXSettings.h"
#include "testing/EventRecorder.h"
#include "testing/PlatformTest.h"

namespace {

using tvx::Dictionary;
using tvx::Value;

// Keeps empty lines in the middle but adds none for a final line feed: "a\n\nb" gives "a", "" and
// "b", while "a\n" gives only "a".
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    out.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

// Both loggers work out their on/off state again when this notification arrives, so it is posted
// after the setting has changed.
void announceSettingsUpdate() {
  TVXPostNotification(TVXNotificationDidUpdateSettings, TVXSettings::sharedInstance());
}

class NetworkLoggerTest : public tvx::testing::PlatformTest {
 protected:
  // The records printed since the last call: the JSON of each BEGIN ... FINISH group.
  std::vector<nlohmann::json> takeRecords() {
    std::vector<nlohmann::json> records;
    std::string json;
    // Lines outside a BEGIN and FINISH pair are skipped, so other console output does not end up
    // in the JSON.
    bool inside = false;
    for (const auto& line : lines(consoleOutput())) {
      if (line == "<Tavrix> QRX Debug BEGIN") {
        inside = true;
        json.clear();
      } else if (line == "<Tavrix> QRX Debug FINISH") {
        inside = false;
        // parse() throws on incomplete JSON, so a lost or misplaced piece fails the test here.
        records.push_back(nlohmann::json::parse(json));
      } else if (inside) {
        // rfind with position 0 matches only at the start of the line, which makes it a prefix
        // test.
        EXPECT_EQ(line.rfind("<Tavrix> QRX Debug CONTENT: ", 0), 0u) << line;
        json += line.substr(std::string("<Tavrix> QRX Debug CONTENT: ").size());
      }
    }
    // Emptying the capture is what limits the next call to new records.
    clearConsoleOutput();
    return records;
  }

  // One exchange as the URL session drives it: request, response with headers, body, end.
  static void exchange(const tvx::ErrorRef& error = nullptr) {
    tvx::URLRequest request("https://ads.tavrix.example/mads/gma?q=1");
    // The first three names are in the logger's fixed list, X-Drop is left to the server's
    // setting, and X-Keep should survive both.
    for (const char* name : {"Cookie", "Authorization", "Proxy-Authorization", "X-Drop", "X-Keep"}) {
      request.setValueForHTTPHeaderField("secret-or-not", name);
    }
    // The 3 is the policy under which the logger prints the body and not just its digest.
    auto transaction = TVXURLSessionTransaction::create(
        request, TVXEventContext::createWithParent(TVXEventContext::rootContext(), std::string("ad")), 3, nullptr);
    transaction->willSendRequest();
    // A failed exchange goes from the request straight to its end, so it has no response or body
    // record.
    if (!error) {
      tvx::HTTPHeaders headers;
      // The unusual case shows that header names are matched without regard to case.
      headers.set("Set-COOKIE", "id=1");
      headers.set("Content-Type", "text/plain");
      transaction->didReceiveResponse(std::make_shared<tvx::HTTPURLResponse>(request.url(), 200, headers));
      transaction->didReceiveData(tvx::Data::fromString("ad body"));
    }
    transaction->didCompleteWithError(error);
  }

  // Header names are printed in base64. One that does not decode becomes an empty string and so
  // fails the comparison in the test.
  static std::vector<std::string> headerNames(const nlohmann::json& headers) {
    std::vector<std::string> names;
    for (const auto& field : headers) {
      names.push_back(tvx::base64Decode(field["name"].get<std::string>()).value_or(tvx::Data()).toString());
    }
    return names;
  }
};

TEST_F(NetworkLoggerTest, PrintsOnlyWhilePublisherVerboseLoggingIsOnAndNeverSecretHeaders) {
  // The server's list names only one header: the secrets stay out all the same.
  tvx::setSetting(tvx::settings::VerboseLoggingExcludedHeaders, "X-DROP");
  // The logger copies the excluded names when it is made, so the setting above has to come first.
  ASSERT_TRUE(TVXNetworkLogger::sharedInstance());
  exchange();
  // The publisher's setting has not been turned on yet, so the whole exchange stays silent.
  EXPECT_TRUE(takeRecords().empty());

  tvx::setSetting(tvx::settings::PublisherEnabledVerboseLogging, true);
  announceSettingsUpdate();
  exchange();
  auto records = takeRecords();
  ASSERT_EQ(records.size(), 3u);  // no error record for an exchange that ended well
  EXPECT_EQ(records[0]["event"], "onNetworkRequest");
  EXPECT_EQ(records[1]["event"], "onNetworkResponse");
  EXPECT_EQ(records[2]["event"], "onNetworkResponseBody");
  for (const auto& record : records) {
    // The transaction's own context under the one it was made in.
    ASSERT_EQ(record["components"].size(), 2u);
    EXPECT_EQ(record["components"][0].get<std::string>().rfind("ad_", 0), 0u);
    // A timestamp in seconds would be a thousand times smaller and fail, so this also pins the
    // unit to milliseconds.
    EXPECT_GT(record["timestamp"].get<double>(), 1.6e12);
  }
  EXPECT_EQ(headerNames(records[0]["params"]["headers"]), std::vector<std::string>{"X-Keep"});
  EXPECT_EQ(headerNames(records[1]["params"]["headers"]), std::vector<std::string>{"Content-Type"});
  EXPECT_EQ(records[1]["params"]["firstline"]["code"], 200);
  EXPECT_EQ(tvx::base64Decode(records[2]["params"]["body"].get<std::string>())->toString(), "ad body");
  EXPECT_EQ(records[2]["params"]["bodylength"], 7);

  exchange(tvx::Error::withDescription(tvx::kURLErrorDomain, tvx::kURLErrorTimedOut, "The request timed out."));
  records = takeRecords();
  // The request and the error, with nothing between them.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1]["event"], "onNetworkRequestError");
  EXPECT_EQ(records[1]["params"]["error_description"], "The request timed out.");

  // The publisher's setting is still on here, which shows that either setting alone can silence
  // the logger.
  tvx::setSetting(tvx::settings::SDKAllowsVerboseLogging, false);
  announceSettingsUpdate();
  exchange();
  EXPECT_TRUE(takeRecords().empty());
}

TEST_F(NetworkLoggerTest, LongRecordsAreCutIntoLinesAndEmptyOnesPrintNothing) {
  auto logger = TVXNetworkLogger::sharedInstance();
  ASSERT_TRUE(logger);
  // Called directly, this prints although verbose logging is off. The expected texts and the
  // length of 985 come from the default settings.
  logger->logMessage(std::string(2000, 'j'));
  auto printed = lines(consoleOutput());
  // One BEGIN line, three pieces (985 + 985 + 30 = 2000) and one FINISH line.
  ASSERT_EQ(printed.size(), 5u);
  EXPECT_EQ(printed[0], "<Tavrix> QRX Debug BEGIN");
  const std::string prefix = "<Tavrix> QRX Debug CONTENT: ";
  EXPECT_EQ(printed[1], prefix + std::string(985, 'j'));
  EXPECT_EQ(printed[2], prefix + std::string(985, 'j'));
  EXPECT_EQ(printed[3], prefix + std::string(30, 'j'));
  EXPECT_EQ(printed[4], "<Tavrix> QRX Debug FINISH");
  clearConsoleOutput();
  // An empty text must not leave even a bare BEGIN and FINISH pair.
  logger->logMessage("");
  EXPECT_EQ(consoleOutput(), "");
}

TEST_F(NetworkLoggerTest, ALineLengthBelowOneLeavesNoLogger) {
  tvx::testing::EventRecorder events;
  tvx::setSetting(tvx::settings::VerboseLoggingMaxLineLength, 0);
  EXPECT_FALSE(TVXNetworkLogger::sharedInstance());
  tvx::setSetting(tvx::settings::VerboseLoggingMaxLineLength, 985);
  // The length is valid again, yet the first null result is kept and start() does not run a second
  // time.
  EXPECT_FALSE(TVXNetworkLogger::sharedInstance());
  events.settle();
  // Exactly one error for two requests confirms that the refused start was not repeated.
  EXPECT_EQ(events.errorMessages(), std::vector<std::string>{"Received invalid debug line length 0."});
}

class ConsoleLoggerTest : public tvx::testing::PlatformTest {};

TEST_F(ConsoleLoggerTest, PrintsEveryNotificationWithItsContextWhileOn) {
  auto context = TVXEventContext::createWithParent(TVXEventContext::rootContext(), std::string("banner"));
  context->setUserInfoObjectForKey("unit-1", "ad_unit");
  // The logger exists before the first post, so the silence checked further down comes from the
  // setting and not from a missing observer.
  TVXEventConsoleLogger::sharedInstance();
  TVXPostNotification("com.example.before", context, Dictionary{{"k", 1}});

  tvx::setSetting(tvx::settings::ConsoleEventLoggingEnabled, true);
  announceSettingsUpdate();
  ASSERT_TRUE(runUntilIdle());  // the logger turns itself on in its own queue
  TVXPostNotification("com.example.anything", context, Dictionary{{"k", 1}});
  ASSERT_TRUE(runUntil([&] { return consoleOutput().find("com.example.anything") != std::string::npos; }));
  std::string line;
  for (const auto& printed : lines(consoleOutput())) {
    // Keeps the last matching line, which must hold the name and all the parts below together.
    if (printed.find("com.example.anything") != std::string::npos) line = printed;
  }
  EXPECT_EQ(line.rfind("<Tavrix> com.example.anything ", 0), 0u) << line;
  for (const char* part : {"contexts", "banner_", "params", "k = 1", "context_info", "ad_unit = unit-1"}) {
    EXPECT_NE(line.find(part), std::string::npos) << part << " in " << line;
  }
  EXPECT_EQ(consoleOutput().find("com.example.before"), std::string::npos);

  // Cut into pieces of the line length, one line each.
  tvx::setSetting(tvx::settings::VerboseLoggingMaxLineLength, 10);
  clearConsoleOutput();
  // No settings update is announced for the new length: the console logger is expected to use it
  // at the next event, unlike the network logger, which keeps the one from its start.
  TVXPostNotification("com.example.long-name-to-cut", context);
  ASSERT_TRUE(runUntilIdle());
  auto pieces = lines(consoleOutput());
  // Pieces of ten characters: "com.exampl" and "e.long-nam" are the first two cuts of the name.
  EXPECT_NE(std::find(pieces.begin(), pieces.end(), "<Tavrix> com.exampl"), pieces.end());
  EXPECT_NE(std::find(pieces.begin(), pieces.end(), "<Tavrix> e.long-nam"), pieces.end());
  // The prefix takes 9 bytes, so no line may be longer than 19.
  for (const auto& piece : pieces) EXPECT_LE(piece.size(), std::string("<Tavrix> ").size() + 10) << piece;

  tvx::setSetting(tvx::settings::ConsoleEventLoggingEnabled, false);
  announceSettingsUpdate();
  // Turning off also happens in the logger's queue, so the test waits before it posts the event
  // that must not appear.
  ASSERT_TRUE(runUntilIdle());
  clearConsoleOutput();
  TVXPostNotification("com.example.after", context);
  ASSERT_TRUE(runUntilIdle());
  EXPECT_EQ(consoleOutput().find("com.example.after"), std::string::npos);
}

}  // namespace
