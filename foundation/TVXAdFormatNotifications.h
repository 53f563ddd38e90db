// Posted with an ad as sender when the ad is attached to its public format. Constants; any
// thread.
#pragma once

inline constexpr char TVXNotificationAdAttachedToFormat[] = "com.tavrix.ad.attached-format.did";
