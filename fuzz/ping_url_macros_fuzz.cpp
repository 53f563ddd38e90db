// Tracking URL templates from ad responses through the lifecycle and reward macro filling, with
// an arbitrary reward type and user ID. What must always hold: one output per string element;
// text without "@" comes back unchanged; a reward type put into a URL parameter decodes back
// to itself and adds no parameters; only http and https URLs are ever handed to the pinger.
#include <cctype>
#include <cstdint>
#include <string>

#include "TavrixMobileAds/TVXAdReward.h"
#include "foundation/TVXURLUtilities.h"
#include "fuzz/FuzzSandbox.h"
#include "fuzz/FuzzURLQuery.h"
#include "measurement/TVXAdLifecycleEventPingMonitor.h"
#include "measurement/TVXVideoPingMonitor.h"
#include "platform/foundation/UTF8.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tvx::fuzz::useTemporarySandbox();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tvx::fuzz::require;
  // The first byte splits the rest into a URL template and a value.
  auto texts = tvx::fuzz::splitInput(data, size);
  if (!texts) return 0;
  const auto& [text, value] = *texts;
  // Response text reaches these as strings, which hold valid UTF-8 only.
  const bool plain = tvx::isValidUTF8(text) && text.find('@') == std::string::npos;

  tvx::Value lifecycle = TVXAdLifecycleURLsWithReplacedMacros(tvx::Value::array({text, 1, value}));
  require(lifecycle.arrayValue().size() == 2);
  require(!plain || lifecycle[0].stringValue() == text);

  tvx::Value userInfo = tvx::Value::dictionary(
      {{"reward", std::make_shared<TVXAdReward>(value, std::nullopt)}, {"userID", value}, {"custom_reward_string", value}});
  auto filled = TVXVideoPingURLStringsWithReplacedMacros(tvx::Value::array({text}), userInfo, 1.5);
  require(filled.size() == 1);
  require(!plain || filled[0] == text);

  if (tvx::isValidUTF8(value)) {
    auto item = TVXVideoPingURLStringsWithReplacedMacros(
        tvx::Value::array({"https://t.tavrix.example/r?i=@qz_rwd_itm@&u=@qz_rwd_userid@"}), userInfo, 1.5);
    if (auto url = tvx::URL::parse(item[0])) {
      require(TVXURLParameterValueForKey(url, "i") == value);
      require(TVXURLParameterValueForKey(url, "u") == value);
      require(TVXDictionaryFromURLQueryParameters(url, false).size() == 2);
    }
  }

  for (const std::string& candidate : {text, filled[0], lifecycle[0].stringValue()}) {
    if (auto url = TVXPingableURLFromString(candidate)) {
      std::string scheme = url->scheme();
      for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      require(scheme == "http" || scheme == "https");
    }
  }
  return 0;
}
