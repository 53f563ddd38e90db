// One-entry system signal sources of the registry: battery ("bat", main queue), storage
// capacity ("sc", global queue) and user-interface style ("interface_style", main queue).
// Battery values come from the platform device; the platform has no battery-monitoring switch
// and no trait collections, so monitoring is not switched and the style is 0 (unspecified).
#pragma once

#include "signals/TVXSignalSource.h"

// "blev", "bstate" while enable_bty_stats is on.
TVXSignalSourceRef TVXBatterySignalSource();
// {"device": {"data_partition_capacity", "remaining_data_partition_space"} or
// {"data_partition_access_error"}} of the main bundle's file system, while
// tvxs:send_available_disk_space:enabled is on.
TVXSignalSourceRef TVXStorageCapacitySignalSource();
// "interface_style": 0 unspecified, 1 light, 2 dark.
TVXSignalSourceRef TVXUserInterfaceStyleSignalSource();
