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

// A running digest: bytes are fed in any number of steps; finish() gives the digest of all of
// them once (later calls give empty data). Not synchronised: one thread (or queue) at a time.
class DigestState {
 public:
  explicit DigestState(DigestAlgorithm algorithm);
  ~DigestState();
  DigestState(const DigestState&) = delete;
  DigestState& operator=(const DigestState&) = delete;

  void update(const void* bytes, size_t length);
  Data finish();

 private:
  void* context_;  // EVP_MD_CTX
};

// Lower-case hexadecimal text of the bytes, two digits each.
std::string hexString(const Data& data);

}  // namespace tvx
