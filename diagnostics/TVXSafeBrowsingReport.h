// The safe-browsing record of one ad: the tree of network resources the ad caused (resource 0 is
// the ad response), the user's click-throughs and the automatic clicks that click protection
// blocked, and its JSON-ready form. A report that holds a blocked automatic click is malicious.
// Any thread: every field lives on the report's serial lock queue; changes are queued there in
// call order, reads wait for it. The dictionary's handler runs on the default global queue.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/TVXURLSessionTransaction.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/webkit/WebKitTypes.h"

// Keys of the ad configuration's "safe_browsing" map.
inline constexpr char TVXSafeBrowsingConfigKeyReportURL[] = "report_url";
inline constexpr char TVXSafeBrowsingConfigKeyMaliciousReportingEnabled[] = "malicious_reporting_enabled";
inline constexpr char TVXSafeBrowsingConfigKeyNonMaliciousReportingEnabled[] = "non_malicious_reporting_enabled";
inline constexpr char TVXSafeBrowsingConfigKeyClickString[] = "click_string";
inline constexpr char TVXSafeBrowsingConfigKeyHeadersToScrub[] = "header_to_scrub";

// What "ad_resource_type" says of a resource.
enum class TVXSafeBrowsingResourceType : int64_t { BeforeClick = 1, AfterClick = 2, AutoClick = 3 };

class TVXSafeBrowsingReport : public tvx::Object {
 public:
  // A report whose resource 0 is `rootTransaction`, with the configuration's click string and
  // scrubbed header names.
  static std::shared_ptr<TVXSafeBrowsingReport> create(const TVXURLSessionTransactionRef& rootTransaction,
                                                       const tvx::Value& configuration);

  bool malicious() const;
  std::optional<tvx::URL> mainDocumentURL() const;
  void setMainDocumentURL(std::optional<tvx::URL> url);

  // A transaction of the ad; its parent is found from its Referer header.
  void addTransaction(const TVXURLSessionTransactionRef& transaction);
  // A click-through to `url`: later resources count as after the click.
  void addClickThrough(const tvx::URL& url);
  // A blocked automatic click; the request's main-document URL names the page it came from.
  void addAutoClickAttempt(const tvx::WebRequest& request);

  // The report: {"type": 11, "page_url", "url", "creative_properties", "resources", "click_url"}.
  void createDictionaryWithCompletionHandler(std::function<void(tvx::Dictionary report)> handler) const;

  TVXSafeBrowsingReport(const tvx::Value& configuration);  // create() only

 private:
  struct Resource {
    TVXURLSessionTransactionRef transaction;
    std::string mainDocumentURL;  // empty when the request names none
  };

  // On lockQueue_.
  void addResource(Resource resource, std::optional<size_t> parentIndex);
  std::optional<size_t> parentIndexForRequest(const tvx::URLRequest& request, const std::string& mainDocumentURL) const;
  void addPlaceholderForRequest(const tvx::WebRequest& request);
  tvx::Dictionary dictionaryForResourceAtIndex(size_t index, int64_t bodyCap) const;

  std::vector<Resource> resources_;
  std::optional<size_t> lastPreClickResourceIndex_;
  std::map<std::string, size_t> resourceIndexForCanonicalURL_;
  std::map<size_t, size_t> parentTransactionForTransaction_;
  std::map<size_t, std::vector<size_t>> childTransactionsForTransaction_;
  std::map<size_t, std::string> requestIPAddresses_;
  std::set<size_t> autoClickResources_;
  std::optional<std::string> clickString_;
  std::set<std::string> excludedHeaders_;
  std::optional<tvx::URL> landingPageURL_;
  std::optional<tvx::URL> mainDocumentURL_;
  tvx::DispatchQueueRef lockQueue_;
};

using TVXSafeBrowsingReportRef = std::shared_ptr<TVXSafeBrowsingReport>;
