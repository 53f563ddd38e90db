// The system browser's view controller, as a stand-in: it keeps the URL it was made with and
// shows nothing of its own. Its class is registered by name ("SFSafariViewController") so that
// callers can ask whether it is present. Main thread only.
#pragma once

#include <memory>

#include "platform/foundation/URL.h"
#include "platform/uikit/ViewController.h"

namespace tvx {

inline constexpr char kSafariViewControllerClassName[] = "SFSafariViewController";

class SafariViewController : public ViewController {
 public:
  static std::shared_ptr<SafariViewController> create(const URL& url);
  const URL& url() const { return url_; }

 private:
  explicit SafariViewController(URL url) : url_(std::move(url)) {}
  URL url_;
};

}  // namespace tvx
