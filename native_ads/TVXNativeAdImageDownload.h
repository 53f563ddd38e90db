// Downloads a native ad image: a plain GET through the given URL session, its body decoded as an
// image at the given scale. The completion runs once, on whatever queue the session completes
// on, with the image or an internal error of code 15. Any thread.
#pragma once

#include <functional>

#include "foundation/TVXEventContext.h"
#include "foundation/TVXURLSession.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"
#include "platform/uikit/Image.h"

using TVXNativeImageCompletion = std::function<void(const tvx::ImageRef& image, const tvx::ErrorRef& error)>;

void TVXNativeCreateImageFromURL(const tvx::URL& url, const std::shared_ptr<TVXURLSession>& session, const TVXEventContextRef& context,
                                 TVXNativeImageCompletion completion, double scale);
