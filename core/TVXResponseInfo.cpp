/*
 * Holds the details of an ad response and of the networks tried for it, and turns both into
 * dictionaries and readable text. The response's two output forms are built from those of its
 * network infos. A network's class name, error and latency, and the response's refresh interval,
 * can be set after construction, so they are read and written under the mutex; the other fields
 * are read without it. Most public readers log their use before they return a value.
 */
#include "TavrixMobileAds/TVXResponseInfo.h"

#include <cctype>

#include "foundation/TVXFormat.h"
#include "foundation/TVXReporting.h"

namespace {

void logUse(const char* method) { TVXLogPublicAPIUsage(method, nullptr); }

// Tells whether a text can stand without quotes in a description. Empty text cannot, since nothing
// would be visible in its place.
bool isPlainWord(const std::string& text) {
  if (text.empty()) return false;
  // The unsigned type matters: std::isalnum is undefined for negative values, which bytes above
  // 127 become where char is signed.
  for (unsigned char c : text) {
    if (!std::isalnum(c) && c != '_' && c != '.' && c != '$') return false;
  }
  return true;
}

// A plain word such as com.example_1 comes back unchanged, while a text with a space, such as two
// words, is put in double quotes.
std::string quoted(const std::string& text) {
  if (isPlainWord(text)) return text;
  std::string out = "\"";
  for (char c : text) {
    // The backslash goes in front of the character, which is itself added at the end of the loop.
    // A newline is replaced as a whole, hence the continue below.
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// The property-list style of collection descriptions: four spaces per level, entries one level
// deeper than their braces.
std::string describeIndented(const tvx::Value& value, int level) {
  // The opening brace is not indented here, because it follows either an equals sign or padding
  // that the caller has written. At level 0 a dictionary with k set to v gives a brace, then k =
  // v; after four spaces, then a closing brace at the margin. At level 1 the entry has eight
  // spaces and the closing brace four.
  const std::string outer(static_cast<size_t>(level) * 4, ' ');
  const std::string inner = outer + "    ";
  if (value.isDictionary()) {
    std::string out = "{\n";
    for (const auto& [key, element] : value.dictionaryValue()) {
      out += inner + quoted(key) + " = " + describeIndented(element, level + 1) + ";\n";
    }
    return out + outer + "}";
  }
  if (value.isArray()) {
    std::string out = "(\n";
    const auto& array = value.arrayValue();
    for (size_t i = 0; i < array.size(); ++i) {
      // A comma stands between elements and not after the last one, unlike the semicolon that ends
      // each dictionary entry. The test is written as i + 1 < size so that no subtraction from an
      // unsigned size is needed.
      out += inner + describeIndented(array[i], level + 1) + (i + 1 < array.size() ? ",\n" : "\n");
    }
    return out + outer + ")";
  }
  if (value.isString()) return quoted(value.stringValue());
  return tvx::describeValue(value);
}

// An absent text becomes a null value, which keeps it distinct from a text that is present but
// empty.
tvx::Value optionalValue(const std::optional<std::string>& text) { return text ? tvx::Value(*text) : tvx::Value(); }

}  // namespace

TVXAdNetworkResponseInfo::TVXAdNetworkResponseInfo(std::optional<std::string> adSourceName, std::optional<std::string> adSourceID,
                                                   std::optional<std::string> adSourceInstanceName,
                                                   std::optional<std::string> adSourceInstanceID,
                                                   std::optional<tvx::Dictionary> adUnitMapping)
    : adSourceName_(std::move(adSourceName)),
      adSourceID_(std::move(adSourceID)),
      adSourceInstanceName_(std::move(adSourceInstanceName)),
      adSourceInstanceID_(std::move(adSourceInstanceID)),
      adUnitMapping_(std::move(adUnitMapping)) {}

// Returns a copy made under the lock, since setAdNetworkClassName() may replace the string as soon
// as the lock is released. A reference would let the caller read it while it changes.
std::optional<std::string> TVXAdNetworkResponseInfo::adNetworkClassName() const {
  logUse("-[TVXAdNetworkResponseInfo adNetworkClassName]");
  std::lock_guard lock(mutex_);
  return adNetworkClassName_;
}

// A reference without a lock is enough here and in the next four getters, because these fields get
// their values in the constructor and have no setter here. Adding a setter would call for the lock
// and a return by value. The reference must not outlive the object.
const std::optional<std::string>& TVXAdNetworkResponseInfo::adSourceName() const {
  logUse("-[TVXAdNetworkResponseInfo adSourceName]");
  return adSourceName_;
}

const std::optional<std::string>& TVXAdNetworkResponseInfo::adSourceID() const {
  logUse("-[TVXAdNetworkResponseInfo adSourceID]");
  return adSourceID_;
}

const std::optional<std::string>& TVXAdNetworkResponseInfo::adSourceInstanceName() const {
  logUse("-[TVXAdNetworkResponseInfo adSourceInstanceName]");
  return adSourceInstanceName_;
}

const std::optional<std::string>& TVXAdNetworkResponseInfo::adSourceInstanceID() const {
  logUse("-[TVXAdNetworkResponseInfo adSourceInstanceID]");
  return adSourceInstanceID_;
}

const std::optional<tvx::Dictionary>& TVXAdNetworkResponseInfo::adUnitMapping() const {
  logUse("-[TVXAdNetworkResponseInfo adUnitMapping]");
  return adUnitMapping_;
}

tvx::ErrorRef TVXAdNetworkResponseInfo::error() const {
  logUse("-[TVXAdNetworkResponseInfo error]");
  std::lock_guard lock(mutex_);
  return error_;
}

double TVXAdNetworkResponseInfo::latency() const {
  logUse("-[TVXAdNetworkResponseInfo latency]");
  std::lock_guard lock(mutex_);
  return latency_;
}

void TVXAdNetworkResponseInfo::setAdNetworkClassName(std::optional<std::string> className) {
  std::lock_guard lock(mutex_);
  adNetworkClassName_ = std::move(className);
}

void TVXAdNetworkResponseInfo::setError(tvx::ErrorRef error) {
  std::lock_guard lock(mutex_);
  error_ = std::move(error);
}

void TVXAdNetworkResponseInfo::setLatency(double latency) {
  std::lock_guard lock(mutex_);
  latency_ = latency;
}

// Copies the three changeable fields under a single lock, so that they show one moment, and then
// releases it. The dictionary is built and the error described without holding up the setters.
tvx::Dictionary TVXAdNetworkResponseInfo::dictionaryRepresentation() const {
  logUse("-[TVXAdNetworkResponseInfo dictionaryRepresentation]");
  std::unique_lock lock(mutex_);
  const std::optional<std::string> className = adNetworkClassName_;
  const tvx::ErrorRef error = error_;
  const double latency = latency_;
  lock.unlock();

  tvx::Dictionary out;
  // Pointers spare a copy of each text. The first one points to the local copy of the class name,
  // not to the member, which may change now that the lock is released.
  const std::pair<const char*, const std::optional<std::string>*> texts[] = {
      {"Network", &className},
      {"Ad Source Name", &adSourceName_},
      {"Ad Source ID", &adSourceID_},
      {"Ad Source Instance Name", &adSourceInstanceName_},
      {"Ad Source Instance ID", &adSourceInstanceID_},
  };
  for (const auto& [key, text] : texts) {
    // The first star follows the pointer and the second opens the optional. An absent text gets no
    // key at all, while an empty one is kept.
    if (*text) out.emplace(key, **text);
  }
  if (adUnitMapping_) out.emplace("AdUnitMapping", *adUnitMapping_);
  if (error) out.emplace("Error", error->description());
  // Latency has no absent state, so its key is present in every result.
  out.emplace("Latency", latency);
  return out;
}

// Works from the same kind of snapshot as dictionaryRepresentation(), but reads the fields
// directly and not through the getters, so that printing an object does not log a use of each one.
std::string TVXAdNetworkResponseInfo::description() const {
  std::unique_lock lock(mutex_);
  const std::optional<std::string> className = adNetworkClassName_;
  const tvx::ErrorRef error = error_;
  const double latency = latency_;
  lock.unlock();
  // Unlike in the dictionary, a missing value keeps its line here. The mapping starts at level 0,
  // which puts its braces at the left margin below its label, and the latency is rounded to three
  // decimals: 0.25 prints as 0.250.
  return tvx::formatString(
      "    Network: %@\n    Ad Source Name:%@\n    Ad Source ID:%@\n    Ad Source Instance Name:%@\n"
      "    Ad Source Instance ID:%@\n    AdUnitMapping:\n%@\n    Error: %@\n    Latency: %.3f",
      optionalValue(className), optionalValue(adSourceName_), optionalValue(adSourceID_), optionalValue(adSourceInstanceName_),
      optionalValue(adSourceInstanceID_), adUnitMapping_ ? describeIndented(tvx::Value(*adUnitMapping_), 0) : "(null)", error,
      latency);
}

// Hands over to the full constructor, which gives a response without a loaded network and with no
// line items.
TVXResponseInfo::TVXResponseInfo()
    : TVXResponseInfo(std::nullopt, std::string(), std::nullopt, std::nullopt, {}, nullptr, std::nullopt, std::nullopt) {}

// Missing extras are stored as an empty dictionary, so the code that prints them needs no check.
// The bidding data and the two intervals stay optional, and their absence is kept.
TVXResponseInfo::TVXResponseInfo(std::optional<std::string> responseIdentifier, std::optional<std::string> serverRequestID,
                                 std::optional<double> refreshInterval, std::optional<double> refreshLoadDelayInterval,
                                 std::vector<TVXAdNetworkResponseInfoRef> adNetworkInfoArray,
                                 TVXAdNetworkResponseInfoRef loadedAdNetworkResponseInfo,
                                 std::optional<tvx::Dictionary> extrasDictionary, std::optional<tvx::Dictionary> biddingData)
    : responseIdentifier_(std::move(responseIdentifier)),
      extrasDictionary_(extrasDictionary ? std::move(*extrasDictionary) : tvx::Dictionary()),
      loadedAdNetworkResponseInfo_(std::move(loadedAdNetworkResponseInfo)),
      adNetworkInfoArray_(std::move(adNetworkInfoArray)),
      refreshInterval_(refreshInterval),
      refreshLoadDelayInterval_(refreshLoadDelayInterval),
      biddingData_(std::move(biddingData)),
      serverRequestID_(std::move(serverRequestID)) {}

// The copy gets a list of its own but refers to the same network info objects, so a later
// setLatency() on one of them shows in both responses.
std::shared_ptr<TVXResponseInfo> TVXResponseInfo::copy() const { return copyWithUpdatedAdNetworkInfoArray(adNetworkInfoArray_); }

std::shared_ptr<TVXResponseInfo> TVXResponseInfo::copyWithUpdatedAdNetworkInfoArray(
    std::vector<TVXAdNetworkResponseInfoRef> array) const {
  // The refresh interval goes through its getter because it can change and needs the lock; the
  // other fields are read directly. The loaded network info is carried over as it is, even when
  // the new array does not contain it.
  return std::make_shared<TVXResponseInfo>(responseIdentifier_, serverRequestID_, refreshInterval(), refreshLoadDelayInterval_,
                                           std::move(array), loadedAdNetworkResponseInfo_, extrasDictionary_, biddingData_);
}

std::optional<double> TVXResponseInfo::refreshInterval() const {
  std::lock_guard lock(mutex_);
  return refreshInterval_;
}

void TVXResponseInfo::setRefreshInterval(std::optional<double> interval) {
  std::lock_guard lock(mutex_);
  refreshInterval_ = interval;
}

// The extras and the line items are present even when empty, whereas the response identifier and
// the loaded adapter get a key only when they exist.
tvx::Dictionary TVXResponseInfo::dictionaryRepresentation() const {
  logUse("-[TVXResponseInfo dictionaryRepresentation]");
  tvx::Dictionary out;
  if (responseIdentifier_) out.emplace("Response ID", *responseIdentifier_);
  if (loadedAdNetworkResponseInfo_) out.emplace("Loaded Adapter Response", loadedAdNetworkResponseInfo_->dictionaryRepresentation());
  out.emplace("Extras Dictionary", extrasDictionary_);
  tvx::Array lineItems;
  for (const auto& info : adNetworkInfoArray_) {
    // Null entries are left out here, while description() gives them a numbered entry, so
    // positions in the two forms can differ.
    if (info) lineItems.emplace_back(info->dictionaryRepresentation());
  }
  out.emplace("Mediation line items", std::move(lineItems));
  return out;
}

std::string TVXResponseInfo::description() const {
  logUse("-[TVXResponseInfo description]");
  // Without a loaded network the section still gets one line, a null value behind the same four
  // spaces that a network's own lines start with.
  std::string loaded = loadedAdNetworkResponseInfo_ ? loadedAdNetworkResponseInfo_->description()
                                                    : tvx::formatString("    %@", nullptr);
  std::string lineItems;
  long long position = 0;
  for (const auto& info : adNetworkInfoArray_) {
    // The position is raised before it is printed, so the entries count from 1. Its type is long
    // long to match the %lld in the format.
    lineItems += tvx::formatString("    Entry (%lld)\n%@\n", ++position, info);
  }
  // The four spaces before the extras indent the opening brace, which describeIndented() leaves to
  // its caller. Level 1 then puts the entries at eight spaces and the closing brace at four, in
  // line with the opening one.
  return tvx::formatString(
      "  ** Response Info **\n    Response ID: %@\n\n  ** Loaded Adapter Response **\n%@\n\n  ** Extras Dictionary **\n%@\n\n"
      "  ** Mediation line items **\n%@",
      optionalValue(responseIdentifier_), loaded, std::string(4, ' ') + describeIndented(tvx::Value(extrasDictionary_), 1),
      lineItems);
}
