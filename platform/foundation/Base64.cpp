/*
 * Converts between bytes and base64 text with OpenSSL's block functions, sizing the output first,
 * working in chunks and then trimming to the real length.
 */
#include "platform/foundation/Base64.h"

#include <openssl/evp.h>

namespace tvx {

std::string base64Encode(const void* bytes, size_t length) {
  std::string out;
  if (length == 0) return out;
  // The extra byte is for the NUL that EVP_EncodeBlock appends: 5 bytes need 4 * 2 + 1 = 9, and
  // the final resize leaves 8.
  out.resize(4 * ((length + 2) / 3) + 1);
  // EVP_EncodeBlock works in int-sized chunks; 3 * 2^28 bytes keeps each whole and in range.
  constexpr size_t kChunk = size_t{3} << 28;
  const auto* in = static_cast<const unsigned char*>(bytes);
  size_t written = 0;
  for (size_t done = 0; done < length; done += kChunk) {
    size_t n = std::min(kChunk, length - done);
    written += static_cast<size_t>(
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()) + written, in + done, static_cast<int>(n)));
  }
  out.resize(written);
  return out;
}

namespace {
bool isAlphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}
}  // namespace

std::optional<Data> base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  size_t padding = 0;
  // The length is a nonzero multiple of four here, so size() - 2 is in range.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  for (size_t i = 0; i < text.size() - padding; ++i) {
    if (!isAlphabet(text[i])) return std::nullopt;
  }
  std::vector<uint8_t> out(text.size() / 4 * 3);
  // Decode quartet groups in int-sized chunks (a multiple of four characters each).
  constexpr size_t kChunk = size_t{1} << 30;
  size_t written = 0;
  for (size_t done = 0; done < text.size(); done += kChunk) {
    size_t n = std::min(kChunk, text.size() - done);
    int r = EVP_DecodeBlock(out.data() + written, reinterpret_cast<const unsigned char*>(text.data() + done),
                            static_cast<int>(n));
    if (r < 0) return std::nullopt;
    written += static_cast<size_t>(r);
  }
  // EVP_DecodeBlock counts padding as zero bytes: "TQ==" yields 3, less 2 of padding leaves the
  // single byte "M".
  out.resize(written - padding);
  return Data(std::move(out));
}

}  // namespace tvx
