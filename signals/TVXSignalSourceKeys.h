// The short keys under which signal sources are registered, process-wide in the registry or
// per request on a targeting. Any thread.
#pragma once

// Names the slots of the source maps in TVXSignals, where a key is matched by its whole text, so
// "d", "da" and "do" are three separate slots. Two sources under one text compete: registration
// keeps the first, while a request's source replaces the registry's for that request. A new key
// therefore needs a text that no other constant here has.
inline constexpr const char* TVXSignalSourceKeyAnalytics = "analytics";
inline constexpr const char* TVXSignalSourceKeyContentInformation = "cinfo";
inline constexpr const char* TVXSignalSourceKeyDevice = "d";
inline constexpr const char* TVXSignalSourceKeyUserPreferences = "up";
inline constexpr const char* TVXSignalSourceKeyDeviceAudio = "da";
inline constexpr const char* TVXSignalSourceKeyDeviceOrientation = "do";
inline constexpr const char* TVXSignalSourceKeyForwardedSignals = "fwd";
inline constexpr const char* TVXSignalSourceKeyNetwork = "n";
inline constexpr const char* TVXSignalSourceKeyNetworkPath = "np";
inline constexpr const char* TVXSignalSourceKeyStorageCapacity = "sc";
inline constexpr const char* TVXSignalSourceKeyDeviceInterfaceStyle = "interface_style";
// May be absent from the registry: the built-in registration skips this key when no adapter source
// is supplied.
inline constexpr const char* TVXSignalSourceKeyAdapters = "adp";
inline constexpr const char* TVXSignalSourceKeySupportsMultipleScenes = "multi_scene";
inline constexpr const char* TVXSignalSourceKeyConsentForm = "c_form";
inline constexpr const char* TVXSignalSourceKeyBattery = "bat";
inline constexpr const char* TVXSignalSourceKeyCrashLoopDetection = "loop";
// Not among the built-in registrations. collect() assigns its own source here after merging,
// whereas updatedSignalsWithSignalSources adds none and runs whatever its caller passed under this
// key.
inline constexpr const char* TVXSignalSourceKeyTimestamp = "time";
// Per-request sources.
inline constexpr const char* TVXSignalSourceKeyAdKey = "ak";
inline constexpr const char* TVXSignalSourceKeyAdSize = "as";
inline constexpr const char* TVXSignalSourceKeyCustomFormatIDs = "ctid";
inline constexpr const char* TVXSignalSourceKeyDisplayArea = "display_area";
// Unlike the other keys of this group, this one also has a built-in source, so a request that
// brings none still gets the registry's.
inline constexpr const char* TVXSignalSourceKeyGesture = "gesture";
inline constexpr const char* TVXSignalSourceKeyInlineAdaptiveSize = "ins";
inline constexpr const char* TVXSignalSourceKeyInterscrollerSize = "is";
inline constexpr const char* TVXSignalSourceKeyNativeAdSettings = "nas";
inline constexpr const char* TVXSignalSourceKeyParentAdConfig = "pac";
inline constexpr const char* TVXSignalSourceKeyPayments = "skp";
inline constexpr const char* TVXSignalSourceKeyQueryInfo = "ortb";
inline constexpr const char* TVXSignalSourceKeyRequestIdentifier = "ri";
inline constexpr const char* TVXSignalSourceKeyRequestStatistics = "rs";
inline constexpr const char* TVXSignalSourceKeyRewardedAd = "rwa";
inline constexpr const char* TVXSignalSourceKeySceneSize = "scene_size";
inline constexpr const char* TVXSignalSourceKeySafeAreaDimensions = "safe_area";
inline constexpr const char* TVXSignalSourceKeyTargeting = "t";
inline constexpr const char* TVXSignalSourceKeyTemplateNames = "tn";
inline constexpr const char* TVXSignalSourceKeyValidAdSize = "vas";

inline constexpr const char* TVXParameterSignalGenerationTimestamp = "start_signals_timestamp";
