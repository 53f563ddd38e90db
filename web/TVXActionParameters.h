// Reading the "parameters" dictionary that every action notification carries. Any thread.
#pragma once

#include "foundation/TVXCollections.h"
#include "platform/foundation/NotificationCenter.h"
#include "web/TVXActionURLHandler.h"

// The notification's "parameters" dictionary; null when it has none.
inline tvx::Value TVXActionParametersFromNotification(const tvx::Notification& notification) {
  return TVXObjectForKeyIfIsKindOfClass(notification.userInfo, TVXActionUserInfoKeyParameters, TVXClass::Dictionary);
}
