/*
 * Gathers search options as named parameters and builds the URL of the hosted search page from
 * them. The option setters are generated from one macro list and store both a typed member and an
 * entry in requestParameters_, the map that advanced options write to as well. The URL joins the
 * host from searchPageHost() with a fragment made from that map and from device and app values. It
 * is put together anew on each call, so options must be set before it is asked for.
 */
#include "formats/TVXDynamicHeightSearchRequest.h"

#include <cctype>

#include "foundation/TVXFormat.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXSettingsSeam.h"
#include "include/TavrixMobileAds/TavrixMobileAds.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/UserDefaults.h"
#include "settings/TVXSettings.h"
#include "signals/TVXDevice.h"
#include "signals/TVXGestureSignals.h"

namespace {

// This parameter selects the host and is therefore left out of the fragment.
constexpr char kCustomDomainKey[] = "customDomain";

// An option's parameter value, by its kind.
tvx::Value parameterValue(const std::optional<std::string>& value) {
  return value ? tvx::Value(*value) : tvx::Value();
}
// Even an unset style yields a string, so parameterHelperSetValueForKey() stores it.
tvx::Value styleValue(const std::optional<std::string>& value) { return tvx::Value(value.value_or("")); }
tvx::Value numberValue(long value) { return tvx::Value(static_cast<int64_t>(value)); }
tvx::Value numberValue(double value) { return tvx::Value(value); }

// The suffix is an option's kind, which the setter macro pastes on; a new kind in the list needs a
// macro of its own here.
#define TVX_SEARCH_PARAMETER_String(v) parameterValue(v)
#define TVX_SEARCH_PARAMETER_Style(v) styleValue(v)
#define TVX_SEARCH_PARAMETER_Integer(v) numberValue(v)
#define TVX_SEARCH_PARAMETER_Double(v) numberValue(v)
#define TVX_SEARCH_PARAMETER_OnOff(v) tvx::Value((v) ? "on" : "off")
#define TVX_SEARCH_PARAMETER_Flag(v) tvx::Value(static_cast<bool>(v))

// The cast is needed because isalnum() is undefined for negative char values.
bool isHostLabelCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; }

}  // namespace

// The member is assigned first because the parameter is computed from it.
#define TVX_SEARCH_OPTION_SETTER(kind, getter, Setter, name)                          \
  void TVXDynamicHeightSearchRequest::set##Setter(tvx::search::kind##Option value) { \
    getter##_ = value;                                                                \
    parameterHelperSetValueForKey(TVX_SEARCH_PARAMETER_##kind(getter##_), name);    \
  }
TVX_SEARCH_REQUEST_OPTIONS(TVX_SEARCH_OPTION_SETTER)
#undef TVX_SEARCH_OPTION_SETTER

void TVXDynamicHeightSearchRequest::setAdvancedOptionValueForKey(const tvx::Value& value, const std::string& key) {
  parameterHelperSetValueForKey(value, key);
}

// Admits only strings and numbers, which the fragment relies on: it percent-encodes strings and
// writes the rest with describeValue().
void TVXDynamicHeightSearchRequest::parameterHelperSetValueForKey(const tvx::Value& value, const std::string& key) {
  if (!value.isString() && !value.isNumber()) {
    TVXPostErrorEvent(nullptr, "Parameter value is invalid: %@.", value);
    return;
  }
  // The latest value wins when an option setter and an advanced option use the same key.
  requestParameters_.insert_or_assign(key, value);
}

std::shared_ptr<TVXRequest> TVXDynamicHeightSearchRequest::copy() const {
  // The cast is valid only if the base copy() creates an object of this class.
  auto copied = std::static_pointer_cast<TVXDynamicHeightSearchRequest>(TVXRequest::copy());
// Members and map are copied separately, since advanced options exist only in the map.
#define TVX_SEARCH_OPTION_COPY(kind, getter, Setter, name) copied->getter##_ = getter##_;
  TVX_SEARCH_REQUEST_OPTIONS(TVX_SEARCH_OPTION_COPY)
#undef TVX_SEARCH_OPTION_COPY
  copied->requestParameters_ = requestParameters_;
  return copied;
}

// Later entries overwrite earlier ones of the same name, so the order sets the priority: request
// parameters, forwarded user defaults, gestures, then the SDK's own values. A "pubId" set as an
// advanced option, for example, is replaced by the ad unit ID.
std::string TVXDynamicHeightSearchRequest::dynamicHeightAdURLFragmentsWithAdUnitID(const std::optional<std::string>& adUnitID) const {
  using tvx::searchFragmentEncode;
  std::map<std::string, std::string> entries;  // sorted by name
  for (const auto& [name, value] : requestParameters_) {
    if (name == kCustomDomainKey) continue;
    entries[searchFragmentEncode(name)] = value.isString() ? searchFragmentEncode(value.stringValue()) : tvx::describeValue(value);
  }
  auto defaults = tvx::UserDefaults::standard();
  tvx::Dictionary forwarded = tvx::searchForwardedUserDefaults(
      tvx::setting(tvx::settings::VrqForwardedUserDefaults), [&](const std::string& key) { return defaults->objectForKey(key); });
  // Names and values arrive already encoded; encoding again would turn "%20" into "%2520".
  for (const auto& [name, value] : forwarded) entries[name] = value.stringValue();
  for (const auto& [name, value] : TVXGestures()) entries[name] = tvx::describeValue(value);
  entries["pubId"] = searchFragmentEncode(adUnitID.value_or(""));
  if (tvx::setting(tvx::settings::EnableSearchBannerExperimentIDs)) {
    std::string joined;
    for (const tvx::Value& id : TVXSettingsExperimentIDs()) {
      // IDs 11 and 12 become "11,12".
      if (!joined.empty()) joined += ",";
      joined += tvx::describeValue(id);
    }
    entries["fexp"] = joined;
  }
  entries["SDKVersion"] = TVXSDKVersionString;
  // App tracking authorization exists from iOS 14, so older systems send no such entry.
  if (tvx::ProcessInfo::isOperatingSystemAtLeastVersion({14, 0, 0})) {
    entries["attmas"] = std::to_string(TVXTransparencyAuthorizationStatus());
  }
  entries["OSType"] = "iOS";
  auto bundle = tvx::Bundle::main();
  entries["mappver"] = bundle->bundleIdentifier() + "-" + bundle->shortVersionString();

  std::string fragment;
  for (const auto& [name, value] : entries) {
    if (!fragment.empty()) fragment += "&";
    fragment += name + "=" + value;
  }
  return fragment;
}

// A missing or empty custom domain quietly gives the default host; one that is not acceptable does
// so too, but posts an error event.
std::string TVXDynamicHeightSearchRequest::searchPageHost() const {
  auto found = requestParameters_.find(kCustomDomainKey);
  if (found == requestParameters_.end() || !found->second.isString() || found->second.stringValue().empty()) {
    return tvx::kSearchAdsHost;
  }
  const std::string& domain = found->second.stringValue();
  // The domain is pasted into a URL, where a '/' or '@' would change which part is the host.
  if (!tvx::isAcceptableSearchAdsCustomDomain(domain)) {
    TVXPostErrorEvent(nullptr, "Custom domain is not a host name: %@.", domain);
    return tvx::kSearchAdsHost;
  }
  return domain;
}

std::optional<tvx::URL> TVXDynamicHeightSearchRequest::JLXDynamicHeightSearchRequestURLWithAdUnitID(
    const std::optional<std::string>& adUnitID) const {
  // The parameters follow the '#', and HTTP does not send that part of a URL to the server.
  return tvx::URL::parse(std::string("https://") + searchPageHost() + "/" + tvx::kSearchAdsPagePath + "#" +
                         dynamicHeightAdURLFragmentsWithAdUnitID(adUnitID));
}

namespace tvx {

// Accepts a host name with an optional port, such as "shop.example:8443", and checks both parts by
// hand before asking the URL parser.
bool isAcceptableSearchAdsCustomDomain(std::string_view domain) {
  std::string_view host = domain;
  if (size_t colon = domain.find(':'); colon != std::string_view::npos) {
    host = domain.substr(0, colon);
    std::string_view port = domain.substr(colon + 1);
    // At most five digits keeps the sum below at 99999 or less, so it cannot overflow.
    if (port.empty() || port.size() > 5) return false;
    long number = 0;
    for (char c : port) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
      number = number * 10 + (c - '0');
    }
    if (number < 1 || number > 65535) return false;
  }
  if (host.empty() || host.size() > 253) return false;
  size_t start = 0;
  // The '<=' catches a trailing dot: for "a." the second round starts at 2, the size, and finds an
  // empty label. For "a.b" start becomes 4 and the loop ends.
  while (start <= host.size()) {
    size_t end = host.find('.', start);
    if (end == std::string_view::npos) end = host.size();
    std::string_view label = host.substr(start, end - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
      if (!isHostLabelCharacter(c)) return false;
    }
    start = end + 1;
  }
  // The URL layer has the last word (a numeric last label must be an IPv4 address, say).
  auto url = URL::parse(std::string("https://") + std::string(domain) + "/");
  // The parsed host must equal the given one, so a domain that the parser reads differently is
  // refused.
  return url && url->percentEncodedHost() == host;
}

// Limits what may be forwarded whatever the setting lists: two families by prefix and one exact
// key.
bool isForwardableConsentKey(std::string_view key) {
  return key.starts_with("IABTCF_") || key.starts_with("IABGPP_") || key == "IABUSPrivacy_String";
}

tvx::Dictionary searchForwardedUserDefaults(const tvx::Dictionary& mapping,
                                            const std::function<tvx::Value(const std::string&)>& lookup) {
  tvx::Dictionary forwarded;
  for (const auto& [key, name] : mapping) {
    // The key is checked before the lookup, so other user defaults are not even read.
    if (!isForwardableConsentKey(key) || !name.isString() || name.stringValue().empty()) continue;
    tvx::Value value = lookup(key);
    if (!value.isString() && !value.isNumber()) continue;
    // Numbers are turned into text here, because the caller reads every value with stringValue().
    forwarded.insert_or_assign(searchFragmentEncode(name.stringValue()),
                               searchFragmentEncode(value.isString() ? value.stringValue() : describeValue(value)));
  }
  return forwarded;
}

// Encodes '&', '=' and '#' as well, so a value like "a&b" becomes "a%26b" and cannot split the
// fragment.
std::string searchFragmentEncode(std::string_view text) { return percentEncode(text, CharacterSet::unreserved()); }

}  // namespace tvx
