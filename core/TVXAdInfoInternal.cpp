/*
 * Turns an ad response string into the query info it belongs to. The string is parsed as a JSON
 * dictionary, its request ID and optional render token are read, and the query info collection is
 * asked for the match; an ad info object is created only when one is found. The same path is
 * installed as the targeting services' ad string parser, so targetings made from an ad string
 * resolve it in the same way.
 */
#include "core/TVXAdInfoInternal.h"

#include <cctype>

#include "core/TVXQueryInfoCollection.h"
#include "core/TVXTargeting.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXJSON.h"
#include "foundation/TVXReporting.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/ResetHooks.h"
#include "platform/foundation/UTF8.h"
#include "signals/TVXRequestParameters.h"

namespace {

constexpr char kInvalidAdString[] = "The ad string is invalid.";

// Targetings made from an ad response string carry its resolution. Installed at load and again
// before each test, since tests replace the targeting's services.
void installAdStringParser() {
  // Starts from the current services and replaces just the parser, so the other services keep
  // whatever is installed at that moment.
  auto services = tvx::targetingServices();
  services.parseAdString = [](const std::string& adString) -> std::optional<tvx::TargetingServices::ParsedAdString> {
    auto adInfo = TVXAdInfoInternal::createWithAdString(adString);
    if (!adInfo) return std::nullopt;
    return tvx::TargetingServices::ParsedAdString{adInfo, adInfo->queryInfo()->sourceQueryDictionary()};
  };
  tvx::setTargetingServices(std::move(services));
}

// Initialising this constant does the installation at load. The hook repeats it on every reset,
// because a test may have put in services without this parser.
const bool kAdStringParserInstalled = [] {
  installAdStringParser();
  return tvx::registerResetHook("signals.ad-string-parser", [] { installAdStringParser(); });
}();

}  // namespace

tvx::Value TVXAdDictionaryFromAdString(std::string_view adString) {
  tvx::ErrorRef error;
  tvx::Value dictionary = TVXJSONDeserializeDictionary(adString, &error);
  if (!dictionary.isDictionary()) {
    TVXPostErrorEvent(nullptr, "Failed to deserialize JSON object from ad string. Error: %@", error);
    return tvx::Value();
  }
  return dictionary;
}

namespace tvx {

// Reads optional white space, an optional sign and then digits up to the first other character: "
// +7x" gives 7, while "" and "abc" give 0. A negative number also gives 0, and a number that is
// too large stops at the maximum instead of wrapping.
uint64_t adStringRenderCount(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) i++;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint64_t count = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++) {
    // Tests count * 10 + digit > maximum without computing it, as that could overflow. With a
    // maximum of 99, a count of 9 and the digit 9 pass, since (99 - 9) / 10 is 9, and give 99; one
    // more digit exceeds the limit and the count stays at 99.
    if (count > (kAdStringMaxRenderCount - static_cast<uint64_t>(text[i] - '0')) / 10) {
      count = kAdStringMaxRenderCount;
      continue;
    }
    count = count * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  return negative ? 0 : count;
}

// The decoded text must be valid UTF-8 with exactly one colon: "abc:5" gives render ID "abc" and
// count 5. Either side may be empty, so ":5" is valid with an empty ID and "abc:" with a count of
// 0. Anything else returns the default token.
AdStringRenderToken parseAdStringRenderToken(std::string_view token) {
  AdStringRenderToken parsed;
  auto data = base64Decode(token);
  if (!data) return parsed;
  std::string text = data->toString();
  if (!isValidUTF8(text)) return parsed;
  size_t colon = text.find(':');
  if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos) return parsed;
  parsed.valid = true;
  parsed.renderID = text.substr(0, colon);
  parsed.maxRenderCount = adStringRenderCount(std::string_view(text).substr(colon + 1));
  return parsed;
}

}  // namespace tvx

TVXQueryInfoRef TVXRetrieveQueryInfoFromAdString(std::string_view adString) {
  tvx::Value dictionary = TVXAdDictionaryFromAdString(adString);
  tvx::Value requestID = TVXObjectForKeyIfIsKindOfClass(dictionary, TVXParameterRequestID, TVXClass::String);
  tvx::Value token = TVXObjectForKeyIfIsKindOfClass(dictionary, TVXParameterRenderID, TVXClass::String);

  std::string renderID;
  uint64_t maxRenderCount = 0;
  // A missing, empty or malformed token does not stop the lookup, which then runs with an empty
  // render ID and a count of 0. Only the malformed one is reported.
  if (token.isString() && !token.stringValue().empty()) {
    tvx::AdStringRenderToken parsed = tvx::parseAdStringRenderToken(token.stringValue());
    if (parsed.valid) {
      renderID = parsed.renderID.value_or("");
      maxRenderCount = parsed.maxRenderCount;
    } else {
      TVXPostErrorEvent(nullptr, "Ad grouping: Has render_id, but invalid format - request_id %@, render_id %@.", requestID, token);
    }
  }

  tvx::ErrorRef error;
  TVXQueryInfoRef queryInfo;
  if (requestID.isString()) {
    queryInfo = TVXQueryInfoCollection::sharedInstance()->queryInfoForRequestID(requestID.stringValue(), renderID, maxRenderCount, &error);
  }
  if (!queryInfo) {
    // Without a request ID the collection is never asked and there is no error to quote, so the
    // general message is used.
    std::string message = error ? error->localizedDescription() : kInvalidAdString;
    tvx::consoleLog("<Tavrix> " + message);
    TVXPostGeneralEvent(nullptr, "Cannot find query info for requestID %@. %@", requestID, message);
  }
  return queryInfo;
}

// The query info must not be null, as it is dereferenced at once. The dictionary is read through
// the member because the parameter has already been moved from, so queryInfo_ has to stay declared
// before queryDictionary_.
TVXAdInfoInternal::TVXAdInfoInternal(TVXQueryInfoRef queryInfo, std::string adString)
    : queryInfo_(std::move(queryInfo)), queryDictionary_(queryInfo_->sourceQueryDictionary()), adString_(std::move(adString)) {}

std::shared_ptr<TVXAdInfoInternal> TVXAdInfoInternal::createWithAdString(std::string_view adString) {
  (void)kAdStringParserInstalled;
  TVXLogPublicAPIUsage("-[TVXAdInfoInternal initWithAdString:]", nullptr);
  std::string copy(adString);
  TVXQueryInfoRef queryInfo = TVXRetrieveQueryInfoFromAdString(copy);
  // Returning null here is what guarantees the constructor a query info; callers have to check the
  // result.
  if (!queryInfo) return nullptr;
  return std::make_shared<TVXAdInfoInternal>(std::move(queryInfo), std::move(copy));
}
