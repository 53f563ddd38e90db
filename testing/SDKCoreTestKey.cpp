/*
 * Makes one RSA key on first use, exports its public half as base64 and signs page bodies with the
 * private half. An OpenSSL failure aborts the process, so callers never get an empty key or
 * signature.
 */
#include "testing/SDKCoreTestKey.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <vector>

#include "foundation/TVXBase64.h"
#include "platform/foundation/Base64.h"

namespace tvx::testing {

const SDKCoreTestKey& SDKCoreTestKey::shared() {
  // Never deleted, so references to the key stay valid until the process ends.
  static auto* key = new SDKCoreTestKey();
  return *key;
}

SDKCoreTestKey::SDKCoreTestKey() : key_(EVP_RSA_gen(3072)) {
  if (!key_) std::abort();
  // With a null pointer, i2d_PublicKey allocates the buffer itself, which is why OPENSSL_free must
  // release it.
  unsigned char* der = nullptr;
  int length = i2d_PublicKey(static_cast<EVP_PKEY*>(key_), &der);
  if (length <= 0) std::abort();
  publicKeyBase64_ = tvx::base64Encode(der, static_cast<size_t>(length));
  OPENSSL_free(der);
}

SDKCoreTestKey::~SDKCoreTestKey() { EVP_PKEY_free(static_cast<EVP_PKEY*>(key_)); }

std::string SDKCoreTestKey::signWebSafe(const std::string& bytes) const {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_PKEY_CTX* keyContext = nullptr;
  size_t length = 0;
  std::vector<unsigned char> signature;
  // The last call passes no buffer and only asks for the signature's size, 384 bytes for a
  // 3072-bit key. The second call signs and sets the final length.
  bool ok = context && EVP_DigestSignInit(context, &keyContext, EVP_sha256(), nullptr, static_cast<EVP_PKEY*>(key_)) == 1 &&
            EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PSS_PADDING) == 1 &&
            EVP_PKEY_CTX_set_rsa_pss_saltlen(keyContext, RSA_PSS_SALTLEN_DIGEST) == 1 &&
            EVP_DigestSign(context, nullptr, &length, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) == 1;
  if (ok) {
    signature.resize(length);
    ok = EVP_DigestSign(context, signature.data(), &length, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) == 1;
  }
  EVP_MD_CTX_free(context);
  if (!ok) std::abort();
  return TVXBase64WebSafeEncodedStringForData(tvx::Data(signature.data(), length));
}

}  // namespace tvx::testing
