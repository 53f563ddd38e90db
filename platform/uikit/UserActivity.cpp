/*
 * Stores an activity's web-page URL after checking its scheme, and describes the activity.
 */
#include "platform/uikit/UserActivity.h"

#include <algorithm>
#include <cctype>

namespace tvx {

bool UserActivity::setWebpageURL(const std::optional<URL>& url) {
  if (url) {
    std::string scheme = url->scheme();
    // Lower-casing lets "HTTPS" pass. The unsigned char parameter matters because tolower() is
    // undefined for negative values.
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (scheme != "http" && scheme != "https") {
      // A refused URL also clears the one stored before; an empty url clears it too but returns
      // true.
      webpageURL_.reset();
      return false;
    }
  }
  webpageURL_ = url;
  return true;
}

std::string UserActivity::description() const {
  return "<UserActivity " + activityType_ + (webpageURL_ ? " " + webpageURL_->absoluteString() : std::string()) + ">";
}

}  // namespace tvx
