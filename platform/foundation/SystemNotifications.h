// Names of the system notifications that the platform posts on its default centre
// (NotificationCenter::defaultCenter()). The posting services use these names; the user-defaults
// change name is in UserDefaults.h. Constants; any thread.
#pragma once

namespace tvx {

inline constexpr const char* kApplicationWillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* kApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* kApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* kApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline constexpr const char* kApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";
inline constexpr const char* kApplicationDidFinishLaunchingNotification = "UIApplicationDidFinishLaunchingNotification";
// Posted once, on the main thread, when RunLoop::main().run() starts for the first time (the
// application finishes launching then).
inline constexpr const char* kMainRunLoopWillRunNotification = "TVXMainRunLoopWillRunNotification";
inline constexpr const char* kApplicationDidChangeStatusBarOrientationNotification =
    "UIApplicationDidChangeStatusBarOrientationNotification";
inline constexpr const char* kDeviceOrientationDidChangeNotification = "UIDeviceOrientationDidChangeNotification";
inline constexpr const char* kRadioAccessTechnologyDidChangeNotification = "CTRadioAccessTechnologyDidChangeNotification";
inline constexpr const char* kServiceRadioAccessTechnologyDidChangeNotification =
    "CTServiceRadioAccessTechnologyDidChangeNotification";
inline constexpr const char* kWindowDidBecomeKeyNotification = "UIWindowDidBecomeKeyNotification";
inline constexpr const char* kSceneWillDeactivateNotification = "UISceneWillDeactivateNotification";
inline constexpr const char* kSceneWillEnterForegroundNotification = "UISceneWillEnterForegroundNotification";
inline constexpr const char* kSceneDidEnterBackgroundNotification = "UISceneDidEnterBackgroundNotification";
inline constexpr const char* kSceneDidActivateNotification = "UISceneDidActivateNotification";

}  // namespace tvx
