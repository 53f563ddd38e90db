// The interaction-signal module's name scrambler (an RC4-style stream over hex text), the wiping
// of decoded names and the module's 16-byte digest. Names are scrambled at compile time with
// ScrambledName, so their clear text is not kept in the image. Any thread; no state.
#pragma once

#include <cstddef>
#include <cstdint>

// Cipher state: 256 bytes of permutation and two index bytes.
struct gasf_state {
  uint8_t s[256];
  uint8_t i;
  uint8_t j;
};

constexpr void gasf_ks(gasf_state& st, const uint8_t* key, size_t keyLength) {
  for (int k = 0; k < 256; ++k) st.s[k] = static_cast<uint8_t>(k);
  uint8_t j = 0;
  for (int k = 0; k < 256; ++k) {
    j = static_cast<uint8_t>(j + st.s[k] + key[static_cast<size_t>(k) % keyLength]);
    uint8_t t = st.s[k];
    st.s[k] = st.s[j];
    st.s[j] = t;
  }
  st.i = 0;
  st.j = 0;
}

constexpr uint8_t gasf_next(gasf_state& st) {
  st.i = static_cast<uint8_t>(st.i + 1);
  st.j = static_cast<uint8_t>(st.j + st.s[st.i]);
  uint8_t t = st.s[st.i];
  st.s[st.i] = st.s[st.j];
  st.s[st.j] = t;
  return st.s[static_cast<uint8_t>(st.s[st.i] + st.s[st.j])];
}

// The module key used for every name lookup, with its length.
inline constexpr char ggs_mk[] = "Vq4k9TzL";
inline constexpr size_t ggs_mkl = 8;

enum : int { gasf_decode_hex = 0, gasf_encode_hex = 1, gasf_encode_bytes = 2 };

// Mode 0: hex text in, clear bytes out; 1: bytes in, enciphered lowercase hex out; 2: bytes in,
// enciphered bytes out. The result is malloc'd and NUL-terminated (the caller frees it), or null
// for another mode, a null key or input, or hex text that is malformed.
char* gasf(const char* key, size_t keyLength, const char* input, size_t inputLength, int mode);

// Overwrites the text's strlen bytes with zeros and frees it; null is ignored.
void ggs_tvx_fds(char* text);

// MD5 (RFC 1321) of the data into `out`; returns `out`.
uint8_t* gdhf_ghf(const void* data, size_t length, uint8_t out[16]);

namespace tvx::isig {

// A platform name scrambled with the module key at compile time: `ScrambledName n("UIView");`
// n.text is the lowercase hex form that ggs_tvx_gcl / ggs_tvx_gsl decode.
template <size_t N>
struct ScrambledName {
  char text[2 * (N - 1) + 1] = {};
  consteval ScrambledName(const char (&clear)[N]) {
    gasf_state st{};
    uint8_t key[ggs_mkl] = {};
    for (size_t k = 0; k < ggs_mkl; ++k) key[k] = static_cast<uint8_t>(ggs_mk[k]);
    gasf_ks(st, key, ggs_mkl);
    constexpr char kHex[] = "0123456789abcdef";
    for (size_t k = 0; k + 1 < N; ++k) {
      uint8_t c = static_cast<uint8_t>(static_cast<uint8_t>(clear[k]) ^ gasf_next(st));
      text[2 * k] = kHex[c >> 4];
      text[2 * k + 1] = kHex[c & 15];
    }
  }
  constexpr const char* c_str() const { return text; }
};

}  // namespace tvx::isig
