// Secure random numbers (the kernel's generator, or OpenSSL's where the kernel has none). Plain
// functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tvx {

// Fills `buffer` with `length` random bytes. False only when the generator fails.
bool secureRandomBytes(void* buffer, size_t length);
// A uniformly distributed number in [0, upperBound) (0 when upperBound is 0 or below 2).
uint32_t randomUniform(uint32_t upperBound);
uint64_t randomUInt64();

}  // namespace tvx
