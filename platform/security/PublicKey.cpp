/*
 * Parses RSA public keys from DER and checks PSS signatures with them through OpenSSL. A key
 * object takes over the parsed EVP_PKEY and frees it in its destructor, while each verification
 * uses a digest context of its own.
 */
#include "platform/security/PublicKey.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

namespace tvx {

std::shared_ptr<RSAPublicKey> RSAPublicKey::fromPKCS1DER(const Data& der, int bits) {
  if (der.length() == 0) return nullptr;
  // d2i_PublicKey moves p past what it parsed, so comparing p with the end of the input shows
  // whether bytes are left over.
  const unsigned char* p = der.bytes();
  EVP_PKEY* key = d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(der.length()));
  if (!key) return nullptr;
  // Trailing bytes after the structure, or a key of another size, are not this key.
  if (p != der.bytes() + der.length() || (bits > 0 && EVP_PKEY_get_bits(key) != bits)) {
    EVP_PKEY_free(key);
    return nullptr;
  }
  return std::make_shared<RSAPublicKey>(key);
}

RSAPublicKey::RSAPublicKey(void* key) : key_(key) {}

RSAPublicKey::~RSAPublicKey() { EVP_PKEY_free(static_cast<EVP_PKEY*>(key_)); }

int RSAPublicKey::bits() const { return EVP_PKEY_get_bits(static_cast<EVP_PKEY*>(key_)); }

bool RSAPublicKey::verifyPSSSHA256(const void* message, size_t length, const Data& signature) const {
  if (signature.length() == 0) return false;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (!context) return false;
  EVP_PKEY_CTX* keyContext = nullptr;
  static const unsigned char kNone = 0;
  // The chain stops at the first failure. The init call sets keyContext, which belongs to context
  // and must not be freed separately. Only a result of 1 counts, so a malformed signature and a
  // mismatch both give false.
  bool valid =
      EVP_DigestVerifyInit(context, &keyContext, EVP_sha256(), nullptr, static_cast<EVP_PKEY*>(key_)) == 1 &&
      EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PSS_PADDING) == 1 &&
      EVP_PKEY_CTX_set_rsa_pss_saltlen(keyContext, RSA_PSS_SALTLEN_DIGEST) == 1 &&
      EVP_PKEY_CTX_set_rsa_mgf1_md(keyContext, EVP_sha256()) == 1 &&
      EVP_DigestVerify(context, signature.bytes(), signature.length(), length ? static_cast<const unsigned char*>(message) : &kNone,
                       length) == 1;
  EVP_MD_CTX_free(context);
  return valid;
}

}  // namespace tvx
