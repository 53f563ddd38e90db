// An ad request as the app fills it and hands it to a load: keywords, content URLs, a request
// agent and network extras for the adapters. The SDK adds the ad types, ad options, an ad
// response string, the window scene and a request origin before a load. A load never uses the
// app's object itself: it works on a copy. A plain value object without locks: fill it on one
// thread before the load.
#pragma once

#include "TavrixMobileAds/TVXExport.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TavrixMobileAds/TVXAdLoaderOptions.h"
#include "TavrixMobileAds/TVXAdNetworkExtras.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

namespace tvx {
class WindowScene;
}  // namespace tvx

// Extras class name -> extras object.
using TVXNetworkExtrasMap = std::map<std::string, std::shared_ptr<TVXAdNetworkExtras>, std::less<>>;
using TVXAdLoaderOptionsArray = std::vector<std::shared_ptr<TVXAdLoaderOptions>>;

class TVX_EXPORT TVXRequest : public tvx::Object {
 public:
  // A new, empty request.
  static std::shared_ptr<TVXRequest> request();
  TVXRequest();
  ~TVXRequest() override;

  // A new request of this object's class with copies of every field, the same scene and its own
  // extras map that holds the same extras objects.
  virtual std::shared_ptr<TVXRequest> copy() const;

  // Keeps the extras under their class name, replacing earlier extras of that name. Null is
  // refused with a console line.
  void registerAdNetworkExtras(const std::shared_ptr<TVXAdNetworkExtras>& extras);
  std::shared_ptr<TVXAdNetworkExtras> adNetworkExtrasFor(std::string_view className) const;
  template <class T>
  std::shared_ptr<T> adNetworkExtrasFor() const {
    return std::dynamic_pointer_cast<T>(adNetworkExtrasFor(TVXAdNetworkExtras::classNameOf(typeid(T))));
  }
  void removeAdNetworkExtrasFor(std::string_view className);
  template <class T>
  void removeAdNetworkExtrasFor() {
    removeAdNetworkExtrasFor(TVXAdNetworkExtras::classNameOf(typeid(T)));
  }
  const TVXNetworkExtrasMap& networkExtrasMap() const { return networkExtrasMap_; }

  const std::optional<std::vector<std::string>>& keywords() const { return keywords_; }
  void setKeywords(std::optional<std::vector<std::string>> keywords) { keywords_ = std::move(keywords); }
  // The URL of the content next to the ad, and further content URLs.
  const std::optional<std::string>& contentURL() const { return contentURL_; }
  void setContentURL(std::optional<std::string> url) { contentURL_ = std::move(url); }
  const std::optional<std::vector<std::string>>& neighboringContentURLStrings() const { return neighboringContentURLStrings_; }
  void setNeighboringContentURLStrings(std::optional<std::vector<std::string>> urls) {
    neighboringContentURLStrings_ = std::move(urls);
  }
  // The integration that made the request.
  const std::optional<std::string>& requestAgent() const { return requestAgent_; }
  void setRequestAgent(std::optional<std::string> agent) { requestAgent_ = std::move(agent); }

  // Publisher-console targeting (TVPRequest); kept by every request.
  const std::optional<tvx::Dictionary>& customTargeting() const { return customTargeting_; }
  void setCustomTargeting(std::optional<tvx::Dictionary> targeting) { customTargeting_ = std::move(targeting); }
  const std::optional<std::string>& publisherProvidedID() const { return publisherProvidedID_; }
  void setPublisherProvidedID(std::optional<std::string> id) { publisherProvidedID_ = std::move(id); }
  const std::optional<std::vector<std::string>>& categoryExclusions() const { return categoryExclusions_; }
  void setCategoryExclusions(std::optional<std::vector<std::string>> exclusions) {
    categoryExclusions_ = std::move(exclusions);
  }

  // Set by the SDK before a load.
  const std::optional<std::vector<std::string>>& adTypes() const { return adTypes_; }
  void setAdTypes(std::optional<std::vector<std::string>> adTypes) { adTypes_ = std::move(adTypes); }
  const std::optional<std::string>& adString() const { return adString_; }
  void setAdString(std::optional<std::string> adString) { adString_ = std::move(adString); }
  const TVXAdLoaderOptionsArray& adOptions() const { return adOptions_; }
  void setAdOptions(TVXAdLoaderOptionsArray options) { adOptions_ = std::move(options); }
  std::shared_ptr<tvx::WindowScene> scene() const { return scene_.lock(); }
  void setScene(const std::shared_ptr<tvx::WindowScene>& scene) { scene_ = scene; }
  // Why the SDK loads (a refresh, a resize, …); nullopt for the app's own load.
  const std::optional<std::string>& requestOrigin() const { return requestOrigin_; }
  void setRequestOrigin(std::optional<std::string> origin) { requestOrigin_ = std::move(origin); }

 protected:
  // A new, empty request of this object's class.
  virtual std::shared_ptr<TVXRequest> makeEmpty() const;

 private:
  TVXNetworkExtrasMap networkExtrasMap_;
  std::optional<std::vector<std::string>> adTypes_;
  std::optional<std::string> adString_;
  TVXAdLoaderOptionsArray adOptions_;
  std::weak_ptr<tvx::WindowScene> scene_;
  std::optional<std::vector<std::string>> keywords_;
  std::optional<std::string> contentURL_;
  std::optional<std::vector<std::string>> neighboringContentURLStrings_;
  std::optional<std::string> requestAgent_;
  std::optional<tvx::Dictionary> customTargeting_;
  std::optional<std::string> requestOrigin_;
  std::optional<std::string> publisherProvidedID_;
  std::optional<std::vector<std::string>> categoryExclusions_;
};
