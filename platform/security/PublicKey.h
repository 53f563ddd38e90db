// RSA public keys and RSA-PSS signature checks (SHA-256, MGF1 with SHA-256, salt as long as the
// digest) over the system's crypto library. Keys are immutable once made; any thread.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/foundation/Value.h"

namespace tvx {

class RSAPublicKey {
 public:
  // The key that PKCS #1 RSAPublicKey DER bytes hold, when they are exactly one such structure
  // and, with `bits` above 0, its modulus has that many bits; null otherwise.
  static std::shared_ptr<RSAPublicKey> fromPKCS1DER(const Data& der, int bits = 0);
  ~RSAPublicKey();
  RSAPublicKey(const RSAPublicKey&) = delete;
  RSAPublicKey& operator=(const RSAPublicKey&) = delete;

  int bits() const;
  // Whether `signature` is a valid signature of the message bytes under this key.
  bool verifyPSSSHA256(const void* message, size_t length, const Data& signature) const;

  explicit RSAPublicKey(void* key);  // fromPKCS1DER only

 private:
  void* key_;  // EVP_PKEY
};

}  // namespace tvx
