// The key pair of the signed SDK core page in tests: a 3072-bit RSA key made once per process.
// Its public half goes into the Info.plist as the deployment's verification key; the private
// half signs page bodies as the ad server would (RSA-PSS, SHA-256). Any thread.
#pragma once

#include <string>

namespace tvx::testing {

class SDKCoreTestKey {
 public:
  static const SDKCoreTestKey& shared();

  // Standard base64 of the PKCS #1 RSAPublicKey DER.
  const std::string& publicKeyBase64() const { return publicKeyBase64_; }
  // The web-safe base64 signature of the bytes.
  std::string signWebSafe(const std::string& bytes) const;

  ~SDKCoreTestKey();
  SDKCoreTestKey(const SDKCoreTestKey&) = delete;
  SDKCoreTestKey& operator=(const SDKCoreTestKey&) = delete;

 private:
  SDKCoreTestKey();
  void* key_;  // EVP_PKEY
  std::string publicKeyBase64_;
};

}  // namespace tvx::testing
