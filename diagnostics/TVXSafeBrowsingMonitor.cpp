/*
 * Watches the network requests and clicks of one ad and posts a report on them when the monitor is
 * destroyed. create seeds the report with the ad request's own transaction, then registers
 * observers that add later requests, click-throughs and automatic click attempts. Notifications
 * count only if their source's context lies within the monitored one. The destructor stops the
 * observers and sends the report as JSON, provided the configuration enables reporting for its
 * verdict, malicious or not.
 */
#include "diagnostics/TVXSafeBrowsingMonitor.h"

#include "core/TVXServerRequest.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXJSON.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXURLSession.h"
#include "foundation/TVXURLUtilities.h"
#include "measurement/TVXClickProtection.h"
#include "web/TVXActionURLHandler.h"

namespace {

// The URL under `key` of the user info, when it is a string that parses.
std::optional<tvx::URL> userInfoURL(const tvx::Value& userInfo, const char* key) {
  tvx::Value text = TVXObjectForKeyIfIsKindOfClass(userInfo, key, TVXClass::String);
  if (!text || text.stringValue().empty()) return std::nullopt;
  return tvx::URL::parse(text.stringValue());
}

}  // namespace

// Walks up the parents by identity, so a context is within itself. A null ancestor is refused
// first, and a null context runs no step; both give false.
bool TVXEventContextIsWithin(const TVXEventContextRef& context, const TVXEventContextRef& ancestor) {
  if (!ancestor) return false;
  for (const TVXEventContext* c = context.get(); c; c = c->parent().get()) {
    if (c == ancestor.get()) return true;
  }
  return false;
}

// Returns null unless the configuration holds a report URL that parses and is HTTP, so callers
// must expect to get no monitor.
std::shared_ptr<TVXSafeBrowsingMonitor> TVXSafeBrowsingMonitor::create(const TVXServerTransactionRef& adRequestTransaction,
                                                                       const std::optional<tvx::URL>& baseURL,
                                                                       const TVXEventContextRef& monitoredContext,
                                                                       const tvx::Value& configuration) {
  tvx::Value reportURLString = TVXObjectForKeyIfIsKindOfClass(configuration, TVXSafeBrowsingConfigKeyReportURL, TVXClass::String);
  std::optional<tvx::URL> reportURL = reportURLString ? TVXURLFromString(reportURLString.stringValue()) : std::nullopt;
  if (!reportURL || !reportURL->isHTTPURL()) return nullptr;

  tvx::URLRequest request;
  TVXEventContextRef requestContext;
  tvx::HTTPURLResponseRef response;
  std::optional<tvx::Data> body;
  if (adRequestTransaction) {
    if (const auto& serverRequest = adRequestTransaction->serverRequest()) {
      // Without a transaction, or with parts of it missing, the report still gets a root, made of
      // an empty request and no response.
      request = serverRequest->URLRequest().value_or(tvx::URLRequest());
      requestContext = serverRequest->context();
    }
    if (const auto& serverResponse = adRequestTransaction->serverResponse()) {
      response = serverResponse->rawResponse();
      body = serverResponse->rawResponseData();
    }
  }
  // The ad request has already ended, so it enters the report as a finished transaction, the root
  // that later ones are added to.
  auto root = TVXURLSessionTransaction::createFinished(request, requestContext, response, std::move(body), nullptr);
  auto report = TVXSafeBrowsingReport::create(root, configuration);
  report->setMainDocumentURL(baseURL);

  auto monitor = std::make_shared<TVXSafeBrowsingMonitor>(
      *reportURL, monitoredContext, TVXBoolForKey(configuration, TVXSafeBrowsingConfigKeyMaliciousReportingEnabled),
      TVXBoolForKey(configuration, TVXSafeBrowsingConfigKeyNonMaliciousReportingEnabled), std::move(report));
  monitor->registerObservers();
  return monitor;
}

TVXSafeBrowsingMonitor::TVXSafeBrowsingMonitor(tvx::URL reportURL, TVXEventContextRef context, bool shouldReportMaliciousAds,
                                               bool shouldReportBenignAds, TVXSafeBrowsingReportRef report)
    : observers_(std::make_shared<TVXObserverCollection>()),
      context_(std::move(context)),
      reportURL_(std::move(reportURL)),
      shouldReportMaliciousAds_(shouldReportMaliciousAds),
      shouldReportBenignAds_(shouldReportBenignAds),
      report_(std::move(report)) {}

TVXSafeBrowsingMonitor::~TVXSafeBrowsingMonitor() {
  observers_.reset();  // no recording while the report goes out
  sendReport();
}

void TVXSafeBrowsingMonitor::observeNotificationName(const std::string& name,
                                                     std::function<void(const tvx::Notification&)> block) {
  // The blocks hold the report and context, not the monitor, so that the monitor ends with its ad.
  observers_->addObserverForName(name, TVXObserverCollection::allObjects(), nullptr,
                                 [context = std::weak_ptr<TVXEventContext>(context_), block = std::move(block)](
                                     const tvx::Notification& notification) {
                                   // An object that cannot name its context cannot be matched to
                                   // this ad, so its notification is skipped.
                                   auto source = dynamic_cast<const TVXEventContextSource*>(notification.object.get());
                                   if (!source) return;
                                   auto monitored = context.lock();
                                   // The context is held weakly here; once it is gone, nothing can
                                   // belong to it any more.
                                   if (!monitored || !TVXEventContextIsWithin(source->context(), monitored)) return;
                                   block(notification);
                                 });
}

// Each block holds the report weakly and does nothing once it has been released.
void TVXSafeBrowsingMonitor::registerObservers() {
  std::weak_ptr<TVXSafeBrowsingReport> weakReport = report_;
  TVXEventContextRef context = context_;
  observeNotificationName(TVXNotificationURLTransactionRequestWill, [weakReport, context](const tvx::Notification& n) {
    auto report = weakReport.lock();
    if (!report) return;
    auto transaction = std::dynamic_pointer_cast<TVXURLSessionTransaction>(n.object);
    if (!transaction) {
      TVXPostErrorEvent(context, "%@ notifications must be posted by a %@", n.name, "TVXURLSessionTransaction");
      return;
    }
    report->addTransaction(transaction);
  });
  observeNotificationName(TVXNotificationAdDidClick, [weakReport](const tvx::Notification& n) {
    auto report = weakReport.lock();
    auto url = userInfoURL(n.userInfo, TVXActionUserInfoKeyNavigationURL);
    if (report && url) report->addClickThrough(*url);
  });
  observeNotificationName(TVXNotificationAdDidAutoClick, [weakReport](const tvx::Notification& n) {
    auto report = weakReport.lock();
    auto url = userInfoURL(n.userInfo, TVXActionUserInfoKeyNavigationURL);
    if (!report || !url) return;
    tvx::WebRequest request(url->absoluteString());
    // The source URL is optional: without it the attempt is still recorded, only with no main
    // document.
    if (auto source = userInfoURL(n.userInfo, TVXActionUserInfoKeySourceURL)) request.mainDocumentURL = source->absoluteString();
    report->addAutoClickAttempt(request);
  });
}

void TVXSafeBrowsingMonitor::sendReport() const {
  bool malicious = report_->malicious();
  // The verdict selects which switch applies. With only malicious reporting enabled, a report that
  // is not malicious ends here.
  if (!(malicious ? shouldReportMaliciousAds_ : shouldReportBenignAds_)) return;
  // The callback copies the URL and context instead of using the monitor, which is being destroyed
  // when this is called and may be gone before the dictionary is ready.
  report_->createDictionaryWithCompletionHandler([url = reportURL_, context = context_](tvx::Dictionary dictionary) {
    tvx::ErrorRef error;
    tvx::Value value(dictionary);
    std::optional<std::string> json = TVXJSONSerialize(value, &error);
    if (!json) {
      TVXPostErrorEvent(context, "Unable to build JSON for ad resource dictionary %@. %@", value, error);
      return;
    }
    auto request = TVXRequestForURLWithDataHeadersAndType(url, tvx::Data::fromString(*json), std::nullopt, std::string("application/json"));
    if (!request) return;
    request->setHTTPMethod("POST");
    // A released session lets its request finish.
    TVXURLSession::create()->sendRequest(*request, context, 3, nullptr);
  });
}
