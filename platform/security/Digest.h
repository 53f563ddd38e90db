// Message digests (MD5, SHA-1, SHA-256) over the system's crypto library. Plain functions; any
// thread.
#pragma once

#include <cstddef>

#include "platform/foundation/Value.h"

namespace tvx {

enum class DigestAlgorithm { MD5, SHA1, SHA256 };

// The digest of the bytes: 16, 20 or 32 bytes long.
Data digest(DigestAlgorithm algorithm, const void* bytes, size_t length);
inline Data digest(DigestAlgorithm algorithm, const Data& data) { return digest(algorithm, data.bytes(), data.length()); }

// Lower-case hexadecimal text of the bytes, two digits each.
std::string hexString(const Data& data);

}  // namespace tvx
