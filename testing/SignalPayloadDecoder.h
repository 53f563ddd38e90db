// Test-side decoding of interaction-signal strings, independent of the module's own code: the
// text is unpacked with OpenSSL's SHA-256 and MD5 and a base64url decoder of its own, and the
// payload is decoded by Debian's `protoc --decode_raw`, whose text output is parsed into a tree.
// Test thread only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tvx::testing {

// One decoded message: each field number with its values in order.
struct RawMessage {
  struct Value {
    bool isMessage = false;
    std::string text;  // integer in decimal (as protoc prints it) or the string's bytes
    std::vector<RawMessage> message;  // one element when isMessage
  };
  std::map<uint32_t, std::vector<Value>> fields;

  bool has(uint32_t field) const { return fields.count(field) > 0; }
  size_t count(uint32_t field) const { return has(field) ? fields.at(field).size() : 0; }
  // The field's first value as a signed 64-bit integer (protoc prints the unsigned form).
  int64_t integer(uint32_t field, size_t index = 0) const;
  std::string string(uint32_t field, size_t index = 0) const;
  const RawMessage& message(uint32_t field, size_t index = 0) const;
};

// The payload bytes of the text after "ms=", or nothing when the text does not unpack (bad
// alphabet, unknown record version, digest mismatch).
std::optional<std::vector<uint8_t>> unpackSignalText(const std::string& text);

// `protoc --decode_raw` of the bytes: its raw output, and the parsed tree (nothing when protoc
// fails, for bytes that are no message).
std::string protocDecodeRawText(const std::vector<uint8_t>& bytes, bool* ok = nullptr);
std::optional<RawMessage> protocDecodeRaw(const std::vector<uint8_t>& bytes);

// "ms=<text>" → the decoded payload; fails the current test when it does not decode.
RawMessage decodeSignal(const std::string& signal);

}  // namespace tvx::testing
