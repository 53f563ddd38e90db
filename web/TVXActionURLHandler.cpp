/*
 * Turns a creative's URL request into at most one notification. The three handleActionURLRequest
 * overloads form a chain: parse the text, read the query, then name the action and decide on the
 * lock queue whether to post, hold or drop it. The paused flag, the buffer and the rate-limit
 * times are touched only on that queue, while notifications and error events go out after leaving
 * it. Held requests re-enter at the first overload on resume, so they are named and rate-limited
 * like new ones.
 */
#include "web/TVXActionURLHandler.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <utility>

#include "foundation/TVXDispatch.h"
#include "foundation/TVXJSON.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXURLUtilities.h"
#include "platform/foundation/Clock.h"
#include "settings/TVXSettings.h"
#include "web/TVXStatelessActionHandler.h"


namespace {

bool isActionCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '+' ||
         c == '-';
}

// Names of notifications the SDK posts itself; a creative may not forge them.
bool isReservedAction(std::string_view action) { return action == "custom-close-blocked" || action == "mraid-expand-blocked"; }

// The strings of a JSON-array setting, kept with the text they were read from: a handler made
// while the text is unchanged shares the set instead of building it again. Any thread.
class SettingStringSet {
 public:
  // Keeps the pointer, not a copy: the key text must live as long as this object.
  explicit SettingStringSet(const char* key) : key_(key) {}

  std::shared_ptr<const TVXActionURLHandler::StringSet> current() {
    auto settings = TVXSettings::sharedInstance();
    std::string text = settings->stringForKey(key_);
    {
      std::lock_guard lock(mutex_);
      // Replaced sets are never modified, so callers can go on reading one without the lock.
      if (set_ && text == text_) return set_;
    }
    // Built outside the mutex. Two threads may both build after a change; each returns a complete
    // set and the last one stored is kept.
    auto set = std::make_shared<TVXActionURLHandler::StringSet>();
    if (text.empty()) return set;  // a missing key, reported by the read
    tvx::Value parsed = TVXJSONDeserializeArray(text);
    // Text that is not an array is read the store's way, with its error event, and not kept.
    bool keep = !parsed.isNull();
    for (const auto& value : keep ? parsed.arrayValue() : settings->arrayForKey(key_)) {
      if (value.isString()) set->insert(value.stringValue());
    }
    if (!keep) return set;
    std::lock_guard lock(mutex_);
    // Text and set change under one lock, so a matching text always belongs to the stored set.
    text_ = std::move(text);
    set_ = set;
    return set;
  }

 private:
  const char* key_;
  std::mutex mutex_;
  std::string text_;
  std::shared_ptr<const TVXActionURLHandler::StringSet> set_;
};

std::shared_ptr<const TVXActionURLHandler::StringSet> allowlistedURLSchemes() {
  static SettingStringSet set(TVXSettingsKeyAllowlistedURLSchemes);
  return set.current();
}

std::shared_ptr<const TVXActionURLHandler::StringSet> notificationsToBuffer() {
  static SettingStringSet set(TVXSettingsKeyNotificationsToBuffer);
  return set.current();
}

std::string lowercased(std::string text) {
  // The unsigned char parameter matters: std::tolower is undefined for negative values other than
  // EOF.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

// For example, path "/open" with a=web gives the action "open.web", and "/video" with action=play
// gives "video.play". A qualifier that is missing, empty or not a string leaves the bare action.
std::optional<std::string> TVXNotificationNameFromVMSGURL(const tvx::URL& url, const tvx::Dictionary& parameters) {
  std::string action = url.lastPathComponent();
  if (action.empty() || action == "/") return std::nullopt;
  const char* qualifierKey = (action == "mraid" || action == "open") ? "a" : action == "video" ? "action" : nullptr;
  if (qualifierKey) {
    auto it = parameters.find(qualifierKey);
    if (it != parameters.end() && it->second.isString() && !it->second.stringValue().empty()) {
      action += "." + it->second.stringValue();
    }
  }
  // Checked after the qualifier is joined on, so a bad character there, such as a space, rejects
  // the whole URL.
  if (!std::all_of(action.begin(), action.end(), isActionCharacter) || isReservedAction(action)) return std::nullopt;
  return std::string(TVXNotificationReceivedActionPrefix) + action;
}

bool TVXActionLeavesAd(std::string_view name) {
  if (name.starts_with(TVXNotificationActionURLReceivedPrefix)) return true;
  std::string_view prefix = TVXNotificationReceivedActionPrefix;
  if (!name.starts_with(prefix)) return false;
  std::string_view action = name.substr(prefix.size());
  // Accepts "open" and "open.web" but not "opened". The size test comes first, so index 4 is read
  // only when it exists.
  bool open = action.starts_with("open") && (action.size() == 4 || action[4] == '.');
  return open || action == "click" || action == "presentStoreOverlay";
}

TVXActionURLHandler::TVXActionURLHandler(std::weak_ptr<tvx::Object> messageSource)
    : lockQueue_(TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.action-url-handler", tvx::DispatchQueue::Type::Serial,
                                                tvx::QoS::UserInitiated)),
      messageSource_(std::move(messageSource)),
      allowlistedURLSchemes_(allowlistedURLSchemes()),
      notificationsToBuffer_(notificationsToBuffer()) {
  TVXStatelessActionHandler::sharedInstance();
}

void TVXActionURLHandler::handleActionURLRequest(const tvx::WebRequest& request) {
  // Empty text and text that fails to parse both become nullopt; the next overload tells them
  // apart for its error event.
  handleActionURLRequest(request, request.url().empty() ? std::nullopt : TVXURLFromString(request.url()));
}

void TVXActionURLHandler::handleActionURLRequest(const tvx::WebRequest& request, std::optional<tvx::URL> url) {
  if (!url) {
    auto context = TVXEventContextForObject(messageSource_.lock());
    if (request.url().empty()) {
      TVXPostErrorEvent(context, "Nil action URL");
    } else {
      TVXPostErrorEvent(context, "Invalid action URL %@", request.url());
    }
    return;
  }
  tvx::Dictionary parameters = TVXDictionaryFromURLQueryParameters(url, false);
  handleActionURLRequest(request, std::move(*url), std::move(parameters));
}

void TVXActionURLHandler::handleActionURLRequest(const tvx::WebRequest& request, tvx::URL url, tvx::Dictionary parameters) {
  auto source = messageSource_.lock();
  // Only error events need the source's event context.
  auto context = [&source] { return TVXEventContextForObject(source); };
  // Lowercasing lets "VMSG:" match too. Allowlist entries are compared as written, so only
  // lowercase ones can match.
  std::string scheme = lowercased(url.scheme());
  std::optional<std::string> name;
  if (scheme == TVXVMSGScheme) {
    name = TVXNotificationNameFromVMSGURL(url, parameters);
  } else if (allowlistedURLSchemes_->count(scheme)) {
    name = std::string(TVXNotificationActionURLReceivedPrefix) + scheme;
  } else {
    name = TVXNotificationActionURLReceived;
  }
  if (!name) {
    TVXPostErrorEvent(context(), "Invalid action URL %@", url.absoluteString());
    return;
  }
  enum class Outcome { Post, Hold, Drop, DropFirst };
  bool leaves = TVXActionLeavesAd(*name);
  Outcome outcome = lockQueue_->sync([&] {
    // Holding comes before the rate limit, so a held action uses no slot until it is replayed.
    // Check and append are one queue step, so a resume cannot slip between them.
    if (bufferActionsPaused_ && notificationsToBuffer_->count(*name)) {
      bufferedURLRequests_.push_back(request);
      // A request handed on with its URL apart keeps the URL's text.
      if (request.url().empty()) bufferedURLRequests_.back().setURL(url.absoluteString());
      return Outcome::Hold;
    }
    if (!leaves) return Outcome::Post;
    uint64_t now = tvx::Clock::shared().nanosecondsSinceBoot();
    auto window = static_cast<uint64_t>(kLeaveAdActionWindowSeconds * 1e9);
    while (!leaveAdActionTimes_.empty() && now - leaveAdActionTimes_.front() >= window) leaveAdActionTimes_.pop_front();
    // The exchange returns the old flag: the first drop of a run reports, later ones stay silent
    // until a leaving action is posted.
    if (leaveAdActionTimes_.size() >= kLeaveAdActionLimit) return std::exchange(droppingLeaveAdActions_, true) ? Outcome::Drop : Outcome::DropFirst;
    leaveAdActionTimes_.push_back(now);
    droppingLeaveAdActions_ = false;
    return Outcome::Post;
  });
  if (outcome == Outcome::Hold || outcome == Outcome::Drop) return;
  if (outcome == Outcome::DropFirst) {
    TVXPostErrorEvent(context(), "Too many actions that leave the ad. Dropping %@ and those that follow it too soon.", url.absoluteString());
    return;
  }

  // Filled by moves (an initializer list copies), and the parsed URL's text (the request's
  // text, parsed) moves in: a large action URL is not copied again.
  tvx::Dictionary userInfo;
  // This empties the URL, so the name and the error texts must be taken from it earlier.
  userInfo.emplace(TVXActionUserInfoKeyNavigationURL, std::move(url).takeAbsoluteString());
  userInfo.emplace(TVXActionUserInfoKeyParameters, tvx::Value(std::move(parameters)));
  // A Referer that is present but does not parse leaves the source URL out; the main document URL
  // is used only without the header.
  if (auto referer = request.valueForHTTPHeaderField("Referer")) {
    if (auto refererURL = TVXURLFromString(*referer)) userInfo[TVXActionUserInfoKeySourceURL] = refererURL->absoluteString();
  } else if (!request.mainDocumentURL.empty()) {
    userInfo[TVXActionUserInfoKeySourceURL] = request.mainDocumentURL;
  }
  TVXPostNotification(*name, source, tvx::Value(std::move(userInfo)));
}

bool TVXActionURLHandler::postsActionNow(const std::string& name) {
  // A snapshot: a pause or resume right after can change the answer. The rate limit is not
  // consulted.
  return lockQueue_->sync([&] { return !(bufferActionsPaused_ && notificationsToBuffer_->count(name)); });
}

void TVXActionURLHandler::pauseBufferedActions() {
  // In one step on the lock queue, behind what is queued there: an idle queue runs it on this
  // thread, with no thread to wake.
  lockQueue_->sync([this] { bufferActionsPaused_ = true; });
}

void TVXActionURLHandler::resumeBufferedActions() {
  // Clearing the flag and taking the buffer in one step strands no request. One that arrives
  // afterwards may be posted ahead of the replayed ones.
  std::vector<tvx::WebRequest> held = lockQueue_->sync([this] {
    bufferActionsPaused_ = false;
    return std::exchange(bufferedURLRequests_, {});
  });
  if (held.empty()) return;
  std::weak_ptr<tvx::Object> weakSelf = weak_from_this();
  tvx::DispatchQueue::global(tvx::QoS::Default)->async([this, weakSelf, held = std::move(held)] {
    // Keeps the handler alive through the loop; if it is already gone, the held requests are
    // discarded.
    auto strong = weakSelf.lock();
    if (!strong) return;
    // A new pause during the loop can hold requests again. Six held "open" actions replayed at
    // once post at most four.
    for (const auto& request : held) handleActionURLRequest(request);
  });
}
