// The signed SDK core page: an arbitrary signature header never lets a body through, and a
// body signed with the deployment's key is accepted exactly when it is UTF-8 text with HTML
// after its first colon and a timestamp within the maximum age, giving that HTML.
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/TVXSDKCoreContext.h"
#include "foundation/TVXBase64.h"
#include "foundation/TVXNumberConversion.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/UTF8.h"

namespace {

constexpr double kNow = 1.8e9;
constexpr double kMaxAge = 172800;

EVP_PKEY* gKey = nullptr;
std::string gPublicKeyText;

std::string sign(const std::string& bytes) {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_PKEY_CTX* keyContext = nullptr;
  size_t length = 0;
  std::vector<unsigned char> signature(512);
  length = signature.size();
  if (EVP_DigestSignInit(context, &keyContext, EVP_sha256(), nullptr, gKey) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PSS_PADDING) != 1 ||
      EVP_PKEY_CTX_set_rsa_pss_saltlen(keyContext, RSA_PSS_SALTLEN_DIGEST) != 1 ||
      EVP_DigestSign(context, signature.data(), &length, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1) {
    std::abort();
  }
  EVP_MD_CTX_free(context);
  return TVXBase64WebSafeEncodedStringForData(tvx::Data(signature.data(), length));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gKey = EVP_RSA_gen(3072);
  unsigned char* der = nullptr;
  int length = gKey ? i2d_PublicKey(gKey, &der) : 0;
  if (length <= 0) std::abort();
  gPublicKeyText = tvx::base64Encode(der, static_cast<size_t>(length));
  OPENSSL_free(der);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  if ((data[0] & 1) == 0) {
    // A header the fuzzer made up, over whatever body follows its line.
    size_t newline = input.find('\n');
    std::string header = input.substr(0, newline);
    std::string body = newline == std::string::npos ? std::string() : input.substr(newline + 1);
    if (TVXVerifiedSDKCoreHTML(header, body, gPublicKeyText, kNow, kMaxAge)) std::abort();
    return 0;
  }
  // A signed body, with its timestamp moved near the present when the second flag says so.
  std::string body = input;
  if (data[0] & 2) body = std::to_string(static_cast<long long>((kNow + (static_cast<int>(data[0]) - 128) * 2000.0) * 1000)) + body;
  auto html = TVXVerifiedSDKCoreHTML(sign(body), body, gPublicKeyText, kNow, kMaxAge);
  size_t colon = body.find(':');
  bool shaped = tvx::isValidUTF8(body) && colon != std::string::npos && colon + 1 < body.size();
  bool fresh = shaped && std::fabs(tvx::doubleFromString(body.substr(0, colon)) / 1000.0 - kNow) <= kMaxAge;
  if (html.has_value() != fresh) std::abort();
  if (html && *html != body.substr(colon + 1)) std::abort();
  // The same body under a header that is not web-safe base64 is refused.
  if (TVXVerifiedSDKCoreHTML("+" + sign(body), body, gPublicKeyText, kNow, kMaxAge)) std::abort();
  return 0;
}
