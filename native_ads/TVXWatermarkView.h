// The watermark laid over a native ad: a view that tiles its image across whatever size it
// takes, and lets touches through. The platform draws nothing, so the tile is kept as the
// view's pattern image. Main thread only.
#pragma once

#include <memory>

#include "platform/uikit/Image.h"
#include "platform/uikit/View.h"

class TVXWatermarkView : public tvx::View {
 public:
  static std::shared_ptr<TVXWatermarkView> create(tvx::ImageRef patternImage);
  const tvx::ImageRef& patternImage() const { return patternImage_; }

 protected:
  explicit TVXWatermarkView(tvx::ImageRef patternImage);

 private:
  const tvx::ImageRef patternImage_;
};
