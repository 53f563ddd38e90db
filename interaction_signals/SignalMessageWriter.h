// Writer of the interaction-signal payloads in the Protocol Buffers wire format: a growable byte
// buffer, varint and field writers, and the two small message builders of the assembler.
// No state of its own; a buffer is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Wire types.
enum : uint32_t { swf_wt_varint = 0, swf_wt_bytes = 2 };

// The buffer holds the encoded message only. `failed` is set when memory could not be obtained
// for growth; from then on writes are dropped and the assembler discards the message.
struct swf_buffer {
  uint8_t* data = nullptr;
  uint64_t capacity = 0;
  uint8_t* cursor = nullptr;
  bool failed = false;
};

// Initial capacity of the buffers that the message builders make.
constexpr uint64_t swf_default_capacity = 256;

swf_buffer* swf_mb(uint64_t initialCapacity);  // nullptr when memory cannot be obtained
void swf_fb(swf_buffer* buffer);               // null is ignored
uint64_t swf_gl(const swf_buffer* buffer);     // bytes written; 0 for null
bool swf_ok(const swf_buffer* buffer);         // non-null and not failed

void swf_wv64(uint64_t value, swf_buffer* buffer);
void swf_wv32(uint32_t value, swf_buffer* buffer);
void swf_wt(uint32_t field, uint32_t wireType, swf_buffer* buffer);
void swf_wr(const void* bytes, uint64_t length, swf_buffer* buffer);
void swf_wi64(uint32_t field, int64_t value, swf_buffer* buffer);
void swf_ws(uint32_t field, const char* text, swf_buffer* buffer);  // null text writes nothing
// Embedded message holding the source buffer's bytes; nothing for a null or failed source.
void swf_wm(uint32_t field, const swf_buffer* source, swf_buffer* buffer);

// Integer field.
void ggu_tvx_aisd(uint32_t field, int64_t value, swf_buffer* buffer);
// String field; nothing for null or for text that is not valid UTF-8.
void ggu_tvx_assd(uint32_t field, const std::string* text, swf_buffer* buffer);

// The UTF-8 text of `s` as a C string, or null for null or text that is not valid UTF-8.
// `*allocated` (when given) tells whether the caller must free() the result.
const char* ggu_ccfstcs(const std::string* s, bool* allocated);

// New buffer holding field 1 = the string (nothing for null); nullptr without memory.
swf_buffer* ggu_tvx_mssm(const std::string* s);
// New buffer holding field 1 = pair[0] and field 2 = pair[1], each only when not -1;
// null input gives null.
swf_buffer* ggu_tvx_mpm(const int32_t* pair);
