// The actions of a fuzz input as a creative sends them: each line the rest of a
// "vmsg://tvx/<line>" URL, read by the framework's action URL handler.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "foundation/TVXURLUtilities.h"
#include "web/TVXActionURLHandler.h"

namespace tvx::fuzz {

struct VMSGAction {
  std::string name;  // the notification the action posts
  tvx::Dictionary parameters;
  // The user info the handler posts the action with.
  tvx::Value userInfo() const { return tvx::Dictionary{{TVXActionUserInfoKeyParameters, tvx::Value(parameters)}}; }
};

// The action of one line; none where the line makes no URL or names no action.
inline std::optional<VMSGAction> vmsgActionFromLine(const std::string& line) {
  auto url = TVXURLFromString("vmsg://tvx/" + line);
  if (!url) return std::nullopt;
  tvx::Dictionary parameters = TVXDictionaryFromURLQueryParameters(url, false);
  auto name = TVXNotificationNameFromVMSGURL(*url, parameters);
  if (!name) return std::nullopt;
  return VMSGAction{std::move(*name), std::move(parameters)};
}

}  // namespace tvx::fuzz
