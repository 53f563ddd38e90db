// The event context is a foundation type (foundation/TVXEventContext.h); this header remains so
// that existing includes keep working.
#pragma once

#include "foundation/TVXEventContext.h"
