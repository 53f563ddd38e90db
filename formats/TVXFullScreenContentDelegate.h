// The full-screen delegate protocols live in the public header.
#pragma once

#include "TavrixMobileAds/TVXFullScreenContentDelegate.h"
