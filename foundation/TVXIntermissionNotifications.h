// The notifications of an intermission (the time during which something of the SDK covers the
// app), sent from its context source: the ad, or the application object for the shared
// intermission. Constants; any thread.
#pragma once

inline constexpr char TVXNotificationIntermissionWillBegin[] = "com.tavrix.mt.intermission.begin.will";
inline constexpr char TVXNotificationIntermissionWillEnd[] = "com.tavrix.mt.intermission.end.will";
inline constexpr char TVXNotificationIntermissionDidEnd[] = "com.tavrix.mt.intermission.end.did";
