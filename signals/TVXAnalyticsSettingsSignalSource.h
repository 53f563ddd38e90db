// The analytics identifiers of the ad request ("analytics" source): read live on the main queue
// from the analytics bridge; an empty signal when there is no bridge. Any thread.
#pragma once

#include "signals/TVXSignalSource.h"

TVXSignalSourceRef TVXAnalyticsSettingsSignalSource();
