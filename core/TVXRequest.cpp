/*
 * Implements the copying of ad requests and their store of network extras, which holds one extras
 * object per class name. copy() gets an empty object from makeEmpty() and then fills in the fields
 * one by one. TVPRequest overrides makeEmpty(), so a copy of it is a TVPRequest too.
 */
#include "TavrixMobileAds/TVXRequest.h"

#include "TavrixMobileAds/TVPRequest.h"
#include "platform/foundation/Console.h"
#include "platform/uikit/WindowScene.h"

std::shared_ptr<TVXRequest> TVXRequest::request() { return std::make_shared<TVXRequest>(); }

TVXRequest::TVXRequest() = default;
TVXRequest::~TVXRequest() = default;

std::shared_ptr<TVXRequest> TVXRequest::makeEmpty() const { return std::make_shared<TVXRequest>(); }

// The fields are listed by hand: one that is added to the class but not here would keep its
// default value in every copy. The same goes for a field of a subclass, which this method does not
// know.
std::shared_ptr<TVXRequest> TVXRequest::copy() const {
  auto r = makeEmpty();
  r->keywords_ = keywords_;
  r->contentURL_ = contentURL_;
  r->neighboringContentURLStrings_ = neighboringContentURLStrings_;
  r->customTargeting_ = customTargeting_;
  r->publisherProvidedID_ = publisherProvidedID_;
  r->categoryExclusions_ = categoryExclusions_;
  r->requestAgent_ = requestAgent_;
  r->adString_ = adString_;
  r->adOptions_ = adOptions_;
  r->adTypes_ = adTypes_;
  r->requestOrigin_ = requestOrigin_;
  r->scene_ = scene_;
  r->networkExtrasMap_ = networkExtrasMap_;  // a map of its own, the same extras objects
  return r;
}

void TVXRequest::registerAdNetworkExtras(const std::shared_ptr<TVXAdNetworkExtras>& extras) {
  // The check has to come first, because the key is read from the extras object itself.
  if (!extras) {
    tvx::consoleLog("<Tavrix> Extras cannot be nil.");
    return;
  }
  // Assigning through the subscript replaces earlier extras of the same class name, so the last
  // registration wins.
  networkExtrasMap_[extras->className()] = extras;
}

std::shared_ptr<TVXAdNetworkExtras> TVXRequest::adNetworkExtrasFor(std::string_view className) const {
  auto it = networkExtrasMap_.find(className);
  return it == networkExtrasMap_.end() ? nullptr : it->second;
}

void TVXRequest::removeAdNetworkExtrasFor(std::string_view className) {
  auto it = networkExtrasMap_.find(className);
  // An unknown class name leaves the map as it was.
  if (it != networkExtrasMap_.end()) networkExtrasMap_.erase(it);
}

std::shared_ptr<TVPRequest> TVPRequest::request() { return std::make_shared<TVPRequest>(); }

std::shared_ptr<TVXRequest> TVPRequest::makeEmpty() const { return std::make_shared<TVPRequest>(); }
