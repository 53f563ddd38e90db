/*
 * Hashes bytes through OpenSSL's EVP interface, either in one call or through a running state that
 * is initialised in its constructor, fed by update and closed by finish. Both ways pick the
 * algorithm through the same helper. The running state owns its context until finish frees it, and
 * a null context is what marks it as finished.
 */
#include "platform/security/Digest.h"

#include <openssl/evp.h>

#include <cstdlib>

#include "platform/foundation/Hex.h"

namespace tvx {
namespace {
const EVP_MD* evpDigest(DigestAlgorithm algorithm) {
  return algorithm == DigestAlgorithm::MD5 ? EVP_md5() : algorithm == DigestAlgorithm::SHA1 ? EVP_sha1() : EVP_sha256();
}
}  // namespace

DigestState::DigestState(DigestAlgorithm algorithm) : context_(EVP_MD_CTX_new()) {
  if (!context_ || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_), evpDigest(algorithm), nullptr) != 1) std::abort();
}

DigestState::~DigestState() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_)); }

void DigestState::update(const void* bytes, size_t length) {
  // Bytes fed after finish() are dropped without an error.
  if (context_ && length) EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), bytes, length);
}

Data DigestState::finish() {
  if (!context_) return Data();
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int outLength = 0;
  if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), out, &outLength) != 1) std::abort();
  EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_));
  // Cleared so that the destructor, for which freeing null does nothing, cannot free the context a
  // second time.
  context_ = nullptr;
  return Data(out, outLength);
}

Data digest(DigestAlgorithm algorithm, const void* bytes, size_t length) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int outLength = 0;
  // Gives OpenSSL a real address when length is 0, so bytes may be null then.
  static const unsigned char kNone = 0;
  // The default provider's digests cannot fail on valid arguments; a failure means a broken
  // crypto library, which no caller could recover from.
  if (EVP_Digest(length ? bytes : &kNone, length, out, &outLength, evpDigest(algorithm), nullptr) != 1) std::abort();
  return Data(out, outLength);
}

std::string hexString(const Data& data) {
  std::string out;
  out.reserve(data.length() * 2);
  for (uint8_t b : data.vector()) appendHexByte(out, b, false);
  return out;
}

}  // namespace tvx
