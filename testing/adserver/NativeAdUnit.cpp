/*
 * Serves one small PNG under three paths and builds the JSON of a native ad that points at those
 * same paths. The two functions share nothing but the path strings, so a path changed in one must
 * be changed in the other, or the ad's image will not be found.
 */
#include "testing/adserver/NativeAdUnit.h"

#include <nlohmann/json.hpp>

namespace tvx::adserver {

namespace {

// A 4 by 4 pixel PNG of one green.
constexpr unsigned char kPNG[] =
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x04\x00\x00\x00\x04\x08\x06\x00\x00\x00\xa9"
    "\xf1\x9e\x7e\x00\x00\x00\x12\x49\x44\x41\x54\x78\xda\x63\x30\x59\x11\xfc\x1f\x19\x33\x90\x2e\x00\x00\x91\xe0\x22\xe1\x31"
    "\xe8\x28\x55\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";

}  // namespace

void serveNativeAdImages(LocalAdServer& server) {
  // The length is given explicitly because the PNG contains zero bytes, at which a plain C string
  // would end; the - 1 drops the literal's own terminator.
  std::string png(reinterpret_cast<const char*>(kPNG), sizeof kPNG - 1);
  for (const char* path : {"/native/icon.png", "/native/main.png", "/native/adchoices.png"}) {
    server.respond(path, Response::text(png, 200, "image/png"));
  }
}

std::string nativeAdConfigurationsJSON(const LocalAdServer& server) {
  nlohmann::json image = {{"url", server.urlFor("/native/main.png")}, {"width", 1200}, {"height", 627}};
  // A brace list made up of pairs that begin with a string becomes a JSON object, and other lists
  // become arrays. The extra braces around the attribution image and the mute reason therefore
  // matter: without them each would be a bare object instead of an array holding one.
  nlohmann::json configuration = {
      {"renderers", {"FirstPartyRendererSingleNative"}},
      {"render_timeout_ms", 10000},
      {"ad_source_name", "Local native"},
      {"impression_type", 1},
      {"type", "native"},
      {"template_id", 6},
      {"ad_mid", "local-native-1"},
      {"allow_pub_event_reporting", {{"click_reporting", true}, {"touch_reporting", true}, {"impression_reporting", true}}},
      {"allow_custom_click_gesture", true},
      {"custom_one_point_five_click_enabled", true},
      {"options", {{"native", {{"use_custom_mute", true}, {"preferred_ad_choices_position", 0}}}}},
      {"headline", kNativeAdHeadline},
      {"call_to_action", "Install"},
      {"body", "Fresh beans at your door every week."},
      {"advertiser", "Bean Box"},
      {"store", "App Store"},
      {"price", "Free"},
      {"rating", 4.5},
      {"app_icon", {{"url", server.urlFor("/native/icon.png")}, {"scale", 2}, {"width", 128}, {"height", 128}}},
      {"images", {image}},
      {"attribution",
       {{"text", "Ad"}, {"images", {{{"url", server.urlFor("/native/adchoices.png")}, {"width", 15}, {"height", 15}}}}}},
      {"mute",
       {{"reasons", {{{"reason", "Not interested"}, {"ping_url", server.urlFor("/native/mute?r=1")}}}},
        {"default_reason", {{"ping_url", server.urlFor("/native/mute?r=0")}}}}},
  };
  return nlohmann::json::array({configuration}).dump();
}

}  // namespace tvx::adserver
