// What every media content of a native ad answers (video, image, HTML, immersive video, and the
// mediated ones): the view that shows the media, its video controller, its natural size and
// aspect ratio, the video's length and position, and the still image shown in its place.
// mediaView on the main thread; the other members any thread.
#pragma once

#include <memory>

#include "platform/foundation/Object.h"
#include "platform/uikit/Geometry.h"
#include "platform/uikit/View.h"

class TVXAdVideoController;
class TVXNativeAdImage;

class TVXMediaContentDisplaying {
 public:
  virtual ~TVXMediaContentDisplaying() = default;
  // Nil when the content shows nothing itself.
  virtual tvx::ViewRef mediaView() = 0;
  // Nil when there is no video.
  virtual std::shared_ptr<TVXAdVideoController> videoController() const = 0;
  // Points; zero when unknown.
  virtual tvx::Size intrinsicContentSize() const = 0;
  // Width over height; 0 without a size.
  virtual double aspectRatio() const = 0;
  // Seconds; 0 for still media.
  virtual double duration() const = 0;
  virtual double currentTime() const = 0;
  virtual std::shared_ptr<TVXNativeAdImage> mainImage() const = 0;
  virtual void setMainImage(std::shared_ptr<TVXNativeAdImage> image) = 0;
};
using TVXMediaContentDisplayingRef = std::shared_ptr<TVXMediaContentDisplaying>;
