// Device, app, usage and network facts of the interaction-signal module. Strings are returned
// as copies. The app-usage times follow the activation notifications and are atomic; the
// caches take their own lock. Any thread, except tvxos_gdo (main thread; -1 elsewhere).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

// App info.
std::optional<std::string> tvxais_gavn();  // "CFBundleShortVersionString"
std::optional<std::string> tvxais_gsi();   // device description, e.g. "iPhone 17.0"
std::optional<std::string> tvxais_gai();   // bundle identifier

// App usage (seconds since 1970 on the platform clock).
void tvxaus_asa();
void tvxaus_asi();
void tvxaus_rsus();
int64_t tvxaus_gaut(int64_t* first, int64_t* sinceFirst, int64_t* sinceLast);
bool tvxaus_aia();        // whether the app is active
int64_t tvxaus_tsbis();   // whole seconds since boot, or -1
double tvxaus_tsbes();    // the module clock: seconds since boot

// Local offset east of UTC in minutes, plus one day (so every valid value is positive).
int32_t ggi_tzuompod();
// A random value from 1 to 64 with bit 0x10 set (flag true) or cleared (flag false). Drawn from
// the module's own generator.
int32_t ggi_obv(bool flag);

// Device.
uint32_t tvxcs_gnop();  // active processor count
int32_t tvxbs_gbi();    // battery level in percent, or -1

// Network.
int32_t tvxns_gps(const tvx::Value& proxySettings);   // 2 none, 1 a proxy, 0 no proxy
int32_t tvxns_gpps(const tvx::Value& proxySettings);  // 1 a tunnel interface is scoped, else 0
void tvxns_rnt();
int32_t tvxns_gnt();  // cached network type: 0 none, 1 Wi-Fi, 2 cellular, -1 unknown
int32_t tvxns_gvs();  // VPN: tvxns_gpps of the system proxy settings, -1 without them

// Orientation.
bool tvxos_idoe();
int32_t tvxos_gdo();  // the interface orientation number, or -1
