// The notification of a change of the app-wide audio state (volume or muted), sent from the
// entry object. Constants; any thread.
#pragma once

inline constexpr char TVXNotificationApplicationVolumeDidChange[] = "com.tavrix.application.volume-changed.did";
