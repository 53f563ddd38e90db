// The developer logs against their irreducible parts: a network log record printed from a
// transaction's notification against the description of the request, the JSON of the record and
// the three bare console writes (BEGIN, CONTENT, FINISH); a console event line against the same
// text formatted from the map already gathered and written, and against the bare write of the
// finished text (its formatting is most of the line's cost); and a transaction notification
// while the network logger is off against the same post delivered to an observer that does
// nothing. The console goes to /dev/null while they run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <set>
#include <string>

#include "bench/BenchGoals.h"
#include "diagnostics/TVXEventConsoleLogger.h"
#include "diagnostics/TVXNetworkLogger.h"
#include "foundation/TVXFormat.h"
#include "foundation/TVXHTTPRecord.h"
#include "foundation/TVXJSON.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXSettingsSeam.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Console.h"

namespace {

// Standard error to /dev/null for the guard's life.
class QuietConsole {
 public:
  QuietConsole() : saved_(::dup(STDERR_FILENO)) {
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDERR_FILENO);
    ::close(null);
  }
  ~QuietConsole() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

TVXURLSessionTransactionRef makeTransaction() {
  tvx::URLRequest request("https://ads.tavrix.example/mads/gma?iu=%2F6499%2Fexample%2Fbanner&sz=320x50&ms=abcdefghijklmnop");
  request.setValueForHTTPHeaderField("Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)", "User-Agent");
  request.setValueForHTTPHeaderField("en-US", "Accept-Language");
  request.setValueForHTTPHeaderField("id=secret", "Cookie");
  return TVXURLSessionTransaction::create(
      request, TVXEventContext::createWithParent(TVXEventContext::rootContext(), std::string("ad")), 3, nullptr);
}

void networkRecordFramework(benchmark::State& state) {
  QuietConsole quiet;
  tvx::setSetting(tvx::settings::PublisherEnabledVerboseLogging, true);
  auto logger = TVXNetworkLogger::sharedInstance();
  if (!logger) return state.SkipWithError("no network logger");
  logger->updateLoggingEnabled();
  auto transaction = makeTransaction();
  for (auto _ : state) TVXPostNotification(TVXNotificationURLTransactionRequestWill, transaction);
  tvx::setSetting(tvx::settings::PublisherEnabledVerboseLogging, false);
  logger->updateLoggingEnabled();
}

void networkRecordBaseline(benchmark::State& state) {
  QuietConsole quiet;
  auto transaction = makeTransaction();
  const std::set<std::string> excluded = {"cookie"};
  for (auto _ : state) {
    const tvx::Dictionary record = {
        {"timestamp", tvx::Clock::shared().secondsSince1970() * 1000},
        {"event", "onNetworkRequest"},
        {"components", tvx::Array{"ad_0", "network_request_0"}},
        {"params", TVXDictionaryFromHTTPRequest(transaction->request(), excluded)},
    };
    auto json = TVXJSONSerialize(record);
    tvx::consoleLog("<Tavrix> QRX Debug BEGIN");
    tvx::consoleLog("<Tavrix> QRX Debug CONTENT: " + json.value_or(""));
    tvx::consoleLog("<Tavrix> QRX Debug FINISH");
  }
}

tvx::Notification consoleNotification() {
  auto context = TVXEventContext::createWithParent(TVXEventContext::rootContext(), std::string("banner"));
  context->setUserInfoObjectForKey("/6499/example/banner", "ad_unit");
  return tvx::Notification{"com.tavrix.ad.impression.did", context,
                           tvx::Dictionary{{"ad_format", "banner"}, {"attempt", 1}, {"timestamp", 1798397243.02821}}};
}

void consoleLineFramework(benchmark::State& state) {
  QuietConsole quiet;
  auto logger = TVXEventConsoleLogger::sharedInstance();
  const auto notification = consoleNotification();
  for (auto _ : state) logger->logEvent(notification);
}

// The same text formatted from the same map, already gathered, and written.
void consoleLineBaseline(benchmark::State& state) {
  QuietConsole quiet;
  const auto notification = consoleNotification();
  const auto context = std::static_pointer_cast<TVXEventContext>(notification.object);
  const tvx::Value map = tvx::Dictionary{{"contexts", tvx::Array{context->componentPath()[0]}},
                                         {"params", notification.userInfo},
                                         {"context_info", context->userInfo()}};
  for (auto _ : state) tvx::consoleLog("<Tavrix> " + tvx::formatString("%@ %@", notification.name, map));
}

void consoleLineBareWrite(benchmark::State& state) {
  QuietConsole quiet;
  const std::string line = "<Tavrix> " + TVXEventConsoleLogger::textForNotification(consoleNotification());
  for (auto _ : state) tvx::consoleLog(line);
}

void loggerOffFramework(benchmark::State& state) {
  auto logger = TVXNetworkLogger::sharedInstance();
  if (!logger || logger->verboseLoggingEnabled()) return state.SkipWithError("the logger is not there and off");
  auto transaction = makeTransaction();
  for (auto _ : state) TVXPostNotification(TVXNotificationURLTransactionResponseDataDid, transaction);
}

// The same post delivered to one observer that does nothing.
void loggerOffBaseline(benchmark::State& state) {
  auto transaction = makeTransaction();
  auto bus = TVXNotificationCenter::sharedInstance();
  auto token = bus->addObserverForName("com.tavrix.bench.observed", nullptr, nullptr, [](const tvx::Notification&) {});
  for (auto _ : state) TVXPostNotification("com.tavrix.bench.observed", transaction);
  bus->removeEventObserver(token);
}

TVX_BENCH_GOAL("network_log_record", 2.0);
TVX_BENCH_GOAL("console_event_line", 2.0);
TVX_BENCH_GOAL("console_event_line_bare_write", 12.0);
TVX_BENCH_GOAL("network_logger_off", 1.5);

const bool registered = [] {
  benchmark::RegisterBenchmark("network_log_record/framework", networkRecordFramework);
  benchmark::RegisterBenchmark("network_log_record/baseline", networkRecordBaseline);
  benchmark::RegisterBenchmark("console_event_line/framework", consoleLineFramework);
  benchmark::RegisterBenchmark("console_event_line/baseline", consoleLineBaseline);
  benchmark::RegisterBenchmark("console_event_line_bare_write/framework", consoleLineFramework);
  benchmark::RegisterBenchmark("console_event_line_bare_write/baseline", consoleLineBareWrite);
  benchmark::RegisterBenchmark("network_logger_off/framework", loggerOffFramework);
  benchmark::RegisterBenchmark("network_logger_off/baseline", loggerOffBaseline);
  return true;
}();

}  // namespace
