// Kept for code inside the SDK that includes the header at its old place.
#pragma once

#include "TavrixMobileAds/TVXMediationAdapter.h"
