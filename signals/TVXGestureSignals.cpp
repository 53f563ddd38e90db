/*
 * Connects the interaction-signal module to ad requests and to click URLs. For requests, the live
 * source reads the main-thread facts on the main queue and leaves the packing to the thread that
 * writes the entries; TVXGestures does both in one call. For clicks, the URL passes the analytics
 * bridge, then the ad-domain test, and then gains the module's text. These paths start the module
 * before using it, and when it has no text, requests get no entry and the URL stays without one.
 */
#include "signals/TVXGestureSignals.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <string>

#include "foundation/TVXCollections.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXURLUtilities.h"
#include "include/TavrixMobileAds/TavrixMobileAds.h"
#include "interaction_signals/InteractionSignals.h"
#include "platform/foundation/ResetHooks.h"
#include "signals/TVXSignalsServices.h"

namespace {

std::atomic<bool> moduleStarted{false};
const bool kResetRegistered = tvx::registerResetHook("signals.gestures", [] { moduleStarted = false; });

void startModuleOnce() {
  // The exchange lets one caller through, even when several threads arrive together. The reset
  // hook clears the flag so that the next use starts the module again.
  if (moduleStarted.exchange(true)) return;
  tvx_gcig(TVXSDKVersionString, tvx::Value(tvx::setting(tvx::settings::CorvaneFlags)));
}

std::string lowercased(std::string text) {
  // The unsigned char parameter is needed: tolower is undefined for the negative values a plain
  // char can hold.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The host must already be in lower case; the domain is lowered here.
bool hostMatchesDomain(const std::string& host, std::string domain) {
  domain = lowercased(std::move(domain));
  while (!domain.empty() && domain.front() == '.') domain.erase(0, 1);
  // An empty domain would otherwise match a host that ends in a dot.
  if (domain.empty()) return false;
  if (host == domain) return true;
  // For host "x.a.com" and domain "a.com" the sizes are 7 and 5, so the character at index 1 must
  // be the dot. The size test comes first and keeps that index from going below zero.
  return host.size() > domain.size() && host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
         host[host.size() - domain.size() - 1] == '.';
}

// "key=value" as one entry; nothing for any other text.
tvx::Dictionary gesturesFromText(const std::string& text) {
  size_t equals = text.find('=');
  // A second "=" rejects the text: "ms=a=b" gives no entry, and neither do "ms=" and "=a".
  if (equals == std::string::npos || text.find('=', equals + 1) != std::string::npos) return {};
  std::string key = text.substr(0, equals);
  std::string value = text.substr(equals + 1);
  if (key.empty() || value.empty()) return {};
  return tvx::Dictionary{{key, value}};
}

// The request signal whose main-thread facts were read on the main thread: the rest is built
// and packed where the entries are first written (the collecting thread), once.
class TakenGesturesSignal : public TVXSignalProtocol {
 public:
  explicit TakenGesturesSignal(std::shared_ptr<const ggi_taken> taken) : taken_(std::move(taken)) {}

  void addSignalEntriesToMutableDictionary(tvx::Dictionary& dictionary) override {
    // The signal may be written more than once, from different threads. The first writer builds
    // the entries and others wait for it; a failed build leaves them empty and is not tried again.
    std::call_once(built_, [this] {
      std::string text;
      if (tvx_gmrs_finish(taken_, &text)) entries_ = gesturesFromText(text);
      // The facts have been used up, so they are not kept for the life of the signal.
      taken_.reset();
    });
    TVXMutableDictionaryMergeWithDictionary(dictionary, entries_);
  }

 private:
  std::once_flag built_;
  std::shared_ptr<const ggi_taken> taken_;
  tvx::Dictionary entries_;
};

}  // namespace

tvx::Dictionary TVXGestures() {
  startModuleOnce();
  std::string text;
  if (!tvx_gmrs(&text)) return {};
  return gesturesFromText(text);
}

TVXSignalSourceRef TVXStaticGesturesSignalSource() {
  // Holds no state: every request shares it.
  static const TVXSignalSourceRef source = std::make_shared<TVXBlockSignalSource>(tvx::DispatchQueue::main(), [] {
    startModuleOnce();
    return std::make_shared<TakenGesturesSignal>(tvx_gmrs_take());
  });
  return source;
}

bool TVXIsTavrixAdURL(const std::optional<tvx::URL>& url) {
  if (!url) return false;
  auto host = url->host();
  if (!host || host->empty()) return false;
  std::string lowerHost = lowercased(*host);
  for (const auto& suffix : tvx::setting(tvx::settings::AdDomainSuffixes)) {
    // Setting items that are not strings are skipped.
    if (suffix.isString() && hostMatchesDomain(lowerHost, suffix.stringValue())) return true;
  }
  return false;
}

std::optional<tvx::URL> TVXGestureClickURLWithURL(const std::optional<tvx::URL>& clickURL,
                                                  const std::shared_ptr<tvx::View>& adView, const tvx::ObjectRef& ad) {
  std::optional<tvx::URL> url = clickURL;
  if (url) {
    // When the bridge gives no URL, the original one is kept.
    if (auto logged = tvx::analyticsClickURL("_ac", *url, ad)) url = std::move(logged);
  }
  if (!TVXIsTavrixAdURL(url)) return url;
  std::optional<std::string> ai = TVXURLParameterValueForKey(url, "ai");
  // A missing and an empty "ai" count the same for this test, but not below: the module gets a
  // null pointer for the first and an empty string for the second.
  if ((!ai || ai->empty()) && !tvx::setting(tvx::settings::AppendSpamSignalWithoutAi)) return url;
  startModuleOnce();
  std::string text;
  const std::string* clickString = ai ? &*ai : nullptr;
  bool made = tvx::setting(tvx::settings::GestureSignalsViewAPIsEnabled) ? tvx_gmcs2(clickString, &text, adView)
                                                                         : tvx_gmcs(clickString, &text);
  size_t equals = text.find('=');
  // Only the first "=" separates here, so a payload may contain more of them, unlike in
  // gesturesFromText.
  if (!made || equals == std::string::npos || equals == 0) return url;
  // "ms=payload" as one item: the key and the payload each escaped, the "=" between kept.
  auto result = TVXURLByAddingQueryParameters(url, tvx::Dictionary{{text.substr(0, equals), text.substr(equals + 1)}});
  return result ? result : url;
}
