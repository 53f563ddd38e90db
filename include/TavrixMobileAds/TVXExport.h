// Marks what the shared library exports: the public API and what host apps and adapters must
// reach. Everything else in the image is hidden.
#pragma once

#if defined(TVX_STATIC_BUILD)
#define TVX_EXPORT
#else
#define TVX_EXPORT __attribute__((visibility("default")))
#endif
