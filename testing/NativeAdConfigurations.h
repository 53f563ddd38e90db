// Native ad configurations as the ad server returns them (after the SDK core page normalised
// the response), for the native model's tests and the local ad server. Constants only.
#pragma once

namespace tvx::testing {

// A single native ad (type "6") with every feature granted, its assets, attribution and mute
// reasons.
inline constexpr const char* kNativeAdConfigurationJSON = R"~({
  "type": "native",
  "template_id": 6,
  "ad_mid": "native-ad-1",
  "allow_pub_event_reporting": {"click_reporting": true, "touch_reporting": 0, "impression_reporting": 1},
  "allow_pub_rendered_attribution": true,
  "allow_pub_owned_ad_view": 1,
  "custom_one_point_five_click_enabled": true,
  "allow_custom_click_gesture": true,
  "native_ad_policy_validator_overlay_url": "https://pages.tavrix.example/validator.html",
  "custom_template_id": "10063170",
  "omid_settings": {"media_type": 2},
  "options": {"native": {"use_custom_mute": true, "preferred_ad_choices_position": 3, "disable_image_loading": false}},
  "headline": "Morning coffee, delivered",
  "call_to_action": "Install",
  "body": "Fresh beans at your door every week.",
  "advertiser": "Bean Box",
  "store": "App Store",
  "price": "Free",
  "rating": 4.5,
  "app_icon": {"url": "https://pages.tavrix.example/icon.png", "scale": 2, "width": 128, "height": 128},
  "images": [
    {"url": "https://pages.tavrix.example/main.png", "width": 1200, "height": 627},
    {"width": 10, "height": 10},
    {"url": "https://pages.tavrix.example/square.png", "scale": 3, "width": 300, "height": 0.5}
  ],
  "attribution": {
    "text": "Ad",
    "animation_ms": 40,
    "presentation_ms": 2500,
    "text_size": 9,
    "text_color": {"r": 255, "g": 0, "b": 0},
    "bg_color": {"r": 255, "g": 0},
    "images": [{"url": "https://pages.tavrix.example/adchoices.png", "width": 15, "height": 15}]
  },
  "mute": {
    "reasons": [
      {"reason": "Seen this ad multiple times", "ping_url": "https://mads.tavrix-ads.example/mute?r=1"},
      {"reason": "Not interested"},
      {"reason": "Ad covered content", "ping_url": "https://mads.tavrix-ads.example/mute?r=3"}
    ],
    "default_reason": {"ping_url": "https://mads.tavrix-ads.example/mute?r=0"}
  }
})~";

// A custom native ad (type "3", template id as text) with nothing granted.
inline constexpr const char* kCustomNativeAdConfigurationJSON = R"~({
  "type": "native",
  "template_id": "3",
  "allow_pub_event_reporting": "yes",
  "custom_template_id": 10063170
})~";

}  // namespace tvx::testing
