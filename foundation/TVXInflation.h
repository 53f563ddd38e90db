// In-memory inflation of raw-deflate data (no zlib or gzip header). Any thread; failures are
// error events and give nullopt.
#pragma once

#include <cstddef>
#include <optional>

#include "platform/foundation/Value.h"

// Input larger than this is refused (exactly this much is allowed).
inline constexpr size_t kTVXInflationMaxInputLength = 10 * 1024 * 1024;
// Inflating past this much output stops with a failure, so a small stream cannot exhaust memory.
inline constexpr size_t kTVXInflationMaxOutputLength = 64 * 1024 * 1024;

// The inflated bytes; nullopt for no input, too much input or output, a malformed or truncated
// stream, or data left past the end of the stream.
std::optional<tvx::Data> TVXInflatedDataFromBytes(const void* bytes, size_t length,
                                                  size_t maxOutputLength = kTVXInflationMaxOutputLength);
