// Reading the "parameters" dictionary that every action notification carries. Any thread.
#pragma once

#include "foundation/TVXActionNames.h"
#include "foundation/TVXCollections.h"
#include "platform/foundation/NotificationCenter.h"

// The notification's "parameters" dictionary; null when it has none.
inline tvx::Value TVXActionParametersFromNotification(const tvx::Notification& notification) {
  return TVXObjectForKeyIfIsKindOfClass(notification.userInfo, TVXActionUserInfoKeyParameters, TVXClass::Dictionary);
}
