/*
 * Turns one URL session request into either a decoded image or an internal error. A missing
 * session, a transport error and a body that does not decode all end in the same error code, told
 * apart by their descriptions.
 */
#include "native_ads/TVXNativeAdImageDownload.h"

#include "foundation/TVXErrors.h"

namespace {

constexpr long kImageLoadErrorCode = 15;
// Keeps the body (the second notification policy).
constexpr long kNotificationPolicyKeepBody = 2;

}  // namespace

void TVXNativeCreateImageFromURL(const tvx::URL& url, const std::shared_ptr<TVXURLSession>& session, const TVXEventContextRef& context,
                                 TVXNativeImageCompletion completion, double scale) {
  // Calling an empty std::function throws, so a missing completion is replaced by one that does
  // nothing.
  if (!completion) completion = [](const tvx::ImageRef&, const tvx::ErrorRef&) {};
  // This failure is reported on the caller's own thread, before the function returns.
  if (!session) {
    completion(nullptr, TVXErrorWithInternalCodeAndDescription(kImageLoadErrorCode, "No URL session."));
    return;
  }
  session->sendRequest(tvx::URLRequest(url), context, kNotificationPolicyKeepBody,
                       [completion, scale](const tvx::HTTPURLResponseRef&, const std::optional<tvx::Data>& body, const tvx::ErrorRef& error) {
                         if (error) {
                           completion(nullptr, TVXErrorWithInternalCodeAndDescription(kImageLoadErrorCode, error->localizedDescription()));
                           return;
                         }
                         // A missing body counts as 0 bytes and skips the decoder; it then shares
                         // the failure below with data that is no image, where the byte count
                         // tells the two apart.
                         size_t length = body ? body->length() : 0;
                         tvx::ImageRef image = length > 0 ? tvx::Image::imageWithData(*body, scale) : nullptr;
                         if (!image) {
                           completion(nullptr, TVXErrorWithInternalCodeAndDescription(
                                                   kImageLoadErrorCode, "Failed to load data. Received " + std::to_string(length) + " bytes."));
                           return;
                         }
                         completion(image, nullptr);
                       });
}
