#include "interaction_signals/SignalMessageWriter.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/foundation/UTF8.h"

namespace {

// Makes room for n more bytes; false (and the buffer marked failed) when it cannot.
bool ensureRoom(swf_buffer* b, uint64_t n) {
  if (!b || b->failed) return false;
  uint64_t used = static_cast<uint64_t>(b->cursor - b->data);
  if (b->capacity - used >= n) return true;
  if (n > UINT64_MAX / 2 - used) {
    b->failed = true;
    return false;
  }
  uint64_t wanted = used + n;
  uint64_t grown = b->capacity > UINT64_MAX / 2 ? wanted : b->capacity * 2;
  uint64_t capacity = grown > wanted ? grown : wanted;
  auto* data = static_cast<uint8_t*>(std::realloc(b->data, capacity));
  if (!data) {
    b->failed = true;
    return false;
  }
  b->data = data;
  b->capacity = capacity;
  b->cursor = data + used;
  return true;
}

}  // namespace

swf_buffer* swf_mb(uint64_t initialCapacity) {
  auto* b = new (std::nothrow) swf_buffer;
  if (!b) return nullptr;
  uint64_t capacity = initialCapacity ? initialCapacity : 1;
  b->data = static_cast<uint8_t*>(std::malloc(capacity));
  if (!b->data) {
    delete b;
    return nullptr;
  }
  b->capacity = capacity;
  b->cursor = b->data;
  return b;
}

void swf_fb(swf_buffer* buffer) {
  if (!buffer) return;
  std::free(buffer->data);
  delete buffer;
}

uint64_t swf_gl(const swf_buffer* buffer) {
  return buffer ? static_cast<uint64_t>(buffer->cursor - buffer->data) : 0;
}

bool swf_ok(const swf_buffer* buffer) { return buffer && !buffer->failed; }

void swf_wv64(uint64_t value, swf_buffer* buffer) {
  if (!ensureRoom(buffer, 10)) return;
  uint8_t* p = buffer->cursor;
  while (value >= 0x80) {
    *p++ = static_cast<uint8_t>(value | 0x80);
    value >>= 7;
  }
  *p++ = static_cast<uint8_t>(value);
  buffer->cursor = p;
}

void swf_wv32(uint32_t value, swf_buffer* buffer) { swf_wv64(value, buffer); }

void swf_wt(uint32_t field, uint32_t wireType, swf_buffer* buffer) {
  swf_wv32((field << 3) | (wireType & 7), buffer);
}

void swf_wr(const void* bytes, uint64_t length, swf_buffer* buffer) {
  if (length == 0 || !ensureRoom(buffer, length)) return;
  std::memcpy(buffer->cursor, bytes, length);
  buffer->cursor += length;
}

void swf_wi64(uint32_t field, int64_t value, swf_buffer* buffer) {
  swf_wt(field, swf_wt_varint, buffer);
  swf_wv64(static_cast<uint64_t>(value), buffer);
}

void swf_ws(uint32_t field, const char* text, swf_buffer* buffer) {
  if (!text) return;
  uint64_t n = std::strlen(text);
  swf_wt(field, swf_wt_bytes, buffer);
  swf_wv64(n, buffer);
  swf_wr(text, n, buffer);
}

void swf_wm(uint32_t field, const swf_buffer* source, swf_buffer* buffer) {
  if (!swf_ok(source)) return;
  uint64_t n = swf_gl(source);
  swf_wt(field, swf_wt_bytes, buffer);
  swf_wv64(n, buffer);
  swf_wr(source->data, n, buffer);
}

void ggu_tvx_aisd(uint32_t field, int64_t value, swf_buffer* buffer) { swf_wi64(field, value, buffer); }

void ggu_tvx_assd(uint32_t field, const std::string* text, swf_buffer* buffer) {
  bool allocated = false;
  const char* c = ggu_ccfstcs(text, &allocated);
  if (!c) return;
  swf_ws(field, c, buffer);
  if (allocated) std::free(const_cast<char*>(c));
}

const char* ggu_ccfstcs(const std::string* s, bool* allocated) {
  if (allocated) *allocated = false;
  if (!s) return nullptr;
  // Our strings are UTF-8 already: the direct pointer serves whenever the text is valid.
  if (!tvx::isValidUTF8(*s)) return nullptr;
  return s->c_str();
}

swf_buffer* ggu_tvx_mssm(const std::string* s) {
  swf_buffer* b = swf_mb(swf_default_capacity);
  if (b) ggu_tvx_assd(1, s, b);
  return b;
}

swf_buffer* ggu_tvx_mpm(const int32_t* pair) {
  if (!pair) return nullptr;
  swf_buffer* b = swf_mb(swf_default_capacity);
  if (!b) return nullptr;
  if (pair[0] != -1) ggu_tvx_aisd(1, pair[0], b);
  if (pair[1] != -1) ggu_tvx_aisd(2, pair[1], b);
  return b;
}
