// The identifier of the app session that the request statistics and the lifecycle pings carry.
// Any thread.
#pragma once

#include <cstdint>
#include <string>

// Twenty zero-padded decimal digits of a random 64-bit number, fixed for the process.
std::string TVXSessionIdentifier();

namespace tvx {
// The session identifier's form of a number ("%020llu").
std::string sessionIdentifierForNumber(uint64_t number);
}  // namespace tvx
