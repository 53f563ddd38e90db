/*
 * Keeps the resource tree as a vector plus maps and sets keyed by a resource's position in it;
 * nothing is ever removed, so an index stays fixed and serves as the "id" in the output. The
 * changing calls queue a block, and the private helpers run inside those blocks and use the fields
 * without further locking. A new resource is linked only to a parent recorded before it, so the
 * order of calls shapes the tree. The dictionary is built in one block of the same queue and
 * therefore sees the changes queued before it and none queued later.
 */
#include "diagnostics/TVXSafeBrowsingReport.h"

#include "core/TVXApplication.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXHTTPRecord.h"
#include "foundation/TVXHostResolution.h"
#include "foundation/TVXSettingsKeys.h"
#include "foundation/TVXURLUtilities.h"
#include "settings/TVXSettings.h"

namespace {

constexpr int64_t kReportType = 11;

// The canonical text of a URL string, or nullopt when it is no URL.
std::optional<std::string> canonicalString(const std::string& text) {
  // A missing Referer header arrives here as an empty string and must count as no URL, so that the
  // caller can fall back to the main document.
  if (text.empty()) return std::nullopt;
  auto url = tvx::URL::parse(text);
  if (!url || !url->isAbsolute()) return std::nullopt;
  auto canonical = TVXCanonicalURL(url);
  if (!canonical) return std::nullopt;
  return canonical->absoluteString();
}

}  // namespace

std::shared_ptr<TVXSafeBrowsingReport> TVXSafeBrowsingReport::create(const TVXURLSessionTransactionRef& rootTransaction,
                                                                     const tvx::Value& configuration) {
  // The report must be owned by a shared pointer before addTransaction, which takes a shared
  // reference to itself; the constructor could not add the root. No other caller has the report
  // yet, so the root is queued first and gets index 0.
  auto report = std::make_shared<TVXSafeBrowsingReport>(configuration);
  report->addTransaction(rootTransaction);
  return report;
}

TVXSafeBrowsingReport::TVXSafeBrowsingReport(const tvx::Value& configuration)
    : lockQueue_(TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.rind-report", tvx::DispatchQueue::Type::Serial,
                                                tvx::QoS::Default)) {
  // The constructor writes the fields without the queue because no other thread can reach the
  // object yet. Without a click string the field stays unset and "creative_properties" is left
  // out.
  tvx::Value clickString = TVXObjectForKeyIfIsKindOfClass(configuration, TVXSafeBrowsingConfigKeyClickString, TVXClass::String);
  if (clickString) clickString_ = clickString.stringValue();
  TVXIterateArrayIfIsKindOfClass(
      TVXObjectForKeyIfIsKindOfClass(configuration, TVXSafeBrowsingConfigKeyHeadersToScrub, TVXClass::Array), TVXClass::String,
      [this](const tvx::Value& name) { excludedHeaders_.insert(name.stringValue()); });
}

bool TVXSafeBrowsingReport::malicious() const {
  // Waits for the blocks already queued, so an automatic click added earlier on the calling thread
  // is counted. Calling this from a block on lockQueue_ would deadlock, as the queue is serial.
  return lockQueue_->sync([&] { return !autoClickResources_.empty(); });
}

std::optional<tvx::URL> TVXSafeBrowsingReport::mainDocumentURL() const {
  return lockQueue_->sync([&] { return mainDocumentURL_; });
}

void TVXSafeBrowsingReport::setMainDocumentURL(std::optional<tvx::URL> url) {
  // The captured reference keeps the report alive until the block has run. The new URL affects
  // only resources added afterwards, since a parent is chosen once, when the resource is added.
  auto self = sharedFrom(this);
  lockQueue_->async([self, url = std::move(url)] { self->mainDocumentURL_ = url; });
}

void TVXSafeBrowsingReport::addTransaction(const TVXURLSessionTransactionRef& transaction) {
  if (!transaction) return;
  auto self = sharedFrom(this);
  lockQueue_->async([self, transaction] {
    // The parent is looked up before addResource registers the new URL, so a resource whose
    // Referer is its own URL does not become its own parent.
    self->addResource({transaction, std::string()}, self->parentIndexForRequest(transaction->request(), std::string()));
  });
}

void TVXSafeBrowsingReport::addClickThrough(const tvx::URL& url) {
  auto self = sharedFrom(this);
  lockQueue_->async([self, url] {
    // Only the first click sets the boundary, and it must do so before the landing page is added.
    // With resources 0 and 1 recorded the boundary is 1 and the landing page becomes 2. An empty
    // report sets none, which also keeps size() - 1 from wrapping.
    if (!self->lastPreClickResourceIndex_ && !self->resources_.empty()) {
      self->lastPreClickResourceIndex_ = self->resources_.size() - 1;
    }
    self->landingPageURL_ = url;
    self->addPlaceholderForRequest(tvx::WebRequest(url.absoluteString()));
  });
}

void TVXSafeBrowsingReport::addAutoClickAttempt(const tvx::WebRequest& request) {
  auto self = sharedFrom(this);
  lockQueue_->async([self, request] {
    // Marks the index the placeholder is about to take, so this must precede the call that grows
    // the vector. Both steps share one block, so no other resource can take that index between
    // them.
    self->autoClickResources_.insert(self->resources_.size());
    self->addPlaceholderForRequest(request);
  });
}

void TVXSafeBrowsingReport::addResource(Resource resource, std::optional<size_t> parentIndex) {
  size_t index = resources_.size();
  const tvx::URLRequest& request = resource.transaction->request();
  // emplace keeps an existing entry: when a URL is recorded twice, later children go to its first
  // resource.
  if (auto canonical = canonicalString(request.url())) resourceIndexForCanonicalURL_.emplace(*canonical, index);
  childTransactionsForTransaction_[index];
  if (parentIndex) {
    childTransactionsForTransaction_[*parentIndex].push_back(index);
    parentTransactionForTransaction_[index] = *parentIndex;
  }
  auto url = request.parsedURL();
  std::optional<std::string> host = url ? url->host() : std::nullopt;
  resources_.push_back(std::move(resource));
  if (!host || host->empty()) return;
  // A pending lookup must not keep the report alive; an address that arrives after the report is
  // gone is dropped.
  std::weak_ptr<TVXSafeBrowsingReport> weakSelf = weakFrom(this);
  TVXIPAddressForHostName(host, [weakSelf, index](const std::optional<std::string>& address, const tvx::ErrorRef&) {
    if (!address) return;
    auto self = weakSelf.lock();
    if (!self) return;
    // Returns to the lock queue before touching the map. A report built before this block runs has
    // no "remote_ip" for the resource.
    self->lockQueue_->async([self, index, address] { self->requestIPAddresses_[index] = *address; });
  });
}

std::optional<size_t> TVXSafeBrowsingReport::parentIndexForRequest(const tvx::URLRequest& request,
                                                                   const std::string& mainDocumentURL) const {
  std::optional<std::string> referrer = canonicalString(request.valueForHTTPHeaderField("Referer").value_or(std::string()));
  // Also reached when the header is present but is no absolute URL.
  if (!referrer) referrer = canonicalString(mainDocumentURL);
  if (!referrer) return std::nullopt;
  if (auto found = resourceIndexForCanonicalURL_.find(*referrer); found != resourceIndexForCanonicalURL_.end()) {
    return found->second;
  }
  // The ad's page has no entry of its own in the map, so a request from it is attached to resource
  // 0. A recorded resource with the same URL has already won above.
  if (mainDocumentURL_) {
    auto document = TVXCanonicalURL(mainDocumentURL_);
    if (document && document->absoluteString() == *referrer && !resources_.empty()) return 0;
  }
  return std::nullopt;
}

void TVXSafeBrowsingReport::addPlaceholderForRequest(const tvx::WebRequest& request) {
  std::optional<size_t> parent = parentIndexForRequest(request, request.mainDocumentURL);
  TVXEventContextRef parentContext;
  // Without a parent the placeholder borrows the context of resource 0, but addResource still gets
  // the empty parent, so no link is made up. The range check covers an empty report, where index 0
  // does not exist.
  size_t contextIndex = parent.value_or(0);
  if (contextIndex < resources_.size()) parentContext = resources_[contextIndex].transaction->context();
  auto placeholder = TVXURLSessionTransaction::create(request, parentContext, 0, nullptr);
  addResource({placeholder, request.mainDocumentURL}, parent);
}

tvx::Dictionary TVXSafeBrowsingReport::dictionaryForResourceAtIndex(size_t index, int64_t bodyCap) const {
  const TVXURLSessionTransactionRef& transaction = resources_[index].transaction;
  tvx::Dictionary resource;
  resource["id"] = tvx::Value(static_cast<int64_t>(index));
  const tvx::URLRequest& request = transaction->request();
  if (!request.url().empty()) resource["url"] = tvx::Value(request.url());
  resource["request"] = tvx::Value(TVXDictionaryFromHTTPRequest(request, excludedHeaders_));

  tvx::Dictionary response = TVXDictionaryFromHTTPResponse(transaction->response(), excludedHeaders_);
  long policy = transaction->notificationPolicy();
  auto body = transaction->responseBody();
  auto digest = transaction->responseDigest();
  // A body exactly at the cap is still included whole. A larger one falls through to the digest
  // and length.
  if (body && policy == 3 && static_cast<int64_t>(body->length()) <= bodyCap) {
    TVXMutableDictionaryMergeWithDictionary(response, TVXDictionaryFromHTTPBody(*body));
  } else if (digest && policy != 0) {
    TVXMutableDictionaryMergeWithDictionary(response, TVXDictionaryFromHTTPBodyDigest(*digest, transaction->responseLength()));
  }
  if (auto ip = requestIPAddresses_.find(index); ip != requestIPAddresses_.end()) response["remote_ip"] = tvx::Value(ip->second);
  // An IP address alone is enough to produce a "response" entry.
  if (!response.empty()) resource["response"] = tvx::Value(std::move(response));

  if (auto parent = parentTransactionForTransaction_.find(index); parent != parentTransactionForTransaction_.end()) {
    resource["parent_id"] = tvx::Value(static_cast<int64_t>(parent->second));
  }
  tvx::Array children;
  if (auto found = childTransactionsForTransaction_.find(index); found != childTransactionsForTransaction_.end()) {
    for (size_t child : found->second) children.emplace_back(static_cast<int64_t>(child));
  }
  resource["child_ids"] = tvx::Value(std::move(children));

  TVXSafeBrowsingResourceType type = TVXSafeBrowsingResourceType::BeforeClick;
  // Checked first, so an automatic click blocked after a click-through still counts as AutoClick.
  // The boundary resource itself stays BeforeClick: with boundary 1, index 2 is the first
  // AfterClick.
  if (autoClickResources_.count(index)) {
    type = TVXSafeBrowsingResourceType::AutoClick;
  } else if (lastPreClickResourceIndex_ && index > *lastPreClickResourceIndex_) {
    type = TVXSafeBrowsingResourceType::AfterClick;
  }
  resource["ad_resource_type"] = tvx::Value(static_cast<int64_t>(type));
  return resource;
}

void TVXSafeBrowsingReport::createDictionaryWithCompletionHandler(std::function<void(tvx::Dictionary report)> handler) const {
  if (!handler) return;
  tvx::Dictionary report;
  report["type"] = tvx::Value(kReportType);
  report["page_url"] = tvx::Value("mobileapp::" + TVXApplication::sharedInstance()->mainBundleIdentifier());
  // Read once, before queueing, so one cap holds for the whole report.
  int64_t bodyCap = TVXSettings::sharedInstance()->integerForKey(tvx::settings::SafeBrowsingReportMaxResourceBodySize.name);
  auto self = std::static_pointer_cast<const TVXSafeBrowsingReport>(shared_from_this());
  lockQueue_->async([self, report = std::move(report), bodyCap, handler = std::move(handler)]() mutable {
    if (self->mainDocumentURL_) report["url"] = tvx::Value(self->mainDocumentURL_->absoluteString());
    if (self->clickString_) report["creative_properties"] = tvx::Value(tvx::Dictionary{{"click_string", tvx::Value(*self->clickString_)}});
    if (!self->resources_.empty()) {
      tvx::Array resources;
      resources.reserve(self->resources_.size());
      for (size_t i = 0; i < self->resources_.size(); ++i) resources.emplace_back(self->dictionaryForResourceAtIndex(i, bodyCap));
      report["resources"] = tvx::Value(std::move(resources));
    }
    if (self->landingPageURL_) report["click_url"] = tvx::Value(self->landingPageURL_->absoluteString());
    // The handler leaves the lock queue so that it may call the waiting getters without deadlock
    // and does not hold up later changes.
    tvx::DispatchQueue::global(tvx::QoS::Default)->async(
        [report = std::move(report), handler = std::move(handler)]() mutable { handler(std::move(report)); });
  });
}
