// User activities: what the app hands to its scene or application delegate so that it can
// continue something the user began elsewhere, such as following a universal link (activity
// type kUserActivityTypeBrowsingWeb with a web-page URL). A browsing activity keeps only http
// and https web-page URLs. SceneDelegate is the optional part of a scene's delegate that
// continues activities. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Object.h"
#include "platform/foundation/URL.h"

namespace tvx {

class Scene;

inline constexpr const char* kUserActivityTypeBrowsingWeb = "NSUserActivityTypeBrowsingWeb";

class UserActivity : public Object {
 public:
  explicit UserActivity(std::string activityType) : activityType_(std::move(activityType)) {}

  const std::string& activityType() const { return activityType_; }
  const std::optional<URL>& webpageURL() const { return webpageURL_; }
  // False, keeping no URL, for one that is not http or https.
  bool setWebpageURL(const std::optional<URL>& url);

  std::string description() const override;

 private:
  std::string activityType_;
  std::optional<URL> webpageURL_;
};

using UserActivityRef = std::shared_ptr<UserActivity>;

// A scene's delegate. respondsToSelector() answers true for "scene:continueUserActivity:" when
// the delegate continues activities.
class SceneDelegate {
 public:
  virtual ~SceneDelegate() = default;
  virtual bool respondsToSelector(std::string_view /*selector*/) const { return false; }
  virtual void sceneContinueUserActivity(const std::shared_ptr<Scene>& /*scene*/, const UserActivityRef& /*activity*/) {}
};

}  // namespace tvx
