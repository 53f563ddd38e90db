/*
 * Turns a signal string back into a tree of numbered fields in three stages. The text becomes a
 * record by base64url, the record becomes a payload by removing a SHA-256 key stream and checking
 * an MD5 digest, and protoc prints the payload as text that TextParser reads into RawMessage. The
 * unpacking and protoc stages report bad input as an empty optional; decodeSignal turns that into
 * a test failure.
 */
#include "testing/SignalPayloadDecoder.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "interaction_signals/SignalPacker.h"

namespace tvx::testing {

namespace {

// Decodes unpadded base64url; a '=' is rejected like any other foreign character. "AQ" gives the
// values 0 and 16: after 12 bits the accumulator is 16, and shifting out the 4 spare bits leaves
// the single byte 1.
std::optional<std::vector<uint8_t>> base64urlDecode(const std::string& text) {
  std::vector<uint8_t> out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '-') v = 62;
    else if (c == '_') v = 63;
    else return std::nullopt;
    // Old bits may run off the top of the accumulator, since fewer than 8 are still pending before
    // each step.
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>(acc >> bits));
    }
  }
  // One character left over after groups of four carries 6 bits, too few for a byte, so no valid
  // encoding has this length.
  if (text.size() % 4 == 1) return std::nullopt;
  return out;
}

std::vector<uint8_t> digest(const EVP_MD* md, const std::vector<uint8_t>& parts) {
  std::vector<uint8_t> out(EVP_MAX_MD_SIZE);
  unsigned int n = 0;
  EVP_Digest(parts.data(), parts.size(), out.data(), &n, md, nullptr);
  out.resize(n);
  return out;
}

int64_t toSigned(const std::string& decimal) {
  // Parsing as unsigned keeps the full 64 bits, so 18446744073709551615 becomes -1.
  return static_cast<int64_t>(std::strtoull(decimal.c_str(), nullptr, 10));
}

// Parser of protoc's text format output.
struct TextParser {
  std::istringstream in;
  explicit TextParser(const std::string& s) : in(s) {}

  static std::string unescape(const std::string& q) {
    std::string out;
    for (size_t k = 0; k < q.size(); ++k) {
      char c = q[k];
      if (c != '\\' || k + 1 >= q.size()) {
        out.push_back(c);
        continue;
      }
      char e = q[++k];
      switch (e) {
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case '"': out.push_back('"'); break;
        case '\'': out.push_back('\''); break;
        case '\\': out.push_back('\\'); break;
        default:
          if (e >= '0' && e <= '7') {
            int v = e - '0';
            // An octal escape takes at most three digits, the first already read: \303 gives 3 *
            // 64 + 0 * 8 + 3 = 195. The limit keeps a digit that follows the escape as text.
            for (int d = 0; d < 2 && k + 1 < q.size() && q[k + 1] >= '0' && q[k + 1] <= '7'; ++d) {
              v = v * 8 + (q[++k] - '0');
            }
            out.push_back(static_cast<char>(v));
          } else {
            out.push_back(e);
          }
      }
    }
    return out;
  }

  // Reads lines into the message until its closing brace or the end of the text. Nested calls
  // share the one stream, so when an inner call consumes its "}", the outer one goes on with the
  // next line.
  bool parse(RawMessage& m) {
    std::string line;
    while (std::getline(in, line)) {
      size_t p = line.find_first_not_of(' ');
      if (p == std::string::npos) continue;
      line = line.substr(p);
      if (line == "}") return true;
      // The field number ends at the first colon, space or brace, which covers both "1: 5" and "2
      // {".
      size_t sp = line.find_first_of(": {");
      if (sp == std::string::npos) return false;
      uint32_t field = static_cast<uint32_t>(std::strtoul(line.substr(0, sp).c_str(), nullptr, 10));
      RawMessage::Value v;
      // A string value that contains a brace is not mistaken for a message, because its line ends
      // with the closing quote.
      if (line.size() >= 2 && line.substr(line.size() - 1) == "{") {
        v.isMessage = true;
        v.message.emplace_back();
        if (!parse(v.message.back())) return false;
      } else {
        // Skips the colon and the space after it. Quoted text then loses its quotes and escapes,
        // while a number stays as printed.
        std::string rest = line.substr(line.find(':') + 2);
        if (!rest.empty() && rest.front() == '"') rest = unescape(rest.substr(1, rest.size() - 2));
        v.text = rest;
      }
      m.fields[field].push_back(std::move(v));
    }
    return true;
  }
};

}  // namespace

int64_t RawMessage::integer(uint32_t field, size_t index) const {
  if (count(field) <= index || fields.at(field)[index].isMessage) {
    ADD_FAILURE() << "field " << field << "[" << index << "] is not an integer";
    return 0;
  }
  return toSigned(fields.at(field)[index].text);
}

std::string RawMessage::string(uint32_t field, size_t index) const {
  if (count(field) <= index || fields.at(field)[index].isMessage) {
    ADD_FAILURE() << "field " << field << "[" << index << "] is not a string";
    return "";
  }
  return fields.at(field)[index].text;
}

const RawMessage& RawMessage::message(uint32_t field, size_t index) const {
  // Static, so the reference returned after a failure stays valid for the caller.
  static const RawMessage kEmpty;
  if (count(field) <= index || !fields.at(field)[index].isMessage) {
    ADD_FAILURE() << "field " << field << "[" << index << "] is not a message";
    return kEmpty;
  }
  return fields.at(field)[index].message.front();
}

std::optional<std::vector<uint8_t>> unpackSignalText(const std::string& text) {
  auto record = base64urlDecode(text);
  // A record is a version byte of 1, an 8-byte nonce and an encrypted body that starts with a
  // 16-byte digest. At exactly 25 bytes the payload is empty, which is allowed.
  if (!record || record->size() < 1 + 8 + 16 || (*record)[0] != 1) return std::nullopt;
  std::vector<uint8_t> nonce(record->begin() + 1, record->begin() + 9);
  std::vector<uint8_t> body(record->begin() + 9, record->end());
  uint8_t key[ggi_pk_length];
  ggi_gpk(key);
  // Each 32-byte block of the body is XORed with SHA-256 of the key, the nonce and the block
  // number in four big-endian bytes. Block 1 covers bytes 32 to 63; the last block may be shorter.
  for (size_t block = 0; block * 32 < body.size(); ++block) {
    std::vector<uint8_t> input(key, key + sizeof key);
    input.insert(input.end(), nonce.begin(), nonce.end());
    for (int shift = 24; shift >= 0; shift -= 8) input.push_back(static_cast<uint8_t>(block >> shift));
    auto stream = digest(EVP_sha256(), input);
    for (size_t k = 0; k < 32 && block * 32 + k < body.size(); ++k) body[block * 32 + k] ^= stream[k];
  }
  std::vector<uint8_t> payload(body.begin() + 16, body.end());
  // The digest covers the decrypted payload, so a wrong key, nonce or byte shows up here.
  if (digest(EVP_md5(), payload) != std::vector<uint8_t>(body.begin(), body.begin() + 16)) return std::nullopt;
  return payload;
}

std::string protocDecodeRawText(const std::vector<uint8_t>& bytes, bool* ok) {
  char in[] = "/tmp/tvx-protoc-in-XXXXXX";
  char out[] = "/tmp/tvx-protoc-out-XXXXXX";
  int fi = mkstemp(in);
  int fo = mkstemp(out);
  if (fi < 0 || fo < 0) {
    if (ok) *ok = false;
    return "";
  }
  if (!bytes.empty() && write(fi, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    ADD_FAILURE() << "cannot write protoc input";
  }
  // The shell reopens both files by name, so the descriptors are no longer needed.
  close(fi);
  close(fo);
  std::string command = std::string("protoc --decode_raw < ") + in + " > " + out + " 2>/dev/null";
  int status = std::system(command.c_str());
  std::ifstream result(out);
  std::stringstream text;
  text << result.rdbuf();
  unlink(in);
  unlink(out);
  if (ok) *ok = status == 0;
  return text.str();
}

std::optional<RawMessage> protocDecodeRaw(const std::vector<uint8_t>& bytes) {
  bool ok = false;
  std::string text = protocDecodeRawText(bytes, &ok);
  if (!ok) return std::nullopt;
  RawMessage m;
  TextParser parser(text);
  if (!parser.parse(m)) return std::nullopt;
  return m;
}

RawMessage decodeSignal(const std::string& signal) {
  // rfind with position 0 matches only at the start, so "ms=" later in the text does not count.
  if (signal.rfind("ms=", 0) != 0) {
    ADD_FAILURE() << "not a signal: " << signal;
    return {};
  }
  auto payload = unpackSignalText(signal.substr(3));
  if (!payload) {
    ADD_FAILURE() << "signal does not unpack: " << signal;
    return {};
  }
  auto m = protocDecodeRaw(*payload);
  if (!m) {
    ADD_FAILURE() << "protoc cannot decode the payload of " << signal;
    return {};
  }
  return *m;
}

}  // namespace tvx::testing
