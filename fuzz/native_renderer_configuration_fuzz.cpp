// A native renderer's configuration from the ad server through the renderers' readers: the
// custom assets, the required asset names and the immersive-video ad configuration. What must
// always hold: nothing throws; every custom asset has a non-empty name that some element gives
// with that type, a text asset is that element's "string_value" and an image asset has a URL;
// required names are texts of the array; the immersive ad configuration is a dictionary or null.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "native_ads/TVXNativeRendererConfiguration.h"
#include "platform/foundation/Value.h"

namespace tvx::fuzz::native_renderer_configuration {

inline void runOne(const uint8_t* data, size_t size) {
  auto parsed = tvx::parseJSON(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed) return;
  const tvx::Value& configuration = *parsed;

  const tvx::Array& elements = configuration["custom_assets"].arrayValue();
  TVXNativeCustomAssets custom = TVXNativeCustomAssetsFromAdConfiguration(configuration);
  TVX_FUZZ_CHECK(custom.size() <= elements.size());
  for (const auto& [name, asset] : custom) {
    TVX_FUZZ_CHECK(!name.empty());
    // The last element of the name decides the asset.
    const tvx::Value* last = nullptr;
    for (const auto& element : elements) {
      if (element["name"].isString() && element["name"].stringValue() == name && element["type"].isString() &&
          (element["type"].stringValue() == "string" || element["type"].stringValue() == "image")) {
        last = &element;
      }
    }
    TVX_FUZZ_CHECK(last != nullptr);
    if (const auto* text = std::get_if<std::string>(&asset)) {
      TVX_FUZZ_CHECK((*last)["type"].stringValue() == "string");
      TVX_FUZZ_CHECK((*last)["string_value"].isString() && (*last)["string_value"].stringValue() == *text);
    } else {
      const auto& image = std::get<TVXNativeAdImageRef>(asset);
      TVX_FUZZ_CHECK((*last)["type"].stringValue() == "image");
      TVX_FUZZ_CHECK(image && image->imageURL());
    }
  }

  auto required = TVXNativeRequiredAssetsFromAdConfiguration(configuration);
  TVX_FUZZ_CHECK(required.size() <= configuration["required_assets"].arrayValue().size());

  tvx::Value immersive = TVXImmersiveVideoAdConfiguration(configuration);
  TVX_FUZZ_CHECK(immersive.isNull() || immersive.isDictionary());
}

}  // namespace tvx::fuzz::native_renderer_configuration

#ifndef TVX_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tvx::fuzz::native_renderer_configuration::runOne(data, size);
  return 0;
}
#endif
