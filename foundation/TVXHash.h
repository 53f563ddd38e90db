// MD5 digests and the 32-bit MurmurHash3 (x86_32). Plain functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

// The 16-byte MD5 digest; nullopt for nullopt data.
std::optional<tvx::Data> TVXMD5DataForNSData(const std::optional<tvx::Data>& data);
// The digest of the string's UTF-8 bytes; nullopt when the text is not valid UTF-8 or nullopt.
std::optional<tvx::Data> TVXMD5DataForNSString(std::optional<std::string_view> string);
// That digest as 32 lower-case hexadecimal digits, or nullopt.
std::optional<std::string> TVXMD5StringForNSString(std::optional<std::string_view> string);

uint32_t TVXMurmurHash3(const void* bytes, size_t length, uint32_t seed);
