/*
 * Gathers what the inspector page shows into one nested dictionary. TVXInspectorStateDictionary is
 * the entry: it asks the helpers here for the app, the adapters and the recorded ad requests, then
 * adds values read from settings, storage, user defaults and the request configuration. Missing
 * sources turn into defaults such as an empty string, an empty dictionary or "{}". While the ad
 * slots are built, one running total of response lengths passes by reference from record to
 * record, which makes the result depend on the order of the walk.
 */
#include "diagnostics/TVXInspectorState.h"

#include "TavrixMobileAds/TVXMediationAdapter.h"
#include "TavrixMobileAds/TVXMobileAds.h"
#include "TavrixMobileAds/TavrixMobileAds.h"
#include "core/TVXAdapterInitializerSeam.h"
#include "core/TVXApplication.h"
#include "core/TVXRemoteConfigurationSource.h"
#include "foundation/TVXJSON.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXStartupSeams.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/StringUTF16.h"
#include "platform/foundation/UTF8.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/Image.h"
#include "settings/TVXSQLStorage.h"
#include "signals/TVXDevice.h"
#include "signals/TVXRequestParameters.h"

namespace {

tvx::Value stringOrEmpty(const std::optional<std::string>& text) { return tvx::Value(text.value_or(std::string())); }

// The body as UTF-8 text; nothing when it is not UTF-8.
std::optional<std::string> utf8Text(const tvx::Data& data) {
  std::string text = data.toString();
  if (!tvx::isValidUTF8(text)) return std::nullopt;
  return text;
}

// Builds the "responseInfo" part of one record. `total` is what earlier records have used of
// `limit`, and only text that gets in is added to it. `requestInfo` and `responseInfo` decide
// whether their groups of keys exist at all.
tvx::Value responseInfoObject(const TVXInspectorAdTransaction& record, bool requestInfo, bool responseInfo,
                              int64_t limit, int64_t& total) {
  tvx::Dictionary out;
  const auto& info = record.responseInfo();
  out["responseId"] = stringOrEmpty(info ? info->responseIdentifier() : std::nullopt);
  std::optional<std::string> winner;
  if (info && info->loadedAdNetworkResponseInfo()) winner = info->loadedAdNetworkResponseInfo()->adNetworkClassName();
  out["winningAdapterClassName"] = stringOrEmpty(winner);
  out["responseSecsSinceEpoch"] = tvx::Value(record.responseTimeSinceEpoch());
  tvx::Array networks;
  if (info) {
    for (const auto& network : info->adNetworkInfoArray()) {
      if (!network) continue;
      networks.push_back(tvx::Value(tvx::Dictionary{
          {"adapterClassName", stringOrEmpty(network->adNetworkClassName())},
          {"latencyMillis", tvx::Value(network->latency() * 1000)},
          {"error", tvx::Value(TVXInspectorErrorDictionary(network->error()))},
          {"credentials", tvx::Value(network->adUnitMapping().value_or(tvx::Dictionary()))},
      }));
    }
  }
  out["adNetworks"] = tvx::Value(std::move(networks));
  tvx::Array errors;
  for (const auto& error : record.errors()) errors.push_back(tvx::Value(TVXInspectorErrorDictionary(error)));
  out["errors"] = tvx::Value(std::move(errors));
  if (info && info->biddingData() && !info->biddingData()->empty()) out["biddingData"] = tvx::Value(*info->biddingData());

  if (requestInfo) {
    const auto& request = record.URLRequest();
    out["adRequestUrl"] = tvx::Value(request ? request->url() : std::string());
    // No request or no body gives an empty "postBody"; a body that is not UTF-8 leaves the key out
    // altogether.
    if (!request || !request->httpBody()) {
      out["postBody"] = tvx::Value(std::string());
    } else if (auto body = utf8Text(*request->httpBody())) {
      out["postBody"] = tvx::Value(*body);
    }
  }
  if (responseInfo) {
    // Starts from the record's own flag: a response already dropped when it was recorded counts as
    // exceeded even if this walk has room left.
    bool exceeded = record.responseDropped();
    out["adResponseHeaders"] = tvx::Value(tvx::Dictionary());
    if (const auto& headers = record.adResponseHeaders()) {
      tvx::ErrorRef error;
      // Headers are measured by their JSON text but stored as a dictionary: one header "Server"
      // with the value "t" costs 14, the length of {"Server":"t"}. They are charged before the
      // body and so take room from it.
      auto encoded = TVXJSONSerialize(tvx::Value(*headers), &error);
      if (!encoded) TVXPostErrorEvent(nullptr, "Inspector failed to convert response headers into string. Error: %@", error);
      int64_t length = encoded ? static_cast<int64_t>(tvx::utf16Length(*encoded)) : 0;
      // Reaching the limit exactly still fits: with a limit of 100 and 90 used, 10 more goes in
      // and 11 does not. What is refused adds nothing to the total, so a later, shorter text can
      // still fit.
      if (total + length > limit) {
        TVXPostErrorEvent(nullptr, "Maximum ad response logs length exceeded. Ad response headers length: %ld", length);
        exceeded = true;
      } else {
        out["adResponseHeaders"] = tvx::Value(*headers);
        total += length;
      }
    }
    out["adResponseBody"] = tvx::Value(std::string());
    if (const auto& body = record.adResponseBody()) {
      std::string text = utf8Text(*body).value_or(std::string());
      int64_t length = static_cast<int64_t>(tvx::utf16Length(text));
      if (total + length > limit) {
        TVXPostErrorEvent(nullptr, "Maximum ad response logs length exceeded. Ad response body length: %ld", length);
        exceeded = true;
      } else {
        out["adResponseBody"] = tvx::Value(std::move(text));
        total += length;
      }
    }
    out["hasExceededMemoryLimit"] = tvx::Value(exceeded);
  }
  return tvx::Value(std::move(out));
}

std::string pngBase64ForIconName(const std::string& name) {
  auto bundle = tvx::Bundle::main();
  if (!bundle || name.empty()) return std::string();
  std::string base = name;
  // A listed name may carry the extension, which pathForResource gets separately: "Icon.PNG"
  // becomes "Icon". A bare ".png" is too short and is kept.
  if (base.size() > 4 && tvx::lowercased(base.substr(base.size() - 4)) == ".png") base.resize(base.size() - 4);
  auto path = bundle->pathForResource(base, "png");
  if (!path) return std::string();
  auto data = tvx::FileManager::defaultManager()->readData(*path);
  if (!data) return std::string();
  auto image = tvx::Image::imageWithData(*data);
  if (!image) return std::string();
  tvx::Data png = image->pngData();
  return png.empty() ? std::string() : tvx::base64Encode(png);
}

// Three states in one integer: 1 for yes, 0 for no, -1 when no tag is set.
tvx::Value tagValue(const std::optional<bool>& tag) { return tag ? tvx::Value(int64_t(*tag ? 1 : 0)) : tvx::Value(int64_t(-1)); }

}  // namespace

// Calls itself for the underlying error, so a chain of errors becomes nested objects. The chain
// ends where an error has no underlying one, with {} in that place.
tvx::Dictionary TVXInspectorErrorDictionary(const tvx::ErrorRef& error) {
  if (!error) return {};
  return {
      {"errorDomain", tvx::Value(error->domain())},
      {"errorCode", tvx::Value(int64_t(error->code()))},
      {"errorDescription", tvx::Value(error->localizedDescription())},
      {"underlyingError", tvx::Value(TVXInspectorErrorDictionary(error->underlyingError()))},
  };
}

tvx::Dictionary TVXInspectorAdSlotDictionary(const TVXInspector::AdTransactions& transactions,
                                             const std::function<bool(const std::string&)>& shown) {
  // Read once before the walk, so that all records follow the same settings and the same limit.
  const bool requestInfo = tvx::setting(tvx::settings::InspectorShouldCollectServerRequestInfo);
  const bool responseInfo = tvx::setting(tvx::settings::InspectorShouldCollectServerResponseInfo);
  const int64_t limit = tvx::setting(tvx::settings::InspectorMaxAdResponseLogsLength);
  // Shared by all ad units and records. The walk goes by ad unit ID, then by position, so early
  // records use up the budget first: with a limit of 100, bodies of 60 and 40 under "a" and "b"
  // leave nothing for "c".
  int64_t total = 0;
  tvx::Dictionary slots;
  for (const auto& [adUnitID, records] : transactions) {
    tvx::Array list;
    for (const auto& record : records) {
      if (!record) continue;
      const auto& info = record->responseInfo();
      // Needs a callback, a response info and a server request ID; without any one of them the ad
      // counts as not shown.
      bool wasShown = shown && info && info->serverRequestID() && shown(*info->serverRequestID());
      list.push_back(tvx::Value(tvx::Dictionary{
          {"state", tvx::Value(record->state())},
          {"format", stringOrEmpty(record->adType())},
          {"responseInfo", responseInfoObject(*record, requestInfo, responseInfo, limit, total)},
          {"isOutOfContext", tvx::Value(record->requestOrigin() == std::string(TVXRequestOriginOutOfContextTester))},
          {"shown", tvx::Value(wasShown)},
          {"transactionExtras", tvx::Value(record->extras())},
      }));
    }
    slots[adUnitID] = tvx::Value(std::move(list));
  }
  return slots;
}

tvx::Array TVXInspectorAdapters() {
  tvx::Array adapters;
  auto status = tvx::adapterInitializer()->status();
  if (!status) return adapters;
  const tvx::Array protocols = tvx::setting(tvx::settings::InspectorProtocolConformance);
  for (const auto& [className, adapterStatus] : status->adapterStatusesByClassName()) {
    if (!adapterStatus) continue;
    // A name without a class still gets its entry, with "supportsInitialization" and each
    // conformance false.
    auto cls = TVXAdapterClassForName(className);
    tvx::Dictionary conformance;
    for (const auto& protocol : protocols) {
      if (protocol.isString()) conformance[protocol.stringValue()] = tvx::Value(TVXClassConformsToProtocol(cls, protocol.stringValue()));
    }
    adapters.push_back(tvx::Value(tvx::Dictionary{
        {"adapterClassName", tvx::Value(className)},
        {"version", stringOrEmpty(adapterStatus->adapterVersion())},
        {"sdkVersion", stringOrEmpty(adapterStatus->SDKVersion())},
        {"status", tvx::Value(adapterStatus->state())},
        {"description", stringOrEmpty(adapterStatus->statusDescription())},
        {"initializationLatencyMillis", tvx::Value(adapterStatus->latency() * 1000)},
        {"supportsInitialization", tvx::Value(TVXClassConformsToProtocol(cls, "TVXMediationAdapter"))},
        {"conformance", tvx::Value(std::move(conformance))},
    }));
  }
  return adapters;
}

tvx::Dictionary TVXInspectorAppInfoDictionary() {
  auto bundle = tvx::Bundle::main();
  tvx::Value info = bundle ? bundle->infoDictionary() : tvx::Value();
  std::string name;
  if (info["CFBundleDisplayName"].isString()) {
    name = info["CFBundleDisplayName"].stringValue();
  } else if (info["CFBundleName"].isString()) {
    name = info["CFBundleName"].stringValue();
  }
  // Only the first listed icon file is used, and the icon stays empty unless the list exists, has
  // an entry and that entry is a string.
  const tvx::Value& iconFiles = info["CFBundleIcons"]["CFBundlePrimaryIcon"]["CFBundleIconFiles"];
  std::string icon;
  if (iconFiles.isArray() && iconFiles.size() > 0 && iconFiles[size_t(0)].isString()) {
    icon = pngBase64ForIconName(iconFiles[size_t(0)].stringValue());
  }
  return {
      {"name", tvx::Value(name)},
      {"icon", tvx::Value(icon)},
      {"packageName", tvx::Value(TVXApplication::sharedInstance()->mainBundleIdentifier())},
      {"morvikAppId", stringOrEmpty(TVXMobileAds::sharedInstance()->tavrixMobileAdsAppID())},
  };
}

// Reads `*inputs.transactions` in place, so the records must stay alive and unchanged during the
// call; a null pointer gives empty ad slots.
tvx::Dictionary TVXInspectorStateDictionary(const TVXInspectorStateInputs& inputs) {
  auto application = TVXApplication::sharedInstance();
  tvx::Dictionary state;
  state["platform"] = tvx::Value("IOS");
  state["sdkVersion"] = tvx::Value(TVXSDKVersionString);
  state["plugin"] = stringOrEmpty(TVXMobileAds::sharedInstance()->plugin());
  state["osVersion"] = tvx::Value(tvx::Device::systemVersion());
  state["appInfo"] = tvx::Value(TVXInspectorAppInfoDictionary());
  state["adapters"] = tvx::Value(TVXInspectorAdapters());
  // An object when there is server data, but the string "{}" when there is none.
  state["serverData"] = inputs.serverData ? tvx::Value(TVXJSONSafeDictionary(tvx::Value(*inputs.serverData))) : tvx::Value("{}");
  state["networkExtras"] = tvx::Value(TVXInspectorExtras(true).value_or("{}"));
  state["adSlots"] = tvx::Value(inputs.transactions ? TVXInspectorAdSlotDictionary(*inputs.transactions, inputs.shown)
                                                    : tvx::Dictionary());
  tvx::Value cld = TVXRemoteConfigurationSource::sharedInstance()->appSettingsJSON();
  // Made safe for JSON first, then serialised, so the page gets text to parse; no dictionary or a
  // failed serialisation gives "{}".
  state["cld"] = tvx::Value(cld.isDictionary() ? TVXJSONSerialize(tvx::Value(TVXJSONSafeDictionary(cld))).value_or("{}")
                                               : std::string("{}"));
  state["gesture"] = tvx::Value(inputs.gesture.value_or(TVXInspectorGestureNone));
  state["openAction"] = tvx::Value(inputs.openAction.value_or(TVXInspectorOpenActionUnknown));
  state["isTvpRegisteredTestDevice"] = tvx::Value(application->debugDeviceIsLinked());
  state["isSimulator"] = tvx::Value(TVXIsSimulator());

  auto storage = TVXSQLStorage::sharedInstance();
  tvx::Dictionary qrxDisk;
  for (const auto& key : tvx::setting(tvx::settings::InspectorAllowlistedSQLStorageKeys)) {
    if (!key.isString()) continue;
    // An empty string stands for a key that is not stored, so a stored empty value is left out as
    // well.
    std::string value = storage->stringForKey(key.stringValue());
    if (!value.empty()) qrxDisk[key.stringValue()] = tvx::Value(value);
  }
  state["qrxDisk"] = tvx::Value(std::move(qrxDisk));
  tvx::Dictionary userDisk;
  auto defaults = tvx::UserDefaults::standard();
  for (const auto& key : tvx::setting(tvx::settings::InspectorAllowlistedUserDefaultsKeys)) {
    if (!key.isString() || !defaults) continue;
    // Values keep the type they were stored with, hence the pass through TVXJSONSafeDictionary
    // before they join the state.
    tvx::Value value = defaults->objectForKey(key.stringValue());
    if (value) userDisk[key.stringValue()] = value;
  }
  state["userDisk"] = tvx::Value(TVXJSONSafeDictionary(tvx::Value(std::move(userDisk))));
  // Text that is not a JSON dictionary ends as {} here, so damaged UI storage does not stop the
  // state from being built.
  tvx::Value ui = TVXJSONDeserializeDictionary(storage->stringForKey(TVXStorageKeyInspectorUIStorage));
  state["uiStorage"] = tvx::Value(TVXJSONSafeDictionary(ui));

  auto configuration = TVXMobileAds::sharedInstance()->requestConfiguration();
  tvx::Dictionary privacy{
      {"tfcd", tagValue(configuration->tagForChildDirectedTreatment())},
      {"tfua", tagValue(configuration->tagForUnderAgeOfConsent())},
  };
  // The tracking authorization status exists from iOS 14 on; on earlier systems the key is absent.
  if (tvx::Device::operatingSystemVersion().majorVersion >= 14) {
    privacy["iosAuthorizationStatus"] = tvx::Value(TVXTransparencyAuthorizationStatus());
  }
  state["privacy"] = tvx::Value(std::move(privacy));
  if (tvx::setting(tvx::settings::InspectorShouldIncludePlist)) {
    auto bundle = tvx::Bundle::main();
    state["plist"] = tvx::Value(TVXJSONSafeDictionary(bundle ? bundle->infoDictionary() : tvx::Value()));
  }
  return state;
}
