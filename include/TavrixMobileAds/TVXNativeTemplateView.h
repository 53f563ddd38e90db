// A view that names the template it lays a native ad out with; the name travels with the ad's
// layout signal. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "TavrixMobileAds/TVXExport.h"
#include "platform/uikit/View.h"

class TVX_EXPORT TVXNativeTemplateView : public tvx::View {
 public:
  static std::shared_ptr<TVXNativeTemplateView> create(const tvx::Rect& frame = tvx::Rect());

  const std::optional<std::string>& getTemplateTypeName() const { return templateTypeName_; }
  void setTemplateTypeName(std::optional<std::string> name) { templateTypeName_ = std::move(name); }

 protected:
  explicit TVXNativeTemplateView(const tvx::Rect& frame) : tvx::View(frame) {}

 private:
  std::optional<std::string> templateTypeName_;
};
